// The route table the window, lumo debug and lumo dap dispatch the Debug
// menu's commands through: every command is reached the same way from the
// three, and each route's operation does what its command does on a live
// session of table53 (which has Step Over and Step Out).
#include "DebugFixture.h"
#include "debugger/DebugCommands.h"

#include <gtest/gtest.h>

#include <set>

namespace lumo {
namespace {

using namespace std::chrono_literals;
using debugger::RunState;

TEST(CommandRoutes, EachMenuCommandHasOneRouteFoundByItsVerbAndRequest)
{
    std::set<int> ids;
    std::set<std::string_view> verbs, requests;
    for (const debugger::CommandRoute& route : debugger::commandRoutes()) {
        SCOPED_TRACE(route.verb);
        const debugger::DebugCommandInfo* info = debugger::findDebugCommand(route.id);
        ASSERT_NE(info, nullptr) << "not a Debug menu command";
        EXPECT_TRUE(ids.insert(route.id).second);
        ASSERT_FALSE(route.verb.empty());
        EXPECT_TRUE(verbs.insert(route.verb).second);
        EXPECT_EQ(debugger::routeForCommand(route.id), &route);
        EXPECT_EQ(debugger::routeForVerb(route.verb), &route);
        if (!route.request.empty()) {
            EXPECT_TRUE(requests.insert(route.request).second);
            EXPECT_EQ(debugger::routeForRequest(route.request), &route);
        }
        // An operation by line or one on a place, not both.
        EXPECT_NE(route.line == nullptr, route.atPlace == nullptr);
        if (route.instruction != nullptr) {
            EXPECT_NE(route.line, nullptr);
        }
    }
    // Every menu command but Start and Stop Debugging, which open and close
    // the session around the table's commands.
    for (const debugger::DebugCommandInfo& info : debugger::debugCommands()) {
        const bool session = info.id == debugger::commandId::startDebugging
                             || info.id == debugger::commandId::stopDebugging;
        EXPECT_EQ(ids.count(info.id) == 1, !session) << info.name;
    }
    EXPECT_EQ(debugger::routeForRequest("continue")->id, debugger::commandId::run);
    EXPECT_EQ(debugger::routeForRequest("next")->id, debugger::commandId::stepOver);
    EXPECT_EQ(debugger::routeForRequest("stepIn")->id, debugger::commandId::step);
    EXPECT_EQ(debugger::routeForRequest("pause")->id, debugger::commandId::breakTarget);
    EXPECT_EQ(debugger::routeForRequest("restart")->id, debugger::commandId::reset);
    EXPECT_EQ(debugger::routeForRequest(""), nullptr);
    EXPECT_EQ(debugger::routeForVerb("start"), nullptr);
}

struct Session : ::testing::Test {
    test::BuiltExample built{"table53"};
    test::DebugTarget target{built.workspace.breakpoints};
    debugger::DebugController& controller() { return *target.controller; }

    void SetUp() override
    {
        ASSERT_TRUE(controller().start(*built.workspace.currentChip, built.driver.program));
        ASSERT_TRUE(controller().waitIdle(2s));
    }
    void TearDown() override { controller().stop(); }
    // Back to a stopped target: a run that goes on is broken.
    void stopTarget()
    {
        if (!controller().waitIdle(200ms)) {
            ASSERT_TRUE(controller().execute(debugger::commandId::breakTarget).done);
            ASSERT_TRUE(controller().waitIdle(2s));
        }
    }
};

// From a stopped target, each run command's route puts the controller in
// its command's run state (or the stop it ends in), at each granularity.
TEST_F(Session, EachRouteRunsItsCommand)
{
    const struct {
        int id;
        debugger::Granularity granularity;
        std::set<RunState> states; // right after the command
    } cases[] = {
        {debugger::commandId::run, debugger::Granularity::line, {RunState::running, RunState::stoppedAtEnd}},
        {debugger::commandId::freeRun, debugger::Granularity::line, {RunState::freeRunning}},
        {debugger::commandId::step, debugger::Granularity::line, {RunState::halted}},
        {debugger::commandId::step, debugger::Granularity::instruction, {RunState::halted}},
        {debugger::commandId::stepOver, debugger::Granularity::line, {RunState::stepping, RunState::stoppedAtEnd}},
        {debugger::commandId::stepOut, debugger::Granularity::instruction, {RunState::stepping, RunState::stoppedAtEnd}},
        {debugger::commandId::reset, debugger::Granularity::line, {RunState::halted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(debugger::routeForCommand(c.id)->verb);
        ASSERT_TRUE(controller().execute(c.id, c.granularity).done);
        EXPECT_EQ(c.states.count(controller().runState()), 1u) << static_cast<int>(controller().runState());
        stopTarget();
        EXPECT_TRUE(controller().debugging());
    }
    // A step by either granularity is one instruction in an assembly program.
    const std::uint16_t pc = controller().currentPc();
    ASSERT_TRUE(controller().execute(debugger::commandId::step, debugger::Granularity::instruction).done);
    ASSERT_TRUE(controller().waitIdle(2s));
    ASSERT_TRUE(controller().execute(debugger::commandId::step, debugger::Granularity::line).done);
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_NE(controller().currentPc(), pc);
    EXPECT_FALSE(controller().execute(debugger::commandId::startDebugging).done);

    // A command the emulator fails comes back with its message and the
    // link's reason, as the front ends show them.
    target.device.unplug();
    const debugger::CommandResult failed = controller().execute(debugger::commandId::run);
    EXPECT_FALSE(failed.done);
    EXPECT_EQ(failed.failure.text, "Run Error!");
    EXPECT_FALSE(failed.failure.reason.empty());
}

// Run to Cursor and Breakpoint take their place with the command: without
// one they do nothing; with one they act on that line.
TEST_F(Session, PlacedCommandsActOnTheirPlace)
{
    const std::string main = built.source();
    EXPECT_FALSE(controller().execute(debugger::commandId::breakpoint).done);
    EXPECT_FALSE(controller().execute(debugger::commandId::runToCursor).done);
    const debugger::SourcePlace call{main, 29};
    const int address = debugger::lineAddress(built.driver.program, main, 29);
    ASSERT_GE(address, 0);
    ASSERT_TRUE(controller().execute(debugger::commandId::runToCursor, debugger::Granularity::line, call).done);
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_EQ(controller().currentPc(), address);
    ASSERT_TRUE(controller().execute(debugger::commandId::breakpoint, debugger::Granularity::line, call).done);
    ASSERT_EQ(built.workspace.breakpoints.size(), 1u);
    EXPECT_EQ(built.workspace.breakpoints.records().front().address, address);
}

} // namespace
} // namespace lumo
