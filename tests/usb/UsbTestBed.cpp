/*
 * Stands in for the kernel's side of one USB device, so that host code under test talks to an
 * in-process endpoint through ordinary usbdevfs requests. A private thread runs a GLib main loop
 * on which the device entries are made and the requests answered; public calls either run there
 * through onLoop and wait, or set a flag under the mutex. A submitted transfer enters pendingIn or
 * is carried out at once, moves to reapable when it has a result, and leaves when the host reaps
 * it. Plugging comes before any request can succeed, and removal ends what is still pending with
 * ENODEV.
 */
#include "usb/UsbTestBed.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <span>
#include <vector>

namespace lumo::test {

namespace {

// The emulator as the kernel describes it: sysfs attributes (the binary
// "descriptors" are the device descriptor, then configuration 1 with
// interface 0 and its bulk endpoints 0x02 OUT and 0x86 IN), udev properties
// and the usbdevfs node.
std::string deviceRecord(const std::string& name, int devnum, const std::string& vendor, const std::string& product)
{
    // Room for three digits and the terminator. Device number 2 becomes "002", which gives the
    // node bus/usb/001/002 that plugEmulator names when it attaches the handler.
    char number[4];
    std::snprintf(number, sizeof number, "%03d", devnum);
    const std::string node = std::string("bus/usb/001/") + number;
    // Device descriptor (USB 2.0, vendor class, 64-byte control packets),
    // then the configuration, interface and endpoint descriptors.
    const std::string descriptors = std::string("12010002FF000040") + vendor.substr(2, 2) + vendor.substr(0, 2)
                                    + product.substr(2, 2) + product.substr(0, 2)
                                    + "000101020001"
                                      "09022000010100803209040000020000000007050202400000"
                                      "07058602400000";
    // The ids must be four hex digits, because the descriptors carry them low byte first: "8235"
    // is cut in halves and stored as 3582. An escaped "\\n" belongs to an attribute's value, while
    // the real newline ends the line of the record. The minor number is one less than the device
    // number, so device 2 is 189:1.
    return std::string("P: /devices/pci0000:00/usb1/") + name + "\n"
           "N: " + node + "\n"
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/" + node + "\n"
           "E: BUSNUM=001\nE: DEVNUM=" + number + "\nE: PRODUCT=" + vendor + "/" + product + "/100\n"
           "A: idVendor=" + vendor + "\\n\nA: idProduct=" + product + "\\n\n"
           "A: busnum=1\\n\nA: devnum=" + std::to_string(devnum) + "\\n\nA: speed=12\\n\n"
           "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\nA: dev=189:" + std::to_string(devnum - 1) + "\\n\n"
           "H: descriptors=" + descriptors + "\n";
}

} // namespace

// A bulk transfer the host submitted: the request block and its buffer, as
// the handler resolved them from the host's memory.
struct Urb {
    // An Urb in a queue owns one reference to each of these two. Copying the struct does not add
    // any, so exactly one place may release them.
    UMockdevIoctlData* block = nullptr;
    UMockdevIoctlData* buffer = nullptr;
    usbdevfs_urb& fields() const { return *reinterpret_cast<usbdevfs_urb*>(block->data); }
};

// The mutex guards the device, the queues, the flags and the counts, which tests and the loop
// thread both touch. The methods below that do not lock expect the caller to hold it; it is not
// recursive, so they must not lock it again.
struct UsbTestBed::State {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    UMockdevTestbed* bed = nullptr;
    UMockdevIoctlBase* handler = nullptr;

