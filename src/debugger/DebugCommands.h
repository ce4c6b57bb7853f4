#pragma once

#include "debugger/RunState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The Debug menu's commands as data: number, key, when each can run and, when
// it cannot, why. The window enables its menu items from this table, and
// `lumo debug` refuses a script command with the same reason.
namespace lumo::debugger {

namespace commandId {
inline constexpr int startDebugging = 33006, stopDebugging = 32954, reset = 32859, run = 33083, freeRun = 33007,
                     breakTarget = 32861, step = 33084, stepOver = 32865, stepOut = 32866, runToCursor = 32955,
                     breakpoint = 32871, removeAllBreakpoints = 32953;
} // namespace commandId

// What the rules look at.
struct DebugState {
    bool projectOpen = false;
    bool lastBuildOk = false;
    bool building = false;
    bool linkUp = false;
    bool debugging = false;
    // The worker follows a run or a step.
    bool busy = false;
    // A command is still talking to the emulator (the window runs the long
    // ones off its user-interface thread).
    bool commandInProgress = false;
    std::int32_t chipClass = 0;
    std::int32_t subClass = 0;
};

enum class DebugRule {
    canStart,          // a project, the link, not debugging
    debugging,         // a session
    stopped,           // a session, the target stopped
    stoppedWithStepOut, // as stopped, and the chip has Step Over and Step Out
    running,           // a session, the target running
    breakpoints,       // a project built, the link, a session
};

struct DebugCommandInfo {
    int id;
    std::string_view name;
    // The key as the menu shows it.
    std::string_view key;
    DebugRule rule;
};

std::span<const DebugCommandInfo> debugCommands();
const DebugCommandInfo* findDebugCommand(int id);

// The reason every command gives while another still talks to the emulator.
inline constexpr const char* commandRunningText = "the last command is still talking to the emulator";

// Why the command cannot run now; none when it can.
std::optional<std::string> debugCommandRefusal(int id, const DebugState& state);
inline bool debugCommandEnabled(int id, const DebugState& state) { return !debugCommandRefusal(id, state); }

// What the status bar shows of the emulator: run state, work mode and
// target supply, turned into texts by each front end.
struct DebugStatus {
    RunState runState = RunState::stopped;
    std::uint8_t workMode = 0;
    std::int8_t supplyCode = 0;

    bool operator==(const DebugStatus&) const = default;
};

} // namespace lumo::debugger
