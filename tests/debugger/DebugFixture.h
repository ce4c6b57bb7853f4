#pragma once

// What the debugger tests share: an example project built in a temporary
// folder, and a virtual emulator on an in-process cable with its link, the
// editors' marks and a debug controller with short polls.
#include "builder/BuildDriver.h"
#include "debugger/DebugController.h"
#include "emulator/VirtualTransport.h"
#include "sim/VirtualEmulator.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumo::test {

struct BuiltExample {
    TempFolder temp;
    RecordingPrompt prompt;
    RecordingFrameSink frame;
    BuildDriver driver;
    ProjectWorkspace workspace;

    explicit BuiltExample(const std::string& name)
    {
        std::filesystem::copy(binFolder() / "examples" / name, temp / name);
        workspace.installFolder = binFolder().string();
        workspace.catalogue.load(binFolder());
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &driver;
        EXPECT_TRUE(workspace.load((temp / name / (name + ".mpj")).string()));
        EXPECT_TRUE(driver.selectChip(workspace));
        EXPECT_TRUE(buildProject(workspace, driver));
    }

    std::string source(std::size_t index = 0) const { return workspace.sourceFiles.at(index); }
};

// A frame that records what it is sent and, like the main frame, marks the
// active editor's breakpoints again on code 4.
class RemarkingFrameSink : public RecordingFrameSink {
public:
    RemarkingFrameSink(debugger::HeadlessEditors& editors, const std::vector<BreakpointRecord>& breakpoints)
        : editors_(editors), breakpoints_(breakpoints)
    {
    }
    using FrameSink::send;
    void send(FrameCode code, const FrameMessage& message) override
    {
        RecordingFrameSink::send(code, message);
        if (code == FrameCode::RemarkBreakpoints)
            editors_.remark(breakpoints_);
    }

private:
    debugger::HeadlessEditors& editors_;
    const std::vector<BreakpointRecord>& breakpoints_;
};

struct DebugTarget {
    sim::VirtualEmulator device;
    emulator::VirtualTransport transport;
    emulator::IceLink ice{transport};
    emulator::EmulatorLink link{ice};
    RecordingPrompt prompt;
    debugger::HeadlessEditors editors;
    RemarkingFrameSink frame;
    std::optional<debugger::DebugController> controller;

    explicit DebugTarget(std::vector<BreakpointRecord>& breakpoints,
                         const sim::VirtualSettings& settings = sim::VirtualSettings{})
        : device(settings), frame(editors, breakpoints)
    {
        link.settleDelay = std::chrono::milliseconds(0);
        link.startHotPlug();
        transport.plug(device);
        link.processEvents();
        controller.emplace(link, prompt, frame, editors, breakpoints);
        controller->runPoll = std::chrono::milliseconds(5);
        controller->stepPoll = std::chrono::milliseconds(5);
        // The virtual emulator needs no pause between the steps of a line.
        controller->sourceStepPause = std::chrono::milliseconds(1);
    }

    // The last source line the frame was told to show.
    std::optional<FrameMessage> lastShown() const
    {
        const std::vector<RecordingFrameSink::Sent> all = frame.sentSoFar();
        for (auto sent = all.rbegin(); sent != all.rend(); ++sent) {
            if (sent->code == FrameCode::ShowSourceLine)
                return sent->message;
        }
        return std::nullopt;
    }
};

} // namespace lumo::test
