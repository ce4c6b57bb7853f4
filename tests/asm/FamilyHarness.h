/*
 * Gives a test one object per assembly: put any include files in the map, call run, then read
 * words, errors, the context or the output files. The project folder and the registry live inside
 * the object, so separate builds share no symbols or counters.
 */
#pragma once

#include "asm/common/AssemblerRegistry.h"
#include "support/TempFolder.h"
#include "workspace/ChipRecord.h"

#include <map>
#include <string>
#include <vector>

namespace lumo::test {

// Assembles sources with a family assembler (class 52 to 55) in a temporary
// project folder.
class FamilyBuild {
public:
    // romSize counts words: the default 0x400 gives a main.xbin of 0x800 bytes.
    FamilyBuild(std::int32_t chipClass, std::int32_t subClass = 1, std::int32_t romSize = 0x400,
                bool previousSet = true);

    std::map<std::string, std::string> files;
    bool run(const std::string& source);
    bool run(const std::vector<std::string>& sources);

    assembler::AssemblerContext& context() { return *context_; }
    const TempFolder& folder() const { return folder_; }
    std::vector<std::string> errors() const;
    std::uint16_t word(std::size_t address) const;
    std::string listing() const { return readFile(folder_ / "main.lst"); }
    std::string xbin() const { return readFile(folder_ / "main.xbin"); }

    ChipRecord chip;
    bool previousSet;

private:
    TempFolder folder_;
    assembler::AssemblerRegistry registry_;
    assembler::AssemblerContext* context_ = nullptr;
};

} // namespace lumo::test
