/*
 * Holds the table of debug commands and decides from a DebugState snapshot whether one can run
 * now. debugCommandRefusal finds the command's row, refuses while another command is in progress,
 * and then applies the row's rule. Its checks run in a fixed order and the first that fails gives
 * the reason.
 */
#include "debugger/DebugCommands.h"

#include "emulator/ChipProfile.h"

#include <algorithm>
#include <iterator>

namespace lumo::debugger {

namespace {

using namespace commandId;

// Rows share rules, so a new command with an existing rule needs only its row; a new rule also
// needs a case in debugCommandRefusal.
constexpr DebugCommandInfo commands[] = {
    {startDebugging, "Start Debugging", "Alt+F3", DebugRule::canStart},
    {stopDebugging, "Stop Debugging", "Alt+F4", DebugRule::debugging},
    {reset, "Reset", "F6", DebugRule::debugging},
    {run, "Run", "F5", DebugRule::stopped},
    {freeRun, "Free Run", "F8", DebugRule::stopped},
    {breakTarget, "Break", "Shift+F5", DebugRule::running},
    {step, "Step", "F10", DebugRule::stopped},
    {stepOver, "Step Over", "F11", DebugRule::stoppedWithStepOut},
    {stepOut, "Step Out", "F12", DebugRule::stoppedWithStepOut},
    {runToCursor, "Run to Cursor", "F4", DebugRule::stopped},
    {breakpoint, "Breakpoint", "F9", DebugRule::breakpoints},
    {removeAllBreakpoints, "Remove All Breakpoints", "Ctrl+Shift+F9", DebugRule::breakpoints},
};

// The reasons, as `lumo debug` prints them.
constexpr const char* noProject = "no project is open";
constexpr const char* noLink = "no emulator is connected (USB Link: Off)";
constexpr const char* alreadyDebugging = "debugging has already started";
constexpr const char* notDebugging = "debugging has not started";
constexpr const char* targetRunning = "the target is running: Break first";
constexpr const char* targetStopped = "the target is not running";
constexpr const char* buildRunning = "a build is running";
constexpr const char* notBuilt = "the project has not been built successfully";
constexpr const char* noStepOut = "this chip has no Step Over or Step Out";

} // namespace

std::span<const DebugCommandInfo> debugCommands() { return commands; }

const DebugCommandInfo* findDebugCommand(int id)
{
    // The result points into the static table, so it stays valid and must not be freed; an unknown
    // id gives null.
    const auto found = std::find_if(std::begin(commands), std::end(commands),
                                    [id](const DebugCommandInfo& info) { return info.id == id; });
    return found == std::end(commands) ? nullptr : found;
}

std::optional<std::string> debugCommandRefusal(int id, const DebugState& state)
{
    const DebugCommandInfo* info = findDebugCommand(id);
    if (info == nullptr)
        return std::string("not a debug command");
    // Tested ahead of the rules, so it holds back even Break and Stop Debugging.
    if (state.commandInProgress)
        return std::string(commandRunningText);
    const auto session = [&]() -> std::optional<std::string> {
        if (!state.debugging)
            return std::string(notDebugging);
        return std::nullopt;
    };
    // Builds on session, so without a session the answer is that debugging has not started,
    // whatever busy says.
    const auto stoppedSession = [&]() -> std::optional<std::string> {
        if (auto refusal = session())
            return refusal;
        if (state.busy)
            return std::string(targetRunning);
        return std::nullopt;
    };
    switch (info->rule) {
    // With no project and no link, only the missing project is reported. A bad last build is no
    // reason here, unlike for the breakpoint commands.
    case DebugRule::canStart:
        if (!state.projectOpen)
            return std::string(noProject);
        if (!state.linkUp)
            return std::string(noLink);
        if (state.debugging)
            return std::string(alreadyDebugging);
        if (state.building)
            return std::string(buildRunning);
        return std::nullopt;
    case DebugRule::debugging:
        return session();
    case DebugRule::stopped:
        return stoppedSession();
    // A chip without a profile passes: only a profile that denies stepOut refuses.
    case DebugRule::stoppedWithStepOut:
        if (auto refusal = stoppedSession())
            return refusal;
        // The emulator offers neither for some chips.
        if (const emulator::ChipProfile* profile = emulator::chipProfile(state.chipClass, state.subClass);
            profile != nullptr && !profile->stepOut)
            return std::string(noStepOut);
        return std::nullopt;
    case DebugRule::running:
        if (auto refusal = session())
            return refusal;
        if (!state.busy)
            return std::string(targetStopped);
        return std::nullopt;
    // busy is not looked at, so breakpoints can be changed while the target runs.
    case DebugRule::breakpoints:
        if (!state.projectOpen)
            return std::string(noProject);
        if (!state.lastBuildOk)
            return std::string(notBuilt);
        if (!state.linkUp)
            return std::string(noLink);
        return session();
    }
    // Each case above returns, so only a rule value outside the enum gets here, and it is not
    // refused.
    return std::nullopt;
}

} // namespace lumo::debugger
