// Start Debugging against the virtual emulator: every check of the start
// with its message, and a started target one step after its reset.
#include "DebugFixture.h"
#include "debugger/EmulatorAttachment.h"
#include "emulator/UsbTransport.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace lumo {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* example;
    const char* settings; // nullptr: no emulator attached; "usb": the USB's transport
    const char* message;  // empty: the start succeeds
};

TEST(DebugStart, ChecksAndMessages)
{
    const Case cases[] = {
        {"blink52", "virtual", ""},
        {"blink41", "virtual", ""},
        {"table53", "virtual", ""},
        {"timer55", "virtual,kind=mtp", ""},
        {"timer55", "virtual", "IDE Type Err!"},
        {"blink52", "virtual,kind=mtp", "IDE Type Err!"},
        {"blink52", "virtual,board=3", ""},
        {"blink52", "virtual,board=4", "请更换仿真上板KV01或KV03"},
        // A board code of 0 that was read is a wrong board, not a failed read.
        {"blink52", "virtual,board=0", "请更换仿真上板KV01或KV03"},
        {"blink41", "virtual,board=8", "请更换仿真上板KV05"},
        {"blink52", "virtual,version=0.1.4.0-230315", "请升级固件！"},
        {"blink52", nullptr, "Usb link off!"},
        // Class 54 and sub-class 52.6 run on the virtual emulator only.
        {"pages54", "virtual", ""},
        {"pages54", "usb", "Current MCU type not supported"},
        {"blink52", "virtual,fault=stuck", "Failed download ICE!"},
    };
    for (const Case& c : cases) {
        test::BuiltExample built(c.example);
        ASSERT_TRUE(built.driver.program.valid) << c.example;
        std::string error;
        const bool usb = c.settings != nullptr && std::string_view(c.settings) == "usb";
        const auto settings = sim::parseVirtualSettings(c.settings != nullptr && !usb ? c.settings : "virtual", error);
        sim::VirtualEmulator device(*settings);
        emulator::VirtualTransport transport;
        emulator::UsbTransport usbTransport;
        emulator::IceLink ice(usb ? static_cast<emulator::Transport&>(usbTransport) : transport);
        emulator::EmulatorLink link(ice);
        link.settleDelay = std::chrono::milliseconds(0);
        if (!usb)
            link.startHotPlug();
        if (c.settings != nullptr && !usb) {
            transport.plug(device);
            link.processEvents();
        }
        test::RecordingPrompt prompt;
        BreakpointSet breakpoints;
        debugger::DebugSession session(link, breakpoints, [&prompt](debugger::DebugEvent event) {
            if (const auto* message = std::get_if<debugger::DebugMessage>(&event))
                prompt.showFailure(message->text, message->reason);
        });
        const bool started = session.start(*built.workspace.currentChip, built.driver.program);
        const std::string where = std::string(c.example) + " " + (c.settings != nullptr ? c.settings : "unplugged");
        if (*c.message == '\0') {
            EXPECT_TRUE(started) << where << ": " << session.messageText();
            EXPECT_TRUE(prompt.messages.empty()) << where << ": " << ::testing::PrintToString(prompt.messageTexts());
            EXPECT_EQ(session.runState(), debugger::RunState::halted) << where;
            // The program is on the emulator and the target stopped one
            // step after the reset, at a line of the program.
            const std::vector<std::uint8_t> onDevice = device.program();
            EXPECT_TRUE(std::equal(built.driver.program.image.begin(),
                                   built.driver.program.image.begin() + static_cast<std::ptrdiff_t>(ice.programImageLength() / 32 * 32),
                                   onDevice.begin()))
                << where;
            EXPECT_EQ(session.currentPc(), device.pc()) << where;
            const std::optional<debugger::SourcePlace> shown = session.stopPlace();
            ASSERT_TRUE(shown.has_value()) << where;
            EXPECT_EQ(built.driver.program.lineAt(session.currentPc()).line, shown->line) << where;
        } else {
            EXPECT_FALSE(started) << where;
            EXPECT_EQ(prompt.messageTexts(), std::vector<std::string>{c.message}) << where;
            EXPECT_EQ(session.messageText(), c.message) << where;
        }
    }
}

// What the virtual emulator takes from the project before a start: the
// option code's watchdog choice (the project's, else the catalogue's
// default) and the stimulus its settings name, from the project's folder.
TEST(DebugStart, TheVirtualTargetTakesTheWatchdogOptionAndTheStimulus)
{
    const struct {
        const char* example;
        const char* choice; // nullptr: the default
        bool allowed;
    } cases[] = {{"blink52", nullptr, true}, {"blink52", "禁止", false}, {"blink52", "使能", true},
                 {"timer55", "禁止", false}};
    for (const auto& c : cases) {
        test::BuiltExample built(c.example);
        if (c.choice != nullptr)
            built.workspace.optionValues["看门狗"] = c.choice;
        debugger::EmulatorAttachment attachment;
        std::string error;
        ASSERT_TRUE(attachment.attach("virtual", std::nullopt, error)) << error;
        ASSERT_TRUE(attachment.prepareTarget(built.workspace, error)) << error;
        EXPECT_EQ(attachment.virtualDevice()->watchdogAllowed(), c.allowed) << c.example << (c.choice ? c.choice : "");
    }
    test::BuiltExample built("blink52");
    debugger::EmulatorAttachment attachment;
    std::string error;
    ASSERT_TRUE(attachment.attach("virtual,stimulus=keys.stim", std::nullopt, error)) << error;
    EXPECT_FALSE(attachment.prepareTarget(built.workspace, error));
    EXPECT_EQ(error, "cannot read the stimulus " + (built.temp / "blink52" / "keys.stim").string());
}

