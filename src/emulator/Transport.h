#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace lumo::emulator {

// A device arrived or left.
enum class HotPlugEvent { arrival, removal };

// The bytes' way to and from the emulator: find and open it by vendor and
// product id, move bytes over its two bulk pipes with time-outs, reset a
// pipe after a failed exchange, and report arrivals and removals.
class Transport {
public:
    virtual ~Transport() = default;

    // Opening the pair that is already open succeeds at once.
    virtual bool open(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // Releases what open acquired; harmless when nothing is open.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The device at the other end is the virtual emulator (see
    // DeviceEndpoint::simulated).
    virtual bool simulated() const { return false; }
    // The number of bytes moved (fewer when the transfer ended early), or -1.
    virtual int write(std::uint8_t pipe, std::span<const std::uint8_t> bytes, int timeoutMs) = 0;
    virtual int read(std::uint8_t pipe, std::span<std::uint8_t> bytes, int timeoutMs) = 0;
    // Clears the pipe's state; always succeeds.
    virtual void resetPipe(std::uint8_t pipe) = 0;
    // Starts watching for the emulator's arrivals and removals; an emulator
    // already attached arrives at once. `notify` may be called from another
    // thread: the receiver hands the event to the user-interface thread.
    virtual bool startHotPlug(std::function<void(HotPlugEvent)> notify) = 0;
};

} // namespace lumo::emulator
