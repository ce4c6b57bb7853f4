/*
 * Describes the link's packets as data and builds, seals and checks them. The command table drives
 * the checks: commandInfo finds a row, and requestLengthOf and answerPasses read the sizes and the
 * kind of check from it. The frame builders leave the two CRC bytes zero, so sealPacket has to run
 * after the last change to a packet and before it is sent. Nothing here keeps state between calls;
 * the table is constant.
 */
#include "emulator/Protocol.h"

#include <algorithm>

namespace lumo::emulator {

namespace {

// Packs two decimal digits into one byte, 42 becoming 0x42. Values outside 0 to 99 are clamped, so
// 120 gives 0x99 and -1 gives 0x00.
std::uint8_t bcd(std::int32_t value)
{
    value = std::clamp(value, 0, 99);
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

} // namespace

namespace {

// Commands without a row's field name take the defaults: a 10-byte request
// answered by a 10-byte acknowledgement.
const CommandInfo commands[] = {
    {command::writeProgram, "write program", dataPacketLength, 0, standardLength, AnswerCheck::echoAndEnd},
    {command::readProgram, "read program", standardLength, 0, dataPacketLength, AnswerCheck::echo},
    {command::writeBreakpointImage, "write breakpoint image", dataPacketLength, 0, standardLength, AnswerCheck::echoAndEnd},
    {command::readBreakpointImage, "read breakpoint image", standardLength, 0, dataPacketLength, AnswerCheck::echo},
    {command::setMcuType, "set MCU type"},
    // The option bytes' count in byte 3, the bytes, the end mark, the CRC.
    {command::writeOptions, "write options", 7, 3, standardLength, AnswerCheck::echoAndEnd},
    {command::readOptions, "read options", standardLength, 0, 0, AnswerCheck::echo},
    {command::stepInstruction, "step"},
    {command::readRam, "read RAM", standardLength, 0, dataPacketLength, AnswerCheck::echo},
    {command::loadData, "load data"},
    {command::freeRun, "free run"},
    {command::halt, "halt"},
    {command::commitBreakpoints, "commit breakpoints"},
    {command::run, "run"},
    {command::queryRunStop, "query run stop"},
    {command::runToAddress, "run to address"},
    {command::stepOver, "step over"},
    {command::queryStepStop, "query step stop"},
    {command::stepOut, "step out"},
    {command::configure, "configure"},
    {command::queryStatus, "query status"},
    {command::resetTarget, "reset target"},
    {command::setHardwareBreakpoints, "set hardware breakpoints", 12, 0, standardLength, AnswerCheck::echoAndEnd},
    {command::stepToPc, "step to PC"},
    {command::beginFirmware, "begin firmware", 17, 0, standardLength, AnswerCheck::none},
    // The chunk's length in byte 6; the answer's end mark is in byte 8.
    {command::writeFirmwareChunk, "write firmware", 10, 6, 11, AnswerCheck::echoAndEnd, 8},
    {command::readFirmwareChunk, "read firmware", standardLength, 0, 0, AnswerCheck::echo},
    {command::endFirmware, "end firmware", 26, 0, standardLength, AnswerCheck::none},
    {command::queryBoard, "query board"},
    {command::queryVersion, "query version", standardLength, 0, versionResponseLength, AnswerCheck::echo},
};

} // namespace

// The pointer refers to the static table and stays valid for the whole run; an unlisted code gives
// null, which callers must test.
const CommandInfo* commandInfo(std::uint8_t code)
{
    for (const CommandInfo& info : commands) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

std::span<const CommandInfo> commandTable()
{
    return commands;
}

std::string_view commandName(std::uint8_t code)
{
    const CommandInfo* info = commandInfo(code);
    return info != nullptr ? info->name : std::string_view("command");
}

std::size_t requestLengthOf(const CommandInfo& info, std::span<const std::uint8_t> request)
{
    // Byte 0 is the packet start, so 0 can stand for "no length byte". Otherwise requestLength is
    // the fixed part alone: four option bytes make a write-options request of 7 + 4 = 11 bytes.
    // The result 0 means the request is too short to hold its length byte.
    if (info.lengthByte == 0)
        return info.requestLength;
    if (request.size() <= info.lengthByte)
        return 0;
    return std::size_t{request[info.lengthByte]} + info.requestLength;
}

// The checks build on each other: echo, then end mark, then acknowledge mark, and the row's check
// says where to stop.
bool answerPasses(const CommandInfo& info, std::span<const std::uint8_t> answer)
{
    if (info.check == AnswerCheck::none)
        return true;
    const bool echoed = answer.size() >= 3 && answer[0] == packetStart && answer[1] == 0 && answer[2] == info.code;
    if (!echoed || info.check == AnswerCheck::echo)
        return echoed;
    const bool ended = answer.size() > info.endAt && answer[info.endAt] == responseEnd;
    if (!ended || info.check == AnswerCheck::echoAndEnd)
        return ended;
    // In range because the end mark test has shown the answer to be longer than endAt, which must
    // be 3 or more.
    return answer[3] == acknowledgeMark;
}

std::array<std::uint8_t, standardLength> standardRequest(std::uint8_t code, std::uint8_t p3, std::uint8_t p4,
                                                         std::uint8_t p5, std::uint8_t p6)
{
    return {packetStart, 0, code, p3, p4, p5, p6, requestEnd, 0, 0};
}

std::vector<std::uint8_t> acknowledgementFrame(std::uint8_t code, std::uint8_t d4, std::uint8_t d5, std::uint8_t d6)
{
    return {packetStart, 0, code, acknowledgeMark, d4, d5, d6, responseEnd, 0, 0};
}

// Differs from an acknowledgement in byte 1, which is 0 there; PacketChannel tells the two apart
// by it and takes the code from byte 3.
std::vector<std::uint8_t> errorFrame(std::uint8_t command, std::uint8_t code)
{
    return {packetStart, errorFrameMark, command, code, 0, 0, 0, responseEnd, 0, 0};
}

// Keeps the low 16 bits only: 0x12345 is stored as 45 23. The span is not bounds-checked, so at +
// 1 must lie inside it.
void putLittle16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::uint16_t little16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The upper bytes are widened before the shift; 56 34 12 reads as 0x123456.
std::uint32_t little24(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return bytes[at] | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16);
}

// Class 12 with subclass 3 gives 0x1203. decodeMcuType restores both only if they were within 0 to
// 99, since bcd clamps.
std::uint16_t mcuTypeCode(std::int32_t chipClass, std::int32_t subClass)
{
    return static_cast<std::uint16_t>((bcd(chipClass) << 8) | bcd(subClass));
}

McuType decodeMcuType(std::uint16_t code)
{
    // Digits are not validated: 0x1F decodes as 1 * 10 + 15 = 25.
    const auto fromBcd = [](unsigned value) { return static_cast<std::int32_t>((value >> 4) * 10 + (value & 0x0F)); };
    return {fromBcd((code >> 8) & 0xFF), fromBcd(code & 0xFF)};
}


// CRC-16 with polynomial 0x1021, initial value 0, high bit first and no final inversion. The
// single byte 0x01 enters as 0x0100, reaches 0x8000 after seven shifts, and the eighth drops the
// top bit and leaves 0x1021. No bytes give 0.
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

// Stores the CRC low byte first, 0x1021 as 21 10. It covers everything before the last two bytes,
// so sealing an unchanged packet again gives the same result.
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
