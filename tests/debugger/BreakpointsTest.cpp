// Breakpoints from the project's list, Run to Cursor, the assembly step
// over and out, and the panes' edits of the RAM copy, against the virtual
// emulator.
#include "DebugFixture.h"
#include "debugger/Watch.h"
#include "support/WaitFor.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

struct Started : ::testing::Test {
    std::optional<test::BuiltExample> built;
    std::optional<test::DebugTarget> target;

    void start(const char* example, sim::VirtualSettings settings = {})
    {
        built.emplace(example);
        target.emplace(built->workspace.breakpoints, settings);
        ASSERT_TRUE(target->controller->start(*built->workspace.currentChip, built->driver.program))
            << target->controller->session().messageText();
        ASSERT_TRUE(target->controller->waitIdle(2s));
    }
    debugger::DebugController& controller() { return *target->controller; }
    BreakpointSet& breakpoints() { return built->workspace.breakpoints; }
    int address(int line) const { return debugger::lineAddress(built->driver.program, built->source(), line); }
    // F9 on a line of the example's source.
    bool toggle(int line) { return controller().toggleBreakpoint({built->source(), line}); }
    bool runToCursor(int line) { return controller().runTo({built->source(), line}) && controller().waitIdle(2s); }
    int stopLine() const { return built->driver.program.lineAt(target->controller->currentPc()).line; }
};

