#include "emulator/IceLink.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>

namespace lumo::emulator {

namespace {

// A scan that has gone through this many bytes without finding a frame
// gives up: a device that only ever sends noise cannot hold the link.
constexpr std::size_t scanByteLimit = 64 * 1024;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t hexValue(std::string_view digits)
{
    std::uint32_t value = 0;
    for (char c : digits) {
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                             : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        value = (value << 4) | digit;
    }
    return value;
}

void putLittle16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Bytes 0..2 echo the request's start and command.
bool echoes(std::span<const std::uint8_t> response, std::uint8_t code)
{
    return response.size() >= 3 && response[0] == packetStart && response[1] == 0 && response[2] == code;
}

// Echo and the end-of-response mark in byte 7.
bool echoesAndEnds(std::span<const std::uint8_t> response, std::uint8_t code)
{
    return echoes(response, code) && response.size() > 7 && response[7] == responseEnd;
}

// A full acknowledgement: echo, 0xA1 in byte 3, 0xE1 in byte 7.
bool acknowledged(std::span<const std::uint8_t> response, std::uint8_t code)
{
    return echoesAndEnds(response, code) && response[3] == acknowledgeMark;
}

std::array<std::uint8_t, standardLength> standardRequest(std::uint8_t code, std::uint8_t p3 = 0, std::uint8_t p4 = 0,
                                                         std::uint8_t p5 = 0, std::uint8_t p6 = 0)
{
    return {packetStart, 0, code, p3, p4, p5, p6, requestEnd, 0, 0};
}

} // namespace

std::string errorAcknowledgementText(std::uint8_t code)
{
    char text[64];
    std::snprintf(text, sizeof text, "USB communcation error, error ACK, code %02X", code);
    const char* reason = nullptr;
    switch (code) {
    case errorCode::unspecified: break;
    case errorCode::header: reason = ", header error"; break;
    case errorCode::mcuType: reason = ", mcu type error"; break;
    case errorCode::dataTooLong: reason = ", command data too long"; break;
    case errorCode::optionFormat: reason = ", option format error"; break;
    case errorCode::checksumFormat: reason = ", checksum format error"; break;
    case errorCode::crc: reason = ", crc error"; break;
    case errorCode::lengthOverflow: reason = ", data length overflow"; break;
    case errorCode::undefinedCommand: reason = ", undefined command code"; break;
    default: reason = ", unknown code"; break;
    }
    return reason == nullptr ? std::string(text) : std::string(text) + reason;
}

std::string describeFailure(const LinkFailure& failure)
{
    char head[48];
    std::snprintf(head, sizeof head, " (%02X): ", failure.command);
    std::string text = std::string(commandName(failure.command)) + head;
    switch (failure.fault) {
    case LinkFault::writeTimeOut: return text + "write time-out";
    case LinkFault::timeOut: return text + "time-out";
    case LinkFault::shortAnswer: return text + "short answer";
    case LinkFault::errorFrame: {
        char code[16];
        std::snprintf(code, sizeof code, ", code %02X", failure.errorCode);
        return text + "error frame" + code;
    }
    case LinkFault::crc: return text + "CRC error";
    case LinkFault::noFrame: return text + "no answer among the bytes received";
    case LinkFault::unexpectedAnswer: return text + "unexpected answer";
    case LinkFault::readBackDiffers: return text + "read-back differs";
    }
    return text;
}

IceLink::IceLink(Transport& transport) : transport_(transport), readBack_(programReadBackLimit + breakpointReadBackLimit, 0)
{
}

void IceLink::setTrace(TraceSink sink)
{
    const std::lock_guard lock(traceLock_);
    tracing_ = static_cast<bool>(sink);
    trace_ = std::move(sink);
}

void IceLink::traceLine(std::string_view line)
{
    if (!tracing_)
        return;
    const std::lock_guard lock(traceLock_);
    if (trace_)
        trace_(line);
}

void IceLink::traceBytes(std::string_view direction, std::span<const std::uint8_t> bytes)
{
    if (!tracing_)
        return;
    std::string line(direction);
    char byte[4];
    for (std::uint8_t value : bytes) {
        std::snprintf(byte, sizeof byte, " %02X", value);
        line += byte;
    }
    traceLine(line);
}

bool IceLink::fail(std::uint8_t command, LinkFault fault, std::uint8_t errorCode)
{
    // Some checks of an answer run after the exchange let the link go.
    const std::lock_guard lock(exchangeLock_);
    lastFailure_ = LinkFailure{command, fault, errorCode};
    if (tracing_)
        traceLine("failed: " + describeFailure(*lastFailure_));
    return false;
}

bool IceLink::expect(bool condition, std::uint8_t command)
{
    return condition || fail(command, LinkFault::unexpectedAnswer);
}

bool IceLink::connect()
{
    const std::lock_guard lock(exchangeLock_);
    if (!transport_.open(emulatorVendorId, emulatorProductId))
        return false;
    // Bytes left in the IN pipe by an interrupted exchange are dropped.
    std::array<std::uint8_t, 128> drain{};
    for (std::size_t drained = 0; drained < scanByteLimit;) {
        const int count = transport_.read(inPipe, drain, connectDrainTimeoutMs);
        if (count <= 0)
            break;
        drained += static_cast<std::size_t>(count);
    }
    return true;
}

void IceLink::disconnect()
{
    const std::lock_guard lock(exchangeLock_);
    transport_.close();
}

bool IceLink::isConnected() const
{
    return transport_.isOpen();
}

bool IceLink::setChip(const ChipRecord& chip)
{
    const std::size_t rom = static_cast<std::size_t>(std::max(chip.RomSize, 0));
    const ChipProfile* profile = chipProfile(chip.Class, chip.SubClass);
    const std::size_t programLength = 2 * rom + (profile != nullptr ? profile->programExtraBytes : 0);
    const std::size_t ram = static_cast<std::size_t>(std::max(chip.RamSize, 0));
    // The RAM read fills (RAM size / 32 + 1) packets of 32 bytes. A program
    // whose breakpoint image the read-back area cannot hold (over 6146
    // bytes) still downloads; its breakpoint writes are refused.
    if (programLength > programReadBackLimit
        || (ram / dataBytesPerPacket + 1) * dataBytesPerPacket > ramImageSize
        || 2 * static_cast<std::size_t>(std::max(chip.OptionSize, 0)) > 255)
        return false;
    const std::lock_guard lock(exchangeLock_);
    chipName_ = chip.Name;
    chipClass_ = chip.Class;
    subClass_ = chip.SubClass;
    profile_ = profile;
    romWords_ = rom;
    programImageLength_ = programLength;
    optionLength_ = 2 * static_cast<std::size_t>(std::max(chip.OptionSize, 0));
    ramSize_ = ram;
    return true;
}

bool IceLink::sendPacket(std::span<std::uint8_t> packet, int timeoutMs)
{
    sealPacket(packet);
    const std::uint8_t code = packet.size() > 2 ? packet[2] : 0;
    traceBytes(">", packet);
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (transport_.write(outPipe, packet, timeoutMs) == static_cast<int>(packet.size()))
            return true;
        if (tracing_)
            traceLine("write failed, attempt " + std::to_string(attempt) + " of " + std::to_string(attempts));
    }
    transport_.resetPipe(outPipe);
    traceLine("OUT pipe reset");
    return fail(code, LinkFault::writeTimeOut);
}