    mutable std::mutex mutex;
    // Borrowed from the test, which must keep it alive while it is plugged in. It is set and
    // cleared together with `present`, so a request let through because of `present` may use it
    // without a null check.
    emulator::DeviceEndpoint* device = nullptr;
    bool present = false;
    std::string emulatorPath;
    std::string otherPath;
    // Oldest first: the device's answers are handed out in the order in which the host submitted
    // its IN transfers.
    std::deque<Urb> pendingIn;
    std::deque<Urb> reapable;
    bool stallIn = false;
    // OUT transfers left before the emulator unplugs itself. Zero and negative values start no
    // countdown.
    int unplugAfter = -1;
    // Hosts holding the node open, and a removal that waits for them.
    int clients = 0;
    // Set between the "remove" event and the moment the node is really taken away; only forget()
    // resets it.
    bool removalWaits = false;
    std::map<unsigned long, int> counts;

    // Completes a transfer: its status and length are what the host reaps.
    void finish(Urb urb, int status, int length)
    {
        // The result is written into the request block itself, the one reap() later points the
        // host to. The references pass on to `reapable` with the copy.
        urb.fields().status = status;
        urb.fields().actual_length = length;
        reapable.push_back(urb);
    }

    // Gives waiting IN transfers the device's answers.
    void serveInput()
    {
        while (!pendingIn.empty()) {
            Urb urb = pendingIn.front();
            // A halted endpoint answers every waiting transfer with EPIPE without asking the
            // device, so its data stays unread until the halt is cleared.
            if (stallIn) {
                pendingIn.pop_front();
                finish(urb, -EPIPE, 0);
                continue;
            }
            const auto bytes = std::span(urb.buffer->data, static_cast<std::size_t>(urb.fields().buffer_length));
            // Zero means that the device has nothing to say yet, a negative count that it is gone,
            // and a positive one is the number of bytes put into the host's buffer.
            const int count = device != nullptr ? device->hostReads(bytes, 0) : -1;
            if (count == 0)
                return;
            // Taken off the queue only now, so that a transfer without an answer keeps its place
            // at the front for the next attempt.
            pendingIn.pop_front();
            finish(urb, count < 0 ? -ENODEV : 0, std::max(count, 0));
        }
    }

    void removeEmulator()
    {
        // Reached from a test, from the countdown in submit() and from the destructor, so a second
        // call must do nothing.
        if (!present)
            return;
        present = false;
        device = nullptr;
        // What the kernel does to transfers in flight when a device goes.
        while (!pendingIn.empty()) {
            // These transfers become reapable rather than vanish: handle() still lets the host
            // collect them after `present` is false.
            finish(pendingIn.front(), -ENODEV, 0);
            pendingIn.pop_front();
        }
        umockdev_testbed_uevent(bed, emulatorPath.c_str(), "remove");
        // The node goes once nobody holds it open: a host that still does
        // gets ENODEV for every request, as from the kernel, where a node
        // taken away would leave its requests unanswered.
        if (clients == 0)
            forget();
        else
            removalWaits = true;
    }

    void forget()
    {
        // Runs at once when no host has the node open, otherwise when the last one closes it or
        // when the emulator is plugged in again.
        removalWaits = false;
        umockdev_testbed_remove_device(bed, emulatorPath.c_str());
    }

    static void onConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self)
    {
        auto& state = *static_cast<State*>(self);
        const std::lock_guard lock(state.mutex);
        // Counts open connections, not processes; onVanished takes away one for each that closes.
        ++state.clients;
    }