TEST_F(Started, BreakpointMarksFollowTheListAndStopTheRun)
{
    start("blink52");
    const std::string main = built->source();
    // A breakpoint in a file of no program never stops: the send leaves it
    // out of the list, and so its mark goes.
    breakpoints().toggle("/elsewhere/notes.asm", 3);

    ASSERT_TRUE(toggle(42)); // btc P60
    const std::vector<BreakpointRecord> set = breakpoints().records();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].file, main);
    EXPECT_EQ(set[0].address, address(42));
    EXPECT_EQ(breakpoints().lines(main), std::vector<int>{42});
    EXPECT_TRUE(breakpoints().lines("/elsewhere/notes.asm").empty());

    // A line without code: the command does nothing and no mark shows.
    EXPECT_FALSE(toggle(44)); // if COUNT_KEYS
    EXPECT_EQ(controller().breakpointVerdicts().back().refusal, debugger::text::noCodeAtLine);
    EXPECT_EQ(breakpoints().size(), 1u);
    EXPECT_EQ(breakpoints().lines(main), std::vector<int>{42});

    ASSERT_TRUE(controller().runCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_EQ(stopLine(), 42);
    EXPECT_EQ(target->lastShown()->line, 42);

    // F9 on the marked line takes the breakpoint away.
    ASSERT_TRUE(toggle(42));
    EXPECT_TRUE(breakpoints().empty());

    ASSERT_TRUE(toggle(40));
    ASSERT_TRUE(controller().removeAllBreakpoints());
    EXPECT_TRUE(breakpoints().empty());
    // Nothing stops the run now.
    ASSERT_TRUE(controller().runCommand());
    // Long enough for the loop to pass the lines that had breakpoints.
    const std::uint64_t ran = target->device.instructions();
    EXPECT_TRUE(test::waitFor([&] { return target->device.instructions() > ran + 10'000; }));
    EXPECT_TRUE(controller().busy());
    EXPECT_EQ(controller().runState(), debugger::RunState::running);
    ASSERT_TRUE(controller().breakCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_TRUE(target->prompt.messages.empty());
}

TEST_F(Started, HardwareBreakpointsOfClass55AreTwoAtMost)
{
    sim::VirtualSettings settings;
    settings.kind = sim::DeviceKind::mtp;
    start("timer55", settings);
    ASSERT_TRUE(toggle(24));
    ASSERT_TRUE(toggle(25));
    EXPECT_EQ(target->device.hardwareBreakpointCount(), 2);
    EXPECT_EQ(target->device.hardwareBreakpoints(),
              (std::array<std::uint16_t, 2>{static_cast<std::uint16_t>(address(24)), static_cast<std::uint16_t>(address(25))}));

    EXPECT_FALSE(toggle(27));
    EXPECT_EQ(target->prompt.messageTexts(), std::vector<std::string>{"断点数量超出2个"});
    EXPECT_EQ(breakpoints().lines(built->source()), (std::vector<int>{24, 25}));
    EXPECT_EQ(target->device.hardwareBreakpointCount(), 2);

    ASSERT_TRUE(toggle(24));
    EXPECT_EQ(target->device.hardwareBreakpointCount(), 1);
    EXPECT_EQ(breakpoints().lines(built->source()), std::vector<int>{25});

    // After a reset the breakpoints are sent again; the run stops at line 25.
    ASSERT_TRUE(controller().resetCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    ASSERT_TRUE(controller().runCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_EQ(stopLine(), 25);

    ASSERT_TRUE(controller().removeAllBreakpoints());
    EXPECT_EQ(target->device.hardwareBreakpointCount(), 0);
}

// Marks set before the start beyond class 55's two breakpoint registers:
// the first two are set and the user is told, the third mark goes.
TEST(BreakpointsBeforeTheStart, OnlyAsManyAsTheChipHasAreSetAndTheRestIsTold)
{
    test::BuiltExample built("timer55");
    sim::VirtualSettings settings;
    settings.kind = sim::DeviceKind::mtp;
    test::DebugTarget target(built.workspace.breakpoints, settings);
    for (int line : {24, 25, 27})
        built.workspace.breakpoints.toggle(built.source(), line);
    ASSERT_TRUE(target.controller->start(*built.workspace.currentChip, built.driver.program));
    ASSERT_TRUE(target.controller->waitIdle(2s));
    EXPECT_EQ(target.prompt.messageTexts(), std::vector<std::string>{"断点数量超出2个"});
    EXPECT_EQ(target.device.hardwareBreakpointCount(), 2);
    EXPECT_EQ(built.workspace.breakpoints.lines(built.source()), (std::vector<int>{24, 25}));
    const std::vector<debugger::BreakpointVerdict>& verdicts = target.controller->breakpointVerdicts();
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_TRUE(verdicts[0].set() && verdicts[1].set());
    EXPECT_EQ(verdicts[2].refusal, "断点数量超出2个");
    target.controller->stop();
}

// table53 reads its four table words with "tab": the labelled first one
// and the three after it are all in the program, right after "lookup", and
// the accumulator holds the next pattern each time round the loop (line
// 30, after "call lookup").
TEST_F(Started, Table53ReadsItsFourTableWords)
{
    start("table53");
    const ProgramDatabase& program = built->driver.program;
    ASSERT_NE(program.findSymbol("table"), nullptr);
    ASSERT_NE(program.findSymbol("lookup"), nullptr);
    const auto table = static_cast<std::uint32_t>(program.findSymbol("table")->value);
    EXPECT_EQ(table, static_cast<std::uint32_t>(program.findSymbol("lookup")->value) + 1);
    const std::uint16_t words[] = {0x0001, 0x0002, 0x0004, 0x0008};
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(program.word(table + i), words[i]) << i;
    ASSERT_TRUE(toggle(30));
    for (const std::uint8_t expected : {0x01, 0x02, 0x04, 0x08}) {
        ASSERT_TRUE(controller().runCommand());
        ASSERT_TRUE(controller().waitIdle(2s));
        EXPECT_EQ(stopLine(), 30);
        EXPECT_EQ(target->device.accumulator(), expected);
    }
}

TEST_F(Started, RunToCursorStepOverAndStepOut)
{
    start("table53");
    // A comment line has no address: nothing happens, nothing is said.
    EXPECT_FALSE(runToCursor(35));
    EXPECT_TRUE(target->prompt.messages.empty());

    ASSERT_TRUE(runToCursor(29)); // call lookup
    EXPECT_EQ(stopLine(), 29);
    ASSERT_TRUE(controller().stepOverCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_EQ(stopLine(), 30);
    EXPECT_EQ(controller().runState(), debugger::RunState::stoppedAtEnd);

    ASSERT_TRUE(runToCursor(29));
    ASSERT_TRUE(controller().stepCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_EQ(stopLine(), 41); // into lookup
    ASSERT_TRUE(controller().stepOutCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_EQ(stopLine(), 30);
}

TEST_F(Started, EditsChangeTheRamCopyUntilTheNextStop)
{
    start("blink52");
    const ChipRecord& chip = *built->workspace.currentChip;
    const ProgramDatabase& program = built->driver.program;
    const auto watch = [&](const char* name) {
        return debugger::evaluateWatch(name, chip, program, controller().ramCopy()).value_or("(unchanged)");
    };
    // Only two digits are read.
    ASSERT_TRUE(controller().editRegister("P6", "1FF"));
    EXPECT_EQ(controller().ramCopy()[6], 0x1F);
    EXPECT_EQ(debugger::registerValue("P6", chip, controller().ramCopy()), "1F");

    ASSERT_TRUE(controller().editWatchValue("FLAGS", "ABC"));
    EXPECT_EQ(controller().ramCopy()[0x20], 0xAB);
    EXPECT_EQ(watch("FLAGS"), "AB");
    EXPECT_EQ(watch("READY"), "1"); // bit 0 of 0x20
    ASSERT_TRUE(controller().editWatchValue("21", "5"));
    EXPECT_EQ(watch("21"), "05");
    // Names nothing knows and addresses past the RAM change nothing.
    EXPECT_FALSE(controller().editWatchValue("nothing_here", "12"));
    EXPECT_FALSE(controller().editWatchValue("3FF", "12"));
    EXPECT_FALSE(controller().editRegister("NOSUCH", "12"));
    // A memory pane's edit writes the bytes changed where its window lies
    // (blink52's RAM B0 is 48 bytes from 0x10).
    const debugger::MemoryWindow window =
        debugger::memoryWindows(*built->workspace.currentChip, controller().ramCopy()).ramB0;
    ASSERT_TRUE(window.shown);
    std::vector<std::uint8_t> edited = window.bytes;
    edited.at(0x21 - window.ramOffset) = 0x77;
    EXPECT_EQ(controller().editMemoryWindow(window, edited), 1u);
    EXPECT_EQ(watch("21"), "77");
    EXPECT_EQ(controller().editMemoryWindow(window, window.bytes), 0u);
    ASSERT_TRUE(controller().waitIdle(2s));

    // The target kept its RAM: the next stop brings its values back.
    ASSERT_TRUE(controller().stepCommand());
    ASSERT_TRUE(controller().waitIdle(2s));
    EXPECT_EQ(controller().ramCopy()[0x20], target->device.ram()[0x20]);
    EXPECT_NE(controller().ramCopy()[0x20], 0xAB);
}

} // namespace
} // namespace lumo
