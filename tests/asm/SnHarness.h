#pragma once

#include "asm/common/AssemblerRegistry.h"
#include "support/TempFolder.h"
#include "workspace/ChipRecord.h"

#include <map>
#include <string>
#include <vector>

namespace lumo::test {

// A chip of the sn class for assembler tests.
ChipRecord snChip(std::int32_t subClass = 2, std::int32_t romSize = 0x1000, std::int32_t optionSize = 3);

// Assembles sources in a temporary project folder with the sn-class
// assembler and keeps everything the build left behind.
class SnBuild {
public:
    explicit SnBuild(ChipRecord chip = snChip());

    bool previousSet = true;
    // Further files in the project folder (for include and chip).
    std::map<std::string, std::string> files;
    // A second include folder (the installation's), relative to the temp folder.
    std::map<std::string, std::string> installFiles;

    // Writes main.asm (and the other files) and runs the assembler.
    bool run(const std::string& source);
    bool run(const std::vector<std::string>& sourceNames);

    assembler::AssemblerContext& context() { return *context_; }
    const TempFolder& folder() const { return folder_; }

    // Errors as "LINE: MESSAGE" in report order.
    std::vector<std::string> errors() const;
    // Code of the instruction (or first data word) at each listed line, as
    // the image holds it after a successful build.
    std::vector<std::uint16_t> imageWords(std::size_t count) const;
    std::string listing() const;
    std::string xbin() const;
    // The first line that holds the given source text.
    const assembler::SourceLine* lineWith(std::string_view text) const;

    ChipRecord chip;

private:
    TempFolder folder_;
    assembler::AssemblerRegistry registry_;
    assembler::AssemblerContext* context_ = nullptr;
};

} // namespace lumo::test
