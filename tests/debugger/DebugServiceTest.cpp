// The debug service the three front ends talk to: a launch from nothing
// with one list of refusals (each with what explains it), a file's
// breakpoints set anew with a verdict per line, the stopwatch from the
// target's reset, and the place of a program address.
#include "debugger/DebugService.h"
#include "sim/VirtualEmulator.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <mutex>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A workspace without a window, as lumo debug and lumo dap make one, and
// the service's events as they come.
struct Service : ::testing::Test {
    test::TempFolder temp;
    test::RecordingPrompt prompt;
    test::RecordingFrameSink frame;
    BuildDriver builder;
    ProjectWorkspace workspace;
    std::mutex mutex;
    std::vector<debugger::DebugEvent> events;
    std::optional<debugger::DebugService> service;

    void SetUp() override
    {
        workspace.installFolder = test::binFolder().string();
        workspace.catalogue.load(test::binFolder());
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &builder;
        service.emplace(workspace, builder, [this](debugger::DebugEvent event) {
            const std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        });
    }
    void TearDown() override { service.reset(); }

    // A copy of an example; its project file's path.
    std::string example(const std::string& name)
    {
        fs::copy(test::binFolder() / "examples" / name, temp / name, fs::copy_options::recursive);
        return (temp / name / (name + ".mpj")).string();
    }
    debugger::CommandResult launch(const std::string& project, const char* emulator = "virtual")
    {
        debugger::LaunchOptions options;
        options.project = project;
        options.attach.emulator = emulator;
        return service->launch(options);
    }
    std::vector<debugger::StoppedEvent> stops()
    {
        const std::lock_guard lock(mutex);
        std::vector<debugger::StoppedEvent> found;
        for (const debugger::DebugEvent& event : events) {
            if (const auto* stop = std::get_if<debugger::StoppedEvent>(&event))
                found.push_back(*stop);
        }
        return found;
    }
    std::vector<std::string> messages()
    {
        const std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const debugger::DebugEvent& event : events) {
            if (const auto* message = std::get_if<debugger::DebugMessage>(&event))
                found.push_back(message->text);
        }
        return found;
    }
};

TEST_F(Service, ALaunchStopsAtEntryOnTheFirstLine)
{
    ASSERT_TRUE(launch(example("blink52")).done);
    EXPECT_TRUE(service->debugging());
    EXPECT_TRUE(service->state().debugging);
    ASSERT_TRUE(test::waitFor([&] { return stops().size() == 1; }));
    const debugger::StoppedEvent stop = stops().front();
    EXPECT_EQ(stop.reason, "entry");
    EXPECT_EQ(stop.pc, 0x10);
    ASSERT_TRUE(stop.place);
    EXPECT_EQ(service->placeAt(stop.pc), stop.place);
    EXPECT_EQ(fs::path(stop.place->file).filename(), "main.asm");
    EXPECT_EQ(service->placeAt(0xFFFF), std::nullopt);
    EXPECT_TRUE(messages().empty());
}

// Each step of a launch refuses with its own words: the project's message
// and the file and why, the build's errors without its first line, the
// settings' fault, the start's message.
TEST_F(Service, EachStepOfALaunchRefusesWithWhatExplainsIt)
{
    const std::string missing = (temp / "nowhere" / "none.mpj").string();
    const debugger::CommandResult unopened = launch(missing);
    EXPECT_FALSE(unopened.done);
    EXPECT_FALSE(unopened.failure.text.empty());
    EXPECT_TRUE(unopened.failure.reason.starts_with(missing + ": ")) << unopened.failure.reason;

    const std::string broken = example("table53");
    {
        std::string source = test::readFile(temp / "table53" / "main.asm");
        source += "\n        nosuchop a\n";
        temp.write("table53/main.asm", source);
    }
    const debugger::CommandResult unbuilt = launch(broken);
    EXPECT_FALSE(unbuilt.done);
    EXPECT_NE(unbuilt.failure.text.find("main.asm("), std::string::npos) << unbuilt.failure.text;
    EXPECT_FALSE(unbuilt.failure.text.starts_with("Compile")) << unbuilt.failure.text;
    EXPECT_FALSE(service->debugging());

    const std::string blink = example("blink52");
    const debugger::CommandResult badSetting = launch(blink, "virtual,kind=nonsense");
    EXPECT_FALSE(badSetting.done);
    EXPECT_NE(badSetting.failure.text.find("nonsense"), std::string::npos) << badSetting.failure.text;

    temp.write("blink52/bad.stim", "10 P99 1\n");
    const debugger::CommandResult badStimulus = launch(blink, "virtual,stimulus=bad.stim");
    EXPECT_FALSE(badStimulus.done);
    EXPECT_NE(badStimulus.failure.text.find("P99"), std::string::npos) << badStimulus.failure.text;

    const debugger::CommandResult wrongKind = launch(blink, "virtual,kind=mtp");
    EXPECT_FALSE(wrongKind.done);
    EXPECT_EQ(wrongKind.failure.text, "IDE Type Err!");
    EXPECT_FALSE(service->debugging());
    // The refusals nobody else told are posted as messages too.
    EXPECT_EQ(messages().back(), "IDE Type Err!");
}

