#pragma once

#include "emulator/IceLink.h"
#include "emulator/Transport.h"
#include "workspace/UserPrompt.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace lumo::emulator {

enum class EmulatorKind { none, mtp, otp };

// The kind an emulator's firmware version names, and whether the firmware
// meets the minimum version of that kind.
struct VersionEvaluation {
    EmulatorKind kind = EmulatorKind::none;
    bool current = false;
};
VersionEvaluation evaluateVersion(std::uint16_t version, std::uint32_t date);

// Texts of status-bar pane 2.
namespace linkText {
inline constexpr const char* off = "USB Link: Off";
inline constexpr const char* openFailed = "USB Link: OFF";
inline constexpr const char* identifyFailed = "USB Link: On--联机失败";
inline constexpr const char* onPrefix = "USB Link: On--";
inline constexpr const char* outdated = "USB Link: On  请升级固件！";
inline constexpr const char* updating = "USB Link: On  固件升级中...";
inline constexpr const char* offWhileUpdating = "USB Link: Off  固件升级中...";
} // namespace linkText

// The emulator link as the rest of the program sees it: the arrival and
// removal handlers (run on the user-interface thread), the emulator's kind
// and firmware state, and the link text of the status bar. Hot-plug events
// may come from any thread; they wait in a queue until processEvents runs
// them on the user-interface thread.
class EmulatorLink {
public:
    explicit EmulatorLink(IceLink& link);

    IceLink& ice() { return link_; }

    // Starts following the emulator's arrivals and removals through the
    // transport; `wake` (optional) tells the user-interface thread that an
    // event waits. It must not wait for that thread (post, never send): the
    // USB library calls it from its event thread, which the user-interface
    // thread's transfers need.
    bool startHotPlug(std::function<void()> wake = {});
    void post(HotPlugEvent event);
    // Runs the waiting events; returns how many ran.
    std::size_t processEvents();

    void onArrival();
    void onRemoval();

    EmulatorKind kind = EmulatorKind::none;
    bool firmwareCurrent = false;
    // Why the emulator on the cable could not be identified (every answer
    // lost or refused); none once it was, or before it arrived.
    std::optional<LinkFailure> identifyFailure;
    bool firmwareUpdateInProgress = false;
    // Read by the debug worker while the user-interface thread sets it.
    std::atomic<bool> linkUp{false};
    std::string statusText = linkText::off;
    // The pause between opening the link and the first command; the device
    // needs it after it enumerates.
    std::chrono::milliseconds settleDelay{500};
    // Called on a removal; the debugger stops a running session there.
    std::function<void()> onLinkLost;
    // Called whenever the status text changes.
    std::function<void(const std::string&)> onStatusText;

private:
    IceLink& link_;
    std::mutex eventMutex_;
    std::deque<HotPlugEvent> events_;
    std::function<void()> wake_;

    void setStatus(std::string text);
};

// The Update command of the Help menu: picks the update file for the
// attached emulator's kind, loads it and sends it. `debugging` asks first
// whether to stop a running session (`stopDebugging` then stops it).
// Returns true when the emulator took the new firmware.
struct UpdateRequest {
    bool debugging = false;
    std::function<void()> stopDebugging;
    // The folder the update folders are found in (the current folder).
    std::filesystem::path baseFolder;
    IceLink::FirmwareProgress progress;
};
// Help > Update in two parts. The questions, asked on the front end's
// thread before anything is sent: whether to stop debugging and which
// firmware file; none when the user calls it off or no emulator is
// connected (which is told).
std::optional<std::string> askFirmwareFile(EmulatorLink& link, UserPrompt& prompt, const UpdateRequest& request);
// The transfer, which asks nothing and may run off the front end's thread:
// none when the emulator took the new firmware, else the message and what
// explains it.
struct UpdateFailure {
    std::string message;
    std::string explanation;
};
std::optional<UpdateFailure> transferFirmware(EmulatorLink& link, const std::string& file,
                                              const IceLink::FirmwareProgress& progress);
// Both, one after the other, the failure's message shown (the console's way).
bool runUpdateCommand(EmulatorLink& link, UserPrompt& prompt, const UpdateRequest& request);

namespace updateText {
inline constexpr const char* connectEmulator = "请连接仿真工具";
inline constexpr const char* openFailed = "打开固件文件失败";
inline constexpr const char* stopDebugging = "Stop debugging?";
inline constexpr const char* failed = "固件升级失败";
} // namespace updateText

} // namespace lumo::emulator
