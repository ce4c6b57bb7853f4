#pragma once

#include "emulator/PacketChannel.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::emulator {

// The firmware update, the link's third layer: the file read whole, then
// sent over the packet channel (the begin packet with the unlock sequence
// and the length, 32-byte chunks, all of them read back and compared, the
// end packet with the completion sequence), after which the emulator
// restarts.
class FirmwareUpdate {
public:
    static constexpr int chunkTimeoutMs = 5000;

    // False with the reason in `problem()`.
    bool load(const std::filesystem::path& path);
    bool loaded() const { return loaded_; }
    const std::vector<std::uint8_t>& image() const { return image_; }
    const std::string& problem() const { return problem_; }

    // Bytes done of the total, for writing and then reading back.
    using Progress = std::function<void(std::string_view phase, std::size_t done, std::size_t total)>;
    bool send(PacketChannel& channel, const Progress& progress, int writeTimeoutMs, int readTimeoutMs);

private:
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> readBack_;
    bool loaded_ = false;
    std::string problem_;
};

} // namespace lumo::emulator
