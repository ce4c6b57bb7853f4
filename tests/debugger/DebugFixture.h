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

#include <mutex>
#include <optional>
#include <variant>
#include <vector>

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

// The debugger's events as a front end receives them, in the order posted;
// its messages are shown by the prompt, as the front ends show them.
class RecordedEvents {
public:
    explicit RecordedEvents(RecordingPrompt& prompt) : prompt_(prompt) {}

    void record(debugger::DebugEvent event)
    {
        if (const auto* message = std::get_if<debugger::DebugMessage>(&event))
            prompt_.showFailure(message->text, message->reason);
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<debugger::DebugEvent> soFar() const
    {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t size() const
    {
        const std::lock_guard lock(mutex_);
        return events_.size();
    }
    // The stops posted so far, oldest first.
    std::vector<debugger::StoppedEvent> stops() const
    {
        std::vector<debugger::StoppedEvent> stops;
        for (const debugger::DebugEvent& event : soFar()) {
            if (const auto* stop = std::get_if<debugger::StoppedEvent>(&event))
                stops.push_back(*stop);
        }
        return stops;
    }

private:
    RecordingPrompt& prompt_;
    mutable std::mutex mutex_;
    std::vector<debugger::DebugEvent> events_;
};

struct DebugTarget {
    sim::VirtualEmulator device;
    emulator::VirtualTransport transport;
    emulator::IceLink ice{transport};
    emulator::EmulatorLink link{ice};
    RecordingPrompt prompt;
    RecordedEvents events{prompt};
    std::optional<debugger::DebugController> controller;

    explicit DebugTarget(BreakpointSet& breakpoints, const sim::VirtualSettings& settings = sim::VirtualSettings{})
        : device(settings)
    {
        link.settleDelay = std::chrono::milliseconds(0);
        link.startHotPlug();
        transport.plug(device);
        link.processEvents();
        controller.emplace(link, breakpoints, [this](debugger::DebugEvent event) { events.record(std::move(event)); });
        controller->runPoll = std::chrono::milliseconds(5);
        controller->stepPoll = std::chrono::milliseconds(5);
        // The virtual emulator needs no pause between the steps of a line.
        controller->sourceStepPause = std::chrono::milliseconds(1);
    }

    // The source line of the last stop posted that has one.
    std::optional<debugger::SourcePlace> lastShown() const
    {
        const std::vector<debugger::StoppedEvent> stops = events.stops();
        for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop) {
            if (stop->place)
                return stop->place;
        }
        return std::nullopt;
    }
};

} // namespace lumo::test
