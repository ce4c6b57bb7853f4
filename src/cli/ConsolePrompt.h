#pragma once

#include "workspace/UserPrompt.h"

#include <functional>
#include <iosfwd>
#include <string>

namespace lumo::cli {

// The command-line tool's answers: message boxes become "message: TEXT"
// lines on standard error, questions take the answer given on the command
// line, and file dialogs are never shown (paths come from the arguments).
class ConsolePrompt : public UserPrompt {
public:
    ConsolePrompt(std::ostream& errors, bool answerYes = true) : errors_(errors), answerYes_(answerYes) {}

    void showMessage(std::string_view text, MessageIcon icon) override;
    const std::string& lastMessage() const { return lastMessage_; }
    // What a message leaves out (which file, why), on the line after it.
    void explain(std::string_view text) override;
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
    std::string lastMessage_;
    bool answerYes_;
    int messageCount_ = 0;
};

} // namespace lumo::cli
