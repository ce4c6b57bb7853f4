// Debugging in the window, offscreen, on the virtual emulator, with timer55
// built for its chip (a 4096-word program memory: an 8 KiB image):
//   - Start Debugging from the menu to the first stop shown: the command as
//     the menu runs it, off the window's thread, through the download and
//     its read-back, the start-up sequence with its fixed waits, the first
//     step, the execution mark and the panes filled;
//   - a stop to every pane painted: what the window does when the debugger
//     reports a stop (the execution mark, the refresh of Registers,
//     Variables, four watch lists of 8 rows, the memory views and the
//     status bar), then a synchronous repaint of the whole window.
//   - Step Over, Run to the next breakpoint (two instructions on) and Break
//     of a run: from the menu command to the stop shown and the commands
//     usable again, at the virtual emulator's pace (argument 0) and at the
//     pace the debugger keeps with the emulator on the USB (argument 1);
//   - Stop build pressed during a long assembly build, to the build's end.
// All time the window's thread with a wall clock (manual time).
#include "app/Commands.h"
#include "app/MainFrame.h"
#include "debugger/DebugController.h"
#include "ui/BuildPane.h"
#include "ui/SourceEditor.h"
#include "ui/debug/DebugFrontEnd.h"
#include "ui/debug/RegistersPane.h"
#include "ui/debug/WatchPane.h"
#include "workspace/UserPrompt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTreeWidgetItem>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace lumo;
namespace fs = std::filesystem;
namespace command = app::command;

class SilentPrompt : public UserPrompt {
public:
    void showMessage(std::string_view, MessageIcon) override {}
    bool askYesNo(std::string_view) override { return true; }
    std::optional<FileChoice> chooseOpenFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<FileChoice> chooseSaveFile(const FileDialogRequest&) override { return std::nullopt; }
    bool showProjectSheet(ProjectSheet&) override { return false; }
};

