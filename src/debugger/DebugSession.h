#pragma once

#include "builder/ProgramDatabase.h"
#include "debugger/Breakpoints.h"
#include "debugger/DebugEvents.h"
#include "debugger/RunState.h"
#include "emulator/ChipProfile.h"
#include "emulator/EmulatorLink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// The start of a debug session: the chip, link, firmware, identity and board
// checks, the download with read-back verification and the target's
// start-up sequence; the stop position and its source line. The worker
// that follows a running target comes with the debug controller.
namespace lumo::debugger {

// Message texts of the debug session and its commands.
namespace text {
inline constexpr const char* notSupported = "Current MCU type not supported";
inline constexpr const char* linkOff = "Usb link off!";
inline constexpr const char* updateFirmware = "请升级固件！";
inline constexpr const char* connectFailed = "Failed connect ICE, please check usb link!";
inline constexpr const char* wrongKind = "IDE Type Err!";
inline constexpr const char* boardReadFailed = "Read KVTYPE Fail!";
inline constexpr const char* downloadFailed = "Failed download ICE!";
inline constexpr const char* configFailed = "Failed Config IDE!";
inline constexpr const char* loadDataFailed = "Failed Load Data To IDE!";
inline constexpr const char* resetFailed = "Failed reset IDE!";
inline constexpr const char* stepFailed = "Step Err!";
inline constexpr const char* breakpointsFailed = "Add Breakpoint Failed!";
inline constexpr const char* runFailed = "Run Error!";
inline constexpr const char* freeRunFailed = "Free Run Error!";
inline constexpr const char* stepOverFailed = "Step Over Run Error!";
inline constexpr const char* stepOutFailed = "Step Out Run Error!";
inline constexpr const char* cursorFailed = "Sursor Run Error!";
inline constexpr const char* disconnected = "ICE usb link disconnected!!!";
// A C program whose start never comes to a line of its source.
inline constexpr const char* noSourceLineReached =
    "The program did not reach a line of its C source: its code does not run on this chip "
    "(built by a toolchain for another core?). The target is stopped where it got to.";
} // namespace text

// The PC at a stop, from the host's RAM copy (where the chip's profile
// says it is; 0 for a chip without one).
std::uint16_t pcFromRam(std::int32_t chipClass, std::int32_t subClass, const std::vector<std::uint8_t>& ram);

// Status-bar texts of panes 3, 4 and 5.
std::string runStateText(RunState runState);
std::string workModeText(int workMode);
std::string supplyText(std::int8_t supplyCode);

// Keeps the message the session tells on this thread while it lives (the
// failure of the command this thread runs), besides posting it.
class FailureCapture {
public:
    FailureCapture();
    ~FailureCapture();
    FailureCapture(const FailureCapture&) = delete;
    FailureCapture& operator=(const FailureCapture&) = delete;
    const DebugMessage& failure() const { return failure_; }

private:
    DebugMessage failure_;
    FailureCapture* outer_;
    friend class DebugSession;
};

// One debug session against an attached emulator: what Start Debugging,
// Stop Debugging and the stop display of the Debug menu do.
class DebugSession {
public:
    // `breakpoints` is the list the session sends; its messages go to `post`.
    DebugSession(emulator::EmulatorLink& link, BreakpointSet& breakpoints, EventPost post);

    // Start Debugging: true when the target is loaded, reset and stopped
    // one step after the reset. `program` is the last build's; the session
    // keeps its own copy, so a rebuild does not change it under the worker.
    bool start(const ChipRecord& chip, const ProgramDatabase& program);
    // Whether the start has reached the target's start-up sequence, which
    // sets the run state.
    bool reachedStartUp() const { return reachedStartUp_; }
    // From a successful start until Stop Debugging: only then is a stop shown.
    bool active() const { return active_; }
    // Stop Debugging: the emulator's configuration goes back to its idle value.
    void stop();
    // Works out the PC from the RAM copy and its source line (stopPlace);
    // false after Stop Debugging, when no stop is shown.
    bool showStop();
    // The source line of the stop last shown; none without one.
    std::optional<SourcePlace> stopPlace() const;

    // Copies the link's RAM image into the RAM copy.
    void copyRam();
    // Judges the breakpoint list (admitBreakpoints: records refused leave
    // it, and the list's watchers see what is set) and sends it: the image
    // with its flags, or class 55's hardware breakpoints. "Add Breakpoint
    // Failed!" when the transfer fails.
    bool sendBreakpoints();
    // What became of each record of the list at the last send (the list
    // keeps only those set).
    const std::vector<BreakpointVerdict>& lastVerdicts() const { return lastVerdicts_; }

    // Source-level stepping of C programs: the PC from a fresh copy of the
    // link's RAM image and the number of its source line (0 when none).
    int lineOfPc();
    int currentLine() const { return currentLine_; }
    void setCurrentLine(int line) { currentLine_ = line; }
    const ProgramDatabase* program() const;
    std::shared_ptr<const ProgramDatabase> programSnapshot() const;

    // Edits of the RAM copy by the panes: addresses outside it are ignored.
    void writeRamCopy(std::size_t address, std::span<const std::uint8_t> bytes);

    // Posts the message and keeps its text as the last message.
    bool fail(const char* message);
    // The message of a command the emulator failed, explained by the link's
    // failure (the command and what went wrong).
    bool failOnLink(const char* message);
    const ChipRecord* chip() const;
    // The profile of the last start's chip; none when it has none.
    const emulator::ChipProfile* profile() const;

    const std::string& messageText() const { return messageText_; }
    // Copies: the worker thread fills them while the panes read them.
    std::vector<std::uint8_t> ramCopy() const;
    std::uint16_t currentPc() const;
    RunState runState() const { return runState_; }
    std::int8_t supplyCode() const { return supplyCode_; }

private:
    emulator::EmulatorLink& link_;
    BreakpointSet& breakpoints_;
    EventPost post_;
    void tell(const char* message, std::string reason);
    const ChipRecord* chip_ = nullptr;
    // The chip's profile, set with `chip_` (none for a chip without one).
    const emulator::ChipProfile* profile_ = nullptr;
    std::shared_ptr<const ProgramDatabase> program_;
    std::atomic<bool> active_{false};
    bool reachedStartUp_ = false;
    std::string messageText_;
    std::vector<std::uint8_t> ramCopy_;
    std::uint16_t currentPc_ = 0;
    std::optional<SourcePlace> stopPlace_;
    // Read by the worker while a new start may set them.
    std::atomic<int> currentLine_{-1};
    std::atomic<RunState> runState_{RunState::stopped};
    std::atomic<std::int8_t> supplyCode_{0};
    std::vector<BreakpointVerdict> lastVerdicts_;

    mutable std::mutex dataMutex_;
    bool identify();
    bool startTarget();
};

} // namespace lumo::debugger
