// What a debug session must not do: loop for ever on a line, show a stop
// after it ended, leave a refused start on the status bar, run a command
// without a program, or read a program that a rebuild has replaced.
#include "DebugFixture.h"
#include "support/WaitFor.h"

#include <future>

#include <gtest/gtest.h>

namespace lumo {
namespace {

using namespace std::chrono_literals;

struct FaultSession {
    test::BuiltExample built;
    BreakpointSet breakpoints;
    test::DebugTarget target;

    explicit FaultSession(const std::string& example, const char* settings = "virtual")
        : built(example), target(breakpoints, *parse(settings))
    {
    }
    debugger::DebugController& controller() { return *target.controller; }
    const ChipRecord& chip() { return *built.workspace.currentChip; }

    static std::optional<sim::VirtualSettings> parse(const char* settings)
    {
        std::string error;
        return sim::parseVirtualSettings(settings, error);
    }
};

// Line stepping reads the PC the step answers with; every class that can
// run a C program must move on to the next line. An assembly program's
// database stands in for a C one here: every instruction has its line.
TEST(SessionFaults, LineSteppingLeavesTheLineOnEveryClass)
{
    const std::pair<const char*, const char*> examples[] = {
        {"blink52", "virtual"}, {"table53", "virtual"}, {"timer55", "virtual,kind=mtp"}};
    for (const auto& [example, settings] : examples) {
        FaultSession session(example, settings);
        session.built.driver.program.cProgram = true;
        ASSERT_TRUE(session.controller().start(session.chip(), session.built.driver.program)) << example;
        ASSERT_TRUE(session.controller().waitIdle(5s)) << example;
        const int first = session.controller().currentLine();
        EXPECT_GT(first, 0) << example;
        ASSERT_TRUE(session.controller().stepCommand()) << example;
        ASSERT_TRUE(session.controller().waitIdle(5s)) << example << ": the step never left line " << first;
        EXPECT_NE(session.controller().currentLine(), first) << example;
        EXPECT_FALSE(session.controller().busy()) << example;
        session.controller().stop();
    }
}

TEST(SessionFaults, ARefusedStartLeavesTheStatusAsItWas)
{
    FaultSession session("blink52", "virtual,kind=mtp");
    const std::string before = session.controller().statusText();
    EXPECT_FALSE(session.controller().start(session.chip(), session.built.driver.program));
    EXPECT_EQ(session.controller().statusText(), before);
    EXPECT_TRUE(before.starts_with("ICE Status: Stop")) << before;
}

TEST(SessionFaults, NoStopIsShownAfterStopDebugging)
{
    FaultSession session("blink52");
    ASSERT_TRUE(session.controller().start(session.chip(), session.built.driver.program));
    ASSERT_TRUE(session.controller().waitIdle(5s));
    ASSERT_TRUE(session.controller().runCommand());
    ASSERT_TRUE(session.controller().busy());
    session.controller().stop();
    const std::size_t atStop = session.target.events.stops().size();
    ASSERT_TRUE(session.controller().waitIdle(5s));
    EXPECT_EQ(session.target.events.stops().size(), atStop);
}

// F9 from a context menu or a pane may come without a session: nothing is
// sent and nothing reads a missing chip or program.
TEST(SessionFaults, CommandsWithoutASessionDoNothing)
{
    FaultSession session("blink52");
    debugger::DebugController& controller = session.controller();
    const debugger::SourcePlace line12{session.built.source(), 12};
    const std::pair<const char*, bool (debugger::DebugController::*)()> commands[] = {
        {"reset", &debugger::DebugController::resetCommand},
        {"run", &debugger::DebugController::runCommand},
        {"free run", &debugger::DebugController::freeRunCommand},
        {"break", &debugger::DebugController::breakCommand},
        {"step", &debugger::DebugController::stepCommand},
        {"step over", &debugger::DebugController::stepOverCommand},
        {"step out", &debugger::DebugController::stepOutCommand},
        {"remove all", &debugger::DebugController::removeAllBreakpoints},
    };
    const std::size_t answered = session.target.device.requestsAnswered();
    for (const auto& [name, command] : commands)
        EXPECT_FALSE((controller.*command)()) << name;
    EXPECT_FALSE(controller.runTo(line12));
    EXPECT_FALSE(controller.toggleBreakpoint(line12));
    EXPECT_EQ(session.target.device.requestsAnswered(), answered);
    EXPECT_TRUE(session.target.prompt.messages.empty());
}

// The session keeps what it downloaded: a build that replaces the program
// while the target runs does not move the stop's line.
TEST(SessionFaults, ARebuildDoesNotChangeTheSessionsProgram)
{
    FaultSession session("blink52");
    ASSERT_TRUE(session.controller().start(session.chip(), session.built.driver.program));
    ASSERT_TRUE(session.controller().waitIdle(5s));
    const std::optional<debugger::SourcePlace> before = session.target.lastShown();
    ASSERT_TRUE(before);
    session.built.driver.program = ProgramDatabase{};
    ASSERT_TRUE(session.controller().resetCommand());
    ASSERT_TRUE(session.controller().waitIdle(5s));
    const std::optional<debugger::SourcePlace> after = session.target.lastShown();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->file, before->file);
    EXPECT_EQ(after->line, before->line);
}

// A front end whose events wait at a gate while it is closed, as a thread
// that posts to a busy queue might be held.
class GatedEvents {
public:
    void post(const debugger::DebugEvent&)
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [this] { return open_; });
        --waiting_;
        ++delivered_;
    }
    void close()
    {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int waiting() const
    {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }
    int delivered() const
    {
        const std::lock_guard lock(mutex_);
        return delivered_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    int waiting_ = 0;
    int delivered_ = 0;
};

// The controller goes while its worker waits in a post of an event: the
// controller's end waits for that post, and nothing is posted after it.
TEST(SessionFaults, TheControllerEndsWhileAPostWaits)
{
    FaultSession session("blink52");
    GatedEvents events;
    auto controller = std::make_unique<debugger::DebugController>(
        session.target.link, session.breakpoints, [&events](debugger::DebugEvent event) { events.post(event); });
    controller->runPoll = 1ms;
    ASSERT_TRUE(controller->start(session.chip(), session.built.driver.program));
    ASSERT_TRUE(controller->waitIdle(30s));
    events.close();
    ASSERT_TRUE(controller->runCommand());
    ASSERT_TRUE(test::waitFor([&] { return events.waiting() == 1; }));
    // The next poll would wait for the end: the worker has one post to finish.
    controller->runPoll = 24h;

    std::future<void> ended = std::async(std::launch::async, [&] { controller.reset(); });
    EXPECT_EQ(ended.wait_for(0ms), std::future_status::timeout) << "the controller ended before its worker";
    const int before = events.delivered();
    events.open();
    ended.get();
    // The waiting post was delivered and no cycle began after it.
    EXPECT_EQ(events.waiting(), 0);
    EXPECT_EQ(events.delivered(), before + 1);
}

} // namespace
} // namespace lumo
