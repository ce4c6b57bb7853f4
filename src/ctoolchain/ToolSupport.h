#pragma once

#include "ctoolchain/ChipMap.h"
#include "ctoolchain/FamilySource.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// What the four tools of the C toolchain share: where the toolchain lives,
// the chip's linker script, files, and paths that the build driver hands
// over upper-cased.
namespace lumo::ctoolchain {

// The toolchain folder: the parent of the folder the running tool is in
// (the tools live in its bin/).
std::filesystem::path toolchainFolder();

// The chip's map from `<toolchain>/lkr/CHIP.lkr`; none with `error` set.
std::optional<ChipMap> loadChipMap(const std::filesystem::path& toolchain, std::string_view chip, std::string& error);

bool readTextFile(const std::filesystem::path& path, std::string& text);
bool writeTextFile(const std::filesystem::path& path, std::string_view text);

// The path as it exists on disk, each component matched without regard to
// letter case where the exact one does not exist; none when no file matches.
std::optional<std::filesystem::path> resolveCase(const std::filesystem::path& path);

// What kvcc and kvasm start from: the chip's map from the toolchain's
// linker script and the source as it exists on disk. None, with the
// reason printed to `messages` as `tool` reports it, when either is missing.
struct ToolInputs {
    ChipMap map;
    std::filesystem::path source;
};
std::optional<ToolInputs> loadToolInputs(std::string_view tool, const std::filesystem::path& toolchain,
                                         std::string_view chip, const std::string& source, std::ostream& messages);

// Assembles the request and writes the object to `objectPath`, naming
// `sourceName` as its source; the diagnostics, and a failure to write, go
// to `messages` as the build pane counts them (`tool` names the writer).
// False on any error.
bool assembleToObject(const AssembleRequest& request, const std::string& sourceName,
                      const std::filesystem::path& objectPath, std::string_view tool, std::ostream& messages);

} // namespace lumo::ctoolchain
