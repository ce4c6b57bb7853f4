#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class ProjectSheet;

enum class MessageIcon { None, Information, Warning, Error };

// One entry of a file dialog's filter list, e.g. {"IDE Projects(asm) (*.mpj)", "*.mpj"}.
struct FileFilter {
    std::string description;
    std::string pattern;
};

struct FileChoice {
    std::string path;
    // 1-based index of the filter entry the user left selected.
    int filterIndex = 1;
};

struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string initialName;
    std::string defaultExtension;
};

// Everything the core asks of the person at the keyboard: message boxes with
// fixed texts, yes/no questions and file choices. The IDE shows dialogs, the
// command-line tool answers from its flags, tests script the answers.
class UserPrompt {
public:
    virtual ~UserPrompt() = default;

    // A modal message box with an OK button.
    virtual void showMessage(std::string_view text, MessageIcon icon) = 0;
    // What the last message leaves out: which file and why, or which
    // emulator command failed and how. The command line prints it under the
    // message; the window leaves it to its log.
    virtual void explain(std::string_view text) { static_cast<void>(text); }
    // An error message with what explains it in one: the window shows the
    // explanation under the message in the same box; elsewhere it is the
    // message, then the explanation. Without an explanation it is the
    // error message alone.
    virtual void showFailure(std::string_view text, std::string_view explanation)
    {
        showMessage(text, MessageIcon::Error);
        if (!explanation.empty())
            explain(explanation);
    }
    // A question with Yes and No buttons; true for Yes.
    virtual bool askYesNo(std::string_view text) = 0;
    // A question that may also be called off (Escape cancels). Without a
    // way to cancel, it is the yes/no question.
    enum class Answer { Yes, No, Cancel };
    virtual Answer askYesNoCancel(std::string_view text) { return askYesNo(text) ? Answer::Yes : Answer::No; }
    // An open dialog whose file must exist; none when cancelled.
    virtual std::optional<FileChoice> chooseOpenFile(const FileDialogRequest& request) = 0;
    // A save dialog that warns before overwriting; none when cancelled.
    virtual std::optional<FileChoice> chooseSaveFile(const FileDialogRequest& request) = 0;
    // Shows the project sheet until it closes; true for OK. OK is pressed
    // through ProjectSheet::pressOk, which may keep the sheet open.
    virtual bool showProjectSheet(ProjectSheet& sheet) = 0;
};

} // namespace lumo
