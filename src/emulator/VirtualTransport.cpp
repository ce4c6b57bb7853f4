/*
 * Carries host transfers by direct calls to a plugged device object, with one mutex guarding the
 * device pointer, the open flag and the receiver. Open, write and read pass through checkDevice,
 * which turns a device that left by itself into a closed link and a removal. Announcements drop
 * the mutex while the receiver runs, so state has to be updated before them and looked at again
 * after them.
 */
#include "emulator/VirtualTransport.h"

namespace lumo::emulator {

void VirtualTransport::announce(std::unique_lock<std::mutex>& lock, HotPlugEvent event)
{
    // Copied under the lock, because startHotPlug may replace the member while the receiver runs
    // unlocked.
    const auto notify = notify_;
    if (!notify)
        return;
    // The receiver may come straight back to open the link.
    lock.unlock();
    notify(event);
    lock.lock();
}

void VirtualTransport::plug(DeviceEndpoint& device)
{
    std::unique_lock lock(mutex_);
    device_ = &device;
    announce(lock, HotPlugEvent::arrival);
}

void VirtualTransport::unplug()
{
    std::unique_lock lock(mutex_);
    if (device_ == nullptr)
        return;
    device_ = nullptr;
    open_ = false;
    announce(lock, HotPlugEvent::removal);
}

bool VirtualTransport::checkDevice(std::unique_lock<std::mutex>& lock, bool answerRead)
{
    if (device_ == nullptr)
        return false;
    if (!device_->attached()) {
        device_ = nullptr;
        open_ = false;
        announce(lock, HotPlugEvent::removal);
        return false;
    }
    // A restart comes after the device's last answer has been read.
    if (answerRead && device_->takeRestart()) {
        open_ = false;
        announce(lock, HotPlugEvent::removal);
        announce(lock, HotPlugEvent::arrival);
    }
    // Tested afresh, since an unplug may have come in while announce had the mutex released.
    return device_ != nullptr;
}

bool VirtualTransport::open(std::uint16_t vendorId, std::uint16_t productId)
{
    std::unique_lock lock(mutex_);
    if (vendorId != emulatorVendorId || productId != emulatorProductId || !checkDevice(lock, false))
        return false;
    open_ = true;
    return true;
}

void VirtualTransport::close()
{
    const std::lock_guard lock(mutex_);
    open_ = false;
}

bool VirtualTransport::simulated() const
{
    const std::lock_guard lock(mutex_);
    return device_ != nullptr && device_->simulated();
}

bool VirtualTransport::isOpen() const
{
    const std::lock_guard lock(mutex_);
    // A device found detached here is not announced; the next open, write or read does that.
    return open_ && device_ != nullptr && device_->attached();
}

int VirtualTransport::write(std::uint8_t pipe, std::span<const std::uint8_t> bytes, int)
{
    std::unique_lock lock(mutex_);
    if (!open_ || pipe != outPipe || device_ == nullptr)
        return -1;
    DeviceEndpoint& device = *device_;
    const bool taken = device.hostWrites(bytes);
    // A device that left is announced whether or not it took the bytes.
    const bool present = checkDevice(lock, false);
    if (!taken || !present)
        return -1;
    return static_cast<int>(bytes.size());
}

int VirtualTransport::read(std::uint8_t pipe, std::span<std::uint8_t> bytes, int timeoutMs)
{
    std::unique_lock lock(mutex_);
    if (!open_ || pipe != inPipe || device_ == nullptr)
        return -1;
    // The count is taken before checkDevice, so the host still gets the last answer when a restart
    // closes the link right behind it.
    const int count = device_->hostReads(bytes, timeoutMs);
    checkDevice(lock, true);
    return count;
}

void VirtualTransport::resetPipe(std::uint8_t pipe)
{
    const std::lock_guard lock(mutex_);
    if (device_ != nullptr)
        device_->pipeReset(pipe);
}

bool VirtualTransport::startHotPlug(std::function<void(HotPlugEvent)> notify)
{
    std::unique_lock lock(mutex_);
    notify_ = std::move(notify);
    // A device plugged before anyone listened had its arrival dropped, so it is announced now.
    if (device_ != nullptr)
        announce(lock, HotPlugEvent::arrival);
    return true;
}

} // namespace lumo::emulator
