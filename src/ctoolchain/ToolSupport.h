#pragma once

#include "ctoolchain/ChipMap.h"

#include <filesystem>
#include <optional>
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

} // namespace lumo::ctoolchain
