#include "emulator/IceLink.h"

#include <algorithm>

namespace lumo::emulator {

namespace {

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

} // namespace

IceLink::IceLink(Transport& transport)
    : channel_(transport),
      readBack_(programReadBackLimit + std::max(breakpointReadBackLimit, simulatorBreakpointCapacity), 0)
{
}

bool IceLink::connect()
{
    const std::lock_guard lock(mutex_);
    return channel_.open();
}

void IceLink::disconnect()
{
    const std::lock_guard lock(mutex_);
    channel_.close();
}

bool IceLink::isConnected() const
{
    return channel_.isOpen();
}

std::string IceLink::lastErrorMessage() const
{
    const std::lock_guard lock(mutex_);
    return channel_.errorFrameText().empty() ? firmware_.problem() : channel_.errorFrameText();
}

std::size_t IceLink::breakpointImageCapacity() const
{
    return channel_.transport().simulated() ? simulatorBreakpointCapacity : breakpointReadBackLimit;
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
    const std::lock_guard lock(mutex_);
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

bool IceLink::simpleLocked(std::uint8_t code, std::array<std::uint8_t, standardLength>& response, std::uint8_t p3,
                           std::uint8_t p4, int readTimeout)
{
    auto request = standardRequest(code, p3, p4);
    return channel_.command(request, response, writeTimeoutMs, readTimeout);
}

bool IceLink::simpleLocked(std::uint8_t code)
{
    std::array<std::uint8_t, standardLength> response{};
    return simpleLocked(code, response);
}

void IceLink::storePcBytes(std::uint8_t high, std::uint8_t low)
{
    const PcPlaces places = profile_ != nullptr ? profile_->answerPc : PcPlaces{};
    if (places.high >= 0)
        ramImage_[static_cast<std::size_t>(places.high)] = high;
    if (places.low >= 0)
        ramImage_[static_cast<std::size_t>(places.low)] = low;
}

// Data packets out: 42-byte requests with the offset field advancing by 16
// per packet and 32 data bytes each.
bool IceLink::transferOutLocked(std::uint8_t code, std::span<const std::uint8_t> data, std::size_t packets)
{
    for (std::size_t index = 0; index < packets; ++index) {
        std::array<std::uint8_t, dataPacketLength> request{};
        request[0] = packetStart;
        request[2] = code;
        putLittle16(request, 3, static_cast<std::uint32_t>(index * 16));
        putLittle16(request, 5, dataBytesPerPacket);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(index * dataBytesPerPacket), dataBytesPerPacket,
                    request.begin() + dataOffset);
        std::array<std::uint8_t, standardLength> response{};
        if (!channel_.command(request, response, writeTimeoutMs, readTimeoutMs))
            return false;
    }
    return true;
}

// Data packets in: 10-byte requests, 42-byte responses with 32 data bytes
// from byte 7, stored in order.
bool IceLink::transferInLocked(std::uint8_t code, std::size_t packets, std::uint16_t offsetStep,
                               std::span<std::uint8_t> target)
{
    for (std::size_t index = 0; index < packets; ++index) {
        auto request = standardRequest(code);
        putLittle16(request, 3, static_cast<std::uint32_t>(index * offsetStep));
        putLittle16(request, 5, dataBytesPerPacket);
        request[7] = 0;
        std::array<std::uint8_t, dataPacketLength> response{};
        if (!channel_.command(request, response, writeTimeoutMs, readTimeoutMs))
            return false;
        std::copy_n(response.begin() + dataOffset, dataBytesPerPacket,
                    target.begin() + static_cast<std::ptrdiff_t>(index * dataBytesPerPacket));
    }
    return true;
}

bool IceLink::setMcuTypeLocked()
{
    const std::uint16_t code = mcuTypeCode(chipClass_, subClass_);
    std::array<std::uint8_t, standardLength> response{};
    return simpleLocked(command::setMcuType, response, static_cast<std::uint8_t>(code >> 8),
                        static_cast<std::uint8_t>(code & 0xFF));
}

bool IceLink::writeProgramLocked(std::span<const std::uint8_t> image)
{
    if (image.size() < programImageLength_ || programImageLength_ > programReadBackLimit)
        return false;
    return transferOutLocked(command::writeProgram, image, programImageLength_ / dataBytesPerPacket);
}

bool IceLink::readProgramLocked()
{
    if (programImageLength_ > programReadBackLimit)
        return false;
    return transferInLocked(command::readProgram, programImageLength_ / dataBytesPerPacket, 16,
                            std::span(readBack_).first(programReadBackLimit));
}

bool IceLink::writeBreakpointImageDataLocked(std::span<const std::uint8_t> image)
{
    if (image.size() < 2 * programImageLength_ || 2 * programImageLength_ > breakpointImageCapacity())
        return false;
    return transferOutLocked(command::writeBreakpointImage, image, programImageLength_ / 16);
}

bool IceLink::readBreakpointImageLocked()
{
    if (2 * programImageLength_ > breakpointImageCapacity())
        return false;
    return transferInLocked(command::readBreakpointImage, programImageLength_ / 16, 16,
                            std::span(readBack_).subspan(programReadBackLimit));
}

bool IceLink::writeOptionsLocked(std::span<const std::uint8_t> optionBytes)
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
    return channel_.command(request, response, writeTimeoutMs, readTimeoutMs);
}