TEST(DebugStart, StatusTexts)
{
    EXPECT_EQ(debugger::runStateText(debugger::RunState::halted), "ICE Status: Break");
    EXPECT_EQ(debugger::runStateText(debugger::RunState::stepping), "ICE Status: Debug Run");
    EXPECT_EQ(debugger::runStateText(debugger::RunState::stoppedAtEnd), "ICE Status: Stop");
    EXPECT_EQ(debugger::workModeText(1), "Work Mode: Sleep Mode");
    EXPECT_EQ(debugger::workModeText(9), "Work Mode: Normal");
    EXPECT_EQ(debugger::supplyText(-4), "Target VDD: 5V");
    EXPECT_EQ(debugger::supplyText(-1), "Target VDD: EXTV");
    EXPECT_EQ(debugger::supplyText(3), "Target VDD: ERR");
    // Where each class keeps the PC at a stop; class 52 sub-class 9 at 5, like its PCH.
    std::vector<std::uint8_t> ram(512, 0);
    ram[5] = 0x01;
    ram[2] = 0x23;
    EXPECT_EQ(debugger::pcFromRam(52, 9, ram), 0x0123);
    ram[206] = 0x34;
    ram[207] = 0x02;
    EXPECT_EQ(debugger::pcFromRam(41, 1, ram), 0x0234);
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

// The controller on blink52 against the virtual emulator, with short polls.
struct Controlled : ::testing::Test {
    test::BuiltExample built{"blink52"};
    test::DebugTarget target{built.workspace.breakpoints};
    sim::VirtualEmulator& device = target.device;
    emulator::EmulatorLink& link = target.link;
    test::RecordingPrompt& prompt = target.prompt;
    test::RecordedEvents& events = target.events;
    std::optional<debugger::DebugController>& controller = target.controller;

    std::uint32_t addressOfLine(int line) const
    {
        const ProgramDatabase& program = built.driver.program;
        const std::int32_t file = program.fileIndex(built.workspace.sourceFiles.front());
        return program.addressOf(file, line).value_or(0xFFFF);
    }
};

TEST_F(Controlled, RunsToABreakpointStepsAndBreaksAFreeRun)
{
    const std::uint32_t ledOff = addressOfLine(42); // btc P60
    ASSERT_NE(ledOff, 0xFFFFu);
    built.workspace.breakpoints.toggle(built.workspace.sourceFiles.front(), 42);
    ASSERT_TRUE(controller->start(*built.workspace.currentChip, built.driver.program)) << controller->session().messageText();
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    EXPECT_EQ(controller->runState(), debugger::RunState::halted);
    EXPECT_EQ(controller->currentPc(), 0x10); // one step after the reset: jmp start

    ASSERT_TRUE(controller->runCommand());
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    EXPECT_EQ(controller->runState(), debugger::RunState::stoppedAtEnd);
    EXPECT_EQ(controller->currentPc(), ledOff);
    EXPECT_FALSE(controller->busy());
    // The status came, then the stop at its line for the run.
    const std::vector<debugger::DebugEvent> posted = events.soFar();
    ASSERT_GE(posted.size(), 2u);
    const auto* stop = std::get_if<debugger::StoppedEvent>(&posted.back());
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->pc, ledOff);
    ASSERT_TRUE(stop->place.has_value());
    EXPECT_EQ(stop->place->line, 42);
    const auto* status = std::get_if<debugger::StatusEvent>(&posted[posted.size() - 2]);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->status.runState, debugger::RunState::stoppedAtEnd);

    ASSERT_TRUE(controller->stepCommand());
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    EXPECT_EQ(controller->currentPc(), ledOff + 1);

    ASSERT_TRUE(controller->freeRunCommand());
    // Running, and still so once the target has run a while.
    const std::uint64_t ran = device.instructions();
    EXPECT_TRUE(test::waitFor([&] { return device.instructions() > ran + 1000; }));
    EXPECT_TRUE(controller->busy());
    EXPECT_EQ(controller->runState(), debugger::RunState::freeRunning);
    ASSERT_TRUE(controller->breakCommand());
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    EXPECT_EQ(controller->runState(), debugger::RunState::halted);
    EXPECT_FALSE(controller->busy());
    // blink52's option byte 8 is 0xFF: an external supply.
    EXPECT_EQ(controller->statusText(), "ICE Status: Break | Work Mode: Normal | Target VDD: EXTV");

    ASSERT_TRUE(controller->resetCommand());
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    EXPECT_EQ(controller->currentPc(), 0x10);
    controller->stop();
    EXPECT_EQ(controller->runState(), debugger::RunState::stopped);
    EXPECT_EQ(device.configureValue(), 0x3FFF);
}

