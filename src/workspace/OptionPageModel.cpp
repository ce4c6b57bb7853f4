#include "workspace/OptionPageModel.h"

#include <algorithm>

namespace lumo {

namespace {

// Settings that follow from another option, per chip class and sub-class:
// when `option` (or, with `changedOnly`, the option just changed) has one of
// `values` (or, with `unlessValue`, anything but `values[0]`), `target` is set
// to `targetValue`.
struct DependentSetting {
    std::int32_t chipClass;
    std::int32_t subClass;
    const char* option;
    bool changedOnly;
    bool unlessValue;
    std::vector<std::string> values;
    const char* target;
    const char* targetValue;
};

const std::vector<DependentSetting>& dependentSettings()
{
    static const std::vector<DependentSetting> table = {
        {52, 1, "振荡模式", false, false, {"HXT模式", "LXT模式"}, "RTC", "禁止"},
        {53, 1, "低压复位", true, true, {"禁止"}, "低压检测复位 LVDR", "作为低压检测LVD"},
        {53, 1, "低压检测复位 LVDR", true, true, {"作为低压检测LVD"}, "低压复位", "禁止"},
        {53, 2, "振荡模式", false, false, {"HXT模式", "LXT模式", "ERC模式"}, "RTC 时钟", "禁止"},
    };
    return table;
}

} // namespace

OptionPageModel::OptionPageModel(const ProjectWorkspace& workspace) : workspace_(workspace) {}

const ChipRecord* OptionPageModel::chip() const
{
    return workspace_.currentChip != nullptr ? workspace_.currentChip : candidate_;
}

void OptionPageModel::initialise()
{
    workingValues = workspace_.optionValues;
    buildGrid();
}

void OptionPageModel::buildGrid()
{
    rows_.clear();
    const ChipRecord* record = chip();
    if (record == nullptr)
        return;
    for (const auto& [optionName, option] : record->Options) {
        const auto inserted = workingValues.try_emplace(optionName, option.defaultChoice);
        OptionRow row;
        row.option = optionName;
        row.value = inserted.first->second;
        row.freeText = option.type == "value";
        if (!row.freeText) {
            std::vector<const OptionChoice*> choices;
            for (const auto& [choiceName, choice] : option.choices)
                choices.push_back(&choice);
            std::stable_sort(choices.begin(), choices.end(),
                             [](const OptionChoice* a, const OptionChoice* b) { return a->position < b->position; });
            for (const OptionChoice* choice : choices)
                row.allowedValues.push_back(choice->name);
        }
        rows_.push_back(std::move(row));
    }
}

void OptionPageModel::applyDependentSettings(const std::string& changedOption, const std::string& text)
{
    const ChipRecord* record = chip();
    if (record == nullptr)
        return;
    for (const DependentSetting& setting : dependentSettings()) {
        if (setting.chipClass != record->Class || setting.subClass != record->SubClass)
            continue;
        if (!workingValues.contains(setting.target))
            continue;
        std::string value;
        if (setting.changedOnly) {
            if (changedOption != setting.option)
                continue;
            value = text;
        } else {
            const auto found = workingValues.find(setting.option);
            if (found == workingValues.end())
                continue;
            value = found->second;
        }
        const bool listed = std::find(setting.values.begin(), setting.values.end(), value) != setting.values.end();
        if (setting.unlessValue ? !listed : listed)
            workingValues[setting.target] = setting.targetValue;
    }
}

void OptionPageModel::valueChanged(const std::string& option, const std::string& text)
{
    workingValues[option] = text;
    applyDependentSettings(option, text);
    const int focus = focusedRow;
    buildGrid();
    focusedRow = focus;
}

void OptionPageModel::accept(ProjectWorkspace& workspace) const { workspace.optionValues = workingValues; }

} // namespace lumo