    static void onVanished(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer self)
    {
        auto& state = *static_cast<State*>(self);
        const std::lock_guard lock(state.mutex);
        // The count must drop whether or not a removal waits, hence the decrement comes first.
        // With two hosts, the first to leave makes it 1 and the node stays; the second makes it 0
        // and a waiting removal is carried out.
        if (--state.clients == 0 && state.removalWaits)
            state.forget();
    }

    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
    {
        GError* error = nullptr;
        // The argument is only an address in the host's memory. The request block is fetched
        // first, because the address and length of the data buffer are read out of it.
        UMockdevIoctlData* block = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), &error);
        if (block == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        auto& fields = *reinterpret_cast<usbdevfs_urb*>(block->data);
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            block, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(std::max(fields.buffer_length, 0)), &error);
        if (buffer == nullptr || fields.type != USBDEVFS_URB_TYPE_BULK) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        // The transfer outlives this request, so it takes references of its own. Every path below
        // must either queue it or release them.
        Urb urb{static_cast<UMockdevIoctlData*>(g_object_ref(block)), static_cast<UMockdevIoctlData*>(g_object_ref(buffer))};
        if (fields.endpoint == emulator::inPipe) {
            // Queued even when an answer is ready, so that it cannot overtake older transfers;
            // serveInput() then completes it at once if its turn has come.
            pendingIn.push_back(urb);
            serveInput();
        } else if (fields.endpoint == emulator::outPipe) {
            // OUT transfers never wait: the device takes the bytes here and the result can be
            // reaped right after the submission.
            const bool taken =
                device->hostWrites(std::span<const std::uint8_t>(buffer->data, static_cast<std::size_t>(fields.buffer_length)));
            finish(urb, taken ? 0 : -ENODEV, taken ? fields.buffer_length : 0);
            // What was just written may have made the device produce an answer for an IN transfer
            // that was already waiting.
            serveInput();
            // With a count of 2, the first OUT transfer leaves 1 and the second reaches 0 and
            // unplugs.
            if (unplugAfter > 0 && --unplugAfter == 0) {
                unplugAfter = -1;
                // Answered before the removal, so the host sees its submission succeed and learns
                // of the unplugging from later requests. The early return keeps the request from
                // being completed twice.
                umockdev_ioctl_client_complete(client, 0, 0);
                removeEmulator();
                return;
            }
        } else {
            // This transfer went into no queue, so nothing else would release its references.
            g_object_unref(urb.block);
            g_object_unref(urb.buffer);
            umockdev_ioctl_client_complete(client, -1, ENOENT);
            return;
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
    {
        // Neither form of the reap request waits here: with nothing finished, the host gets its
        // answer at once and has to ask again.
        if (reapable.empty()) {
            umockdev_ioctl_client_complete(client, -1, present ? EAGAIN : ENODEV);
            return;
        }
        GError* error = nullptr;
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(argument, 0, sizeof(void*), &error);
        if (slot == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        Urb urb = reapable.front();
        reapable.pop_front();
        // The host recognises its transfer by the address of the block, which goes into the
        // pointer it passed in. The references are dropped only after the request is completed,
        // since the slot refers to the block until then.
        umockdev_ioctl_data_set_ptr(slot, 0, urb.block);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(urb.buffer);
        g_object_unref(urb.block);
    }

    // The host gave up on a transfer (its time-out): it is reaped with
    // ENOENT, as the kernel does.
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
    {
        // Here the argument is itself the address of the request block in the host, so it is
        // compared as a number and nothing is fetched from it.
        const gulong address = *reinterpret_cast<const gulong*>(argument->data);
        for (auto it = pendingIn.begin(); it != pendingIn.end(); ++it) {
            if (it->block->client_addr == address) {
                // Copied before the erase, which destroys the element and makes the iterator
                // unusable.
                const Urb urb = *it;
                pendingIn.erase(it);
                finish(urb, -ENOENT, 0);
                umockdev_ioctl_client_complete(client, 0, 0);
                return;
            }
        }
        // A transfer that has already finished is no longer in pendingIn, so discarding it fails
        // and the host still reaps its real result.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    void clearHalt(UMockdevIoctlClient* client, UMockdevIoctlData* argument)
    {
        GError* error = nullptr;
        UMockdevIoctlData* endpoint = umockdev_ioctl_data_resolve(argument, 0, sizeof(unsigned int), &error);
        if (endpoint == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        const unsigned int pipe = *reinterpret_cast<const unsigned int*>(endpoint->data);
        if (pipe == emulator::inPipe)
            stallIn = false;
        // The device hears of a reset on either pipe, while the simulated stall ends only with one
        // on the IN pipe. Transfers that the stall ended are not revived; the host submits new
        // ones.
        device->pipeReset(static_cast<std::uint8_t>(pipe));
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    gboolean handle(UMockdevIoctlClient* client)
    {
        // Held until the request is answered, which is what submit(), reap(), discard() and
        // clearHalt() rely on.
        const std::lock_guard lock(mutex);
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
        // Counted before any check, so requests() also includes those refused with an error.
        ++counts[request];
        // A device that is gone still hands over the transfers it ended
        // (with ENODEV), as the kernel does; everything else fails.
        const bool reaping = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
        if (!present && !(reaping && !reapable.empty())) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            GError* error = nullptr;
            if (UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(argument, 0, sizeof(guint32), &error)) {
                const guint32 value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
                std::memcpy(caps->data, &value, sizeof value);
                umockdev_ioctl_client_complete(client, 0, 0);
            } else {
                g_clear_error(&error);
                umockdev_ioctl_client_complete(client, -1, EFAULT);
            }
            return TRUE;
        }
        // Claiming and releasing keep no state here: they succeed in any order and any number of
        // times.
        case USBDEVFS_DISCONNECT_CLAIM:
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_IOCTL:
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        case USBDEVFS_GETDRIVER:
            // No kernel driver holds the interface.
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return TRUE;
        case USBDEVFS_SUBMITURB: submit(client, argument); return TRUE;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client, argument); return TRUE;
        case USBDEVFS_DISCARDURB: discard(client, argument); return TRUE;
        case USBDEVFS_CLEAR_HALT: clearHalt(client, argument); return TRUE;
        default:
            // ENOTTY is the usual answer to an ioctl a node does not know. As in every branch,
            // TRUE tells umockdev that the request has been dealt with.
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return TRUE;
        }
    }

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        return static_cast<State*>(self)->handle(client);
    }
};

