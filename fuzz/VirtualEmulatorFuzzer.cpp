// Arbitrary bytes as the host's requests to the virtual emulator: each
// request is a length byte followed by that many bytes. The device must
// answer every request (an answer or an error frame) without reading past
// a buffer, and every answer must carry a valid CRC.
#include "sim/VirtualEmulator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lumo::sim::VirtualEmulator device;
    std::size_t position = 0;
    while (position < size) {
        const std::size_t length = std::min<std::size_t>(data[position], size - position - 1);
        ++position;
        const std::size_t before = device.requestsAnswered();
        device.hostWrites({data + position, length});
        position += length;
        if (device.requestsAnswered() != before + 1)
            std::abort();
        std::vector<std::uint8_t> answer(4096);
        const int count = device.hostReads(answer, 0);
        // The shortest answer is the option read-back of a device holding
        // no option bytes: 7 bytes.
        if (count < 7 || !lumo::emulator::packetCrcMatches({answer.data(), static_cast<std::size_t>(count)}))
            std::abort();
    }
    return 0;
}