int IceLink::readInto(std::span<std::uint8_t> bytes, int timeoutMs)
{
    if (bytes.empty())
        return 0;
    const int count = transport_.read(inPipe, bytes, timeoutMs);
    return std::clamp(count, 0, static_cast<int>(bytes.size()));
}

bool IceLink::failReceive(std::uint8_t command, LinkFault fault)
{
    transport_.resetPipe(inPipe);
    traceLine("IN pipe reset");
    return fail(command, fault);
}

// Looks for a negative acknowledgement among the bytes from the scan
// position on: a valid one records its message and fails without a pipe
// reset; anything else fails with one.
bool IceLink::searchErrorFrame(std::uint8_t command, std::span<std::uint8_t> buffer, std::size_t scanPosition,
                               std::size_t inHand, bool scanned, int timeoutMs)
{
    // Too few bytes for an error frame: nothing came, or a short answer.
    const LinkFault missing = inHand == 0 ? LinkFault::timeOut : LinkFault::shortAnswer;
    if (!scanned && inHand < standardLength)
        return failReceive(command, missing);
    std::size_t count = inHand - scanPosition;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(scanPosition),
              buffer.begin() + static_cast<std::ptrdiff_t>(inHand), buffer.begin());
    count = std::min(count, standardLength);
    if (count < standardLength) {
        const int more = readInto(buffer.subspan(count, standardLength - count), timeoutMs);
        count += static_cast<std::size_t>(more);
        if (count < standardLength)
            return failReceive(command, scanned ? LinkFault::noFrame : missing);
    }
    for (std::size_t consumed = 0; consumed < scanByteLimit;) {
        std::size_t found = standardLength;
        for (std::size_t position = 0; position <= 7; ++position) {
            if (buffer[position] == packetStart && buffer[position + 1] == errorFrameMark) {
                found = position;
                break;
            }
        }
        if (found < standardLength) {
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(found),
                      buffer.begin() + static_cast<std::ptrdiff_t>(standardLength), buffer.begin());
            const std::size_t kept = standardLength - found;
            if (kept < standardLength
                && readInto(buffer.subspan(kept, standardLength - kept), timeoutMs) != static_cast<int>(standardLength - kept))
                return failReceive(command, LinkFault::shortAnswer);
            if (!packetCrcMatches(buffer.first(standardLength)))
                return failReceive(command, LinkFault::crc);
            lastErrorMessage_ = errorAcknowledgementText(buffer[3]);
            traceBytes("<", buffer.first(standardLength));
            traceLine("error frame: " + lastErrorMessage_);
            return fail(command, LinkFault::errorFrame, buffer[3]);
        }
        // Keep the last two bytes (a frame may start there) and top up.
        buffer[0] = buffer[standardLength - 2];
        buffer[1] = buffer[standardLength - 1];
        if (readInto(buffer.subspan(2, standardLength - 2), timeoutMs) != static_cast<int>(standardLength - 2))
            return failReceive(command, LinkFault::noFrame);
        consumed += standardLength - 2;
    }
    return failReceive(command, LinkFault::noFrame);
}

