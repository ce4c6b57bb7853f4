#pragma once

#include "workspace/ChipRecord.h"

#include <filesystem>
#include <string>

namespace lumo::test {

// What the replay toolchain's linker and dump write: the HEX file, the
// listing with its source markers (file names under the placeholder
// @FOLDER@, the upper-cased project folder) and the section dump.
struct ReplayRecording {
    std::string hex;
    std::string listing;
    std::string dump;
};

// Assembles the hand translation `program.asm` of a replay folder with the
// built-in assembler of the chip and lays its code out as the C toolchain
// would, following the ";#" markers of the translation and the C sources
// beside it. Fails the calling test (and returns what it has) on errors.
ReplayRecording recordReplay(const std::filesystem::path& replayFolder, const ChipRecord& chip,
                             const std::filesystem::path& includeFolder);

} // namespace lumo::test
