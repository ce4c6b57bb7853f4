#pragma once

#include <cstdint>

namespace lumo::debugger {

// Where the target is, as pane 3 of the status bar shows it; the number is
// the status block's.
enum class RunState : std::uint8_t {
    stopped = 0,        // no session
    halted = 1,         // stopped by the session's own command (start, step, reset, break)
    running = 2,        // a run that stops at breakpoints
    freeRunning = 3,    // a run past breakpoints
    stepping = 4,       // an assembly step over or out, polled
    sourceStep = 5,     // a C step, instruction by instruction
    sourceStepOver = 6, // a C step over, polled
    sourceStepOut = 7,  // a C step out, polled
    stoppedAtEnd = 10,  // a run or step that ended by itself
};

} // namespace lumo::debugger