bool IceLink::readOptionsLocked()
{
    auto request = standardRequest(command::readOptions);
    std::vector<std::uint8_t> response(optionLength_ + 7, 0);
    if (!channel_.command(request, response, writeTimeoutMs, readTimeoutMs))
        return false;
    const std::size_t count = std::min<std::size_t>(response[3], optionLength_);
    optionWordsRead_.clear();
    for (std::size_t i = 0; i + 1 < count; i += 2)
        optionWordsRead_.push_back(static_cast<std::uint16_t>(response[4 + i] | (response[5 + i] << 8)));
    return true;
}

bool IceLink::readRamLocked()
{
    if ((ramSize_ / dataBytesPerPacket + 1) * dataBytesPerPacket > ramImageSize)
        return false;
    return transferInLocked(command::readRam, ramSize_ / dataBytesPerPacket + 1, dataBytesPerPacket, ramImage_);
}

bool IceLink::commitBreakpointsLocked()
{
    std::array<std::uint8_t, standardLength> response{};
    return simpleLocked(command::commitBreakpoints, response)
           && (response[4] == 0 || channel_.fail(command::commitBreakpoints, LinkFault::unexpectedAnswer));
}

bool IceLink::setMcuType()
{
    const std::lock_guard lock(mutex_);
    return setMcuTypeLocked();
}

bool IceLink::writeProgram(std::span<const std::uint8_t> image)
{
    const std::lock_guard lock(mutex_);
    return writeProgramLocked(image);
}

bool IceLink::readProgram()
{
    const std::lock_guard lock(mutex_);
    return readProgramLocked();
}

bool IceLink::writeBreakpointImageData(std::span<const std::uint8_t> image)
{
    const std::lock_guard lock(mutex_);
    return writeBreakpointImageDataLocked(image);
}

bool IceLink::readBreakpointImage()
{
    const std::lock_guard lock(mutex_);
    return readBreakpointImageLocked();
}

bool IceLink::writeOptions(std::span<const std::uint8_t> optionBytes)
{
    const std::lock_guard lock(mutex_);
    return writeOptionsLocked(optionBytes);
}

bool IceLink::readOptions()
{
    const std::lock_guard lock(mutex_);
    return readOptionsLocked();
}

bool IceLink::stepInstruction()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::stepInstruction);
}

bool IceLink::readRam()
{
    const std::lock_guard lock(mutex_);
    return readRamLocked();
}

bool IceLink::loadData()
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    return simpleLocked(command::loadData, response, 0, 0, loadDataTimeoutMs);
}

bool IceLink::freeRun()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::freeRun);
}

bool IceLink::halt()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::halt);
}

bool IceLink::commitBreakpoints()
{
    const std::lock_guard lock(mutex_);
    return commitBreakpointsLocked();
}

bool IceLink::run()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::run);
}

std::uint8_t IceLink::queryRunStop()
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    if (!simpleLocked(command::queryRunStop, response))
        return 0;
    if (response[6] != targetStopped)
        return targetRunning;
    readRamLocked();
    return targetStopped;
}

bool IceLink::runToAddress(std::uint16_t address)
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    return simpleLocked(command::runToAddress, response, static_cast<std::uint8_t>(address >> 8),
                        static_cast<std::uint8_t>(address & 0xFF));
}

bool IceLink::stepOver()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::stepOver);
}

std::uint8_t IceLink::queryStepStop(bool fullForm)
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    if (!simpleLocked(command::queryStepStop, response))
        return 0;
    if (response[6] != targetStopped)
        return targetRunning;
    if (fullForm)
        readRamLocked();
    else
        storePcBytes(response[4], response[5]);
    return targetStopped;
}

bool IceLink::stepOut()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::stepOut);
}

bool IceLink::configure(std::uint16_t value)
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    return simpleLocked(command::configure, response, static_cast<std::uint8_t>(value >> 8),
                        static_cast<std::uint8_t>(value & 0xFF));
}

std::uint8_t IceLink::queryStatus()
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    return simpleLocked(command::queryStatus, response) ? response[4] : 0;
}