bool IceLink::receivePacket(std::uint8_t command, std::span<std::uint8_t> buffer, int timeoutMs)
{
    const std::size_t length = buffer.size();
    if (length < 3)
        return failReceive(command, LinkFault::shortAnswer);
    if (length < standardLength) {
        // A short answer (the option read-back of a chip without option
        // words, 7 bytes): the scan needs room for a 10-byte error frame.
        std::array<std::uint8_t, standardLength> room{};
        std::size_t got = static_cast<std::size_t>(readInto(std::span(room).first(length), timeoutMs));
        if (got == length && room[0] == packetStart && room[1] == 0 && room[2] == command) {
            if (!packetCrcMatches(std::span(room).first(length)))
                return failReceive(command, LinkFault::crc);
            std::copy_n(room.begin(), length, buffer.begin());
            traceBytes("<", buffer);
            return true;
        }
        return searchErrorFrame(command, room, 0, got, got == length, timeoutMs);
    }
    const std::size_t got = static_cast<std::size_t>(readInto(buffer, timeoutMs));
    if (got < length)
        return searchErrorFrame(command, buffer, 0, got, false, timeoutMs);
    std::size_t position = 0;
    for (std::size_t consumed = 0; consumed < scanByteLimit;) {
        if (buffer[position] == packetStart && buffer[position + 1] == errorFrameMark)
            return searchErrorFrame(command, buffer, position, length, true, timeoutMs);
        if (buffer[position] == packetStart && buffer[position + 1] == 0 && buffer[position + 2] == command) {
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(position), buffer.end(), buffer.begin());
            const std::size_t kept = length - position;
            if (tracing_ && consumed + position > 0)
                traceLine("re-synchronised: " + std::to_string(consumed + position) + " bytes skipped");
            if (kept < length && readInto(buffer.subspan(kept), timeoutMs) != static_cast<int>(length - kept))
                return failReceive(command, LinkFault::shortAnswer);
            if (!packetCrcMatches(buffer))
                return failReceive(command, LinkFault::crc);
            traceBytes("<", buffer);
            return true;
        }
        if (position < length - 3) {
            ++position;
            continue;
        }
        // No frame starts before the last three bytes: keep them, read the
        // rest anew and scan again from the start.
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(position), buffer.end(), buffer.begin());
        const std::size_t kept = length - position;
        const int more = readInto(buffer.subspan(kept), timeoutMs);
        consumed += position;
        if (more != static_cast<int>(length - kept))
            return searchErrorFrame(command, buffer, 0, kept + static_cast<std::size_t>(more), true, timeoutMs);
        position = 0;
    }
    return failReceive(command, LinkFault::noFrame);
}