// A command ends the worker's wait between two polls: with the USB
// emulator's pace stretched to an hour, Break and Stop still take effect
// within the test's patience, and a run's stop is only seen at a poll.
TEST_F(Controlled, ACommandEndsThePollsWait)
{
    ASSERT_TRUE(controller->start(*built.workspace.currentChip, built.driver.program));
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    controller->runPoll = std::chrono::hours(1);
    controller->stepPoll = std::chrono::hours(1);

    ASSERT_TRUE(controller->freeRunCommand());
    const std::uint64_t ran = device.instructions();
    ASSERT_TRUE(test::waitFor([&] { return device.instructions() > ran + 1000; }));
    ASSERT_TRUE(controller->breakCommand());
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(controller->runState(), debugger::RunState::halted);
    EXPECT_FALSE(controller->busy());

    // A run to a breakpoint is seen stopped at the next poll only, an hour
    // away; Break ends the wait.
    ASSERT_TRUE(controller->setBreakpoints({{built.workspace.sourceFiles.front(), 42, 0}}));
    ASSERT_TRUE(controller->runCommand());
    ASSERT_TRUE(test::waitFor([&] { return device.pc() == addressOfLine(42) && !device.running(); }));
    EXPECT_FALSE(controller->waitIdle(std::chrono::milliseconds(50)));
    EXPECT_TRUE(controller->busy());
    ASSERT_TRUE(controller->breakCommand());
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(controller->currentPc(), addressOfLine(42));
    controller->stop();
}

// Each command's stop is posted once, when the worker is done with it (so
// the next command finds it asleep), with the reason of the command that
// led to it; a front end learns of the stop without a poll.
TEST_F(Controlled, EachStopIsPostedOnceWithItsCommandsReason)
{
    ASSERT_TRUE(controller->start(*built.workspace.currentChip, built.driver.program));
    ASSERT_TRUE(test::waitFor([&] { return events.stops().size() == 1; }));
    EXPECT_EQ(events.stops()[0].reason, "entry");
    ASSERT_TRUE(controller->execute(debugger::commandId::step).done);
    ASSERT_TRUE(test::waitFor([&] { return events.stops().size() == 2; }));
    EXPECT_TRUE(controller->waitIdle(std::chrono::seconds(0)));
    const debugger::StoppedEvent stop = events.stops()[1];
    EXPECT_EQ(stop.reason, "step");
    EXPECT_EQ(stop.pc, 0x11);
    EXPECT_EQ(controller->currentPc(), 0x11);
    ASSERT_TRUE(controller->execute(debugger::commandId::reset).done);
    ASSERT_TRUE(test::waitFor([&] { return events.stops().size() == 3; }));
    EXPECT_EQ(events.stops()[2].reason, "entry");
    // An edit of the RAM copy shows the stop again, for no command.
    ASSERT_TRUE(controller->editRam(0x10, std::vector<std::uint8_t>{0x5A}) == 1);
    ASSERT_TRUE(test::waitFor([&] { return events.stops().size() == 4; }));
    EXPECT_EQ(events.stops()[3].reason, "");
    controller->stop();
}

TEST_F(Controlled, UnpluggingWhileRunningStopsTheSession)
{
    int lost = 0;
    link.onLinkLost = [&] {
        ++lost;
        controller->linkLost();
    };
    ASSERT_TRUE(controller->start(*built.workspace.currentChip, built.driver.program));
    ASSERT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    ASSERT_TRUE(controller->freeRunCommand());
    const std::uint64_t ran = device.instructions();
    ASSERT_TRUE(test::waitFor([&] { return device.instructions() > ran; }));
    device.unplug();
    // The worker's next poll finds the cable empty; the removal reaches the
    // user-interface thread as an event.
    EXPECT_TRUE(test::waitFor([&] {
        link.processEvents();
        return lost != 0;
    }));
    ASSERT_EQ(lost, 1);
    EXPECT_FALSE(controller->debugging());
    EXPECT_EQ(link.statusText, "USB Link: Off");
    ASSERT_FALSE(prompt.messages.empty());
    EXPECT_EQ(prompt.messageTexts().back(), "ICE usb link disconnected!!!");
    const std::vector<debugger::DebugEvent> posted = events.soFar();
    EXPECT_TRUE(std::holds_alternative<debugger::TerminatedEvent>(posted.back()));
    EXPECT_TRUE(controller->waitIdle(std::chrono::seconds(2)));
    EXPECT_FALSE(controller->busy());
}

} // namespace
} // namespace lumo
