#include "emulator/Protocol.h"

#include <algorithm>

namespace lumo::emulator {

namespace {

std::uint8_t bcd(std::int32_t value)
{
    value = std::clamp(value, 0, 99);
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

} // namespace

std::string_view commandName(std::uint8_t code)
{
    switch (code) {
    case command::writeProgram: return "write program";
    case command::readProgram: return "read program";
    case command::writeBreakpointImage: return "write breakpoint image";
    case command::readBreakpointImage: return "read breakpoint image";
    case command::setMcuType: return "set MCU type";
    case command::writeOptions: return "write options";
    case command::readOptions: return "read options";
    case command::stepInstruction: return "step";
    case command::readRam: return "read RAM";
    case command::loadData: return "load data";
    case command::freeRun: return "free run";
    case command::halt: return "halt";
    case command::commitBreakpoints: return "commit breakpoints";
    case command::run: return "run";
    case command::queryRunStop: return "query run stop";
    case command::runToAddress: return "run to address";
    case command::stepOver: return "step over";
    case command::queryStepStop: return "query step stop";
    case command::stepOut: return "step out";
    case command::configure: return "configure";
    case command::queryStatus: return "query status";
    case command::resetTarget: return "reset target";
    case command::setHardwareBreakpoints: return "set hardware breakpoints";
    case command::stepToPc: return "step to PC";
    case command::beginFirmware: return "begin firmware";
    case command::writeFirmwareChunk: return "write firmware";
    case command::readFirmwareChunk: return "read firmware";
    case command::endFirmware: return "end firmware";
    case command::queryBoard: return "query board";
    case command::queryVersion: return "query version";
    default: return "command";
    }
}

std::uint16_t mcuTypeCode(std::int32_t chipClass, std::int32_t subClass)
{
    return static_cast<std::uint16_t>((bcd(chipClass) << 8) | bcd(subClass));
}

McuType decodeMcuType(std::uint16_t code)
{
    const auto fromBcd = [](unsigned value) { return static_cast<std::int32_t>((value >> 4) * 10 + (value & 0x0F)); };
    return {fromBcd((code >> 8) & 0xFF), fromBcd(code & 0xFF)};
}


std::uint16_t crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

void sealPacket(std::span<std::uint8_t> packet)
{
    if (packet.size() < 2)
        return;
    const std::uint16_t crc = crc16(packet.first(packet.size() - 2));
    packet[packet.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    packet[packet.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

bool packetCrcMatches(std::span<const std::uint8_t> packet)
{
    if (packet.size() < 2)
        return false;
    const std::uint16_t crc = crc16(packet.first(packet.size() - 2));
    return packet[packet.size() - 2] == (crc & 0xFF) && packet[packet.size() - 1] == (crc >> 8);
}

} // namespace lumo::emulator
