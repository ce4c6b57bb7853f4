#pragma once

#include "emulator/ChipProfile.h"
#include "emulator/FirmwareUpdate.h"
#include "emulator/PacketChannel.h"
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

// The commands of the link, its second layer: one function per command of
// the protocol over the packet channel, and the images the transfers fill.
// Every public operation holds the link's lock for all its packets, so the
// debug worker and the user-interface thread never interleave them; the
// operations they are made of are the `...Locked` ones, which expect the
// lock held. A failed operation leaves its failure in `lastFailure()`.
class IceLink {
public:
    // The host's images are the emulator's buffers.
    static constexpr std::size_t ramImageSize = ramCapacity;
    static constexpr std::size_t programReadBackLimit = programCapacity;
    static constexpr std::size_t breakpointReadBackLimit = breakpointCapacity;
    static constexpr int writeTimeoutMs = 500;
    static constexpr int readTimeoutMs = 2000;
    static constexpr int loadDataTimeoutMs = 18000;
    static constexpr int versionWriteTimeoutMs = 2000;

    explicit IceLink(Transport& transport);

    Transport& transport() { return channel_.transport(); }

    // The packet channel's trace (see PacketChannel::setTrace): called on
    // the thread of the exchange while it holds the link.
    using TraceSink = PacketChannel::TraceSink;
    void setTrace(TraceSink sink) { channel_.setTrace(std::move(sink)); }
    // The failure of the last command that failed; none after a success.
    std::optional<LinkFailure> lastFailure() const
    {
        const std::lock_guard lock(mutex_);
        return channel_.lastFailure();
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
    using FirmwareProgress = FirmwareUpdate::Progress;
    bool updateFirmware(const FirmwareProgress& progress = {});
    const std::vector<std::uint8_t>& firmwareImage() const { return firmware_.image(); }

    // Results.
    const std::array<std::uint8_t, ramImageSize>& ramImage() const { return ramImage_; }
    // A copy taken between two exchanges, for a thread other than the one
    // that talks to the emulator.
    std::array<std::uint8_t, ramImageSize> ramSnapshot() const
    {
        const std::lock_guard lock(mutex_);
        return ramImage_;
    }
    std::span<const std::uint8_t> programReadBack() const;
    std::span<const std::uint8_t> breakpointReadBack() const;
    const std::vector<std::uint16_t>& optionWordsSent() const { return optionWordsSent_; }
    const std::vector<std::uint16_t>& optionWordsRead() const { return optionWordsRead_; }
    // The last error frame's text, or why the firmware file was refused.
    std::string lastErrorMessage() const;
    const std::string& versionText() const { return versionText_; }
    std::uint16_t version() const { return version_; }
    std::uint32_t versionDate() const { return versionDate_; }

private:
    mutable std::mutex mutex_;
    PacketChannel channel_;
    FirmwareUpdate firmware_;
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
    // The bytes of breakpoint image the emulator on the link holds (the
    // virtual one's buffer is larger); a longer image is refused.
    std::size_t breakpointImageCapacity() const;
    // The program's read-back, then the breakpoint image's.
    std::vector<std::uint8_t> readBack_;
    std::array<std::uint8_t, ramImageSize> ramImage_{};
    std::string versionText_;
    std::uint16_t version_ = 0;
    std::uint32_t versionDate_ = 0;

    // A standard command: request with p3 and p4, acknowledged answer.
    bool simpleLocked(std::uint8_t code, std::array<std::uint8_t, standardLength>& response, std::uint8_t p3 = 0,
                      std::uint8_t p4 = 0, int readTimeout = readTimeoutMs);
    bool simpleLocked(std::uint8_t code);
    bool transferOutLocked(std::uint8_t code, std::span<const std::uint8_t> data, std::size_t packets);
    bool transferInLocked(std::uint8_t code, std::size_t packets, std::uint16_t offsetStep,
                          std::span<std::uint8_t> target);
    void storePcBytes(std::uint8_t high, std::uint8_t low);

    bool setMcuTypeLocked();
    bool writeProgramLocked(std::span<const std::uint8_t> image);
    bool readProgramLocked();
    bool writeBreakpointImageDataLocked(std::span<const std::uint8_t> image);
    bool readBreakpointImageLocked();
    bool writeOptionsLocked(std::span<const std::uint8_t> optionBytes);
    bool readOptionsLocked();
    bool readRamLocked();
    bool commitBreakpointsLocked();
};

} // namespace lumo::emulator
