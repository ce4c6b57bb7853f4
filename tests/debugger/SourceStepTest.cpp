// Source-level debugging of a C program: the C example (main.c, util.c and
// delay.asm for the class 52 chip LU5207) built by Lumo's C toolchain, on
// the virtual emulator, stepped by C lines, with breakpoints, Run to Cursor
// and the program's variables.
#include "DebugFixture.h"

#include "asm/common/TextUtil.h"
#include "debugger/Watch.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool toolchainInstalled() { return fs::exists(test::binFolder() / "libexec/sdcc/bin/sdcc"); }

struct CDebug : ::testing::Test {
    std::optional<test::BuiltExample> example;
    std::optional<test::DebugTarget> target;

    void SetUp() override
    {
        ASSERT_TRUE(toolchainInstalled()) << "the C compiler is not installed; ./dev.sh test installs it";
        example.emplace("counterc");
        ASSERT_TRUE(example->driver.program.valid) << example->frame.pane();
        target.emplace(example->workspace.breakpoints);
        ASSERT_TRUE(controller().start(*example->workspace.currentChip, example->driver.program))
            << controller().session().messageText();
        ASSERT_TRUE(controller().waitIdle(3s));
    }
    debugger::DebugController& controller() { return *target->controller; }

    // Where the last stop was shown, by the project's own file name: "main.c:14".
    std::string shown() const
    {
        const std::optional<debugger::SourcePlace> place = target->lastShown();
        if (!place)
            return "nowhere";
        return place->file.substr(place->file.rfind('/') + 1) + ":" + std::to_string(place->line);
    }
    bool settle(bool done) { return done && controller().waitIdle(3s); }
    std::string path(const char* file) const { return (fs::path(example->workspace.folder) / file).string(); }
    debugger::SourcePlace place(const char* file, int line) const { return {path(file), line}; }
    std::string watch(const char* name)
    {
        return debugger::evaluateWatch(name, *example->workspace.currentChip, example->driver.program,
                                       controller().ramCopy())
            .value_or("(unchanged)");
    }
};

TEST_F(CDebug, StartsAtTheFirstLineAndStepsByLines)
{
    EXPECT_EQ(shown(), "main.c:14");
    EXPECT_EQ(controller().currentLine(), 14);
    EXPECT_EQ(controller().runState(), debugger::RunState::stoppedAtEnd);

    // Step goes into the called function, through it, back and on (the
    // assembly function wait_cycles has no C line and is stepped through).
    const char* expected[] = {"main.c:15", "util.c:5", "util.c:7", "util.c:8", "util.c:9",
                              "main.c:15", "main.c:16", "main.c:17", "main.c:14"};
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
    ASSERT_EQ(shown(), "main.c:15");
    ASSERT_TRUE(settle(controller().stepOverCommand()));
    EXPECT_EQ(shown(), "main.c:16");
    EXPECT_EQ(controller().runState(), debugger::RunState::stoppedAtEnd);

    // A breakpoint in the function, a run to it, and out again into the
    // line that called it.
    ASSERT_TRUE(controller().toggleBreakpoint(place("util.c", 7)));
    EXPECT_EQ(example->workspace.breakpoints.lines(path("util.c")), std::vector<int>{7});
    ASSERT_TRUE(settle(controller().runCommand()));
    EXPECT_EQ(shown(), "util.c:7");
    EXPECT_EQ(controller().currentLine(), 7);
    ASSERT_TRUE(settle(controller().stepOutCommand()));
    EXPECT_EQ(shown(), "main.c:15");
}

TEST_F(CDebug, RunToACLineAndReadTheVariables)
{
    // A line without code: nothing happens.
    EXPECT_FALSE(controller().runTo(place("main.c", 12)));
    ASSERT_TRUE(settle(controller().runTo(place("main.c", 19))));
    EXPECT_EQ(shown(), "main.c:19");
    // Eight rounds: ticks 1, 3, 6, 10, 15, 21, 28, 36; total 100 + 120;
    // util.c's static count of calls.
    EXPECT_EQ(watch("ticks"), "24");
    EXPECT_EQ(watch("total"), "00DC");
    EXPECT_EQ(watch("calls"), "08");
    EXPECT_EQ(watch("nothing"), "Unknown symbols");
    // The Variables pane: the user's variables only.
    const ProgramDatabase& program = example->driver.program;
    EXPECT_EQ(debugger::userVariables(program), (std::vector<std::string>{"calls", "port_image", "ticks", "total"}));
    EXPECT_EQ(debugger::variableValue(program.cVariables.at("total"), controller().ramCopy()), "00DC");

    ASSERT_TRUE(settle(controller().stepCommand()));
    EXPECT_EQ(shown(), "main.c:14");
    EXPECT_EQ(watch("port_image"), "24");

    // Reset: the program stops at its first line again.
    ASSERT_TRUE(settle(controller().resetCommand()));
    EXPECT_EQ(shown(), "main.c:14");
    EXPECT_EQ(controller().currentLine(), 14);
}

// A C program that never comes to a line of its source (here its reset word
// jumps to itself): the first step gives up after its walk and says so.
TEST(CDebugStart, AProgramThatNeverReachesItsCodeTellsTheUser)
{
    ASSERT_TRUE(toolchainInstalled()) << "the C compiler is not installed; ./dev.sh test installs it";
    test::BuiltExample example("counterc");
    ProgramDatabase program = example.driver.program;
    program.image[0] = 0x00; // class 52: jmp 0
    program.image[1] = 0x10;
    test::DebugTarget target(example.workspace.breakpoints);
    target.controller->startWalkLimit = 300;
    ASSERT_TRUE(target.controller->start(*example.workspace.currentChip, program))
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