bool IceLink::exchange(std::span<std::uint8_t> request, std::span<std::uint8_t> response, int writeTimeout,
                       int readTimeout)
{
    const std::lock_guard lock(exchangeLock_);
    lastFailure_.reset();
    return sendPacket(request, writeTimeout) && receivePacket(request[2], response, readTimeout);
}

bool IceLink::simpleCommand(std::uint8_t code, std::array<std::uint8_t, 10>& response, std::uint8_t p3,
                            std::uint8_t p4, int readTimeout)
{
    auto request = standardRequest(code, p3, p4);
    return exchange(request, response, writeTimeoutMs, readTimeout) && expect(acknowledged(response, code), code);
}

void IceLink::storePcBytes(std::uint8_t high, std::uint8_t low)
{
    const PcPlaces places = profile_ != nullptr ? profile_->answerPc : PcPlaces{};
    if (places.high >= 0)
        ramImage_[static_cast<std::size_t>(places.high)] = high;
    if (places.low >= 0)
        ramImage_[static_cast<std::size_t>(places.low)] = low;
}

bool IceLink::setMcuType()
{
    const std::uint16_t code = mcuTypeCode(chipClass_, subClass_);
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::setMcuType, response, static_cast<std::uint8_t>(code >> 8),
                         static_cast<std::uint8_t>(code & 0xFF));
}

// Data packets out: 42-byte requests with the offset field advancing by 16
// per packet and 32 data bytes each.
bool IceLink::transferOut(std::uint8_t code, std::span<const std::uint8_t> data, std::size_t packets)
{
    const std::lock_guard lock(exchangeLock_);
    for (std::size_t index = 0; index < packets; ++index) {
        std::array<std::uint8_t, dataPacketLength> request{};
        request[0] = packetStart;
        request[2] = code;
        putLittle16(request, 3, static_cast<std::uint32_t>(index * 16));
        putLittle16(request, 5, dataBytesPerPacket);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(index * dataBytesPerPacket), dataBytesPerPacket,
                    request.begin() + dataOffset);
        std::array<std::uint8_t, standardLength> response{};
        if (!exchange(request, response, writeTimeoutMs, readTimeoutMs) || !expect(echoesAndEnds(response, code), code))
            return false;
    }
    return true;
}

// Data packets in: 10-byte requests, 42-byte responses with 32 data bytes
// from byte 7, stored in order.
bool IceLink::transferIn(std::uint8_t code, std::size_t packets, std::uint16_t offsetStep, std::span<std::uint8_t> target)
{
    const std::lock_guard lock(exchangeLock_);
    for (std::size_t index = 0; index < packets; ++index) {
        auto request = standardRequest(code);
        putLittle16(request, 3, static_cast<std::uint32_t>(index * offsetStep));
        putLittle16(request, 5, dataBytesPerPacket);
        request[7] = 0;
        std::array<std::uint8_t, dataPacketLength> response{};
        if (!exchange(request, response, writeTimeoutMs, readTimeoutMs) || !expect(echoes(response, code), code))
            return false;
        std::copy_n(response.begin() + dataOffset, dataBytesPerPacket,
                    target.begin() + static_cast<std::ptrdiff_t>(index * dataBytesPerPacket));
    }
    return true;
}

bool IceLink::writeProgram(std::span<const std::uint8_t> image)
{
    if (image.size() < programImageLength_ || programImageLength_ > programReadBackLimit)
        return false;
    return transferOut(command::writeProgram, image, programImageLength_ / dataBytesPerPacket);
}

bool IceLink::readProgram()
{
    if (programImageLength_ > programReadBackLimit)
        return false;
    return transferIn(command::readProgram, programImageLength_ / dataBytesPerPacket, 16,
                      std::span(readBack_).first(programReadBackLimit));
}

bool IceLink::writeBreakpointImageData(std::span<const std::uint8_t> image)
{
    if (image.size() < 2 * programImageLength_ || 2 * programImageLength_ > breakpointReadBackLimit)
        return false;
    return transferOut(command::writeBreakpointImage, image, programImageLength_ / 16);
}

bool IceLink::readBreakpointImage()
{
    if (2 * programImageLength_ > breakpointReadBackLimit)
        return false;
    return transferIn(command::readBreakpointImage, programImageLength_ / 16, 16,
                      std::span(readBack_).subspan(programReadBackLimit));
}

