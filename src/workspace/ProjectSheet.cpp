#include "workspace/ProjectSheet.h"

#include "workspace/UserPrompt.h"

namespace lumo {

ProjectSheet::ProjectSheet(ProjectWorkspace& workspace, Flow flow)
    : workspace_(workspace), flow_(flow), device_(workspace, option_.workingValues, [this] { option_.buildGrid(); }),
      option_(workspace)
{
    activePage = showsDevicePage() ? Page::Device : Page::Option;
    option_.initialise();
    if (showsDevicePage()) {
        device_.buildTree();
        option_.setCandidateChip(device_.selectedRecord());
    }
}

void ProjectSheet::selectItem(const ChooserItem* item)
{
    device_.selectionChanged(item);
    option_.setCandidateChip(device_.selectedRecord());
    option_.buildGrid();
}

void ProjectSheet::selectItem(const std::string& itemText)
{
    const ChooserItem item{itemText, ChipChooserModel::modelImage, false, {}};
    selectItem(&item);
}

bool ProjectSheet::pressOk(UserPrompt& prompt)
{
    device_.accept(workspace_);
    option_.accept(workspace_);
    if (showsDevicePage() && device_.selectedRecord() == nullptr) {
        prompt.showMessage("请选择MCU型号", MessageIcon::None);
        activePage = Page::Device;
        return false;
    }
    return true;
}

} // namespace lumo
