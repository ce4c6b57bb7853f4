// Ten thousand random Debug menu commands against a virtual emulator whose
// answers get lost, corrupted, shifted or refused now and then: every
// command returns, the worker never hangs, and once the faults stop a fresh
// start works.
#include "DebugFixture.h"

#include "debugger/Watch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace lumo {
namespace {

using namespace std::chrono_literals;

// Aborts the test program when the commands stop making progress: a
// deadlock becomes a failure with a message instead of a hung test.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              long seen = -1;
              while (!done_) {
                  if (changed_.wait_for(lock, limit, [&] { return done_ || progress_ != seen; })) {
                      seen = progress_;
                      continue;
                  }
                  std::fprintf(stderr, "no debug command returned for %lld s after command %ld: deadlock\n",
                               static_cast<long long>(limit.count()), progress_);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void progress(long command)
    {
        {
            const std::lock_guard lock(mutex_);
            progress_ = command;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long progress_ = 0;
    bool done_ = false;
    std::thread thread_;
};

TEST(DebugSoak, RandomCommandsUnderLinkFaults)
{
    test::BuiltExample built("blink52");
    sim::VirtualSettings settings;
    for (const sim::Fault fault : {sim::Fault::drop, sim::Fault::nak, sim::Fault::crc, sim::Fault::shift, sim::Fault::delay})
        settings.faults.push_back({fault, 0.01});
    settings.seed = 2026;
    test::DebugTarget target(built.workspace.breakpoints, settings);
    debugger::DebugController& controller = *target.controller;
    controller.runPoll = 1ms;
    controller.stepPoll = 1ms;
    controller.stepSettle = 1ms;
    const ChipRecord& chip = *built.workspace.currentChip;
    const ProgramDatabase& program = built.driver.program;

    std::mt19937 random(7);
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    Watchdog watchdog(60s);
    int starts = 0;
    long inSession = 0;
    for (long i = 0; i < 10000; ++i) {
        if (!controller.debugging()) {
            starts += controller.start(chip, program) ? 1 : 0;
            watchdog.progress(i);
            continue;
        }
        ++inSession;
        switch (pick(14)) {
        case 0: controller.stepCommand(); break;
        case 1: controller.stepOverCommand(); break;
        case 2: controller.stepOutCommand(); break;
        case 3: controller.runCommand(); break;
        case 4: controller.freeRunCommand(); break;
        case 5: controller.breakCommand(); break;
        case 6: controller.resetCommand(); break;
        case 7: controller.toggleBreakpoint({built.source(), 36 + pick(17)}); break;
        case 8: controller.removeAllBreakpoints(); break;
        case 9: controller.runTo({built.source(), 36 + pick(17)}); break;
        case 10: controller.waitIdle(std::chrono::milliseconds(pick(20))); break;
        case 11: controller.editWatchValue("FLAGS", "5A"); break;
        case 12:
            debugger::evaluateWatch("presses", chip, program, controller.ramCopy());
            controller.statusText();
            break;
        default:
            if (pick(20) == 0)
                controller.stop();
            break;
        }
        watchdog.progress(i);
    }
    // The commands ran in sessions, the faults struck (their messages were
    // shown) and sessions ended and started again.
    EXPECT_GT(inSession, 5000);
    EXPECT_GT(starts, 1);
    EXPECT_FALSE(target.prompt.messages.empty());
    // Faults off: a break ends whatever runs, and a fresh start works.
    target.device.setFaults({}, 0);
    if (controller.debugging()) {
        controller.breakCommand();
        EXPECT_TRUE(controller.waitIdle(5s));
        controller.stop();
    }
    target.prompt.messages.clear();
    ASSERT_TRUE(controller.start(chip, program)) << controller.session().messageText();
    ASSERT_TRUE(controller.waitIdle(5s));
    EXPECT_EQ(controller.runState(), debugger::RunState::halted);
    EXPECT_EQ(controller.currentPc(), 0x10);
    ASSERT_TRUE(controller.stepCommand());
    ASSERT_TRUE(controller.waitIdle(5s));
    EXPECT_EQ(controller.currentPc(), 0x11);
}

} // namespace
} // namespace lumo
