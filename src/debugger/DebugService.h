#pragma once

#include "builder/BuildDriver.h"
#include "debugger/Breakpoints.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugController.h"
#include "debugger/DebugEvents.h"
#include "debugger/EmulatorAttachment.h"
#include "workspace/ProjectWorkspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The debugger as the window, `lumo debug` and `lumo dap` see it: one
// service that owns the emulator's attachment and the debug controller.
// Commands return what they came to (done, or the message and the link's
// reason); everything else comes out as posted events.
namespace lumo::debugger {

// Which emulator, and how the front end hears of the link.
struct AttachOptions {
    // A virtual emulator's settings ("virtual[,key=value...]"); none for
    // the emulator on the USB.
    std::optional<std::string> emulator;
    // Tells the front end's thread that hot-plug events wait for
    // processLinkEvents(); none: the front end looks itself.
    std::function<void()> linkWake;
    // A console waits for a USB emulator to arrive; the window does not.
    bool waitForUsb = true;
    // The link's traffic, one line an exchange; none.
    emulator::IceLink::TraceSink trace;
    // A stimulus file (from the current folder) in place of the one the
    // virtual emulator's settings name.
    std::optional<std::string> stimulus;
    // Refuse the attachment when the stimulus cannot be used; else that is
    // told at each start, which reads it anew.
    bool checkStimulus = true;
};

// A debug session from nothing, as `lumo debug` and `lumo dap` begin one:
// the project, its build and the emulator.
struct LaunchOptions {
    std::string project;
    AttachOptions attach;
    // Build even when the last build is good (a fresh workspace has none,
    // so a launch without it builds all the same).
    bool build = true;
    // Start the session once attached; else the front end starts it.
    bool start = true;
};

class DebugService {
public:
    // The workspace, its breakpoint list and the build driver are the
    // front end's; the service's events go to `post`.
    DebugService(ProjectWorkspace& workspace, BuildDriver& builder, EventPost post);
    ~DebugService();
    DebugService(const DebugService&) = delete;
    DebugService& operator=(const DebugService&) = delete;

    // Opens the project, builds it, attaches the emulator and starts:
    // one sequence, refused at the first step that fails with what it
    // says (the project's message and its file and why, the build's
    // errors, the settings' fault, the start's message and the link's
    // reason).
    CommandResult launch(const LaunchOptions& options);

    // Attaches the emulator (a previous one goes first, ending its
    // session); false with the reason for bad settings or a stimulus that
    // cannot be used.
    bool attach(const AttachOptions& options, std::string& error);
    void detach();
    EmulatorAttachment* attachment() const { return attachment_.get(); }
    // Handles the hot-plug events that wait; true when there were any.
    bool processLinkEvents();

    // Start Debugging: the Debug menu's rule, a build when the last one is
    // not good and `build` allows it, the virtual emulator's stimulus and
    // watchdog, then the start. The refusal is posted too.
    CommandResult start(bool build = true);
    // Stop Debugging.
    void stop();
    bool debugging() const;
    // A command of the route table (see DebugController::execute).
    CommandResult execute(int id, Granularity granularity = Granularity::line,
                          const std::optional<SourcePlace>& place = {});

    // The Debug menu's rules' view of the session (the front end adds a
    // build or a command of its own in progress).
    DebugState state() const;

    // A file's breakpoint lines, or the breakpoints on addresses (records
    // without a file), set anew; the others stay. The new ones come after
    // those kept, so one never takes the place of a breakpoint set before.
    // One verdict per line or address asked, in its order; judged against
    // the last build and sent when a session runs. `failure` is the
    // message when the emulator did not take them.
    std::vector<BreakpointVerdict> setBreakpoints(const std::string& file, const std::vector<int>& lines,
                                                  DebugMessage* failure = nullptr);
    std::vector<BreakpointVerdict> setAddressBreakpoints(const std::vector<int>& addresses,
                                                         DebugMessage* failure = nullptr);

    // The stopwatch: instructions and cycles since the target's reset (a
    // start or a Reset) or the last clear; none for an emulator that does
    // not count them.
    std::optional<CycleCount> stopwatch() const;
    void clearStopwatch();

    // The source line of a program address in the session's program (the
    // last build's without one); none when it has no line.
    std::optional<SourcePlace> placeAt(std::uint32_t address) const;
    // The chip's registers in the catalogue's order.
    std::vector<const ChipRegister*> registers() const;

    DebugController* controller() const { return controller_.get(); }
    ProjectWorkspace& workspace() const { return workspace_; }
    const ProgramDatabase& program() const;

private:
    ProjectWorkspace& workspace_;
    BuildDriver& builder_;
    EventPost post_;
    std::unique_ptr<EmulatorAttachment> attachment_;
    std::unique_ptr<DebugController> controller_;

    CommandResult refuse(std::string text, std::string reason = {});
    CommandResult buildRefused();
    std::vector<BreakpointVerdict> judge(std::vector<BreakpointRecord> kept, const std::vector<BreakpointRecord>& asked,
                                         DebugMessage* failure);
};

} // namespace lumo::debugger
