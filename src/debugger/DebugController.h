#pragma once

#include "debugger/Breakpoints.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugSession.h"
#include "debugger/EmulatorAttachment.h"
#include "debugger/Watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

namespace lumo::debugger {

// What a command came to: done, or the message it was refused with and the
// link's reason (empty when it failed without a word, as an assembly step
// does).
struct CommandResult {
    bool done = false;
    DebugMessage failure;
};

// How a Step, Step Over or Step Out goes: by source line (by instruction in
// an assembly program) or by machine instruction (the disassembly's way).
enum class Granularity { line, instruction };

// The Debug menu: Start and Stop Debugging, Reset, Run, Free Run, Break,
// Step, Step Over, Step Out, Run to Cursor and the breakpoint commands,
// with the worker thread that follows the target while it runs: it polls
// the emulator, steps a C program line by line, copies the RAM at a stop,
// and posts the status after every cycle and the stop when it is done with
// it. The worker is woken by the commands (a manual-reset event: a flag and
// a condition variable) and ends with the controller.
class DebugController {
public:
    // `breakpoints` is the project's breakpoint list; the events (stops,
    // status, messages) go to `post`.
    DebugController(emulator::EmulatorLink& link, BreakpointSet& breakpoints, EventPost post);
    // The same on an attachment's link, polled at its emulator's pace; its
    // stopwatch starts again at every stop after a start or a Reset.
    DebugController(EmulatorAttachment& attachment, BreakpointSet& breakpoints, EventPost post);
    ~DebugController();
    DebugController(const DebugController&) = delete;
    DebugController& operator=(const DebugController&) = delete;

    bool start(const ChipRecord& chip, const ProgramDatabase& program);
    // A command of the route table (Start and Stop Debugging are not in
    // it); not done for an id not in it, and for a command that acts on a
    // place without one. The failure's message is posted as every message
    // is, and comes back with the result; the stop the command comes to
    // carries the route's reason.
    CommandResult execute(int id, Granularity granularity = Granularity::line,
                          const std::optional<SourcePlace>& place = {});
    void stop();
    bool resetCommand();
    bool runCommand();
    bool freeRunCommand();
    bool breakCommand();
    bool stepCommand();
    bool stepOverCommand();
    bool stepOutCommand();
    // Step, Step Over and Step Out by machine instructions, also in a C
    // program (the disassembly steps so).
    bool instructionStepCommand();
    bool instructionStepOverCommand();
    bool instructionStepOutCommand();
    // Runs to a line; false without a message when that line has no code.
    bool runTo(const SourcePlace& place);
    // Breakpoint (F9) on a line: set, or taken away when it is set; false
    // when the line has no code (breakpointVerdicts() says so).
    bool toggleBreakpoint(const SourcePlace& place);
    // Remove All Breakpoints.
    bool removeAllBreakpoints();
    // A whole breakpoint list from a client that keeps its own (lines, and
    // addresses in records without a file), judged and sent as the
    // Breakpoint command sends; false when the transfer failed (its message
    // shown). What became of each record is in breakpointVerdicts().
    bool setBreakpoints(std::vector<BreakpointRecord> list);
    // One verdict per record of the list last sent, in its order.
    const std::vector<BreakpointVerdict>& breakpointVerdicts() const { return session_.lastVerdicts(); }
    // The emulator left the cable: a session in progress stops, the user
    // is told ("ICE usb link disconnected!!!") and the session's end posted.
    void linkLost();
    bool debugging() const { return debugging_; }
    void wake();

    // Edits of the RAM copy from the panes (the target keeps its RAM): a
    // register's or a watched name's Value cell, and Enter in a memory
    // pane. False when nothing was written.
    bool editRegister(const std::string& name, const std::string& valueText);
    bool editWatchValue(const std::string& name, const std::string& valueText);
    // A memory pane's bytes after the user's edits, against the window it
    // was shown: the bytes that differ are written where the window lies
    // in the RAM copy; the count written.
    std::size_t editMemoryWindow(const MemoryWindow& shown, std::span<const std::uint8_t> edited);
    // Bytes of the RAM copy from `address` on, as a memory view's edit
    // writes them; the count written (none at or above the RAM size).
    std::size_t editRam(long address, std::span<const std::uint8_t> bytes);

    // Waits until the worker has finished what it was woken for and sleeps
    // (the target stopped); false when that does not happen in time.
    bool waitIdle(std::chrono::milliseconds timeout);

