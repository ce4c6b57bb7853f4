#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings of the virtual emulator, as the CLI's --emulator option,
// the IDE's LUMO_VIRTUAL_EMULATOR variable and the tests write them:
// "virtual,kind=otp,version=TEXT,board=N,supply=N,mode=N,fault=NAME[:RATE],seed=N,stimulus=FILE".
namespace lumo::sim {

enum class DeviceKind { otp, mtp };

// Faults the device can inject into its answers.
enum class Fault {
    drop,   // the answer never comes
    delay,  // the answer comes late, inside the time-out
    shift,  // stray bytes come before the answer
    crc,    // the answer's CRC is wrong
    nak,    // an error frame comes instead of the answer
    unplug, // the device leaves the cable instead of answering
    stuck,  // a bit of program memory keeps the opposite of what a write puts there
};

struct FaultSetting {
    Fault fault = Fault::drop;
    // The share of answers it hits, 0 to 1.
    double rate = 1.0;
};

struct VirtualSettings {
    // Unset: the kind, version and board the chip being debugged needs.
    std::optional<DeviceKind> kind;
    std::optional<std::string> version;
    std::optional<std::uint8_t> board;
    std::optional<std::int8_t> supply;
    std::optional<std::uint8_t> mode;
    std::vector<FaultSetting> faults;
    // The faults strike only after the device's first this many answers
    // (a session can start before its link fails).
    std::uint32_t faultsAfter = 0;
    std::uint32_t seed = 1;
    // A stimulus file for the pins (relative: to the project's folder),
    // read at every start of debugging.
    std::optional<std::string> stimulus;
};

// Parses the settings; the text may start with "virtual" (or "1", as the
// environment variable has it) and the settings follow after commas. None,
// with `error` set, for an unknown key or a bad value.
std::optional<VirtualSettings> parseVirtualSettings(std::string_view text, std::string& error);

// The current firmware version texts of the two kinds.
inline constexpr const char* currentOtpVersion = "0.1.5.0-230315";
inline constexpr const char* currentMtpVersion = "C.1.0.6-230315";

} // namespace lumo::sim
