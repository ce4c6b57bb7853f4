#include "cli/JsonOutput.h"

namespace lumo::cli {

using nlohmann::ordered_json;

ordered_json chipToJson(const ChipRecord& chip)
{
    ordered_json registers = ordered_json::array();
    for (const auto& [registerName, chipRegister] : chip.Registers) {
        ordered_json bits = ordered_json::array();
        for (const RegisterBit& bit : chipRegister.bits)
            bits.push_back({{"name", bit.name}, {"index", bit.index}});
        registers.push_back({{"name", chipRegister.name},
                             {"address", chipRegister.address},
                             {"position", chipRegister.position},
                             {"bits", std::move(bits)}});
    }
    ordered_json options = ordered_json::array();
    for (const auto& [optionName, option] : chip.Options) {
        ordered_json choices = ordered_json::array();
        for (const auto& [choiceName, choice] : option.choices)
            choices.push_back({{"name", choice.name}, {"value", choice.value}, {"position", choice.position}});
        options.push_back({{"name", option.name},
                           {"default", option.defaultChoice},
                           {"type", option.type},
                           {"choices", std::move(choices)}});
    }
    return {{"Name", chip.Name},
            {"Index", chip.Index},
            {"Class", chip.Class},
            {"SubClass", chip.SubClass},
            {"Type", chip.Type},
            {"Kvcc", chip.Kvcc},
            {"InstructionWidth", chip.InstructionWidth},
            {"RomSize", chip.RomSize},
            {"RamBase", chip.RamBase},
            {"RamSize", chip.RamSize},
            {"OptionSize", chip.OptionSize},
            {"EepromSize", chip.EepromSize},
            {"Package", chip.Package},
            {"Vdd", chip.Vdd},
            {"Vpp", chip.Vpp},
            {"Description", chip.Description},
            {"Registers", std::move(registers)},
            {"Options", std::move(options)}};
}

ordered_json projectToJson(const ProjectWorkspace& workspace)
{
    ordered_json optionValues = ordered_json::object();
    for (const auto& [optionName, value] : workspace.optionValues)
        optionValues[optionName] = value;
    return {{"name", workspace.name},
            {"filePath", workspace.filePath},
            {"folder", workspace.folder},
            {"Chip", workspace.currentChip != nullptr ? workspace.currentChip->Name : std::string()},
            {"language", workspace.language},
            {"previousInstructionSet", workspace.previousInstructionSet},
            {"sourceFiles", workspace.sourceFiles},
            {"headerFiles", workspace.headerFiles},
            {"listingFiles", workspace.listingFiles},
            {"optionValues", std::move(optionValues)}};
}

} // namespace lumo::cli
