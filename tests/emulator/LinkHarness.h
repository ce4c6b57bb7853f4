#pragma once

#include "emulator/EmulatorLink.h"
#include "emulator/IceLink.h"
#include "emulator/VirtualTransport.h"
#include "sim/VirtualEmulator.h"
#include "workspace/ChipRecord.h"

#include <deque>
#include <vector>

namespace lumo::test {

// A device that answers with bytes a test lays out: each host write takes
// the next scripted answer (none: silence). It records the requests.
class ScriptedDevice : public emulator::DeviceEndpoint {
public:
    std::deque<std::vector<std::uint8_t>> answers;
    std::vector<std::vector<std::uint8_t>> requests;
    std::vector<std::uint8_t> pending;
    int inResets = 0;
    int outResets = 0;
    // The device takes no write (a stalled OUT pipe).
    bool refuseWrites = false;

    bool hostWrites(std::span<const std::uint8_t> bytes) override;
    int hostReads(std::span<std::uint8_t> bytes, int timeoutMs) override;
    void pipeReset(std::uint8_t pipe) override;
    bool attached() const override { return true; }
    bool takeRestart() override { return false; }
};

// A packet with its CRC appended.
std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> bytes);
// A standard acknowledgement of a command.
std::vector<std::uint8_t> ackOf(std::uint8_t command, std::uint8_t d4 = 0, std::uint8_t d5 = 0, std::uint8_t d6 = 0);

ChipRecord linkChip(std::int32_t chipClass, std::int32_t subClass, std::int32_t romSize = 1024,
                    std::int32_t ramSize = 128, std::int32_t optionSize = 4);

// The virtual emulator on the in-process cable, and the link to it.
struct VirtualRig {
    explicit VirtualRig(const sim::VirtualSettings& settings = {});
    sim::VirtualEmulator device;
    emulator::VirtualTransport transport;
    emulator::IceLink ice{transport};
    emulator::EmulatorLink link{ice};
};

} // namespace lumo::test
