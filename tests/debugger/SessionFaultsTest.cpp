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

struct Session {
    test::BuiltExample built;
    std::vector<BreakpointRecord> breakpoints;
    test::DebugTarget target;

    explicit Session(const std::string& example, const char* settings = "virtual")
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
        Session session(example, settings);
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
    Session session("blink52", "virtual,kind=mtp");
    const std::string before = session.controller().statusText();
    EXPECT_FALSE(session.controller().start(session.chip(), session.built.driver.program));
    EXPECT_EQ(session.controller().statusText(), before);
    EXPECT_TRUE(before.starts_with("ICE Status: Stop")) << before;
}

TEST(SessionFaults, NoStopIsShownAfterStopDebugging)
{
    Session session("blink52");
    ASSERT_TRUE(session.controller().start(session.chip(), session.built.driver.program));
    ASSERT_TRUE(session.controller().waitIdle(5s));
    ASSERT_TRUE(session.controller().runCommand());
    ASSERT_TRUE(session.controller().busy());
    session.controller().stop();
    const std::size_t atStop = session.target.frame.sentSoFar().size();
    ASSERT_TRUE(session.controller().waitIdle(5s));
    const auto sent = session.target.frame.sentSoFar();
    for (std::size_t i = atStop; i < sent.size(); ++i) {
        EXPECT_NE(sent[i].code, FrameCode::ShowSourceLine) << "line " << sent[i].message.line;
        EXPECT_NE(sent[i].code, FrameCode::RefreshDebugPanes);
    }
}

// F9 from a context menu or a pane may come without a session: nothing is
// sent and nothing reads a missing chip or program.
TEST(SessionFaults, CommandsWithoutASessionDoNothing)
{
    Session session("blink52");
    session.target.editors.moveCaret(session.built.source(), 12);
    debugger::DebugController& controller = session.controller();
    const std::pair<const char*, bool (debugger::DebugController::*)()> commands[] = {
        {"reset", &debugger::DebugController::resetCommand},
        {"run", &debugger::DebugController::runCommand},
        {"free run", &debugger::DebugController::freeRunCommand},
        {"break", &debugger::DebugController::breakCommand},
        {"step", &debugger::DebugController::stepCommand},
        {"step over", &debugger::DebugController::stepOverCommand},
        {"step out", &debugger::DebugController::stepOutCommand},
        {"run to cursor", &debugger::DebugController::runToCursorCommand},
        {"breakpoint", &debugger::DebugController::toggleBreakpoint},
        {"remove all", &debugger::DebugController::removeAllBreakpoints},
    };
    const std::size_t answered = session.target.device.requestsAnswered();
    for (const auto& [name, command] : commands)
        EXPECT_FALSE((controller.*command)()) << name;
    EXPECT_EQ(session.target.device.requestsAnswered(), answered);
    EXPECT_TRUE(session.target.prompt.messages.empty());
}

// The session keeps what it downloaded: a build that replaces the program
// while the target runs does not move the stop's line.
TEST(SessionFaults, ARebuildDoesNotChangeTheSessionsProgram)
{
    Session session("blink52");
    ASSERT_TRUE(session.controller().start(session.chip(), session.built.driver.program));
    ASSERT_TRUE(session.controller().waitIdle(5s));
    const std::optional<FrameMessage> before = session.target.lastShown();
    ASSERT_TRUE(before);
    session.built.driver.program = ProgramDatabase{};
    ASSERT_TRUE(session.controller().resetCommand());
    ASSERT_TRUE(session.controller().waitIdle(5s));
    const std::optional<FrameMessage> after = session.target.lastShown();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->file, before->file);
    EXPECT_EQ(after->line, before->line);
}

// A frame whose sends wait at a gate while it is closed, as the window's
// thread keeps a worker waiting while it is busy.
class GatedFrameSink : public FrameSink {
public:
    using FrameSink::send;
    void send(FrameCode, const FrameMessage&) override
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

// The controller goes while its worker waits in a send to the frame: the
// controller's end waits for that send, and nothing is sent after it.
TEST(SessionFaults, TheControllerEndsWhileASendToTheFrameWaits)
{
    Session session("blink52");
    GatedFrameSink frame;
    auto controller = std::make_unique<debugger::DebugController>(session.target.link, session.target.prompt, frame,
                                                                  session.target.editors, session.breakpoints);
    controller->runPoll = 1ms;
    ASSERT_TRUE(controller->start(session.chip(), session.built.driver.program));
    ASSERT_TRUE(controller->waitIdle(30s));
    frame.close();
    ASSERT_TRUE(controller->runCommand());
    ASSERT_TRUE(test::waitFor([&] { return frame.waiting() == 1; }));
    // The next poll would wait for the end: the worker has one send to finish.
    controller->runPoll = 24h;

    std::future<void> ended = std::async(std::launch::async, [&] { controller.reset(); });
    EXPECT_EQ(ended.wait_for(0ms), std::future_status::timeout) << "the controller ended before its worker";
    const int before = frame.delivered();
    frame.open();
    ended.get();
    // The waiting send was delivered and no cycle began after it.
    EXPECT_EQ(frame.waiting(), 0);
    EXPECT_EQ(frame.delivered(), before + 1);
}

} // namespace
} // namespace lumo
