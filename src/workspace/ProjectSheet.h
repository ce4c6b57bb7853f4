#pragma once

#include "workspace/ChipChooserModel.h"
#include "workspace/OptionPageModel.h"

namespace lumo {

class UserPrompt;

// The project sheet "选择MCU型号": the device page (chip chooser) and the
// option page. New Project shows both, Project Options only the option page.
class ProjectSheet {
public:
    enum class Flow { NewProject, ProjectOptions };
    enum class Page { Device, Option };

    ProjectSheet(ProjectWorkspace& workspace, Flow flow);

    static constexpr const char* caption = "选择MCU型号";
    Flow flow() const { return flow_; }
    bool showsDevicePage() const { return flow_ == Flow::NewProject; }

    ChipChooserModel& devicePage() { return device_; }
    OptionPageModel& optionPage() { return option_; }
    Page activePage = Page::Device;

    // The device page's selection changed (null: nothing selected).
    void selectItem(const ChooserItem* item);
    void selectItem(const std::string& itemText);

    // OK: both pages apply their values; then, when the device page is shown
    // and has no chip selected, "请选择MCU型号" is shown, the device page comes
    // to the front and the sheet stays open (false).
    bool pressOk(UserPrompt& prompt);

private:
    ProjectWorkspace& workspace_;
    Flow flow_;
    ChipChooserModel device_;
    OptionPageModel option_;
};

} // namespace lumo
