/*
 * Builds and owns the chain that connects a front end to an emulator: a transport, the IceLink on
 * it and the EmulatorLink on top, plus a virtual device when a setting asks for one. attach() must
 * succeed before link() or ice() is used. Most other methods test device_ and do nothing, or
 * return nothing, without a virtual emulator. prepareTarget() hands that device the project's
 * stimulus and watchdog choice, and the stopwatch compares its running totals with those saved at
 * the last clear.
 */
#include "debugger/EmulatorAttachment.h"

#include "debugger/Stimulus.h"
#include "emulator/ChipProfile.h"
#include "emulator/UsbTransport.h"
#include "emulator/VirtualTransport.h"
#include "sim/VirtualEmulator.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lumo::debugger {

namespace {

// How long a real emulator may take to arrive after the watch starts.
constexpr auto arrivalWait = std::chrono::seconds(3);

} // namespace

sim::DeviceKind virtualKindFor(std::int32_t chipClass, std::int32_t subClass)
{
    const emulator::ChipProfile* profile = emulator::chipProfile(chipClass, subClass);
    return profile != nullptr && profile->emulator == emulator::NeededEmulator::mtp ? sim::DeviceKind::mtp
                                                                                   : sim::DeviceKind::otp;
}

// Defined here, like the destructor, because the header only declares VirtualEmulator and
// unique_ptr needs the complete type to delete it.
EmulatorAttachment::EmulatorAttachment() = default;

EmulatorAttachment::~EmulatorAttachment()
{
    // The transport goes first: its hot-plug thread posts into the link,
    // and ends only when the transport does.
    if (transport_)
        transport_->close();
    transport_.reset();
    link_.reset();
    ice_.reset();
    device_.reset();
}

void EmulatorAttachment::setTrace(emulator::IceLink::TraceSink sink)
{
    // Kept as well as passed on, so that attach() can give it to a link it makes later.
    trace_ = std::move(sink);
    if (ice_)
        ice_->setTrace(trace_);
}

bool EmulatorAttachment::attach(const std::optional<std::string>& option, std::optional<sim::DeviceKind> defaultKind,
                                std::string& error, std::function<void()> wake, bool waitForUsb)
{
    // Totals saved from an earlier device mean nothing for the next one.
    cleared_ = {};
    if (option) {
        if (!option->starts_with("virtual")) {
            error = "--emulator takes virtual[,key=value...]";
            return false;
        }
        auto settings = sim::parseVirtualSettings(*option, error);
        if (!settings)
            return false;
        // Noted before the default is filled in below; afterwards a kind named by the settings
        // could not be told from a default.
        kindFollowsChip_ = !settings->kind.has_value();
        stimulusFile_ = settings->stimulus;
        if (!settings->kind)
            settings->kind = defaultKind;
        device_ = std::make_unique<sim::VirtualEmulator>(*settings);
        transport_ = std::make_unique<emulator::VirtualTransport>();
    } else {
        stimulusFile_.reset();
        transport_ = std::make_unique<emulator::UsbTransport>();
    }
    ice_ = std::make_unique<emulator::IceLink>(*transport_);
    // Set before the hot-plug watch starts, since identification follows an arrival.
    ice_->setTrace(trace_);
    link_ = std::make_unique<emulator::EmulatorLink>(*ice_);
    if (device_)
        link_->settleDelay = std::chrono::milliseconds(0);
    link_->startHotPlug(std::move(wake));
    // The watch is already running, so plugging in counts as an arrival, and processing it here
    // finishes the attachment without waiting.
    if (device_) {
        plugVirtual();
        link_->processEvents();
        return true;
    }
    if (!waitForUsb)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + arrivalWait;
    // Handles arrivals on this thread every 50 ms for up to 3 seconds. Running out of time still
    // returns true, so the caller has to look at linkUp.
    while (!link_->linkUp && std::chrono::steady_clock::now() < deadline) {
        link_->processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool EmulatorAttachment::prepareTarget(const ProjectWorkspace& workspace, std::string& error)
{
    if (!device_ || workspace.currentChip == nullptr)
        return true;
    const ChipRecord& chip = *workspace.currentChip;
    std::vector<sim::PinEvent> events;
    if (stimulusFile_ && !loadStimulus(*stimulusFile_, workspace.folder, chip, events, error))
        return false;
    // With no stimulus file the list is empty, which removes the events of an earlier start. A
    // file that fails to load returns above and leaves the device as it was.
    device_->setStimulus(std::move(events));
    // The option's choice: the project's, else the catalogue's default; its
    // disabling choices start with the word for "disable".
    static const std::string option = "看门狗";
    static const std::string disable = "禁止";
    std::string choice;
    if (const auto value = workspace.optionValues.find(option); value != workspace.optionValues.end())
        choice = value->second;
    else if (const auto described = chip.Options.find(option); described != chip.Options.end())
        choice = described->second.defaultChoice;
    // Compares only the start of the choice, so any wording after the disabling word still counts.
    // If neither the project nor the chip has the option, the watchdog is allowed.
    device_->setWatchdogAllowed(!choice.starts_with(disable));
    return true;
}

void EmulatorAttachment::plugVirtual()
{
    // The cast relies on attach() having made a VirtualTransport together with device_.
    if (device_)
        static_cast<emulator::VirtualTransport&>(*transport_).plug(*device_);
}

void EmulatorAttachment::unplugVirtual()
{
    // The device stays owned here, so plugVirtual() can put the same one back.
    if (device_)
        static_cast<emulator::VirtualTransport&>(*transport_).unplug();
}

std::optional<CycleCount> EmulatorAttachment::stopwatch() const
{
    if (!device_ || !device_->emulatesCore())
        return std::nullopt;
    // The totals never fall while the core lives; a core made anew (another
    // chip, another device) starts from 0, and the clear before it is void.
    const auto since = [](std::uint64_t total, std::uint64_t sinceReset, std::uint64_t cleared) {
        // The total at the last reset; min() keeps the subtraction from wrapping below 0.
        const std::uint64_t reset = total - std::min(total, sinceReset);
        // The later of reset and clear is the start. With a total of 1000 and 300 since reset, the
        // reset was at 700: a clear at 800 gives 200, one at 500 gives 300. For a new core with a
        // total of 50, a clear at 800 is ignored and the result is 50.
        const std::uint64_t start = cleared <= total ? std::max(reset, cleared) : reset;
        return total - start;
    };
    const std::uint64_t instructions = device_->instructions();
    const std::uint64_t cycles = device_->cycles();
    return CycleCount{since(instructions, device_->instructionsSinceReset(), cleared_.instructions),
                      since(cycles, device_->cyclesSinceReset(), cleared_.cycles)};
}

void EmulatorAttachment::clearStopwatch()
{
    // Saves the totals instead of zeroing the device's counters, which keep running.
    cleared_ = device_ ? CycleCount{device_->instructions(), device_->cycles()} : CycleCount{};
}

} // namespace lumo::debugger