// timer55's chip has two breakpoint registers. Breakpoints set before keep
// them: a line asked for later is refused until one goes, and a line
// without code says so; before a session the last build judges them.
TEST_F(Service, BreakpointsGetAVerdictPerLine)
{
    const std::string project = example("timer55");
    debugger::LaunchOptions options;
    options.project = project;
    options.attach.emulator = "virtual,kind=mtp";
    options.start = false;
    ASSERT_TRUE(service->launch(options).done);
    const std::string source = workspace.sourceFiles.front();
    const auto refusals = [](const std::vector<debugger::BreakpointVerdict>& verdicts) {
        std::vector<std::string> out;
        for (const debugger::BreakpointVerdict& verdict : verdicts)
            out.push_back(verdict.refusal);
        return out;
    };
    // Line 1 is a comment.
    EXPECT_EQ(refusals(service->setBreakpoints(source, {24, 1, 25, 27})),
              (std::vector<std::string>{"", debugger::text::noCodeAtLine, "", debugger::text::tooManyBreakpoints}));
    EXPECT_EQ(workspace.breakpoints.lines(source), (std::vector<int>{24, 25}));

    ASSERT_TRUE(service->start().done);
    EXPECT_EQ(service->attachment()->virtualDevice()->hardwareBreakpointCount(), 2);
    // An address breakpoint finds no room; one line less makes it.
    const int third = debugger::lineAddress(builder.program, source, 27);
    EXPECT_EQ(refusals(service->setAddressBreakpoints({third})),
              std::vector<std::string>{debugger::text::tooManyBreakpoints});
    EXPECT_EQ(refusals(service->setBreakpoints(source, {25})), std::vector<std::string>{""});
    const std::vector<debugger::BreakpointVerdict> taken = service->setAddressBreakpoints({third, 0x7FFF});
    EXPECT_EQ(refusals(taken), (std::vector<std::string>{"", debugger::text::noWordAtAddress}));
    EXPECT_EQ(taken[0].address, third);
    EXPECT_EQ(workspace.breakpoints.lines(source), std::vector<int>{25});
    EXPECT_EQ(workspace.breakpoints.size(), 2u);
    EXPECT_EQ(service->attachment()->virtualDevice()->hardwareBreakpointCount(), 2);
}

TEST_F(Service, TheStopwatchCountsFromTheResetAndFromAClear)
{
    ASSERT_TRUE(launch(example("table53")).done);
    ASSERT_TRUE(test::waitFor([&] { return stops().size() == 1; }));
    const auto counted = [&] { return service->stopwatch().value_or(debugger::CycleCount{}).instructions; };
    EXPECT_EQ(counted(), 0u);
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(service->execute(debugger::commandId::step).done);
        ASSERT_TRUE(test::waitFor([&] { return stops().size() == static_cast<std::size_t>(1 + step); }));
    }
    EXPECT_EQ(counted(), 3u);
    service->clearStopwatch();
    EXPECT_EQ(counted(), 0u);
    ASSERT_TRUE(service->execute(debugger::commandId::step).done);
    ASSERT_TRUE(test::waitFor([&] { return stops().size() == 5; }));
    EXPECT_EQ(counted(), 1u);
    ASSERT_TRUE(service->execute(debugger::commandId::reset).done);
    ASSERT_TRUE(test::waitFor([&] { return stops().size() == 6; }));
    EXPECT_EQ(stops().back().reason, "entry");
    EXPECT_EQ(counted(), 0u);
    EXPECT_EQ(service->stopwatch()->cycles, 0u);
}

} // namespace
} // namespace lumo
