// Source-level debugging of a C program: the replay toolchain's build of
// main.c and util.c (class 52 code) on the virtual emulator, stepped by C
// lines, with breakpoints, Run to Cursor and the program's variables.
#include "DebugFixture.h"

#include "asm/common/TextUtil.h"
#include "debugger/Watch.h"
#include "support/ReplayProject.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

struct CDebug : ::testing::Test {
    test::ReplayProject replay;
    std::optional<test::DebugTarget> target;

    void SetUp() override
    {
        ASSERT_TRUE(replay.setUp());
        ASSERT_TRUE(buildProject(replay.workspace, replay.driver));
        target.emplace(replay.workspace.breakpoints);
        ASSERT_TRUE(controller().start(*replay.workspace.currentChip, replay.driver.program))
            << controller().session().messageText();
        ASSERT_TRUE(controller().waitIdle(3s));
    }
    debugger::DebugController& controller() { return *target->controller; }

    // Where the last stop was shown: "main.c:10".
    std::string shown() const
    {
        const std::optional<FrameMessage> place = target->lastShown();
        if (!place)
            return "nowhere";
        return place->file.substr(place->file.rfind('/') + 1) + ":" + std::to_string(place->line);
    }
    bool settle(bool done) { return done && controller().waitIdle(3s); }
    void moveCaret(const char* file, int line) { target->editors.moveCaret(replay.source(file), line); }
    std::string watch(const char* name)
    {
        return debugger::evaluateWatch(name, *replay.workspace.currentChip, replay.driver.program, controller().ramCopy())
            .value_or("(unchanged)");
    }
};

TEST_F(CDebug, StartsAtTheFirstLineAndStepsByLines)
{
    EXPECT_EQ(shown(), "main.c:10");
    EXPECT_EQ(controller().currentPc(), 0x10);
    EXPECT_EQ(controller().currentLine(), 10);
    EXPECT_EQ(controller().runState(), debugger::RunState::stoppedAtEnd);

    // Step goes into the called function, out of it, and on.
    const char* expected[] = {"main.c:11", "util.c:3", "util.c:4", "main.c:11", "main.c:12", "main.c:10", "main.c:11"};
    for (const char* place : expected) {
        ASSERT_TRUE(settle(controller().stepCommand()));
        EXPECT_EQ(shown(), place);
    }
    EXPECT_TRUE(target->prompt.messages.empty());
    EXPECT_FALSE(controller().busy());
}

TEST_F(CDebug, StepOverACallAndStepOutOfIt)
{
    ASSERT_TRUE(settle(controller().stepCommand()));
    ASSERT_EQ(shown(), "main.c:11");
    ASSERT_TRUE(settle(controller().stepOverCommand()));
    EXPECT_EQ(shown(), "main.c:12");
    EXPECT_EQ(controller().runState(), debugger::RunState::stoppedAtEnd);

    // A breakpoint in the function, a run to it, and out again.
    moveCaret("util.c", 3);
    ASSERT_TRUE(controller().toggleBreakpoint());
    EXPECT_EQ(target->editors.breakpointMarks(replay.source("util.c")), std::vector<int>{3});
    ASSERT_TRUE(settle(controller().runCommand()));
    EXPECT_EQ(shown(), "util.c:3");
    EXPECT_EQ(controller().currentLine(), 3);
    ASSERT_TRUE(settle(controller().stepOutCommand()));
    EXPECT_EQ(shown(), "main.c:11");
}

TEST_F(CDebug, RunToACLineAndReadTheVariables)
{
    // A line without code: nothing happens.
    moveCaret("main.c", 13);
    EXPECT_FALSE(controller().runToCursorCommand());
    moveCaret("main.c", 14);
    ASSERT_TRUE(settle(controller().runToCursorCommand()));
    EXPECT_EQ(shown(), "main.c:14");
    // Four rounds: count 4, 7, 9, 10; total 4, 11, 20, 30.
    EXPECT_EQ(watch("count"), "0A");
    EXPECT_EQ(watch("total"), "1E");
    EXPECT_EQ(watch("nothing"), "Unknown symbols");
    // The Variables pane: the user's variables only.
    const ProgramDatabase& program = replay.driver.program;
    EXPECT_EQ(debugger::userVariables(program), (std::vector<std::string>{"count", "flags", "total"}));
    EXPECT_EQ(debugger::variableValue(program.cVariables.at("total"), controller().ramCopy()), "1E");

    ASSERT_TRUE(settle(controller().stepCommand()));
    EXPECT_EQ(shown(), "main.c:15");
    EXPECT_EQ(watch("flags"), "01");

    // Reset: the program stops at its first line again.
    ASSERT_TRUE(settle(controller().resetCommand()));
    EXPECT_EQ(shown(), "main.c:10");
    EXPECT_EQ(controller().currentLine(), 10);
}

// A C program that never comes to a line of its source (here its reset word
// jumps to itself): the first step gives up after its walk and says so.
TEST(CDebugStart, AProgramThatNeverReachesItsCodeTellsTheUser)
{
    test::ReplayProject replay;
    ASSERT_TRUE(replay.setUp());
    ASSERT_TRUE(buildProject(replay.workspace, replay.driver));
    ProgramDatabase program = replay.driver.program;
    program.image[0] = 0x00; // class 52: jmp 0
    program.image[1] = 0x10;
    test::DebugTarget target(replay.workspace.breakpoints);
    target.controller->startWalkLimit = 300;
    ASSERT_TRUE(target.controller->start(*replay.workspace.currentChip, program))
        << target.controller->session().messageText();
    ASSERT_TRUE(target.controller->waitIdle(5s));
    ASSERT_EQ(target.prompt.messages.size(), 1u);
    EXPECT_EQ(target.prompt.messages[0].text, debugger::text::noSourceLineReached);
    EXPECT_EQ(target.controller->runState(), debugger::RunState::stoppedAtEnd);
    EXPECT_EQ(target.controller->currentPc(), 0);
    EXPECT_FALSE(target.controller->busy());
}

} // namespace
} // namespace lumo