bool IceLink::writeOptions(std::span<const std::uint8_t> optionBytes)
{
    const std::size_t count = optionLength_;
    if (optionBytes.size() < count)
        return false;
    std::vector<std::uint8_t> request(count + 7, 0);
    request[0] = packetStart;
    request[2] = command::writeOptions;
    request[3] = static_cast<std::uint8_t>(count);
    std::copy_n(optionBytes.begin(), count, request.begin() + 4);
    request[count + 4] = requestEnd;
    optionWordsSent_.clear();
    for (std::size_t i = 0; i + 1 < count; i += 2)
        optionWordsSent_.push_back(static_cast<std::uint16_t>(optionBytes[i] | (optionBytes[i + 1] << 8)));
    std::array<std::uint8_t, standardLength> response{};
    return exchange(request, response, writeTimeoutMs, readTimeoutMs)
           && expect(echoesAndEnds(response, command::writeOptions), command::writeOptions);
}

bool IceLink::readOptions()
{
    auto request = standardRequest(command::readOptions);
    std::vector<std::uint8_t> response(optionLength_ + 7, 0);
    if (!exchange(request, response, writeTimeoutMs, readTimeoutMs)
        || !expect(echoes(response, command::readOptions), command::readOptions))
        return false;
    const std::size_t count = std::min<std::size_t>(response[3], optionLength_);
    optionWordsRead_.clear();
    for (std::size_t i = 0; i + 1 < count; i += 2)
        optionWordsRead_.push_back(static_cast<std::uint16_t>(response[4 + i] | (response[5 + i] << 8)));
    return true;
}

bool IceLink::stepInstruction()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::stepInstruction, response);
}

bool IceLink::readRam()
{
    if ((ramSize_ / dataBytesPerPacket + 1) * dataBytesPerPacket > ramImageSize)
        return false;
    return transferIn(command::readRam, ramSize_ / dataBytesPerPacket + 1, dataBytesPerPacket, ramImage_);
}

bool IceLink::loadData()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::loadData, response, 0, 0, loadDataTimeoutMs);
}

bool IceLink::freeRun()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::freeRun, response);
}

bool IceLink::halt()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::halt, response);
}

bool IceLink::commitBreakpoints()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::commitBreakpoints, response)
           && expect(response[4] == 0, command::commitBreakpoints);
}

bool IceLink::run()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::run, response);
}

std::uint8_t IceLink::queryRunStop()
{
    const std::lock_guard lock(exchangeLock_);
    std::array<std::uint8_t, 10> response{};
    if (!simpleCommand(command::queryRunStop, response))
        return 0;
    if (response[6] != targetStopped)
        return targetRunning;
    readRam();
    return targetStopped;
}

bool IceLink::runToAddress(std::uint16_t address)
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::runToAddress, response, static_cast<std::uint8_t>(address >> 8),
                         static_cast<std::uint8_t>(address & 0xFF));
}

bool IceLink::stepOver()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::stepOver, response);
}

std::uint8_t IceLink::queryStepStop(bool fullForm)
{
    const std::lock_guard lock(exchangeLock_);
    std::array<std::uint8_t, 10> response{};
    if (!simpleCommand(command::queryStepStop, response))
        return 0;
    if (response[6] != targetStopped)
        return targetRunning;
    if (fullForm)
        readRam();
    else
        storePcBytes(response[4], response[5]);
    return targetStopped;
}

bool IceLink::stepOut()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::stepOut, response);
}

bool IceLink::configure(std::uint16_t value)
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::configure, response, static_cast<std::uint8_t>(value >> 8),
                         static_cast<std::uint8_t>(value & 0xFF));
}

std::uint8_t IceLink::queryStatus()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::queryStatus, response) ? response[4] : 0;
}

bool IceLink::resetTarget()
{
    std::array<std::uint8_t, 10> response{};
    return simpleCommand(command::resetTarget, response);
}

bool IceLink::setHardwareBreakpoints(std::uint16_t count, std::uint16_t first, std::uint16_t second)
{
    std::array<std::uint8_t, 12> request{packetStart, 0, command::setHardwareBreakpoints};
    putLittle16(request, 3, count);
    putLittle16(request, 5, first);
    putLittle16(request, 7, second);
    request[9] = requestEnd;
    std::array<std::uint8_t, standardLength> response{};
    return exchange(request, response, writeTimeoutMs, readTimeoutMs)
           && expect(echoesAndEnds(response, command::setHardwareBreakpoints), command::setHardwareBreakpoints);
}

