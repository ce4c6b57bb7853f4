#pragma once

#include "emulator/Protocol.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumo::test {

// The kernel's USB device interface (sysfs, udev events and the usbdevfs
// node) as umockdev emulates it for this process and the processes it
// starts, with the emulator's device on it: bulk OUT transfers on pipe 0x02
// go to a device endpoint (the virtual emulator), bulk IN transfers on 0x86
// complete with its answers, or stay pending until the host gives up on
// them when it has none. The test program must run under
// umockdev-wrapper (the library that redirects /sys, /dev and the ioctls).
class UsbTestBed {
public:
    UsbTestBed();
    ~UsbTestBed();
    UsbTestBed(const UsbTestBed&) = delete;
    UsbTestBed& operator=(const UsbTestBed&) = delete;

    // Whether the process runs under umockdev's preload library.
    static bool available();

    // Plugs the emulator in (its sysfs entry, its node, an "add" event):
    // the usbdevfs requests on its node reach `device`. Unplugging removes
    // it (a "remove" event); a transfer in flight then fails as on a real
    // removal, with ENODEV.
    void plugEmulator(emulator::DeviceEndpoint& device);
    void unplugEmulator();
    // Another device on the bus, of other ids.
    void plugOther();
    void unplugOther();

    // The IN endpoint halts: its transfers end with a stall instead of data
    // until the host clears the halt.
    void stallIn();
    // Unplugs the emulator when it has taken this many more OUT transfers.
    void unplugAfterOutTransfers(int count);

    // How many requests of an ioctl number the node received.
    int requests(unsigned long request) const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::thread loop_;

    // Runs `work` on the test bed's own thread (where umockdev dispatches
    // the node's requests) and waits for it.
    void onLoop(std::function<void()> work);
};

} // namespace lumo::test
