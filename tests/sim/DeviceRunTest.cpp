// The virtual emulator running assembled programs through the real link:
// steps over and out of calls, sleep, the cycle counter.
#include "asm/FamilyHarness.h"
#include "emulator/IceLink.h"
#include "emulator/VirtualTransport.h"
#include "sim/VirtualEmulator.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumo {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct DeviceRun : ::testing::Test {
    sim::VirtualEmulator device;
    emulator::VirtualTransport transport;
    emulator::IceLink ice{transport};

    void load(const std::string& source)
    {
        test::FamilyBuild build(52, 1, 0x400, true);
        ASSERT_TRUE(build.run(source)) << ::testing::PrintToString(build.errors());
        ChipRecord chip;
        chip.Name = "LU5201";
        chip.Class = 52;
        chip.SubClass = 1;
        chip.RomSize = 0x400;
        chip.RamSize = 128;
        chip.OptionSize = 4;
        transport.plug(device);
        ASSERT_TRUE(ice.connect());
        ASSERT_TRUE(ice.setChip(chip));
        Bytes program(2 * 0x400);
        for (std::size_t i = 0; i < 0x400; ++i) {
            program[2 * i] = static_cast<std::uint8_t>(build.word(i) & 0xFF);
            program[2 * i + 1] = static_cast<std::uint8_t>(build.word(i) >> 8);
        }
        ASSERT_TRUE(ice.download(program, Bytes(8, 0)));
        ASSERT_TRUE(device.emulatesCore());
        ASSERT_TRUE(ice.resetTarget());
    }

    std::uint16_t stoppedPc()
    {
        if (!test::waitFor([this] { return ice.queryStepStop(false) == emulator::targetStopped; })) {
            ADD_FAILURE() << "the target did not stop";
            return 0xFFFF;
        }
        return static_cast<std::uint16_t>(ice.ramImage()[0x4A] << 8 | ice.ramImage()[2]);
    }
};

TEST_F(DeviceRun, StepsOverAndOutOfCalls)
{
    load("start: call sub1\n"   // 0
         "after: nop\n"         // 1
         " nop\n"               // 2
         " jmp start\n"         // 3
         "sub1: call sub2\n"    // 4
         "back: nop\n"          // 5
         " ret\n"               // 6
         "sub2: nop\n"          // 7
         " nop\n"               // 8
         " ret\n");             // 9
    ASSERT_TRUE(ice.stepInstruction());
    EXPECT_EQ(stoppedPc(), 4); // into sub1
    ASSERT_TRUE(ice.stepOver());
    EXPECT_EQ(stoppedPc(), 5); // over the call of sub2
    ASSERT_TRUE(ice.stepInstruction());
    ASSERT_TRUE(ice.stepOut());
    EXPECT_EQ(stoppedPc(), 1); // back in the caller
    ASSERT_TRUE(ice.stepOver());
    EXPECT_EQ(stoppedPc(), 2); // a plain instruction: one step
    // call sub1 (2 cycles); call sub2, nop, nop, ret (2+1+1+2); nop (1);
    // ret (2); nop (1).
    EXPECT_EQ(device.instructions(), 8u);
    EXPECT_EQ(device.cycles(), 12u);
}

TEST_F(DeviceRun, SleepShowsTheWorkModeAndHaltStopsIt)
{
    load(" nop\n slep\n nop\n");
    ASSERT_TRUE(ice.run());
    // The core reaches slep and sleeps there until halted.
    EXPECT_TRUE(test::waitFor([this] { return ice.queryStatus() == 1; }));
    EXPECT_EQ(ice.queryRunStop(), emulator::targetRunning);
    ASSERT_TRUE(ice.haltAndRead());
    EXPECT_EQ(ice.queryRunStop(), emulator::targetStopped);
    EXPECT_EQ(ice.ramImage()[2], 2);
}

TEST_F(DeviceRun, AnsweringWhileTheProgramRuns)
{
    load("loop: inc 0x20\n jmp loop\n");
    ASSERT_TRUE(ice.freeRun());
    // Requests are answered between slices of the run.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ice.queryRunStop(), emulator::targetRunning);
    const std::uint64_t before = device.instructions();
    EXPECT_TRUE(test::waitFor([&] { return device.instructions() > before; }));
    ASSERT_TRUE(ice.haltAndRead());
}

} // namespace
} // namespace lumo
