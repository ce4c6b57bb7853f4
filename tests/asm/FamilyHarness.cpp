/*
 * Turns source strings into one assembler run and makes its results easy to compare. The
 * constructor describes a chip and looks up the context for its class. The run overloads write the
 * sources to disk and assemble them; errors and word then read what the run left in that context.
 */
#include "FamilyHarness.h"

#include "asm/family/FamilyAssembler.h"

namespace lumo::test {

FamilyBuild::FamilyBuild(std::int32_t chipClass, std::int32_t subClass, std::int32_t romSize, bool previousSetFlag)
    : previousSet(previousSetFlag)
{
    chip.Name = "FAMTEST";
    chip.Class = chipClass;
    chip.SubClass = subClass;
    chip.InstructionWidth = chipClass <= 53 ? 14 : 16;
    chip.RomSize = romSize;
    chip.OptionSize = 4;
    registry_.registerAll({assembler::family::registerQzw410, assembler::family::registerPv3610,
                           assembler::family::registerPv3720, assembler::family::registerQz5501});
    context_ = registry_.find(chipClass);
}

bool FamilyBuild::run(const std::string& source)
{
    files["main.asm"] = source;
    return run(std::vector<std::string>{(folder_ / "main.asm").string()});
}

bool FamilyBuild::run(const std::vector<std::string>& sources)
{
    // Each entry is written, so include files put in the map beforehand are on disk when a source
    // asks for them.
    for (const auto& [name, content] : files)
        folder_.write(name, content);
    // The context points at this object's own chip, and both settings are handed over here, so
    // changes made after construction still count.
    context_->chip = &chip;
    context_->previousInstructionSet = previousSet;
    return assembler::AssemblerRegistry::run(*context_, "main", folder_.path().string(), sources,
                                             {folder_.path().string()});
}

std::vector<std::string> FamilyBuild::errors() const
{
    std::vector<std::string> result;
    for (const assembler::SourceLine* line : context_->errors)
        result.push_back(std::to_string(line->lineNumber) + ": " + std::string(line->message));
    return result;
}

std::uint16_t FamilyBuild::word(std::size_t address) const
{
    const auto& image = context_->image;
    // An address outside the image reads as 0, the same as a stored zero word.
    if (2 * address + 1 >= image.size())
        return 0;
    // Low byte first: address 0x20 reads bytes 0x40 and 0x41.
    return static_cast<std::uint16_t>(image[2 * address] | (image[2 * address + 1] << 8));
}

} // namespace lumo::test