bool UsbTestBed::available()
{
    // Looks only at the environment variable for the library's name, so tests can skip themselves
    // before a test bed is made.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "umockdev") != nullptr;
}

UsbTestBed::UsbTestBed() : state_(std::make_unique<State>())
{
    // The constructor waits on this promise, so the context, the bed and the handler exist before
    // any public method can use them.
    std::promise<void> started;
    loop_ = std::thread([this, &started] {
        State& state = *state_;
        state.context = g_main_context_new();
        // Must come before the GLib objects are made, so that what they attach to the thread's
        // default context is dispatched by this loop and not by the global one.
        g_main_context_push_thread_default(state.context);
        state.bed = umockdev_testbed_new();
        state.handler = umockdev_ioctl_base_new();
        g_signal_connect(state.handler, "handle-ioctl", G_CALLBACK(State::onIoctl), &state);
        g_signal_connect(state.handler, "client-connected", G_CALLBACK(State::onConnected), &state);
        g_signal_connect(state.handler, "client-vanished", G_CALLBACK(State::onVanished), &state);
        state.loop = g_main_loop_new(state.context, FALSE);
        // Work sent between this line and the start of the loop is not lost: it stays queued in
        // the context until the loop runs.
        started.set_value();
        g_main_loop_run(state.loop);
        // Everything of GLib ends on the thread that made it.
        g_object_unref(state.handler);
        g_object_unref(state.bed);
        g_main_loop_unref(state.loop);
        g_main_context_pop_thread_default(state.context);
        g_main_context_unref(state.context);
    });
    started.get_future().wait();
}

UsbTestBed::~UsbTestBed()
{
    onLoop([this] {
        const std::lock_guard lock(state_->mutex);
        // Moves the transfers still pending into `reapable`, so the loop below releases those of
        // both queues.
        state_->removeEmulator();
        for (Urb& urb : state_->reapable) {
            g_object_unref(urb.block);
            g_object_unref(urb.buffer);
        }
        state_->reapable.clear();
        // Quits from inside the loop; g_main_loop_run returns once this call is done, and the
        // thread then releases its objects. The join has to stay outside onLoop, or the thread
        // would wait for itself.
        g_main_loop_quit(state_->loop);
    });
    loop_.join();
}

