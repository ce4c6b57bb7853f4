// The USB path for real: libusb in this process (and in the `lumo`
// processes it starts) talks to the kernel's usbdevfs interface, emulated
// by umockdev, with the virtual emulator answering behind it.
#include "emulator/EmulatorLink.h"
#include "emulator/IceLink.h"
#include "emulator/UsbTransport.h"
#include "sim/VirtualEmulator.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"
#include "usb/UsbTestBed.h"

#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <chrono>
#include <regex>
#include <thread>

namespace lumo::test {
namespace {

using namespace std::chrono_literals;

#define REQUIRE_TEST_BED()                                                                                             \
    if (!UsbTestBed::available())                                                                                      \
    GTEST_SKIP() << "run under umockdev-wrapper"

sim::VirtualSettings deviceFor(std::int32_t chipClass)
{
    sim::VirtualSettings settings;
    settings.kind = chipClass == 55 ? sim::DeviceKind::mtp : sim::DeviceKind::otp;
    return settings;
}

// Runs the link's queued events until `done` holds, for at most 30 seconds
// (a loaded sanitizer build is slow; CTest's time-out bounds a hang).
template <typename Condition>
bool follow(emulator::EmulatorLink& link, Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        link.processEvents();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(UsbPath, ArrivalAndRemovalOfTheEmulatorOnly)
{
    REQUIRE_TEST_BED();
    UsbTestBed bed;
    sim::VirtualEmulator device(deviceFor(52));
    emulator::UsbTransport transport;
    emulator::IceLink ice(transport);
    emulator::EmulatorLink link(ice);
    link.settleDelay = 0ms;
    ASSERT_TRUE(link.startHotPlug());
    // No device: nothing arrives, the link stays off.
    std::this_thread::sleep_for(300ms);
    link.processEvents();
    EXPECT_FALSE(link.linkUp);
    EXPECT_FALSE(transport.open(emulator::emulatorVendorId, emulator::emulatorProductId));

    bed.plugEmulator(device);
    ASSERT_TRUE(follow(link, [&] { return link.linkUp.load(); })) << link.statusText;
    EXPECT_EQ(link.statusText, "USB Link: On--" + std::string(sim::currentOtpVersion)) << link.statusText;
    EXPECT_GT(bed.requests(USBDEVFS_SUBMITURB), 0);

    // Another device coming and going changes nothing.
    bed.plugOther();
    bed.unplugOther();
    std::this_thread::sleep_for(300ms);
    link.processEvents();
    EXPECT_TRUE(link.linkUp);

    bed.unplugEmulator();
    ASSERT_TRUE(follow(link, [&] { return !link.linkUp.load(); }));
    EXPECT_EQ(link.statusText, "USB Link: Off");
}

struct Session {
    const char* example;
    std::int32_t chipClass;
};

ProcessResult debug(const std::filesystem::path& project, const std::string& script, const char* emulator = nullptr)
{
    TempFolder scripts;
    const std::string file = scripts.write("script.txt", script).string();
    std::vector<std::string> arguments{"debug", project.string(), "--script", file};
    if (emulator != nullptr) {
        arguments.push_back("--emulator");
        arguments.push_back(emulator);
    }
    return runProcess(binFolder() / "lumo", arguments);
}

// A whole session of each emulated class over USB prints what the same
// session prints over the in-process cable.
TEST(UsbPath, DebugSessionOfEveryClassAsOnTheVirtualCable)
{
    REQUIRE_TEST_BED();
    // Class 54 has no emulator of its own: its chips are not debugged.
    const Session sessions[] = {{"blink41", 41}, {"blink52", 52}, {"table53", 53}, {"timer55", 55}};
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.example);
        TempFolder temp;
        std::filesystem::copy(binFolder() / "examples" / session.example, temp / session.example);
        const auto project = temp / session.example / (std::string(session.example) + ".mpj");
        ASSERT_EQ(runProcess(binFolder() / "lumo", {"build", project.string()}).exitCode, 0);

        // A line three steps in, for the breakpoint.
        const ProcessResult probe = debug(project, "start\nstep\nstep\nstep\nwhere\nstop\n", "virtual");
        std::smatch where;
        ASSERT_TRUE(std::regex_search(probe.out, where, std::regex("file=(\\S+) line=(\\d+)"))) << probe.out;
        const std::string script = "start\nbp " + where[1].str() + ":" + where[2].str() +
                                   "\nreset\nrun\nwait\nwhere\nstep\nwhere\nram 0 16\nstatus\nclearbp\nstop\n";

        const ProcessResult virtualCable = debug(project, script, "virtual");
        UsbTestBed bed;
        sim::VirtualEmulator device(deviceFor(session.chipClass));
        bed.plugEmulator(device);
        const ProcessResult usb = debug(project, script);
        EXPECT_EQ(usb.exitCode, 0) << usb.err;
        EXPECT_EQ(usb.out, virtualCable.out);
        EXPECT_NE(usb.out.find("line=" + where[2].str()), std::string::npos) << usb.out;
    }
}

TEST(UsbPath, FirmwareUpdate)
{
    REQUIRE_TEST_BED();
    TempFolder temp;
    const std::string firmware = temp.write("new.QZE", std::string(5000, '\x5A')).string();
    UsbTestBed bed;
    sim::VirtualEmulator device(deviceFor(52));
    bed.plugEmulator(device);
    const ProcessResult result = runProcess(binFolder() / "lumo", {"update", firmware});
    EXPECT_EQ(result.out, "ok\n") << result.err;
    EXPECT_NE(result.err.find("firmware verify: 5000/5000 bytes\n"), std::string::npos) << result.err;
}

// Faults the kernel path gives: a stalled IN endpoint (the transfer fails,
// the protocol clears the halt and asks again), and IN transfers that never
// complete once the device drops every answer after the start (libusb's
// time-out discards them, the protocol retries and resets the pipe with a
// clear-halt, the step fails cleanly). Each session prints what the same
// device prints on the in-process cable.
TEST(UsbPath, StallsAndTimeOutsEndAsOnTheVirtualCable)
{
    REQUIRE_TEST_BED();
    TempFolder temp;
    std::filesystem::copy(binFolder() / "examples" / "blink52", temp / "blink52");
    const auto project = temp / "blink52" / "blink52.mpj";
    ASSERT_EQ(runProcess(binFolder() / "lumo", {"build", project.string()}).exitCode, 0);
    const std::string script = "start\nstep\nwhere\nstop\n";
    struct Case {
        const char* device;
        bool stall;
        unsigned long discards;
        const char* expected;
    };
    const Case cases[] = {
        {"virtual", true, 0, "ok\nok\npc=0x0011 "},
        {"virtual,fault=drop,after=400", false, 1, "ok\nfailed\npc=0x0010 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const ProcessResult virtualCable = debug(project, script, c.device);
        ASSERT_TRUE(virtualCable.out.starts_with(c.expected)) << virtualCable.out;
        std::string error;
        std::optional<sim::VirtualSettings> settings = sim::parseVirtualSettings(c.device, error);
        ASSERT_TRUE(settings) << error;
        settings->kind = sim::DeviceKind::otp;
        UsbTestBed bed;
        sim::VirtualEmulator device(*settings);
        bed.plugEmulator(device);
        if (c.stall)
            bed.stallIn();
        const ProcessResult usb = debug(project, script);
        EXPECT_EQ(usb.out, virtualCable.out) << usb.err;
        EXPECT_GE(bed.requests(USBDEVFS_DISCARDURB), static_cast<int>(c.discards));
        EXPECT_GT(bed.requests(USBDEVFS_CLEAR_HALT), 0);
    }
}

// The emulator pulled out during the download, and during the session:
// each ends as the same removal on the in-process cable does (the start
// refused; the session stopped with the link's message), nothing hangs, and
// plugged in again, a fresh start works.
// Output without the lines that explain a message (indented by two spaces).
std::string withoutExplanations(const std::string& out)
{
    std::string kept;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = std::min(out.find('\n', start), out.size() - 1);
        const std::string line = out.substr(start, end - start + 1);
        if (!line.starts_with("  "))
            kept += line;
        start = end + 1;
    }
    return kept;
}

TEST(UsbPath, RemovalMidTransferThenReplug)
{
    REQUIRE_TEST_BED();
    TempFolder temp;
    std::filesystem::copy(binFolder() / "examples" / "timer55", temp / "timer55");
    const auto project = temp / "timer55" / "timer55.mpj";
    ASSERT_EQ(runProcess(binFolder() / "lumo", {"build", project.string()}).exitCode, 0);
    const std::string script = "start\nstep\nstep\nstep\nwhere\nstop\n";
    struct Case {
        int transfers;
        const char* begins;
    };
    const Case cases[] = {
        {40, "message: Failed download ICE!\n  write program (01): write time-out\nfailed\n"},
        {570, "ok\nok\nmessage: ICE usb link disconnected!!!\nfailed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transfers);
        const ProcessResult virtualCable =
            debug(project, script, ("virtual,fault=unplug,after=" + std::to_string(c.transfers)).c_str());
        EXPECT_TRUE(virtualCable.out.starts_with(c.begins)) << virtualCable.out;

        UsbTestBed bed;
        sim::VirtualEmulator device(deviceFor(55));
        bed.plugEmulator(device);
        bed.unplugAfterOutTransfers(c.transfers);
        const ProcessResult cut = debug(project, script);
        // The same messages; the line that explains a failed command says
        // how each cable failed (the virtual cable refuses the write, the
        // USB one takes it and no answer comes).
        EXPECT_EQ(withoutExplanations(cut.out), withoutExplanations(virtualCable.out)) << cut.err;

        sim::VirtualEmulator again(deviceFor(55));
        bed.plugEmulator(again);
        const ProcessResult fresh = debug(project, "start\nwhere\nstop\n");
        EXPECT_TRUE(fresh.out.starts_with("ok\npc=0x")) << fresh.out << fresh.err;
    }
}

} // namespace
} // namespace lumo::test
