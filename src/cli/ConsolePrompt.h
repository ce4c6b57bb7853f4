#pragma once

#include "workspace/UserPrompt.h"

#include <functional>
#include <iosfwd>

namespace lumo::cli {

// The command-line tool's answers: message boxes become "message: TEXT"
// lines on standard error, questions take the answer given on the command
// line, and file dialogs are never shown (paths come from the arguments).
class ConsolePrompt : public UserPrompt {
public:
    ConsolePrompt(std::ostream& errors, bool answerYes = true) : errors_(errors), answerYes_(answerYes) {}

    void showMessage(std::string_view text, MessageIcon icon) override;
    bool askYesNo(std::string_view text) override;
    std::optional<FileChoice> chooseOpenFile(const FileDialogRequest& request) override;
    std::optional<FileChoice> chooseSaveFile(const FileDialogRequest& request) override;
    bool showProjectSheet(ProjectSheet& sheet) override;

    // The answers to the next dialogs, taken from the command line.
    std::optional<FileChoice> saveChoice;
    std::optional<FileChoice> openChoice;
    std::function<bool(ProjectSheet&)> sheetAnswer;

    int messageCount() const { return messageCount_; }

private:
    std::ostream& errors_;
    bool answerYes_;
    int messageCount_ = 0;
};

} // namespace lumo::cli
