#pragma once

#include "debugger/DebugSession.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumo::debugger {

// The Debug menu's run control for assembly programs: Start and Stop
// Debugging, Reset, Run, Free Run, Break, Step, Step Over, Step Out and Run
// to an address, with the worker thread that follows the target while it
// runs: it polls the emulator, copies the RAM at a stop, shows the stop and
// sends the status block (code 11) after every cycle. The worker is woken
// by the commands (a manual-reset event: a flag and a condition variable)
// and ends with the controller.
class DebugController {
public:
    DebugController(emulator::EmulatorLink& link, UserPrompt& prompt, FrameSink& frame);
    ~DebugController();
    DebugController(const DebugController&) = delete;
    DebugController& operator=(const DebugController&) = delete;

    bool start(const ChipRecord& chip, const ProgramDatabase& program);
    void stop();
    bool resetCommand();
    bool runCommand();
    bool freeRunCommand();
    bool breakCommand();
    bool stepCommand();
    bool stepOverCommand();
    bool stepOutCommand();
    // Run to Cursor with the cursor line's address.
    bool runToAddress(std::uint16_t address);
    // The emulator left the cable: a session in progress stops, and the
    // user is told ("ICE usb link disconnected!!!").
    void linkLost();
    bool debugging() const { return debugging_; }
    void wake();

    // Waits until the worker has finished what it was woken for and sleeps
    // (the target stopped); false when that does not happen in time.
    bool waitIdle(std::chrono::milliseconds timeout);

    int runState() const;
    bool busy() const;
    std::uint16_t currentPc() const;
    std::vector<std::uint8_t> ramCopy() const;
    // The status-bar texts of panes 3, 4 and 5.
    std::string statusText() const;
    const DebugSession& session() const { return session_; }
    // The breakpoint addresses the start sends (the editors' marks come with
    // the breakpoint commands).
    std::vector<std::uint32_t>& breakpointAddresses() { return session_.breakpointAddresses; }
    bool sendBreakpoints() { return session_.sendBreakpoints(); }

    // Poll intervals of a run and of an assembly step over or out.
    std::chrono::milliseconds runPoll{500};
    std::chrono::milliseconds stepPoll{200};

private:
    emulator::EmulatorLink& link_;
    FrameSink& frame_;
    DebugSession session_;
    bool debugging_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool stopping_ = false;
    bool busy_ = false;
    bool sleeping_ = true;
    int runState_ = 0;
    std::uint8_t workMode_ = 0;
    std::thread worker_;

    void workerLoop();
    void cycle(std::unique_lock<std::mutex>& lock);
    bool pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds duration);
    bool command(int runState, bool (emulator::IceLink::*operation)(), const char* failure);
};

} // namespace lumo::debugger
