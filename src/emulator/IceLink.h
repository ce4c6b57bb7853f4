#pragma once

#include "emulator/ChipProfile.h"
#include "emulator/Protocol.h"
#include "emulator/Transport.h"
#include "workspace/ChipRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// The failure of a command: which command, and what went wrong.
struct LinkFailure {
    std::uint8_t command = 0;
    LinkFault fault = LinkFault::timeOut;
    // The code of an error frame.
    std::uint8_t errorCode = 0;
};

// "run (16): time-out", "set MCU type (05): error frame, code 02".
std::string describeFailure(const LinkFailure& failure);

// The one object that speaks to the emulator: packet framing and CRC,
// re-synchronisation on a shifted response stream, negative
// acknowledgements, one operation per command, and the images the transfers
// fill. Every operation holds the exchange lock for its requests and
// responses, so the debug worker and the user-interface thread never
// interleave packets.
class IceLink {
public:
    static constexpr std::size_t ramImageSize = 1024;
    static constexpr std::size_t programReadBackLimit = 8192;
    static constexpr std::size_t breakpointReadBackLimit = 12292;
    static constexpr int writeTimeoutMs = 500;
    static constexpr int readTimeoutMs = 2000;
    static constexpr int loadDataTimeoutMs = 18000;
    static constexpr int versionWriteTimeoutMs = 2000;
    static constexpr int firmwareChunkTimeoutMs = 5000;
    static constexpr int connectDrainTimeoutMs = 100;

    explicit IceLink(Transport& transport);

    Transport& transport() { return transport_; }

    // One line for each request and answer, retry, pipe reset,
    // re-synchronisation and failure, called on the thread of the exchange
    // while it holds the link. An empty sink turns the trace off.
    using TraceSink = std::function<void(std::string_view line)>;
    void setTrace(TraceSink sink);
    // The failure of the last command that failed; none after a success.
    std::optional<LinkFailure> lastFailure() const
    {
        const std::lock_guard lock(exchangeLock_);
        return lastFailure_;
    }

    // The USB layer: open the emulator and drain stale bytes from its IN pipe.
    bool connect();
    void disconnect();
    bool isConnected() const;

    // Sizes for the chip being debugged. False (nothing set) for a chip whose
    // program or RAM the buffers cannot hold.
    bool setChip(const ChipRecord& chip);
    const std::string& chipName() const { return chipName_; }
    std::size_t programImageLength() const { return programImageLength_; }
    std::size_t optionLength() const { return optionLength_; }
    std::size_t ramSize() const { return ramSize_; }

    // The packet layer.
    bool sendPacket(std::span<std::uint8_t> packet, int timeoutMs);
    bool receivePacket(std::uint8_t command, std::span<std::uint8_t> buffer, int timeoutMs);

    // Commands.
    bool setMcuType();
    bool writeProgram(std::span<const std::uint8_t> image);
    bool readProgram();
    bool writeBreakpointImageData(std::span<const std::uint8_t> image);
    bool readBreakpointImage();
    bool writeOptions(std::span<const std::uint8_t> optionBytes);
    bool readOptions();
    bool stepInstruction();
    bool readRam();
    bool loadData();
    bool freeRun();
    bool halt();
    bool commitBreakpoints();
    bool run();
    // 0xAA stopped (the RAM was read), 0x55 running, 0 on failure.
    std::uint8_t queryRunStop();
    bool runToAddress(std::uint16_t address);
    bool stepOver();
    // The full form reads the RAM after a stop; the short form stores the
    // PC bytes only.
    std::uint8_t queryStepStop(bool fullForm);
    bool stepOut();
    bool configure(std::uint16_t value);
    // The target's work mode; 0 on failure.
    std::uint8_t queryStatus();
    bool resetTarget();
    bool setHardwareBreakpoints(std::uint16_t count, std::uint16_t first, std::uint16_t second);
    bool stepToPc();
    // The board code; none when the emulator did not answer.
    std::optional<std::uint8_t> queryBoard();
    bool queryVersion();