bool IceLink::resetTarget()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::resetTarget);
}

bool IceLink::setHardwareBreakpoints(std::uint16_t count, std::uint16_t first, std::uint16_t second)
{
    std::array<std::uint8_t, 12> request{packetStart, 0, command::setHardwareBreakpoints};
    putLittle16(request, 3, count);
    putLittle16(request, 5, first);
    putLittle16(request, 7, second);
    request[9] = requestEnd;
    std::array<std::uint8_t, standardLength> response{};
    const std::lock_guard lock(mutex_);
    return channel_.command(request, response, writeTimeoutMs, readTimeoutMs);
}

bool IceLink::stepToPc()
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    if (!simpleLocked(command::stepToPc, response))
        return false;
    storePcBytes(response[4], response[5]);
    return true;
}

std::optional<std::uint8_t> IceLink::queryBoard()
{
    const std::lock_guard lock(mutex_);
    std::array<std::uint8_t, standardLength> response{};
    if (!simpleLocked(command::queryBoard, response))
        return std::nullopt;
    return response[4];
}

bool IceLink::queryVersion()
{
    auto request = standardRequest(command::queryVersion);
    std::array<std::uint8_t, versionResponseLength> response{};
    const std::lock_guard lock(mutex_);
    if (!channel_.command(request, response, versionWriteTimeoutMs, readTimeoutMs))
        return false;
    if (response[3] != versionTextLength)
        return channel_.fail(command::queryVersion, LinkFault::unexpectedAnswer);
    const std::string text(response.begin() + 4, response.begin() + 4 + versionTextLength);
    for (std::size_t i : {0u, 2u, 4u, 6u, 8u, 9u, 10u, 11u, 12u, 13u}) {
        if (!isHexDigit(text[i]))
            return channel_.fail(command::queryVersion, LinkFault::unexpectedAnswer);
    }
    versionText_ = text;
    version_ = static_cast<std::uint16_t>(hexValue(std::string{text[0], text[2], text[4], text[6]}));
    versionDate_ = hexValue(std::string_view(text).substr(8, 6));
    return true;
}

bool IceLink::stepAndRead()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::stepInstruction) && readRamLocked();
}

bool IceLink::haltAndRead()
{
    const std::lock_guard lock(mutex_);
    return simpleLocked(command::halt) && readRamLocked();
}

bool IceLink::download(std::span<const std::uint8_t> program, std::span<const std::uint8_t> optionBytes)
{
    const std::lock_guard lock(mutex_);
    if (program.size() < programImageLength_ || programImageLength_ > programReadBackLimit
        || optionBytes.size() < optionLength_)
        return false;
    if (!setMcuTypeLocked() || !writeProgramLocked(program) || !writeOptionsLocked(optionBytes)
        || !readProgramLocked() || !readOptionsLocked())
        return false;
    // The transfers move whole packets of 32 bytes: the bytes of a last
    // partial packet (a class's extra bytes) are neither sent nor read
    // back, so they are not compared.
    const std::size_t transferred = programImageLength_ / dataBytesPerPacket * dataBytesPerPacket;
    if (!std::equal(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(transferred), readBack_.begin()))
        return channel_.fail(command::readProgram, LinkFault::readBackDiffers);
    for (std::size_t i = 0; i < optionWordsSent_.size(); ++i) {
        if (i >= optionWordsRead_.size() || optionWordsRead_[i] != optionWordsSent_[i])
            return channel_.fail(command::readOptions, LinkFault::readBackDiffers);
    }
    return true;
}

bool IceLink::writeBreakpointImage(std::span<const std::uint32_t> entries)
{
    const std::lock_guard lock(mutex_);
    const std::size_t bytes = 2 * programImageLength_;
    if (bytes > breakpointImageCapacity() || entries.size() * 4 < bytes)
        return false;
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        image[i] = static_cast<std::uint8_t>(entries[i / 4] >> (8 * (i % 4)));
    if (!writeBreakpointImageDataLocked(image) || !readBreakpointImageLocked())
        return false;
    if (!std::equal(image.begin(), image.end(), readBack_.begin() + programReadBackLimit))
        return channel_.fail(command::readBreakpointImage, LinkFault::readBackDiffers);
    return commitBreakpointsLocked();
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
    const std::lock_guard lock(mutex_);
    // The file's problem is the message from now on, until an error frame.
    channel_.clearErrorFrameText();
    return firmware_.load(path);
}

bool IceLink::updateFirmware(const FirmwareProgress& progress)
{
    const std::lock_guard lock(mutex_);
    return firmware_.send(channel_, progress, writeTimeoutMs, readTimeoutMs);
}

} // namespace lumo::emulator
