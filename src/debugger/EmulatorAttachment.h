#pragma once

#include "emulator/EmulatorLink.h"
#include "emulator/Transport.h"
#include "workspace/ProjectWorkspace.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumo::sim {
class VirtualEmulator;
enum class DeviceKind;
} // namespace lumo::sim

namespace lumo::debugger {

// Instructions and cycles the target has executed since its last reset.
struct CycleCount {
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0;
};

// How often the debugger looks at a target that runs or steps, and how long
// it lets a step or a reset settle before it does. The emulator on the USB
// answers at the link's own pace; the virtual one is in the process and
// answers at once.
struct PollPeriods {
    std::chrono::milliseconds run{500};
    std::chrono::milliseconds step{200};
    std::chrono::milliseconds settle{20};
    // Between the steps of one C line on class 52, whose emulator needs it.
    std::chrono::milliseconds sourceStepPause{121};

    static PollPeriods usbEmulator() { return {}; }
    static PollPeriods virtualEmulator()
    {
        return {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(0),
                std::chrono::milliseconds(0)};
    }
};

// The kind of virtual emulator a chip needs (its profile's emulator; the
// one-time kind for a chip without a profile).
sim::DeviceKind virtualKindFor(std::int32_t chipClass, std::int32_t subClass);

// The emulator a front end talks to: the virtual one of a
// "virtual[,key=value...]" setting, or the one on the USB; the link to it,
// whose arrival and removal handlers identify it. The window, `lumo debug`
// and `lumo update` share it.
class EmulatorAttachment {
public:
    EmulatorAttachment();
    ~EmulatorAttachment();
    EmulatorAttachment(const EmulatorAttachment&) = delete;
    EmulatorAttachment& operator=(const EmulatorAttachment&) = delete;

    // `option`: a virtual emulator's settings, none for the USB emulator.
    // `defaultKind`, when given, is the kind the virtual emulator takes
    // unless the settings name one. `wake` (optional) tells the
    // user-interface thread that a hot-plug event waits for processEvents.
    // A console waits for a USB emulator to arrive; the window does not
    // (`waitForUsb`). False (with `error`) for bad settings.
    bool attach(const std::optional<std::string>& option, std::optional<sim::DeviceKind> defaultKind, std::string& error,
                std::function<void()> wake = {}, bool waitForUsb = true);

    // The link's trace (see IceLink::setTrace), for this link and the one
    // a later attach makes, so that the identification is traced too.
    void setTrace(emulator::IceLink::TraceSink sink);

    emulator::EmulatorLink& link() { return *link_; }
    emulator::IceLink& ice() { return *ice_; }
    bool isVirtual() const { return device_ != nullptr; }
    // A virtual emulator whose settings name no kind: it is of the kind the
    // chip being debugged needs.
    bool virtualKindFollowsChip() const { return device_ != nullptr && kindFollowsChip_; }

    // Puts the virtual emulator on the cable or takes it off (an arrival or
    // a removal); nothing for the USB emulator.
    void plugVirtual();
    void unplugVirtual();

    // The stopwatch: the instructions and cycles the virtual emulator's
    // core executed since the target's last reset or the stopwatch's last
    // clear, whichever came later; none for a USB emulator, which does not
    // count them.
    std::optional<CycleCount> stopwatch() const;
    void clearStopwatch();

    // How often the debugger polls this emulator.
    PollPeriods pollPeriods() const
    {
        return isVirtual() ? PollPeriods::virtualEmulator() : PollPeriods::usbEmulator();
    }

    // The stimulus file the virtual emulator's settings name; none.
    const std::optional<std::string>& stimulusFile() const { return stimulusFile_; }
    // A stimulus file in place of the settings' (an absolute path).
    void useStimulusFile(std::string path) { stimulusFile_ = std::move(path); }

    // Before a start of debugging: what the virtual emulator takes from the
    // project besides the program. The stimulus the settings name (read
    // anew, from the project's folder) and the option code's watchdog
    // setting. False, with the reason, for a stimulus that cannot be used;
    // nothing to do for the USB emulator.
    bool prepareTarget(const ProjectWorkspace& workspace, std::string& error);

    // The virtual emulator itself (tests set its identity and faults).
    sim::VirtualEmulator* virtualDevice() { return device_.get(); }

private:
    std::unique_ptr<sim::VirtualEmulator> device_;
    std::unique_ptr<emulator::Transport> transport_;
    std::unique_ptr<emulator::IceLink> ice_;
    std::unique_ptr<emulator::EmulatorLink> link_;
    emulator::IceLink::TraceSink trace_;
    bool kindFollowsChip_ = false;
    std::optional<std::string> stimulusFile_;
    // The core's totals when the stopwatch was last cleared.
    CycleCount cleared_;
};

} // namespace lumo::debugger