    // Composite operations.
    bool stepAndRead();
    bool haltAndRead();
    // setMcuType, program and options written and read back; true only when
    // both read-backs equal what was sent.
    bool download(std::span<const std::uint8_t> program, std::span<const std::uint8_t> optionBytes);
    // One 32-bit entry per program word: written, read back, compared,
    // committed.
    bool writeBreakpointImage(std::span<const std::uint32_t> entries);

    // Firmware update.
    bool loadFirmwareFile(const std::filesystem::path& path);
    // Progress: bytes done of the total, for writing and then reading back.
    using FirmwareProgress = std::function<void(std::string_view phase, std::size_t done, std::size_t total)>;
    bool updateFirmware(const FirmwareProgress& progress = {});
    const std::vector<std::uint8_t>& firmwareImage() const { return firmwareImage_; }

    // Results.
    const std::array<std::uint8_t, ramImageSize>& ramImage() const { return ramImage_; }
    // A copy taken between two exchanges, for a thread other than the one
    // that talks to the emulator.
    std::array<std::uint8_t, ramImageSize> ramSnapshot() const
    {
        const std::lock_guard lock(exchangeLock_);
        return ramImage_;
    }
    std::span<const std::uint8_t> programReadBack() const;
    std::span<const std::uint8_t> breakpointReadBack() const;
    const std::vector<std::uint16_t>& optionWordsSent() const { return optionWordsSent_; }
    const std::vector<std::uint16_t>& optionWordsRead() const { return optionWordsRead_; }
    const std::string& lastErrorMessage() const { return lastErrorMessage_; }
    const std::string& versionText() const { return versionText_; }
    std::uint16_t version() const { return version_; }
    std::uint32_t versionDate() const { return versionDate_; }

private:
    Transport& transport_;
    mutable std::recursive_mutex exchangeLock_;
    std::string chipName_;
    std::int32_t chipClass_ = 0;
    std::int32_t subClass_ = 0;
    const ChipProfile* profile_ = nullptr;
    std::size_t romWords_ = 0;
    std::size_t programImageLength_ = 0;
    std::size_t optionLength_ = 0;
    std::size_t ramSize_ = 0;
    std::vector<std::uint16_t> optionWordsSent_;
    std::vector<std::uint16_t> optionWordsRead_;
    std::vector<std::uint8_t> readBack_;
    std::array<std::uint8_t, ramImageSize> ramImage_{};
    std::string lastErrorMessage_;
    std::optional<LinkFailure> lastFailure_;
    mutable std::mutex traceLock_;
    TraceSink trace_;
    std::atomic<bool> tracing_{false};
    std::vector<std::uint8_t> firmwareImage_;
    std::vector<std::uint8_t> firmwareReadBack_;
    bool firmwareLoaded_ = false;
    std::string versionText_;
    std::uint16_t version_ = 0;
    std::uint32_t versionDate_ = 0;

    void traceLine(std::string_view line);
    void traceBytes(std::string_view direction, std::span<const std::uint8_t> bytes);
    // Records the failure (and traces it); false.
    bool fail(std::uint8_t command, LinkFault fault, std::uint8_t errorCode = 0);
    // False with an unexpected answer of the command when the condition
    // does not hold.
    bool expect(bool condition, std::uint8_t command);
    int readInto(std::span<std::uint8_t> bytes, int timeoutMs);
    bool failReceive(std::uint8_t command, LinkFault fault);
    bool searchErrorFrame(std::uint8_t command, std::span<std::uint8_t> buffer, std::size_t scanPosition,
                          std::size_t inHand, bool scanned, int timeoutMs);
    // A 10-byte request with parameters p3..p6, its response of `length`.
    bool exchange(std::span<std::uint8_t> request, std::span<std::uint8_t> response, int writeTimeout, int readTimeout);
    bool simpleCommand(std::uint8_t code, std::array<std::uint8_t, 10>& response, std::uint8_t p3 = 0,
                       std::uint8_t p4 = 0, int readTimeout = readTimeoutMs);
    bool transferOut(std::uint8_t code, std::span<const std::uint8_t> data, std::size_t packets);
    bool transferIn(std::uint8_t code, std::size_t packets, std::uint16_t offsetStep, std::span<std::uint8_t> target);
    void storePcBytes(std::uint8_t high, std::uint8_t low);
};

} // namespace lumo::emulator
