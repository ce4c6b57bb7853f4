#pragma once

#include "workspace/UserPrompt.h"

#include <functional>

class QWidget;

namespace lumo::app {

// The core's questions as dialogs: message boxes, yes/no questions, file
// dialogs with the core's filters and the project sheet. Callable from any
// thread: a call from another thread waits for the dialog on the
// user-interface thread.
class QtPrompt : public UserPrompt {
public:
    explicit QtPrompt(QWidget* parent) : parent_(parent) {}

    void showMessage(std::string_view text, MessageIcon icon) override;
    // The explanation as the box's informative text, under the message.
    void showFailure(std::string_view text, std::string_view explanation) override;
    bool askYesNo(std::string_view text) override;
    Answer askYesNoCancel(std::string_view text) override;
    std::optional<FileChoice> chooseOpenFile(const FileDialogRequest& request) override;
    std::optional<FileChoice> chooseSaveFile(const FileDialogRequest& request) override;
    bool showProjectSheet(ProjectSheet& sheet) override;

private:
    QWidget* parent_;
};

// Runs a function on the user-interface thread and waits for it.
void runOnUiThread(const std::function<void()>& work);

} // namespace lumo::app
