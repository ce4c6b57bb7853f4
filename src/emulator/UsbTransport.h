#pragma once

#include "emulator/Transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace lumo::emulator {

// The emulator on the USB: found by vendor and product id, claimed at
// interface 0, bulk transfers on the two pipes with time-outs, a halt
// cleared for a pipe reset. Hot-plug follows the emulator's own ids only,
// so another device's removal leaves the link alone; where the USB library
// has no hot-plug support, a watcher looks for the emulator once a second.
class UsbTransport : public Transport {
public:
    UsbTransport();
    ~UsbTransport() override;
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;

    bool open(std::uint16_t vendorId, std::uint16_t productId) override;
    void close() override;
    bool isOpen() const override;
    int write(std::uint8_t pipe, std::span<const std::uint8_t> bytes, int timeoutMs) override;
    int read(std::uint8_t pipe, std::span<std::uint8_t> bytes, int timeoutMs) override;
    void resetPipe(std::uint8_t pipe) override;
    bool startHotPlug(std::function<void(HotPlugEvent)> notify) override;

    // The USB library's code of the last failed transfer.
    int lastError() const { return lastError_; }

private:
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    mutable std::mutex mutex_;
    bool open_ = false;
    std::uint16_t vendorId_ = 0xFFFF;
    std::uint16_t productId_ = 0xFFFF;
    std::atomic<int> lastError_{0};
    std::function<void(HotPlugEvent)> notify_;
    std::atomic<bool> stopping_{false};
    // A removal was told and no arrival since.
    std::atomic<bool> removalReported_{false};
    std::thread watcher_;
    int hotplugHandle_ = 0;
    bool hotplugRegistered_ = false;

    bool ensureContext();
    void closeLocked();
    int transfer(std::uint8_t pipe, std::uint8_t* data, int length, int timeoutMs);
    bool emulatorPresent();
    void report(HotPlugEvent event);
    static int hotplugCallback(libusb_context* context, libusb_device* device, int event, void* self);
};

} // namespace lumo::emulator