    RunState runState() const;
    bool busy() const;
    std::uint16_t currentPc() const;
    int currentLine() const;
    std::vector<std::uint8_t> ramCopy() const;
    // The status-bar texts of panes 3, 4 and 5.
    std::string statusText() const;
    const DebugSession& session() const { return session_; }

    // Poll intervals of a run and of an assembly step over or out, and the
    // wait after a step or a reset before the worker takes over: the USB
    // emulator's until the front end sets its emulator's (see PollPeriods).
    // A command ends a poll's wait at once.
    std::chrono::milliseconds runPoll{500};
    std::chrono::milliseconds stepPoll{200};
    std::chrono::milliseconds stepSettle{20};
    // The pause before each cycle of a C source step on class 52, whose
    // emulator needs it between the steps of one line.
    std::chrono::milliseconds sourceStepPause{121};
    void usePollPeriods(const PollPeriods& periods);
    // How many instructions the first step of a C session walks to find a
    // line of the program before it tells the user that the program does
    // not run into its C code (start-up code takes a few thousand).
    std::uint64_t startWalkLimit = 200'000;

private:
    emulator::EmulatorLink& link_;
    EmulatorAttachment* attachment_ = nullptr;
    BreakpointSet& breakpoints_;
    EventPost post_;
    DebugSession session_;
    std::atomic<bool> debugging_{false};
    bool cProgram_ = false;
    // A start or a Reset whose stop is still to come: the stopwatch starts
    // again there.
    bool restartStopwatch_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    // Counts the wakes: a poll's wait ends when it changes.
    std::uint64_t wakes_ = 0;
    bool stopping_ = false;
    bool busy_ = false;
    bool sleeping_ = true;
    RunState runState_ = RunState::stopped;
    std::uint8_t workMode_ = 0;
    std::thread worker_;
    // A stop shown since the worker last slept, and what the command that
    // led to it stops for.
    bool stopShown_ = false;
    std::string stopReason_;

    void setRunState(RunState runState);
    void running();
    void workerLoop();
    void cycle(std::unique_lock<std::mutex>& lock);
    void sourceStep(std::unique_lock<std::mutex>& lock);
    void sourceStepPoll(std::unique_lock<std::mutex>& lock, bool (emulator::IceLink::*again)());
    void finishAtLine(std::unique_lock<std::mutex>& lock, int line);
    // Shows the stop (the session works out its PC and line), to be posted
    // when the worker sleeps.
    void showStop(std::unique_lock<std::mutex>& lock);
    void postStop(std::unique_lock<std::mutex>& lock);
    // Clears the stopwatch when a start or a Reset came to its stop.
    void stopwatchAtStop();
    // Waits for `duration`; false when the controller ends meanwhile. A
    // poll's wait also ends at the next command (Break, Stop and the rest
    // are seen at once); the pacing pauses of a C step do not.
    enum class Wait { pacing, poll };
    bool pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds duration, Wait wait = Wait::pacing);
    bool command(RunState runState, bool (emulator::IceLink::*operation)(), const char* failure);
    bool writeRam(long address, std::uint8_t value);
};

// The Debug menu's commands as the three front ends reach them: the menu's
// command, `lumo debug`'s script verb, `lumo dap`'s request (empty where the
// front end has none of its own), the controller's operation by line and by
// instruction, or the one that acts on a place (Run to Cursor, Breakpoint),
// the reason a debug adapter gives for the stop it ends in, and whether it
// returns with the target stopped (Reset, Break, Step).
struct CommandRoute {
    int id;
    std::string_view verb;
    std::string_view request;
    bool (DebugController::*line)();
    bool (DebugController::*instruction)();
    bool (DebugController::*atPlace)(const SourcePlace&);
    std::string_view stopReason;
    bool endsStopped;
};
std::span<const CommandRoute> commandRoutes();
const CommandRoute* routeForCommand(int id);
const CommandRoute* routeForVerb(std::string_view verb);
const CommandRoute* routeForRequest(std::string_view request);

// What the Debug menu's rules look at (see DebugState), from what every
// front end has: the project, the emulator's link (none before one is
// attached) and the controller (none before one exists). The front end adds
// what only it knows: a build in progress, a command still running.
DebugState debugState(const ProjectWorkspace& workspace, const emulator::EmulatorLink* link,
                      const DebugController* controller);

} // namespace lumo::debugger
