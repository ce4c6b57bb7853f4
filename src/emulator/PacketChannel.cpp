/*
 * Carries one command at a time over the transport as a sealed request packet and a checked
 * answer. Control runs from command through exchange to send and then receive, which looks for the
 * answer's first three bytes and hands over to searchErrorFrame when it meets an error frame's
 * start or runs short of data. Failed writes and reads end in fail, which keeps the failure in
 * lastFailure_ and returns false for the callers to pass up. Exchanges must not overlap, because
 * lastFailure_ and errorFrameText_ have no lock; the mutex here guards the trace sink alone.
 */
#include "emulator/PacketChannel.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace lumo::emulator {

namespace {

// A scan that has gone through this many bytes without finding a frame
// gives up: a device that only ever sends noise cannot hold the link.
constexpr std::size_t scanByteLimit = 64 * 1024;

} // namespace

// The unspecified code yields the bare text, and a code outside the list still gets a reason,
// "unknown code", so the result is never empty.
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

// Uses the command's table name, or "command" for a code the table lacks. An error frame shows its
// code in hex only; the wording of the reason stays in failure.text.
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

void PacketChannel::setTrace(TraceSink sink)
{
    const std::lock_guard lock(traceLock_);
    // Must come before the move, which leaves the sink in an unspecified state that can no longer
    // tell whether it was empty.
    tracing_ = static_cast<bool>(sink);
    trace_ = std::move(sink);
}

void PacketChannel::trace(std::string_view line)
{
    if (!tracing_)
        return;
    // The sink runs with this lock held, so it must not call setTrace or trace itself: the mutex
    // is not recursive. The sink is tested again because setTrace may have cleared it since the
    // unlocked check above.
    const std::lock_guard lock(traceLock_);
    if (trace_)
        trace_(line);
}

void PacketChannel::traceBytes(std::string_view direction, std::span<const std::uint8_t> bytes)
{
    if (!tracing_)
        return;
    std::string line(direction);
    // Room for a space, two hex digits and the terminating null.
    char byte[4];
    for (std::uint8_t value : bytes) {
        std::snprintf(byte, sizeof byte, " %02X", value);
        line += byte;
    }
    trace(line);
}

// Returns false so that a caller can record and report a failure in one return statement. The
// description is built only while tracing.
bool PacketChannel::fail(std::uint8_t command, LinkFault fault, std::uint8_t errorCode, std::string text)
{
    lastFailure_ = LinkFailure{command, fault, errorCode, std::move(text)};
    if (tracing_)
        trace("failed: " + describeFailure(*lastFailure_));
    return false;
}

bool PacketChannel::open()
{
    if (!transport_.open(emulatorVendorId, emulatorProductId))
        return false;
    // Bytes left in the IN pipe by an interrupted exchange are dropped.
    std::array<std::uint8_t, 128> drain{};
    // Reads until the pipe yields nothing or reports an error, so an already empty pipe costs one
    // read of connectDrainTimeoutMs. The byte limit ends the loop for a device that keeps sending:
    // with full 128-byte reads, after 512 of them.
    for (std::size_t drained = 0; drained < scanByteLimit;) {
        const int count = transport_.read(inPipe, drain, connectDrainTimeoutMs);
        if (count <= 0)
            break;
        drained += static_cast<std::size_t>(count);
    }
    return true;
}

// Overwrites the packet's last two bytes with the CRC, so the caller leaves room for them. The
// time-out applies to each attempt, not to the three together.
bool PacketChannel::send(std::span<std::uint8_t> packet, int timeoutMs)
{
    sealPacket(packet);
    const std::uint8_t code = packet.size() > 2 ? packet[2] : 0;
    traceBytes(">", packet);
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // A partial write counts as a failed attempt, and the next one sends the whole packet
        // again from its first byte.
        if (transport_.write(outPipe, packet, timeoutMs) == static_cast<int>(packet.size()))
            return true;
        if (tracing_)
            trace("write failed, attempt " + std::to_string(attempt) + " of " + std::to_string(attempts));
    }
    transport_.resetPipe(outPipe);
    trace("OUT pipe reset");
    return fail(code, LinkFault::writeTimeOut);
}

// Turns a negative result into 0, so callers see a transport error as missing bytes and can
// compare the count with what they asked for. An empty span returns without touching the pipe.
int PacketChannel::readInto(std::span<std::uint8_t> bytes, int timeoutMs)
{
    if (bytes.empty())
        return 0;
    const int count = transport_.read(inPipe, bytes, timeoutMs);
    return std::clamp(count, 0, static_cast<int>(bytes.size()));
}

// The reset comes before the failure is recorded; failures of the answer check in command and
// valid error frames call fail directly and leave the pipe as it is.
bool PacketChannel::failReceive(std::uint8_t command, LinkFault fault)
{
    transport_.resetPipe(inPipe);
    trace("IN pipe reset");
    return fail(command, fault);
}

