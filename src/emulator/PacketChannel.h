#pragma once

#include "emulator/Protocol.h"
#include "emulator/Transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumo::emulator {

// The text kept for a negative acknowledgement's code.
std::string errorAcknowledgementText(std::uint8_t code);

// What went wrong in an exchange.
enum class LinkFault {
    writeTimeOut,     // the request could not be written, three times
    timeOut,          // no answer came
    shortAnswer,      // fewer bytes came than the answer has
    errorFrame,       // the emulator answered with a negative acknowledgement
    crc,              // the answer's CRC does not match
    noFrame,          // bytes came, but no answer to the command among them
    unexpectedAnswer, // an answer without the acknowledgement the command expects
    readBackDiffers,  // what was read back is not what was written
};

// The failure of a command: which command, what went wrong and, for an
// error frame, its code and text.
struct LinkFailure {
    std::uint8_t command = 0;
    LinkFault fault = LinkFault::timeOut;
    std::uint8_t errorCode = 0;
    std::string text;
};

// "run (16): time-out", "set MCU type (05): error frame, code 02".
std::string describeFailure(const LinkFailure& failure);

// The lowest layer of the link: packets over the transport. It seals and
// writes a request (three attempts, then a reset of the OUT pipe), reads its
// answer, re-synchronises on a shifted byte stream, finds negative
// acknowledgements, checks the CRC, resets the IN pipe after a failed read,
// records every failure and traces every packet. It holds no lock of its
// own for the exchanges: the commands above it run one at a time.
class PacketChannel {
public:
    static constexpr int connectDrainTimeoutMs = 100;

    explicit PacketChannel(Transport& transport) : transport_(transport) {}

    Transport& transport() { return transport_; }
    const Transport& transport() const { return transport_; }

    // One line for each request and answer, retry, pipe reset,
    // re-synchronisation and failure. An empty sink turns the trace off; it
    // may be set from any thread.
    using TraceSink = std::function<void(std::string_view line)>;
    void setTrace(TraceSink sink);
    bool tracing() const { return tracing_; }
    void trace(std::string_view line);

    // Opens the emulator and drops stale bytes from its IN pipe.
    bool open();
    void close() { transport_.close(); }
    bool isOpen() const { return transport_.isOpen(); }

    bool send(std::span<std::uint8_t> packet, int timeoutMs);
    bool receive(std::uint8_t command, std::span<std::uint8_t> buffer, int timeoutMs);
    // One request and its answer, the last failure cleared first.
    bool exchange(std::span<std::uint8_t> request, std::span<std::uint8_t> response, int writeTimeoutMs,
                  int readTimeoutMs);
    // The exchange of one command of the table, its answer checked as the
    // table says.
    bool command(std::span<std::uint8_t> request, std::span<std::uint8_t> response, int writeTimeoutMs,
                 int readTimeoutMs);

    // Records the failure (and traces it); false.
    bool fail(std::uint8_t command, LinkFault fault, std::uint8_t errorCode = 0, std::string text = {});
    const std::optional<LinkFailure>& lastFailure() const { return lastFailure_; }
    // The text of the last error frame received (kept until the next one or
    // until cleared).
    const std::string& errorFrameText() const { return errorFrameText_; }
    void clearErrorFrameText() { errorFrameText_.clear(); }

private:
    Transport& transport_;
    std::optional<LinkFailure> lastFailure_;
    std::string errorFrameText_;
    mutable std::mutex traceLock_;
    TraceSink trace_;
    std::atomic<bool> tracing_{false};

    void traceBytes(std::string_view direction, std::span<const std::uint8_t> bytes);
    int readInto(std::span<std::uint8_t> bytes, int timeoutMs);
    bool failReceive(std::uint8_t command, LinkFault fault);
    bool searchErrorFrame(std::uint8_t command, std::span<std::uint8_t> buffer, std::size_t scanPosition,
                          std::size_t inHand, bool scanned, int timeoutMs);
};

} // namespace lumo::emulator
