#include "emulator/FirmwareUpdate.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <new>

namespace lumo::emulator {

bool FirmwareUpdate::load(const std::filesystem::path& path)
{
    loaded_ = false;
    problem_.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem_ = "the firmware file cannot be read";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    if (length < 0 || static_cast<std::uint64_t>(length) >= firmwareLimit) {
        problem_ = "firmware file of " + std::to_string(length) + " bytes: updates must be shorter than 16 MiB";
        return false;
    }
    // Nothing to send: an empty file is no firmware (a device told to take
    // none would be left without any).
    if (length == 0) {
        problem_ = "the firmware file is empty";
        return false;
    }
    image_.clear();
    readBack_.clear();
    try {
        image_.resize(static_cast<std::size_t>(length));
        readBack_.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        image_.clear();
        readBack_.clear();
        return false;
    }
    file.read(reinterpret_cast<char*>(image_.data()), length);
    loaded_ = file.gcount() == length;
    return loaded_;
}

bool FirmwareUpdate::send(PacketChannel& channel, const Progress& progress, int writeTimeoutMs, int readTimeoutMs)
{
    const std::size_t length = image_.size();
    if (!loaded_ || length >= firmwareLimit || readBack_.size() != length)
        return false;

    std::array<std::uint8_t, 17> begin{packetStart, 0, command::beginFirmware};
    std::copy(std::begin(firmwareUnlock), std::end(firmwareUnlock), begin.begin() + 3);
    begin[11] = static_cast<std::uint8_t>(length >> 16);
    begin[12] = static_cast<std::uint8_t>(length >> 8);
    begin[13] = static_cast<std::uint8_t>(length);
    begin[14] = requestEnd;
    std::array<std::uint8_t, standardLength> beginResponse{};
    if (!channel.command(begin, beginResponse, writeTimeoutMs, readTimeoutMs))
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
        std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), chunk, request.begin() + 8);
        std::array<std::uint8_t, 11> response{};
        // A whole chunk is written to the emulator's flash before it answers.
        const int timeout = chunk == dataBytesPerPacket ? chunkTimeoutMs : readTimeoutMs;
        if (!channel.command(request, response, writeTimeoutMs, timeout))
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
        if (!channel.command(request, response, writeTimeoutMs, readTimeoutMs))
            return false;
        std::copy_n(response.begin() + 8, chunk, readBack_.begin() + static_cast<std::ptrdiff_t>(offset));
        if (progress)
            progress("verify", offset + chunk, length);
    }
    if (readBack_ != image_)
        return channel.fail(command::readFirmwareChunk, LinkFault::readBackDiffers);

    std::array<std::uint8_t, 26> end{packetStart, 0, command::endFirmware};
    std::copy(std::begin(firmwareCompletion), std::end(firmwareCompletion), end.begin() + 3);
    end[23] = requestEnd;
    std::array<std::uint8_t, standardLength> endResponse{};
    return channel.command(end, endResponse, writeTimeoutMs, readTimeoutMs);
}

} // namespace lumo::emulator
