#include "SnHarness.h"

#include "asm/sn/SnAssembler.h"

namespace lumo::test {

ChipRecord snChip(std::int32_t subClass, std::int32_t romSize, std::int32_t optionSize)
{
    ChipRecord chip;
    chip.Name = "SNTEST";
    chip.Class = 41;
    chip.SubClass = subClass;
    chip.InstructionWidth = 16;
    chip.RomSize = romSize;
    chip.RamSize = 256;
    chip.OptionSize = optionSize;
    return chip;
}

SnBuild::SnBuild(ChipRecord chipRecord) : chip(std::move(chipRecord))
{
    registry_.registerAll({assembler::sn::registerAssembler});
    context_ = registry_.find(41);
}

bool SnBuild::run(const std::string& source)
{
    files["main.asm"] = source;
    return run(std::vector<std::string>{(folder_ / "main.asm").string()});
}

bool SnBuild::run(const std::vector<std::string>& sourceNames)
{
    for (const auto& [name, content] : files)
        folder_.write(name, content);
    for (const auto& [name, content] : installFiles)
        folder_.write("install/include/" + name, content);
    context_->chip = &chip;
    context_->previousInstructionSet = previousSet;
    return assembler::AssemblerRegistry::run(*context_, "main", folder_.path().string(), sourceNames,
                                             {folder_.path().string(), (folder_ / "install/include").string()});
}

std::vector<std::string> SnBuild::errors() const
{
    std::vector<std::string> result;
    for (const assembler::SourceLine* line : context_->errors)
        result.push_back(std::to_string(line->lineNumber) + ": " + std::string(line->message));
    return result;
}

std::vector<std::uint16_t> SnBuild::imageWords(std::size_t count) const
{
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < count && 2 * i + 1 < context_->image.size(); ++i)
        words.push_back(static_cast<std::uint16_t>(context_->image[2 * i] | (context_->image[2 * i + 1] << 8)));
    return words;
}

std::string SnBuild::listing() const { return readFile(folder_ / "main.lst"); }
std::string SnBuild::xbin() const { return readFile(folder_ / "main.xbin"); }

const assembler::SourceLine* SnBuild::lineWith(std::string_view text) const
{
    for (const assembler::SourceLine& line : context_->lines) {
        if (line.text.find(text) != std::string::npos)
            return &line;
    }
    return nullptr;
}

} // namespace lumo::test
