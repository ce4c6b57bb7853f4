#include "emulator/LinkHarness.h"

#include <algorithm>

namespace lumo::test {

bool ScriptedDevice::hostWrites(std::span<const std::uint8_t> bytes)
{
    requests.emplace_back(bytes.begin(), bytes.end());
    if (refuseWrites)
        return false;
    if (!answers.empty()) {
        pending.insert(pending.end(), answers.front().begin(), answers.front().end());
        answers.pop_front();
    }
    return true;
}

int ScriptedDevice::hostReads(std::span<std::uint8_t> bytes, int)
{
    const std::size_t count = std::min(bytes.size(), pending.size());
    std::copy_n(pending.begin(), count, bytes.begin());
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<int>(count);
}

void ScriptedDevice::pipeReset(std::uint8_t pipe)
{
    if (pipe == emulator::inPipe) {
        ++inResets;
        pending.clear();
    } else {
        ++outResets;
    }
}

std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> bytes)
{
    bytes.resize(bytes.size() + 2);
    emulator::sealPacket(bytes);
    return bytes;
}

std::vector<std::uint8_t> ackOf(std::uint8_t command, std::uint8_t d4, std::uint8_t d5, std::uint8_t d6)
{
    return sealed({0x41, 0x00, command, 0xA1, d4, d5, d6, 0xE1});
}

ChipRecord linkChip(std::int32_t chipClass, std::int32_t subClass, std::int32_t romSize, std::int32_t ramSize,
                    std::int32_t optionSize)
{
    ChipRecord chip;
    chip.Name = "LU" + std::to_string(chipClass) + (subClass < 10 ? "0" : "") + std::to_string(subClass);
    chip.Class = chipClass;
    chip.SubClass = subClass;
    chip.RomSize = romSize;
    chip.RamSize = ramSize;
    chip.OptionSize = optionSize;
    chip.InstructionWidth = chipClass == 52 || chipClass == 53 ? 14 : 16;
    return chip;
}

VirtualRig::VirtualRig(const sim::VirtualSettings& settings) : device(settings)
{
    link.settleDelay = std::chrono::milliseconds(0);
}

} // namespace lumo::test