bool IceLink::stepToPc()
{
    const std::lock_guard lock(exchangeLock_);
    std::array<std::uint8_t, 10> response{};
    if (!simpleCommand(command::stepToPc, response))
        return false;
    storePcBytes(response[4], response[5]);
    return true;
}

std::optional<std::uint8_t> IceLink::queryBoard()
{
    std::array<std::uint8_t, 10> response{};
    if (!simpleCommand(command::queryBoard, response))
        return std::nullopt;
    return response[4];
}

bool IceLink::queryVersion()
{
    auto request = standardRequest(command::queryVersion);
    std::array<std::uint8_t, versionResponseLength> response{};
    const std::lock_guard lock(exchangeLock_);
    if (!exchange(request, response, versionWriteTimeoutMs, readTimeoutMs)
        || !expect(echoes(response, command::queryVersion) && response[3] == versionTextLength, command::queryVersion))
        return false;
    const std::string text(response.begin() + 4, response.begin() + 4 + versionTextLength);
    for (std::size_t i : {0u, 2u, 4u, 6u, 8u, 9u, 10u, 11u, 12u, 13u}) {
        if (!isHexDigit(text[i]))
            return fail(command::queryVersion, LinkFault::unexpectedAnswer);
    }
    versionText_ = text;
    version_ = static_cast<std::uint16_t>(hexValue(std::string{text[0], text[2], text[4], text[6]}));
    versionDate_ = hexValue(std::string_view(text).substr(8, 6));
    return true;
}

bool IceLink::stepAndRead()
{
    const std::lock_guard lock(exchangeLock_);
    return stepInstruction() && readRam();
}

bool IceLink::haltAndRead()
{
    const std::lock_guard lock(exchangeLock_);
    return halt() && readRam();
}

bool IceLink::download(std::span<const std::uint8_t> program, std::span<const std::uint8_t> optionBytes)
{
    if (program.size() < programImageLength_ || programImageLength_ > programReadBackLimit
        || optionBytes.size() < optionLength_)
        return false;
    const std::lock_guard lock(exchangeLock_);
    if (!setMcuType() || !writeProgram(program) || !writeOptions(optionBytes) || !readProgram() || !readOptions())
        return false;
    // The transfers move whole packets of 32 bytes: the bytes of a last
    // partial packet (the 6 extra bytes of class 41) are neither sent nor read
    // back, so they are not compared.
    const std::size_t transferred = programImageLength_ / dataBytesPerPacket * dataBytesPerPacket;
    if (!std::equal(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(transferred), readBack_.begin()))
        return fail(command::readProgram, LinkFault::readBackDiffers);
    for (std::size_t i = 0; i < optionWordsSent_.size(); ++i) {
        if (i >= optionWordsRead_.size() || optionWordsRead_[i] != optionWordsSent_[i])
            return fail(command::readOptions, LinkFault::readBackDiffers);
    }
    return true;
}

bool IceLink::writeBreakpointImage(std::span<const std::uint32_t> entries)
{
    const std::size_t bytes = 2 * programImageLength_;
    if (bytes > breakpointReadBackLimit || entries.size() * 4 < bytes)
        return false;
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        image[i] = static_cast<std::uint8_t>(entries[i / 4] >> (8 * (i % 4)));
    const std::lock_guard lock(exchangeLock_);
    if (!writeBreakpointImageData(image) || !readBreakpointImage())
        return false;
    if (!std::equal(image.begin(), image.end(), readBack_.begin() + programReadBackLimit))
        return fail(command::readBreakpointImage, LinkFault::readBackDiffers);
    return commitBreakpoints();
}

std::span<const std::uint8_t> IceLink::programReadBack() const
{
    return std::span(readBack_).first(programReadBackLimit);
}

std::span<const std::uint8_t> IceLink::breakpointReadBack() const
{
    return std::span(readBack_).subspan(programReadBackLimit);
}

