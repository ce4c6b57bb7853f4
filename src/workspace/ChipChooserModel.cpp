/*
 * Builds the tree of chip types and models and keeps the option values that go with the selected
 * one. A selection looks its text up in the catalogue, refills the caller's value map and then
 * calls back to have the option grid rebuilt. The map is held by reference, so the caller sees the
 * changes directly.
 */
#include "workspace/ChipChooserModel.h"

#include <set>

namespace lumo {

ChipChooserModel::ChipChooserModel(const ProjectWorkspace& workspace, OptionValueMap& workingValues,
                                   std::function<void()> rebuildOptionGrid)
    : workspace_(workspace), workingValues_(workingValues), rebuildOptionGrid_(std::move(rebuildOptionGrid)),
      selected_(workspace.currentChip)
{
}

void ChipChooserModel::buildTree()
{
    // A set gives each type once and in order, however many models share it.
    std::set<std::string, Utf16Less> types;
    for (const auto& [chipName, record] : workspace_.catalogue)
        types.insert(record.Type);

    root_ = ChooserItem{"MCU", rootImage, false, {}};
    for (const std::string& type : types) {
        ChooserItem typeItem{type, rootImage, false, {}};
        // The catalogue iterates in name order, so models arrive sorted.
        for (const auto& [chipName, record] : workspace_.catalogue) {
            if (record.Type != type)
                continue;
            // A C project is offered only models whose Kvcc is 1.
            if (workspace_.isCProject() && record.Kvcc != 1)
                continue;
            typeItem.children.push_back(ChooserItem{chipName, modelImage, false, {}});
        }
        typeItem.expanded = true;
        root_.children.push_back(std::move(typeItem));
    }
    root_.expanded = true;
}

void ChipChooserModel::selectionChanged(const ChooserItem* item)
{
    selected_ = nullptr;
    // Values of the former selection must not remain, since option names can differ between chips.
    workingValues_.clear();
    hasSelection_ = item != nullptr;
    selectedText_ = item != nullptr ? item->text : std::string();
    if (item == nullptr)
        return;

    selected_ = workspace_.catalogue.find(item->text);
    if (selected_ != nullptr) {
        // Addresses are compared, not names. The project's own chip brings its stored option
        // values, another chip its defaults.
        if (selected_ == workspace_.currentChip) {
            workingValues_ = workspace_.optionValues;
        } else {
            for (const auto& [optionName, option] : selected_->Options)
                workingValues_[optionName] = option.defaultChoice;
        }
        description_ = selected_->Description;
    } else {
        // The text of a type or of the root normally names no chip, so the grid is rebuilt with no
        // values.
        description_.clear();
    }
    if (rebuildOptionGrid_)
        rebuildOptionGrid_();
}

void ChipChooserModel::selectionChanged(const std::string& itemText)
{
    // A temporary item is enough, since only its text is read and copied.
    const ChooserItem item{itemText, modelImage, false, {}};
    selectionChanged(&item);
}

void ChipChooserModel::accept(ProjectWorkspace& workspace) const
{
    if (workspace.currentChip != nullptr)
        return;
    // A text that names no model gives null here.
    workspace.currentChip = hasSelection_ ? workspace.catalogue.find(selectedText_) : nullptr;
}

} // namespace lumo
