#include "emulator/UsbTransport.h"

#include "emulator/Protocol.h"

#include <libusb.h>

#include <chrono>

namespace lumo::emulator {

UsbTransport::UsbTransport() = default;

UsbTransport::~UsbTransport()
{
    stopping_ = true;
    if (hotplugRegistered_)
        libusb_hotplug_deregister_callback(context_, hotplugHandle_);
    if (watcher_.joinable())
        watcher_.join();
    close();
    if (context_ != nullptr)
        libusb_exit(context_);
}

bool UsbTransport::ensureContext()
{
    // A machine without USB access (no bus, no permission) simply has no
    // emulator: nothing is reported.
    return context_ != nullptr || libusb_init(&context_) == LIBUSB_SUCCESS;
}

bool UsbTransport::open(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::lock_guard lock(mutex_);
    if (open_) {
        if (vendorId == vendorId_ && productId == productId_)
            return true;
        closeLocked();
    }
    if (!ensureContext())
        return false;
    handle_ = libusb_open_device_with_vid_pid(context_, vendorId, productId);
    if (handle_ == nullptr)
        return false;
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    if (libusb_claim_interface(handle_, 0) != LIBUSB_SUCCESS) {
        closeLocked();
        return false;
    }
    vendorId_ = vendorId;
    productId_ = productId;
    open_ = true;
    return true;
}

void UsbTransport::closeLocked()
{
    if (handle_ != nullptr) {
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
        handle_ = nullptr;
    }
    vendorId_ = 0xFFFF;
    productId_ = 0xFFFF;
    open_ = false;
}

void UsbTransport::close()
{
    const std::lock_guard lock(mutex_);
    closeLocked();
}

bool UsbTransport::isOpen() const
{
    const std::lock_guard lock(mutex_);
    return open_;
}

int UsbTransport::transfer(std::uint8_t pipe, std::uint8_t* data, int length, int timeoutMs)
{
    libusb_device_handle* handle = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (!open_)
            return -1;
        handle = handle_;
    }
    int transferred = 0;
    const int result = libusb_bulk_transfer(handle, pipe, data, length, &transferred, static_cast<unsigned>(timeoutMs));
    if (result != LIBUSB_SUCCESS) {
        lastError_ = result;
        // A halted endpoint stays halted until the host clears it: without
        // that, every retry of the protocol would stall again.
        if (result == LIBUSB_ERROR_PIPE)
            libusb_clear_halt(handle, pipe);
        // The device is gone: the link hears of it before this transfer's
        // failure is seen, as it would from a cable pulled between two
        // transfers, instead of whenever the hot-plug event comes.
        if (result == LIBUSB_ERROR_NO_DEVICE)
            report(HotPlugEvent::removal);
        return -1;
    }
    return transferred;
}

int UsbTransport::write(std::uint8_t pipe, std::span<const std::uint8_t> bytes, int timeoutMs)
{
    // libusb takes a non-constant buffer for both directions; an OUT
    // transfer only reads it.
    return transfer(pipe, const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), timeoutMs);
}

int UsbTransport::read(std::uint8_t pipe, std::span<std::uint8_t> bytes, int timeoutMs)
{
    return transfer(pipe, bytes.data(), static_cast<int>(bytes.size()), timeoutMs);
}

void UsbTransport::resetPipe(std::uint8_t pipe)
{
    const std::lock_guard lock(mutex_);
    if (open_)
        libusb_clear_halt(handle_, pipe);
}

int UsbTransport::hotplugCallback(libusb_context*, libusb_device*, int event, void* self)
{
    static_cast<UsbTransport*>(self)->report(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? HotPlugEvent::arrival
                                                                                          : HotPlugEvent::removal);
    return 0;
}

void UsbTransport::report(HotPlugEvent event)
{
    // A removal is told once: after a transfer found the device gone, the
    // hot-plug event that follows is the same news.
    if (event == HotPlugEvent::removal) {
        if (removalReported_.exchange(true))
            return;
    } else {
        removalReported_ = false;
    }
    if (notify_)
        notify_(event);
}

bool UsbTransport::emulatorPresent()
{
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    bool found = false;
    for (ssize_t i = 0; i < count && !found; ++i) {
        libusb_device_descriptor descriptor{};
        found = libusb_get_device_descriptor(devices[i], &descriptor) == LIBUSB_SUCCESS
                && descriptor.idVendor == emulatorVendorId && descriptor.idProduct == emulatorProductId;
    }
    if (devices != nullptr)
        libusb_free_device_list(devices, 1);
    return found;
}

bool UsbTransport::startHotPlug(std::function<void(HotPlugEvent)> notify)
{
    if (watcher_.joinable() || !ensureContext())
        return false;
    notify_ = std::move(notify);
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
        // Only the emulator's ids; an emulator already attached arrives at once.
        hotplugRegistered_ =
            libusb_hotplug_register_callback(
                context_,
                static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                LIBUSB_HOTPLUG_ENUMERATE, emulatorVendorId, emulatorProductId, LIBUSB_HOTPLUG_MATCH_ANY,
                [](libusb_context* context, libusb_device* device, libusb_hotplug_event event, void* self) {
                    return hotplugCallback(context, device, static_cast<int>(event), self);
                },
                this, &hotplugHandle_)
            == LIBUSB_SUCCESS;
        if (hotplugRegistered_) {
            watcher_ = std::thread([this] {
                timeval interval{0, 200000};
                while (!stopping_)
                    libusb_handle_events_timeout_completed(context_, &interval, nullptr);
            });
            return true;
        }
    }
    watcher_ = std::thread([this] {
        bool present = false;
        while (!stopping_) {
            const bool now = emulatorPresent();
            if (now != present)
                report(now ? HotPlugEvent::arrival : HotPlugEvent::removal);
            present = now;
            for (int i = 0; i < 10 && !stopping_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    return true;
}

} // namespace lumo::emulator