bool IceLink::loadFirmwareFile(const std::filesystem::path& path)
{
    firmwareLoaded_ = false;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        lastErrorMessage_ = "the firmware file cannot be read";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    if (length < 0 || static_cast<std::uint64_t>(length) >= firmwareLimit) {
        lastErrorMessage_ = "firmware file of " + std::to_string(length) + " bytes: updates must be shorter than 16 MiB";
        return false;
    }
    // Nothing to send: an empty file is no firmware (a device told to take
    // none would be left without any).
    if (length == 0) {
        lastErrorMessage_ = "the firmware file is empty";
        return false;
    }
    firmwareImage_.clear();
    firmwareReadBack_.clear();
    try {
        firmwareImage_.resize(static_cast<std::size_t>(length));
        firmwareReadBack_.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        firmwareImage_.clear();
        firmwareReadBack_.clear();
        return false;
    }
    file.read(reinterpret_cast<char*>(firmwareImage_.data()), length);
    firmwareLoaded_ = file.gcount() == length;
    return firmwareLoaded_;
}

bool IceLink::updateFirmware(const FirmwareProgress& progress)
{
    const std::size_t length = firmwareImage_.size();
    if (!firmwareLoaded_ || length >= firmwareLimit || firmwareReadBack_.size() != length)
        return false;
    const std::lock_guard lock(exchangeLock_);

    std::array<std::uint8_t, 17> begin{packetStart, 0, command::beginFirmware};
    std::copy(std::begin(firmwareUnlock), std::end(firmwareUnlock), begin.begin() + 3);
    begin[11] = static_cast<std::uint8_t>(length >> 16);
    begin[12] = static_cast<std::uint8_t>(length >> 8);
    begin[13] = static_cast<std::uint8_t>(length);
    begin[14] = requestEnd;
    std::array<std::uint8_t, standardLength> beginResponse{};
    if (!exchange(begin, beginResponse, writeTimeoutMs, readTimeoutMs))
        return false;

    for (std::size_t offset = 0; offset < length; offset += dataBytesPerPacket) {
        const std::size_t chunk = std::min(dataBytesPerPacket, length - offset);
        std::vector<std::uint8_t> request(chunk + 10, 0);
        request[0] = packetStart;
        request[2] = command::writeFirmwareChunk;
        request[3] = static_cast<std::uint8_t>(offset);
        request[4] = static_cast<std::uint8_t>(offset >> 8);
        request[5] = static_cast<std::uint8_t>(offset >> 16);
        request[6] = static_cast<std::uint8_t>(chunk);
        std::copy_n(firmwareImage_.begin() + static_cast<std::ptrdiff_t>(offset), chunk, request.begin() + 8);
        std::array<std::uint8_t, 11> response{};
        const int timeout = chunk == dataBytesPerPacket ? firmwareChunkTimeoutMs : readTimeoutMs;
        if (!exchange(request, response, writeTimeoutMs, timeout)
            || !expect(echoes(response, command::writeFirmwareChunk) && response[8] == responseEnd,
                       command::writeFirmwareChunk))
            return false;
        if (progress)
            progress("write", offset + chunk, length);
    }
    for (std::size_t offset = 0; offset < length; offset += dataBytesPerPacket) {
        const std::size_t chunk = std::min(dataBytesPerPacket, length - offset);
        std::array<std::uint8_t, standardLength> request{packetStart, 0, command::readFirmwareChunk,
                                                         static_cast<std::uint8_t>(offset),
                                                         static_cast<std::uint8_t>(offset >> 8),
                                                         static_cast<std::uint8_t>(offset >> 16),
                                                         static_cast<std::uint8_t>(chunk), 0};
        std::vector<std::uint8_t> response(chunk + 10, 0);
        if (!exchange(request, response, writeTimeoutMs, readTimeoutMs)
            || !expect(echoes(response, command::readFirmwareChunk), command::readFirmwareChunk))
            return false;
        std::copy_n(response.begin() + 8, chunk, firmwareReadBack_.begin() + static_cast<std::ptrdiff_t>(offset));
        if (progress)
            progress("verify", offset + chunk, length);
    }
    if (firmwareReadBack_ != firmwareImage_)
        return fail(command::readFirmwareChunk, LinkFault::readBackDiffers);

    std::array<std::uint8_t, 26> end{packetStart, 0, command::endFirmware};
    std::copy(std::begin(firmwareCompletion), std::end(firmwareCompletion), end.begin() + 3);
    end[23] = requestEnd;
    std::array<std::uint8_t, standardLength> endResponse{};
    return exchange(end, endResponse, writeTimeoutMs, readTimeoutMs);
}

} // namespace lumo::emulator
