#pragma once

#include "workspace/ProjectWorkspace.h"

#include <functional>
#include <string>
#include <vector>

namespace lumo {

// One node of the chooser tree: the "MCU" root, a type, or a model.
struct ChooserItem {
    std::string text;
    // Image of the page's two-image strip: 0 root and types, 1 models.
    int image = 0;
    bool expanded = false;
    std::vector<ChooserItem> children;
};

// The "MCU" page of the project sheet: the catalogue as a tree of types and
// models, the selected model and its description. It fills the option page's
// working values when a model is selected; the page itself only draws.
class ChipChooserModel {
public:
    static constexpr int rootImage = 0;
    static constexpr int modelImage = 1;

    // `workingValues` belongs to the option page; `rebuildOptionGrid` tells it
    // to show them again.
    ChipChooserModel(const ProjectWorkspace& workspace, OptionValueMap& workingValues,
                     std::function<void()> rebuildOptionGrid = {});

    // Builds the tree: every type in order under "MCU", every model of the
    // type in order under it; a C project lists only models the C toolchain
    // supports, but keeps every type node.
    void buildTree();
    const ChooserItem& root() const { return root_; }

    // The tree's selection changed to `item` (null: nothing selected).
    void selectionChanged(const ChooserItem* item);
    // Same, by the selected item's text.
    void selectionChanged(const std::string& itemText);

    const ChipRecord* selectedRecord() const { return selected_; }
    const std::string& description() const { return description_; }

    // OK on the page: a project without a chip takes the selected model.
    void accept(ProjectWorkspace& workspace) const;

private:
    const ProjectWorkspace& workspace_;
    OptionValueMap& workingValues_;
    std::function<void()> rebuildOptionGrid_;
    ChooserItem root_;
    const ChipRecord* selected_ = nullptr;
    bool hasSelection_ = false;
    std::string selectedText_;
    std::string description_;
};

} // namespace lumo