// Runs the event loop until `done` holds; false after `limitMs`.
template <typename Condition>
bool spinUntil(Condition done, int limitMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The window on a built copy of timer55 with the virtual emulator attached.
struct BenchWindow {
    fs::path folder = fs::temp_directory_path() / "lumo-bench-window";
    SilentPrompt prompt;
    std::unique_ptr<app::MainFrame> frame;
    ui::SourceEditor* editor = nullptr;

    BenchWindow()
    {
        fs::remove_all(folder);
        fs::copy(fs::path(QCoreApplication::applicationDirPath().toStdString()) / "examples" / "timer55", folder,
                 fs::copy_options::recursive);
        qputenv("LUMO_VIRTUAL_EMULATOR", "virtual");
        frame = std::make_unique<app::MainFrame>(&prompt);
        qunsetenv("LUMO_VIRTUAL_EMULATOR");
        frame->resize(1280, 800);
        frame->show();
        frame->openProjectFile(QString::fromStdString((folder / "timer55.mpj").string()));
        frame->openDocument((folder / "main.asm").string());
        editor = frame->activeEditor();
        frame->runCommand(command::build);
        if (editor == nullptr || !frame->waitForBuild(60000)
            || !spinUntil([this] { return frame->commandEnabled(command::startDebugging); }))
            std::abort();
    }
    ~BenchWindow()
    {
        frame.reset();
        fs::remove_all(folder);
    }

    ui::debug::DebugFrontEnd& debug() { return *frame->debugFrontEnd(); }
    bool stopped()
    {
        return debug().debugging() && !debug().commandInProgress() && debug().controller() != nullptr
               && !debug().controller()->busy() && editor->executionRow() >= 0;
    }
};

void BM_WindowStartToFirstStop(benchmark::State& state)
{
    BenchWindow window;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.frame->runCommand(command::startDebugging);
        if (!spinUntil([&window] { return window.stopped(); })) {
            state.SkipWithError("no first stop");
            break;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        window.frame->runCommand(command::stopDebugging);
        spinUntil([&window] { return !window.debug().debugging(); });
    }
}
BENCHMARK(BM_WindowStartToFirstStop)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_StopToPanesPainted(benchmark::State& state)
{
    BenchWindow window;
    window.frame->runCommand(command::startDebugging);
    if (!spinUntil([&window] { return window.stopped(); })) {
        state.SkipWithError("no first stop");
        return;
    }
    // Four watch lists of 8 rows: registers, then RAM bytes by address.
    ui::debug::DebugFrontEnd& debug = window.debug();
    ui::debug::RegistersPane& registers = *debug.registersPane();
    for (int row = ui::debug::RegistersPane::coreRows; row < 8 + ui::debug::RegistersPane::coreRows && row < registers.topLevelItemCount(); ++row)
        debug.watchPane(0)->addWatch(registers.topLevelItem(row)->text(0));
    for (int list = 1; list < 4; ++list) {
        for (int row = 0; row < 8; ++row)
            debug.watchPane(list)->addWatch(QString::number(0x20 + list * 8 + row, 16));
    }
    const debugger::StoppedEvent stop{
        debug.controller()->currentPc(),
        debugger::SourcePlace{(window.folder / "main.asm").string(), window.editor->executionRow()}, {}};
    const debugger::StatusEvent status{debugger::DebugStatus{debugger::RunState::stoppedAtEnd, 1, 0}};
    state.counters["watch_rows"] = 32;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        debug.handleEvent(stop);
        debug.handleEvent(status);
        window.frame->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    window.frame->runCommand(command::stopDebugging);
}
BENCHMARK(BM_StopToPanesPainted)->Unit(benchmark::kMillisecond)->UseManualTime();

// The debugger's commands, menu to stop shown. timer55's inner loop is
// `@@: dj LOW_BYTE / jmp @@` (lines 32 and 33): a breakpoint on its first
// line is met again two instructions on.
enum class Move { stepOver, runToBreakpoint, breakRun };

void timeMoves(benchmark::State& state, Move move)
{
    BenchWindow window;
    window.frame->runCommand(command::startDebugging);
    if (!spinUntil([&window] { return window.stopped(); })) {
        state.SkipWithError("no first stop");
        return;
    }
    if (state.range(0) == 1)
        window.debug().controller()->usePollPeriods(debugger::PollPeriods::usbEmulator());
    if (move == Move::runToBreakpoint) {
        window.editor->goToRow(32);
        window.frame->runCommand(command::breakpoint);
        spinUntil([&window] { return window.frame->commandEnabled(command::run); });
        window.frame->runCommand(command::run);
        spinUntil([&window] { return window.stopped() && window.editor->executionRow() == 32; });
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        if (move == Move::breakRun) {
            window.frame->runCommand(command::run);
            spinUntil([&window] { return window.frame->commandEnabled(command::breakTarget); });
            timer.start();
            window.frame->runCommand(command::breakTarget);
        } else {
            timer.start();
            window.frame->runCommand(move == Move::stepOver ? command::stepOver : command::run);
        }
        if (!spinUntil([&window] { return window.stopped() && window.frame->commandEnabled(command::step); })) {
            state.SkipWithError("no stop");
            break;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    window.frame->runCommand(command::stopDebugging);
    spinUntil([&window] { return !window.debug().debugging(); });
}

void BM_StepOver(benchmark::State& state) { timeMoves(state, Move::stepOver); }
void BM_RunToTheNextBreakpoint(benchmark::State& state) { timeMoves(state, Move::runToBreakpoint); }
void BM_BreakARun(benchmark::State& state) { timeMoves(state, Move::breakRun); }
BENCHMARK(BM_StepOver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RunToTheNextBreakpoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BreakARun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Stop build pressed while a build of 20 000 errors streams its messages
// into the Build pane: from the command to the window told the build ended.
void BM_StopBuildOfALongAssembly(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / "lumo-bench-stop";
    fs::remove_all(folder);
    fs::copy(fs::path(QCoreApplication::applicationDirPath().toStdString()) / "examples" / "blink52", folder,
             fs::copy_options::recursive);
    std::string errors;
    for (int i = 0; i < 20000; ++i)
        errors += "  bogus\n";
    {
        std::FILE* file = std::fopen((folder / "errors.asm").c_str(), "w");
        std::fputs(errors.c_str(), file);
        std::fclose(file);
    }
    SilentPrompt prompt;
    app::MainFrame frame(&prompt);
    frame.openProjectFile(QString::fromStdString((folder / "blink52.mpj").string()));
    frame.workspace().sourceFiles = {(folder / "errors.asm").string()};
    for (auto _ : state) {
        frame.runCommand(command::build);
        // Some of the messages are in the pane.
        spinUntil([&frame] { return frame.buildPane()->document()->blockCount() > 100; });
        QElapsedTimer timer;
        timer.start();
        frame.runCommand(command::stopBuild);
        frame.waitForBuild(60000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_StopBuildOfALongAssembly)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumo"));
    QApplication::setApplicationName(QStringLiteral("lumo-bench-window"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