void UsbTestBed::onLoop(std::function<void()> work)
{
    // Lives on the caller's stack and is handed over by address; the wait at the end keeps it
    // there until the work is done. Do not call onLoop with the mutex held: most of the work
    // passed in locks it and would never finish.
    struct Call {
        std::function<void()> work;
        std::promise<void> done;
    } call{std::move(work), {}};
    g_main_context_invoke(
        state_->context,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            call->work();
            call->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &call);
    call.done.get_future().wait();
}

void UsbTestBed::plugEmulator(emulator::DeviceEndpoint& device)
{
    onLoop([this, &device] {
        State& state = *state_;
        GError* error = nullptr;
        {
            const std::lock_guard lock(state.mutex);
            // The new device takes the same path as the old one, so a removal still waiting is
            // finished first. That also clears the flag; otherwise the last old host to close
            // would take away the new device.
            if (state.removalWaits)
                state.forget();
            state.device = &device;
            state.present = true;
        }
        umockdev_testbed_add_from_string(state.bed, deviceRecord("1-1", 2, "8235", "584b").c_str(), &error);
        // GLib expects an empty error pointer, so it is cleared before the next call reuses it.
        g_clear_error(&error);
        state.emulatorPath = "/sys/devices/pci0000:00/usb1/1-1";
        // A node that was removed may keep its handler from before.
        umockdev_testbed_detach_ioctl(state.bed, "/dev/bus/usb/001/002", nullptr);
        umockdev_testbed_attach_ioctl(state.bed, "/dev/bus/usb/001/002", state.handler, &error);
        g_clear_error(&error);
        // Sent last, so that a host woken by the event finds the node and its handler in place.
        umockdev_testbed_uevent(state.bed, state.emulatorPath.c_str(), "add");
    });
}

void UsbTestBed::unplugEmulator()
{
    onLoop([this] {
        const std::lock_guard lock(state_->mutex);
        state_->removeEmulator();
    });
}

void UsbTestBed::plugOther()
{
    onLoop([this] {
        GError* error = nullptr;
        // No handler is attached to this one: it can be listed and told apart by its ids, but its
        // node answers no requests from here.
        umockdev_testbed_add_from_string(state_->bed, deviceRecord("1-2", 3, "1d6b", "0104").c_str(), &error);
        g_clear_error(&error);
        state_->otherPath = "/sys/devices/pci0000:00/usb1/1-2";
        umockdev_testbed_uevent(state_->bed, state_->otherPath.c_str(), "add");
    });
}

void UsbTestBed::unplugOther()
{
    onLoop([this] {
        // Announced first and taken away afterwards, while its path is still known to the bed.
        umockdev_testbed_uevent(state_->bed, state_->otherPath.c_str(), "remove");
        umockdev_testbed_remove_device(state_->bed, state_->otherPath.c_str());
    });
}

void UsbTestBed::stallIn()
{
    const std::lock_guard lock(state_->mutex);
    // Completes nothing by itself. An IN transfer already waiting ends with EPIPE at the next
    // submission, when serveInput() runs again.
    state_->stallIn = true;
}

void UsbTestBed::unplugAfterOutTransfers(int count)
{
    const std::lock_guard lock(state_->mutex);
    // Replaces a countdown that is still running; transfers taken before this call do not count.
    state_->unplugAfter = count;
}

int UsbTestBed::requests(unsigned long request) const
{
    const std::lock_guard lock(state_->mutex);
    // Looked up with find, as operator[] would add an entry and cannot be used in a const method.
    const auto found = state_->counts.find(request);
    return found == state_->counts.end() ? 0 : found->second;
}

} // namespace lumo::test
