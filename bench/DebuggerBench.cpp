// Start Debugging to the first stop: timer55 built for its chip (a
// 4096-word program memory: an 8 KiB image), downloaded to the virtual
// emulator and verified, configured, loaded, reset, stepped once and shown,
// with the start-up sequence's fixed waits. The controller is the IDE's,
// with its real poll intervals.
#include "builder/BuildDriver.h"
#include "debugger/DebugController.h"
#include "emulator/VirtualTransport.h"
#include "sim/VirtualEmulator.h"
#include "workspace/FrameSink.h"
#include "workspace/UserPrompt.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace lumo;
namespace fs = std::filesystem;

// Answers at once in place of a user: yes to each question, no file chosen, the project sheet
// turned down. Loading and building therefore never wait for input.
class SilentPrompt : public UserPrompt {
public:
    void showMessage(std::string_view, MessageIcon) override {}
    bool askYesNo(std::string_view) override { return true; }
    std::optional<FileChoice> chooseOpenFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<FileChoice> chooseSaveFile(const FileDialogRequest&) override { return std::nullopt; }
    bool showProjectSheet(ProjectSheet&) override { return false; }
};

class SilentFrame : public FrameSink {};

// The prompt, frame and driver are declared before the workspace that holds pointers to them, so
// they are destroyed after it.
struct BuiltProgram {
    fs::path folder = fs::temp_directory_path() / "lumo-bench-debugger";
    SilentPrompt prompt;
    SilentFrame frame;
    BuildDriver driver;
    ProjectWorkspace workspace;

    BuiltProgram()
    {
        // std::abort below skips the destructor, so a failed run can leave its folder behind; the
        // copy would then throw on files that already exist.
        fs::remove_all(folder);
        fs::copy(fs::path(LUMO_BIN_DIR) / "examples" / "timer55", folder, fs::copy_options::recursive);
        workspace.installFolder = LUMO_BIN_DIR;
        workspace.catalogue.load(workspace.installFolder);
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &driver;
        // The order matters: the chip is selected from the loaded project, and the build uses
        // both. The first step to fail ends the process, so no benchmark runs without an image.
        if (!workspace.load((folder / "timer55.mpj").string()) || !driver.selectChip(workspace)
            || !buildProject(workspace, driver))
            std::abort();
    }
    ~BuiltProgram() { fs::remove_all(folder); }
};

void BM_StartToFirstStop(benchmark::State& state)
{
    BuiltProgram built;
    sim::VirtualSettings settings;
    settings.kind = sim::DeviceKind::mtp;
    sim::VirtualEmulator device(settings);
    emulator::VirtualTransport transport;
    emulator::IceLink ice(transport);
    emulator::EmulatorLink link(ice);
    // Leaves the link's own settling time out of the set-up.
    link.settleDelay = std::chrono::milliseconds(0);
    // Hot-plug is started before the device is plugged in, and the events are processed before the
    // controller gets the link.
    link.startHotPlug();
    transport.plug(device);
    link.processEvents();
    debugger::DebugController controller(link, built.workspace.breakpoints, {});
    const ChipRecord& chip = *built.workspace.currentChip;
    state.counters["image_bytes"] = static_cast<double>(built.driver.program.image.size());
    for (auto _ : state) {
        // A successful start is not yet the stop: waitIdle covers the rest, for up to five
        // seconds. If start fails, waitIdle is not called.
        if (!controller.start(chip, built.driver.program) || !controller.waitIdle(std::chrono::seconds(5)))
            state.SkipWithError("the start failed");
        // Stopping is kept out of the measured time, yet each new pass needs it to begin from a
        // stopped controller.
        state.PauseTiming();
        controller.stop();
        state.ResumeTiming();
    }
}
// Wall-clock time is needed because the start-up sequence's fixed waits use hardly any processor
// time and would otherwise go uncounted.
BENCHMARK(BM_StartToFirstStop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