// Looks for a negative acknowledgement among the bytes from the scan
// position on: a valid one records its message and fails without a pipe
// reset; anything else fails with one.
bool PacketChannel::searchErrorFrame(std::uint8_t command, std::span<std::uint8_t> buffer, std::size_t scanPosition,
                               std::size_t inHand, bool scanned, int timeoutMs)
{
    // Too few bytes for an error frame: nothing came, or a short answer.
    const LinkFault missing = inHand == 0 ? LinkFault::timeOut : LinkFault::shortAnswer;
    // `scanned` means that a full answer's worth of bytes had come. Without it, fewer than ten
    // bytes end the search at once; with it, the missing ones are read below, and a shortfall is
    // reported as noFrame because bytes did arrive.
    if (!scanned && inHand < standardLength)
        return failReceive(command, missing);
    // Moves the candidate to the front, so that the search works on a ten-byte window at the start
    // of the buffer, which must hold at least standardLength bytes.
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
        // Stops at 7 because bytes 8 and 9 move to the front for the next round, where a frame
        // starting at either is found.
        for (std::size_t position = 0; position <= 7; ++position) {
            if (buffer[position] == packetStart && buffer[position + 1] == errorFrameMark) {
                found = position;
                break;
            }
        }
        if (found < standardLength) {
            // Shifts the frame to the front and reads its tail: found at 3, seven bytes are kept
            // and three more are read.
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(found),
                      buffer.begin() + static_cast<std::ptrdiff_t>(standardLength), buffer.begin());
            const std::size_t kept = standardLength - found;
            if (kept < standardLength
                && readInto(buffer.subspan(kept, standardLength - kept), timeoutMs) != static_cast<int>(standardLength - kept))
                return failReceive(command, LinkFault::shortAnswer);
            if (!packetCrcMatches(buffer.first(standardLength)))
                return failReceive(command, LinkFault::crc);
            errorFrameText_ = errorAcknowledgementText(buffer[3]);
            traceBytes("<", buffer.first(standardLength));
            trace("error frame: " + errorFrameText_);
            return fail(command, LinkFault::errorFrame, buffer[3], errorFrameText_);
        }
        // Keep the last two bytes (a frame may start there) and top up.
        buffer[0] = buffer[standardLength - 2];
        buffer[1] = buffer[standardLength - 1];
        if (readInto(buffer.subspan(2, standardLength - 2), timeoutMs) != static_cast<int>(standardLength - 2))
            return failReceive(command, LinkFault::noFrame);
        // Each round brings in eight new bytes, the two kept ones having been counted before.
        consumed += standardLength - 2;
    }
    return failReceive(command, LinkFault::noFrame);
}

bool PacketChannel::receive(std::uint8_t command, std::span<std::uint8_t> buffer, int timeoutMs)
{
    const std::size_t length = buffer.size();
    if (length < 3)
        return failReceive(command, LinkFault::shortAnswer);
    if (length < standardLength) {
        // A short answer (the option read-back of a chip without option
        // words, 7 bytes): the scan needs room for a 10-byte error frame.
        std::array<std::uint8_t, standardLength> room{};
        // Asks for the answer's own length only, since waiting for ten bytes would time out on a
        // good 7-byte answer. If all seven come but do not match, searchErrorFrame reads the other
        // three of a possible error frame.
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
    // An error frame in place of a longer answer shows up here as a short read: ten bytes instead
    // of a full data packet, enough for the search to go ahead.
    if (got < length)
        return searchErrorFrame(command, buffer, 0, got, false, timeoutMs);
    std::size_t position = 0;
    // Slides one byte at a time over the buffer. `position` goes no further than length - 3, which
    // keeps the look at position + 2 in range.
    for (std::size_t consumed = 0; consumed < scanByteLimit;) {
        if (buffer[position] == packetStart && buffer[position + 1] == errorFrameMark)
            return searchErrorFrame(command, buffer, position, length, true, timeoutMs);
        if (buffer[position] == packetStart && buffer[position + 1] == 0 && buffer[position + 2] == command) {
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(position), buffer.end(), buffer.begin());
            const std::size_t kept = length - position;
            if (tracing_ && consumed + position > 0)
                trace("re-synchronised: " + std::to_string(consumed + position) + " bytes skipped");
            // An answer that started late lacks as many bytes as were skipped: with 2 stray bytes
            // before it, the last 2 bytes are still to be read.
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
        // The pipe ran dry during the re-synchronisation; what is in hand may still hold an error
        // frame, so it is searched before giving up.
        if (more != static_cast<int>(length - kept))
            return searchErrorFrame(command, buffer, 0, kept + static_cast<std::size_t>(more), true, timeoutMs);
        position = 0;
    }
    return failReceive(command, LinkFault::noFrame);
}

// The request needs at least three bytes, as byte 2 names the command the answer must echo. After
// a failed send nothing is read, so the write failure stays the recorded one.
bool PacketChannel::exchange(std::span<std::uint8_t> request, std::span<std::uint8_t> response, int writeTimeout,
                             int readTimeout)
{
    lastFailure_.reset();
    return send(request, writeTimeout) && receive(request[2], response, readTimeout);
}

bool PacketChannel::command(std::span<std::uint8_t> request, std::span<std::uint8_t> response, int writeTimeoutMs,
                            int readTimeoutMs)
{
    const std::uint8_t code = request[2];
    if (!exchange(request, response, writeTimeoutMs, readTimeoutMs))
        return false;
    // receive has already matched the start, the zero and the command code, so for the stricter
    // checks this adds the end mark and the acknowledgement. A code missing from the table passes
    // unchecked. On unexpectedAnswer the response still holds the bytes received.
    const CommandInfo* info = commandInfo(code);
    return info == nullptr || answerPasses(*info, response) || fail(code, LinkFault::unexpectedAnswer);
}


} // namespace lumo::emulator
