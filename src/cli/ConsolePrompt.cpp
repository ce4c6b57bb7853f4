#include "cli/ConsolePrompt.h"

#include <ostream>

namespace lumo::cli {

void ConsolePrompt::showMessage(std::string_view text, MessageIcon)
{
    ++messageCount_;
    lastMessage_ = text;
    errors_ << "message: " << text << '\n';
}

void ConsolePrompt::explain(std::string_view text)
{
    errors_ << "  " << text << '\n';
}

bool ConsolePrompt::askYesNo(std::string_view text)
{
    errors_ << "question: " << text << (answerYes_ ? " yes" : " no") << '\n';
    return answerYes_;
}

std::optional<FileChoice> ConsolePrompt::chooseOpenFile(const FileDialogRequest&)
{
    std::optional<FileChoice> choice = openChoice;
    openChoice.reset();
    return choice;
}

std::optional<FileChoice> ConsolePrompt::chooseSaveFile(const FileDialogRequest&)
{
    std::optional<FileChoice> choice = saveChoice;
    saveChoice.reset();
    return choice;
}

bool ConsolePrompt::showProjectSheet(ProjectSheet& sheet) { return sheetAnswer ? sheetAnswer(sheet) : false; }

} // namespace lumo::cli
