#pragma once

#include "debugger/DebugCommands.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

// What the debugger tells its front ends: typed events, posted from
// whichever thread has them and never waited on. Each front end turns them
// into its own: the window into a queued call, the debug adapter into its
// request queue, the console debugger into the lines it prints.
namespace lumo::debugger {

// A line of a source file, as the Run to Cursor and Breakpoint commands
// take it and a stop shows it: the file as the program names it, the line
// from 1.
struct SourcePlace {
    std::string file;
    int line = 0;

    bool operator==(const SourcePlace&) const = default;
};

// A message of the debugger for the user: its text and, for a command the
// emulator failed, the link's reason.
struct DebugMessage {
    std::string text;
    std::string reason;
};

// The target stopped and the stop is shown (the RAM copy and the PC are
// the stop's): posted when the debugger has finished with it, so the next
// command is taken at once. `place` is the PC's source line when it has
// one; `reason` is what the command that let the target go stops for
// ("entry" for a start or a Reset, "step", "breakpoint", "pause"), empty
// for a stop shown again after an edit of the RAM copy.
struct StoppedEvent {
    std::uint16_t pc = 0;
    std::optional<SourcePlace> place;
    std::string reason;
};

// The status bar's run state, work mode and supply after a look at the
// emulator.
struct StatusEvent {
    DebugStatus status;
};

// The session ended without the front end asking (the emulator left).
struct TerminatedEvent {};

// The link's status text changed ("Usb link on!", ...); `up` whether
// commands reach an emulator now.
struct LinkEvent {
    std::string text;
    bool up = false;
};

using DebugEvent = std::variant<StoppedEvent, StatusEvent, DebugMessage, TerminatedEvent, LinkEvent>;
using EventPost = std::function<void(DebugEvent)>;

} // namespace lumo::debugger
