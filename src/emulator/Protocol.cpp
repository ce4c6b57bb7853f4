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

PcPlaces pcPlacesFor(std::int32_t chipClass, std::int32_t subClass)
{
    if (chipClass == 55)
        return {0x101, 0x102};
    if (chipClass == 53)
        return {subClass == 1 ? 90 : 88, 2};
    if (chipClass != 52)
        return {};
    if (subClass == 7 || subClass == 9 || subClass == 10)
        return {5, 2};
    if (subClass == 8)
        return {9, 2};
    return {0x4A, 2};
}

std::uint16_t mcuTypeCode(std::int32_t chipClass, std::int32_t subClass)
{
    return static_cast<std::uint16_t>((bcd(chipClass) << 8) | bcd(subClass));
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
