#include "support/RecordingPrompt.h"

namespace lumo::test {

void RecordingPrompt::noteThread()
{
    if (std::this_thread::get_id() != owner_)
        ++callsOffThread_;
}

void RecordingPrompt::showMessage(std::string_view text, MessageIcon icon)
{
    noteThread();
    messages.push_back({std::string(text), icon});
}

bool RecordingPrompt::askYesNo(std::string_view text)
{
    noteThread();
    questions.emplace_back(text);
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<FileChoice> RecordingPrompt::chooseOpenFile(const FileDialogRequest& request)
{
    noteThread();
    dialogs.push_back(request);
    if (fileChoices.empty())
        return std::nullopt;
    std::optional<FileChoice> choice = fileChoices.front();
    fileChoices.pop_front();
    return choice;
}

std::optional<FileChoice> RecordingPrompt::chooseSaveFile(const FileDialogRequest& request)
{
    return chooseOpenFile(request);
}

bool RecordingPrompt::showProjectSheet(ProjectSheet& sheet)
{
    ++sheetsShown;
    return sheetScript ? sheetScript(sheet) : false;
}

std::vector<std::string> RecordingPrompt::messageTexts() const
{
    std::vector<std::string> texts;
    for (const Shown& shown : messages)
        texts.push_back(shown.text);
    return texts;
}

std::vector<RecordingFrameSink::Call> RecordingFrameSink::calls() const
{
    std::vector<Call> calls;
    for (const Sent& item : sentSoFar())
        calls.push_back(item.call);
    return calls;
}

std::string RecordingFrameSink::pane() const
{
    std::string text;
    for (const Sent& item : sentSoFar()) {
        if (item.call == Call::replaceBuildText)
            text = item.text;
        else if (item.call == Call::appendBuildText)
            text += item.text;
    }
    return text;
}

} // namespace lumo::test
