#pragma once

#include "workspace/FrameSink.h"
#include "workspace/UserPrompt.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo::test {

// A UserPrompt that records every text it is shown and answers from a script.
// An unscripted question answers No; an unscripted file dialog is cancelled.
class RecordingPrompt : public UserPrompt {
public:
    struct Shown {
        std::string text;
        MessageIcon icon;
        bool operator==(const Shown&) const = default;
    };

    std::vector<Shown> messages;
    std::vector<std::string> questions;
    std::vector<FileDialogRequest> dialogs;

    std::deque<bool> answers;
    std::deque<std::optional<FileChoice>> fileChoices;
    // Plays the user's part in the project sheet; without one the sheet is
    // cancelled.
    std::function<bool(ProjectSheet&)> sheetScript;
    int sheetsShown = 0;

    void showMessage(std::string_view text, MessageIcon icon) override;
    bool askYesNo(std::string_view text) override;
    std::optional<FileChoice> chooseOpenFile(const FileDialogRequest& request) override;
    std::optional<FileChoice> chooseSaveFile(const FileDialogRequest& request) override;
    bool showProjectSheet(ProjectSheet& sheet) override;

    std::vector<std::string> messageTexts() const;

    // Calls from a thread other than the one that made the prompt (a
    // front end asks the user only on its own thread).
    int callsOffThread() const { return callsOffThread_; }

private:
    std::thread::id owner_ = std::this_thread::get_id();
    std::atomic<int> callsOffThread_{0};
    void noteThread();
};

// A FrameSink that records what it is told. A build's thread and the
// test's may both tell it; read `sent` while neither does, or take a copy
// with `sentSoFar`.
class RecordingFrameSink : public FrameSink {
public:
    enum class Call { appendBuildText, replaceBuildText, removeExecutionMarks, projectChanged };
    struct Sent {
        Call call;
        std::string text;
    };
    std::vector<Sent> sent;

    void appendBuildText(const std::string& text) override { record(Call::appendBuildText, text); }
    void replaceBuildText(const std::string& text) override { record(Call::replaceBuildText, text); }
    void removeExecutionMarks() override { record(Call::removeExecutionMarks, {}); }
    void projectChanged() override { record(Call::projectChanged, {}); }

    std::vector<Sent> sentSoFar() const
    {
        const std::lock_guard lock(mutex_);
        return sent;
    }
    std::vector<Call> calls() const;
    // The build pane's text after the appends and replacements so far.
    std::string pane() const;

private:
    mutable std::mutex mutex_;
    void record(Call call, const std::string& text)
    {
        const std::lock_guard lock(mutex_);
        sent.push_back({call, text});
    }
};

} // namespace lumo::test
