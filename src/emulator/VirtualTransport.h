#pragma once

#include "emulator/Protocol.h"
#include "emulator/Transport.h"

#include <functional>
#include <mutex>

namespace lumo::emulator {

// The in-process cable to a device that runs in this process, the virtual
// emulator: the host side of the transport with no USB below it. Plugging
// and unplugging the device are arrivals and removals, as with the USB
// transport; so are a device that leaves the cable by itself and one that
// restarts after a firmware update. Events may be announced from inside a
// transfer: the receiver queues them for the user-interface thread.
class VirtualTransport : public Transport {
public:
    VirtualTransport() = default;

    // Puts a device on the cable (an arrival) or takes it off (a removal).
    void plug(DeviceEndpoint& device);
    void unplug();

    bool open(std::uint16_t vendorId, std::uint16_t productId) override;
    void close() override;
    bool isOpen() const override;
    bool simulated() const override;
    int write(std::uint8_t pipe, std::span<const std::uint8_t> bytes, int timeoutMs) override;
    int read(std::uint8_t pipe, std::span<std::uint8_t> bytes, int timeoutMs) override;
    void resetPipe(std::uint8_t pipe) override;
    bool startHotPlug(std::function<void(HotPlugEvent)> notify) override;

private:
    mutable std::mutex mutex_;
    DeviceEndpoint* device_ = nullptr;
    bool open_ = false;
    std::function<void(HotPlugEvent)> notify_;

    // Sees a device that left or (once its last answer was read) restarted
    // by itself; returns whether it is still there.
    bool checkDevice(std::unique_lock<std::mutex>& lock, bool answerRead);
    void announce(std::unique_lock<std::mutex>& lock, HotPlugEvent event);
};

} // namespace lumo::emulator
