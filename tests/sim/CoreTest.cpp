// The core simulators: small programs assembled by our assemblers, run,
// and checked against values computed by hand.
#include "asm/FamilyHarness.h"
#include "asm/SnHarness.h"
#include "sim/Core.h"
#include "workspace/ChipCatalogue.h"

#include <gtest/gtest.h>

#include <array>

namespace lumo {
namespace {

using sim::Core;
using sim::StopReason;

// A program assembled for a chip class, loaded into a core over a RAM.
struct Machine {
    std::array<std::uint8_t, 1024> ram{};
    std::optional<Core> core;
    std::vector<std::string> errors;

    Machine(std::int32_t chipClass, std::int32_t subClass, const std::string& source, bool previousSet = true)
    {
        std::vector<std::uint16_t> words(Core::programWords, 0);
        if (chipClass == 41) {
            test::SnBuild build(test::snChip(subClass == 1 ? 2 : subClass, 0x1000, 3));
            build.previousSet = previousSet;
            if (!build.run(source))
                errors = build.errors();
            const std::string image = build.xbin();
            for (std::size_t i = 0; i < words.size() && 2 * i + 1 < image.size(); ++i)
                words[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(image[2 * i])
                                                      | (static_cast<unsigned char>(image[2 * i + 1]) << 8));
        } else {
            test::FamilyBuild build(chipClass, subClass, 0x1000, previousSet);
            if (!build.run(source))
                errors = build.errors();
            for (std::size_t i = 0; i < words.size(); ++i)
                words[i] = build.word(i);
        }
        core.emplace(*sim::coreModel(chipClass, subClass), ram);
        core->writeWords(0, words);
    }

    // Runs until the program stops on its breakpoint at `stop` (or budget).
    StopReason runTo(std::uint16_t stop, std::uint64_t budget = 100000)
    {
        core->setBreakpoint(stop, true);
        return core->run(budget);
    }
};

TEST(CoreModels, EmulatedClassesAndTheCatalogue)
{
    // The registers the models place agree with the catalogue's chips.
    ChipCatalogue catalogue;
    catalogue.load(test::binFolder());
    const auto address = [](const ChipRecord& chip, const std::string& name) {
        const auto found = chip.Registers.find(name);
        return found == chip.Registers.end() ? -1 : static_cast<int>(found->second.address);
    };
    int checked = 0;
    for (const auto& [name, chip] : catalogue) {
        const auto model = sim::coreModel(chip.Class, chip.SubClass);
        if (!model)
            continue;
        ++checked;
        EXPECT_EQ(address(chip, "INDR"), model->indirect) << name;
        EXPECT_EQ(address(chip, "STATUS"), model->status) << name;
        EXPECT_EQ(address(chip, "PCL"), model->pcLow) << name;
        EXPECT_EQ(address(chip, "INTF"), model->interruptFlags) << name;
        EXPECT_EQ(address(chip, "INTE"), model->interruptEnables) << name;
        if (chip.Class == 41) {
            EXPECT_EQ(address(chip, "ZL"), model->pointer) << name;
            EXPECT_EQ(address(chip, "PCH"), model->pcHigh) << name;
        } else {
            EXPECT_EQ(address(chip, "PTR"), model->pointer) << name;
        }
        if (const int pch = address(chip, "PCH"); pch >= 0) {
            EXPECT_EQ(pch, model->pcHigh) << name;
        }
        if (const int direction = address(chip, "P6DIR"); direction >= 0 && model->portControlBase >= 0) {
            EXPECT_EQ(direction, model->portControlBase + 6) << name;
        }
    }
    // Every chip of the catalogue.
    EXPECT_EQ(checked, static_cast<int>(catalogue.size()));
}

struct FlagCase {
    const char* program;
    std::uint8_t a;
    std::uint8_t reg20;
    bool carry, digitCarry, zero;
};

TEST(FamilyCore, ArithmeticAndFlags)
{
    // Each program ends on "done"; 0x20 is a scratch register.
    const FlagCase cases[] = {
        {" mov a,@0x3A\n add a,@0xC8\ndone: nop\n", 0x02, 0, true, true, false},
        {" mov a,@0x10\n mov 0x20,a\n mov a,@0x05\n add 0x20,a\ndone: nop\n", 0x05, 0x15, false, false, false},
        {" mov a,@0x05\n mov 0x20,a\n mov a,@0x07\n sub a,0x20\ndone: nop\n", 0xFE, 0x05, false, false, false},
        {" mov a,@0x05\n mov 0x20,a\n mov a,@0x05\n sub 0x20,a\ndone: nop\n", 0x05, 0x00, true, true, true},
        {" mov a,@0x03\n sub a,@0x10\ndone: nop\n", 0x0D, 0, true, false, false},
        {" mov a,@0xF0\n and a,@0x3C\ndone: nop\n", 0x30, 0, false, false, false},
        {" mov a,@0x0F\n xor a,@0x0F\ndone: nop\n", 0x00, 0, false, false, true},
        {" mov a,@0x81\n mov 0x20,a\n bs 0x03,0\n rlc 0x20\ndone: nop\n", 0x81, 0x03, true, false, false},
        {" mov a,@0x81\n mov 0x20,a\n bc 0x03,0\n rrca 0x20\ndone: nop\n", 0x40, 0x81, true, false, false},
        {" mov a,@0x3C\n mov 0x20,a\n swapa 0x20\ndone: nop\n", 0xC3, 0x3C, false, false, false},
        {" mov a,@0x01\n mov 0x20,a\n dec 0x20\ndone: nop\n", 0x01, 0x00, false, false, true},
        {" mov a,@0x55\n mov 0x20,a\n coma 0x20\ndone: nop\n", 0xAA, 0x55, false, false, false},
        {" mov a,@0x19\n add a,@0x28\n daa\ndone: nop\n", 0x47, 0, false, true, false},
    };
    for (const FlagCase& c : cases) {
        Machine machine(52, 1, c.program);
        ASSERT_TRUE(machine.errors.empty()) << c.program;
        machine.ram[0x03] = 0;
        // "done" is the last instruction.
        std::uint16_t done = 0;
        while (machine.core->word(done + 1) != 0x3FFF)
            ++done;
        EXPECT_EQ(machine.runTo(done), StopReason::breakpoint) << c.program;
        EXPECT_EQ(machine.core->accumulator(), c.a) << c.program;
        EXPECT_EQ(machine.ram[0x20], c.reg20) << c.program;
        // Every row states every flag: an instruction that must leave a
        // flag alone finds it as the program left it (STATUS starts at 0).
        const std::uint8_t status = machine.ram[0x03];
        EXPECT_EQ((status & sim::carryBit) != 0, c.carry) << c.program;
        EXPECT_EQ((status & sim::digitCarryBit) != 0, c.digitCarry) << c.program;
        EXPECT_EQ((status & sim::zeroBit) != 0, c.zero) << c.program;
    }
}

TEST(FamilyCore, SkipsTakenAndNotTaken)
{
    // Each program leaves 1 in 0x21 when the skip was taken, 2 when not.
    const std::pair<const char*, std::uint8_t> cases[] = {
        {" mov a,@1\n mov 0x20,a\n djz 0x20\n jmp no\n jmp yes\n", 1},
        {" mov a,@2\n mov 0x20,a\n djz 0x20\n jmp no\n jmp yes\n", 2},
        {" mov a,@0xFF\n mov 0x20,a\n jz 0x20\n jmp no\n jmp yes\n", 1},
        {" mov a,@0x01\n mov 0x20,a\n jza 0x20\n jmp no\n jmp yes\n", 2},
        {" mov a,@0x01\n mov 0x20,a\n djza 0x20\n jmp no\n jmp yes\n", 1},
        {" mov a,@0x08\n mov 0x20,a\n jbc 0x20,3\n jmp no\n jmp yes\n", 2},
        {" mov a,@0x08\n mov 0x20,a\n jbs 0x20,3\n jmp no\n jmp yes\n", 1},
        {" clr 0x20\n jbc 0x20,5\n jmp no\n jmp yes\n", 1},
    };
    for (const auto& [body, expected] : cases) {
        const std::string program = std::string(body) + "yes: mov a,@1\n mov 0x21,a\n jmp done\n"
                                                        "no: mov a,@2\n mov 0x21,a\ndone: jmp done\n";
        Machine machine(53, 1, program);
        ASSERT_TRUE(machine.errors.empty()) << body;
        machine.core->run(1000);
        EXPECT_EQ(machine.ram[0x21], expected) << body;
    }
}

TEST(FamilyCore, CallsReturnsIndirectAccessAndTables)
{
    const std::string program = " mov a,@0x30\n mov 0x04,a\n"    // PTR = 0x30
                                " mov a,@0x77\n mov 0x00,a\n"    // INDR: 0x30 = 0x77
                                " call level1\n"
                                " mov 0x22,a\n"                  // retl value
                                " mov a,@2\n call table\n mov 0x23,a\n"
                                "done: jmp done\n"
                                "level1: call level2\n ret\n"
                                "level2: mov a,@0x99\n mov 0x21,a\n retl 0x42\n"
                                "table: add 0x02,a\n retl 0x10\n retl 0x11\n retl 0x12\n retl 0x13\n";
    for (const std::int32_t subClass : {1, 7, 10}) {
        Machine machine(52, subClass, program);
        ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
        machine.core->run(1000);
        EXPECT_EQ(machine.ram[0x30], 0x77) << subClass;
        EXPECT_EQ(machine.ram[0x21], 0x99) << subClass;
        EXPECT_EQ(machine.ram[0x22], 0x42) << subClass;
        EXPECT_EQ(machine.ram[0x23], 0x12) << subClass;
        EXPECT_EQ(machine.core->stackDepth(), 0u) << subClass;
    }
}

// Class 54: lcall and ljmp reach the other 1K page, call and jmp stay in
// the page of the next address, a skip passes over both words of an ljmp,
// and bank 1 holds its own registers 0x10 to 0x3F at 0x50 to 0x7F.
TEST(FamilyCore, Class54PagesBanksAndTwoWordInstructions)
{
    const std::string program = " ljmp main\n"
                                " org 0x10\n"
                                "main: mov a,@0x11\n mov 0x20,a\n"
                                " bank 1\n mov a,@0x22\n mov 0x20,a\n"
                                " mov a,@0x0F\n mov 0x04,a\n" // no bank for the special registers
                                " bank 0\n"
                                " lcall far\n"
                                " jbs 0x21,0\n ljmp wrong\n"   // 0x21 is 1: both words skipped
                                " mov a,@0x55\n mov 0x22,a\n"
                                " ljmp edge\n"
                                "wrong: mov a,@0xEE\n mov 0x22,a\n"
                                " org 0x40\n"
                                "stop: jmp stop\n"
                                " org 0x3FF\n"
                                "edge: jmp 0x410\n"           // counted in page 1
                                " org 0x400\n"
                                "far: call helper\n ret\n"
                                "helper: inc 0x21\n ret\n"
                                " org 0x410\n"
                                " mov a,@0x66\n mov 0x23,a\n ljmp stop\n";
    Machine machine(54, 1, program);
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    const std::uint16_t stop = 0x40;
    machine.core->setBreakpoint(stop, true);
    // The second word of the skipped ljmp (0x1B-0x1C) is never reached.
    machine.core->setBreakpoint(0x1C, true);
    ASSERT_EQ(machine.core->run(1000), StopReason::breakpoint);
    EXPECT_EQ(machine.core->pc(), stop);
    EXPECT_EQ(machine.ram[0x20], 0x11);
    EXPECT_EQ(machine.ram[0x60], 0x22);
    EXPECT_EQ(machine.ram[0x04], 0x0F);
    EXPECT_EQ(machine.ram[0x21], 1);
    EXPECT_EQ(machine.ram[0x22], 0x55);
    EXPECT_EQ(machine.ram[0x23], 0x66);
    EXPECT_EQ(machine.core->stackDepth(), 0u);
}

// Class 52 sub-class 6: PS0 (STATUS bit 5) picks the 2K page of call and
// jmp; a return comes back to the page it was called from.
TEST(FamilyCore, Class52Sub6PageSelectBit)
{
    const std::string program = " bs 0x03,5\n"
                                " call far\n"       // 0x100 of page 1
                                " bc 0x03,5\n"
                                " call far\n"       // 0x100 of page 0
                                "stop: jmp stop\n"
                                " org 0x100\n"
                                " inc 0x21\n ret\n"
                                " org 0x900\n"
                                "far: inc 0x22\n ret\n";
    Machine machine(52, 6, program);
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    machine.core->setBreakpoint(4, true);
    ASSERT_EQ(machine.core->run(1000), StopReason::breakpoint);
    EXPECT_EQ(machine.ram[0x22], 1);
    EXPECT_EQ(machine.ram[0x21], 1);
}

TEST(FamilyCore, StackDepthAndStepOverOut)
{
    Machine machine(55, 1, "start: call a1\nafter: nop\n jmp start\n"
                           "a1: call a2\nback1: ret\n"
                           "a2: nop\n nop\n ret\n");
    ASSERT_TRUE(machine.errors.empty());
    machine.core->step(); // into a1
    EXPECT_EQ(machine.core->stackDepth(), 1u);
    EXPECT_EQ(machine.core->pc(), 3);
    // Step over the call to a2: stops after it returns.
    ASSERT_TRUE(machine.core->atCall());
    EXPECT_EQ(machine.core->run({.budget = 100, .until = sim::RunUntil::returnToDepth, .depth = machine.core->stackDepth()}), StopReason::condition);
    EXPECT_EQ(machine.core->pc(), 4);
    // Step out of a1.
    EXPECT_EQ(machine.core->run({.budget = 100, .until = sim::RunUntil::returnToDepth, .depth = machine.core->stackDepth() - 1}), StopReason::condition);
    EXPECT_EQ(machine.core->pc(), 1);
    EXPECT_EQ(machine.core->stackDepth(), 0u);
}

TEST(FamilyCore, BreakpointOnASkippedInstructionDoesNotStop)
{
    Machine machine(52, 1, " mov a,@1\n mov 0x20,a\n djz 0x20\nskipped: nop\n nop\nend: jmp end\n");
    machine.core->setBreakpoint(3, true); // "skipped"
    machine.core->setBreakpoint(5, true); // "end"
    EXPECT_EQ(machine.core->run(1000), StopReason::breakpoint);
    EXPECT_EQ(machine.core->pc(), 5);
}

// A run given in pieces (as the device runs it between host requests) stops
// at a breakpoint that a piece ends on; only the run's very first
// instruction passes its own breakpoint.
TEST(FamilyCore, ARunInPiecesStopsAtABreakpointOnThePieceBoundary)
{
    Machine machine(52, 1, " nop\n nop\nmark: nop\nend: jmp end\n");
    machine.core->setBreakpoint(2, true); // "mark"
    EXPECT_EQ(machine.core->run(2), StopReason::budget);
    EXPECT_EQ(machine.core->pc(), 2);
    EXPECT_EQ(machine.core->run({.budget = 10, .continuing = true}), StopReason::breakpoint);
    EXPECT_EQ(machine.core->pc(), 2);
    // A new run from the breakpoint goes past it.
    EXPECT_EQ(machine.core->run(1), StopReason::budget);
    EXPECT_EQ(machine.core->pc(), 3);
}

TEST(FamilyCore, SleepInterruptsAndReti)
{
    // The interrupt vector is at 8: it counts in 0x21 and clears the flag.
    const std::string program = " jmp main\n org 8\n inc 0x21\n clr 0x0F\n reti\n"
                                "main: mov a,@1\n iow 0x0F\n"   // INTE (port control 0x4F) bit 0
                                " eni\n mov a,@1\n mov 0x0F,a\n" // INTF bit 0: taken at once
                                " nop\n slep\n nop\n";
    Machine machine(52, 1, program);
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    EXPECT_EQ(machine.core->run(1000), StopReason::sleep);
    EXPECT_EQ(machine.ram[0x21], 1);
    EXPECT_EQ(machine.ram[0x4F], 1);
    EXPECT_TRUE(machine.core->sleeping());
    EXPECT_TRUE(machine.core->interruptsEnabled());
    EXPECT_EQ(machine.ram[0x03] & sim::powerDownBit, 0);
}

// Timer 0 of the families: TCIF set on every overflow, and with TCIE and
// interrupts enabled the service routine entered every 256 x prescale
// cycles exactly (the main loop and the routine take even cycle counts, so
// the entry's latency is the same each time).
TEST(FamilyCore, TimerInterruptsEvery256TimesThePrescale)
{
    struct Chip {
        std::int32_t chipClass, subClass;
        const char* setUp; // INTE's TCIE, then the control register from A
    };
    const Chip chips[] = {
        {52, 1, " mov a,@1\n iow 0x0F\n mov a,@CONTROL\n contw\n"},
        {52, 6, " mov a,@1\n iow 0x0F\n mov a,@CONTROL\n contw\n"},
        {53, 1, " mov a,@1\n iow 0x0F\n mov a,@CONTROL\n contw\n"},
        {54, 1, " mov a,@1\n iow 0x0F\n mov a,@CONTROL\n contw\n"},
        {55, 1, " mov a,@1\n mov 0x12,a\n mov a,@CONTROL\n mov 0x10,a\n"},
    };
    // Control register -> cycles per count: PSEL clear, PSR n: 2 << n; PSEL set: 1.
    const std::pair<std::uint8_t, std::uint64_t> prescales[] = {{0x00, 2}, {0x03, 16}, {0x07, 256}, {0x08, 1}};
    for (const Chip& chip : chips) {
        for (const auto& [control, prescale] : prescales) {
            std::string setUp = chip.setUp;
            setUp.replace(setUp.find("CONTROL"), 7, std::to_string(control));
            const std::string program = " jmp main\n org 8\n inc 0x21\n clr 0x0F\n reti\nmain:\n" + setUp +
                                        " clr 0x01\n eni\nloop: jmp loop\n";
            Machine machine(chip.chipClass, chip.subClass, program);
            const std::string where = std::to_string(chip.chipClass) + " control " + std::to_string(control);
            ASSERT_TRUE(machine.errors.empty()) << where << ::testing::PrintToString(machine.errors);
            machine.core->setBreakpoint(8, true);
            std::vector<std::uint64_t> entries;
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(machine.core->run(1'000'000), StopReason::breakpoint) << where;
                entries.push_back(machine.core->cycles());
            }
            EXPECT_EQ(entries[1] - entries[0], 256 * prescale) << where;
            EXPECT_EQ(entries[2] - entries[1], 256 * prescale) << where;
            EXPECT_EQ(machine.ram[0x21], 2) << where;
        }
    }
}

// The timer stands still after a reset (its clock is the pin, which no
// stimulus drives), and a write to it clears the prescaler: the next count
// comes a whole period later.
TEST(FamilyCore, TimerAtResetAndAfterAWrite)
{
    Machine stopped(52, 1, "loop: jmp loop\n");
    stopped.core->run(2000);
    EXPECT_EQ(stopped.ram[0x01], 0);
    EXPECT_EQ(stopped.ram[0x0F] & 1, 0);

    // 1:16; the counter is written by the fourth instruction.
    Machine machine(52, 1, " mov a,@3\n contw\n mov a,@0xF0\n mov 0x01,a\nloop: nop\n jmp loop\n");
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    machine.core->run(4);
    const std::uint64_t written = machine.core->cycles();
    EXPECT_EQ(written, 4u);
    while (machine.core->cycles() < written + 16 * 16 - 1)
        machine.core->step();
    machine.core->publishPc();
    EXPECT_EQ(machine.ram[0x0F] & 1, 0) << machine.core->cycles();
    while (machine.core->cycles() < written + 16 * 16 + 1)
        machine.core->step();
    machine.core->publishPc();
    EXPECT_EQ(machine.ram[0x0F] & 1, 1);
    EXPECT_EQ(machine.ram[0x01], 0);
}

// A port reads the latch where its pins are outputs and the host's levels
// where they are inputs (families: a direction bit of 1 is an input; the
// sn-class: an output); stimulus events land at their cycle after reset.
TEST(CorePins, PortsReadOutputsAndInputsAndTheStimulusLandsOnItsCycle)
{
    struct Case {
        std::int32_t chipClass, subClass;
        const char* program; // P6 (P0) bit 0 an output set to 1, the rest inputs; 0x20 <- the port
        int port;
    };
    const Case cases[] = {
        {52, 1, " mov a,@0xFE\n iow 0x06\n mov a,@0x01\n mov 0x06,a\nloop: mov a,0x06\n mov 0x20,a\n jmp loop\n", 6},
        {55, 1, " mov a,@0xFE\n mov 0x14,a\n mov a,@0x01\n mov 0x06,a\nloop: mov a,0x06\n mov 0x20,a\n jmp loop\n", 6},
        {41, 2, " mov a,#0x01\n mov 0xB8,a\n mov a,#0x01\n mov 0xD0,a\nloop: mov a,0xD0\n mov 0x20,a\n jmp loop\n", 0},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.chipClass);
        Machine machine(c.chipClass, c.subClass, c.program);
        ASSERT_TRUE(machine.errors.empty()) << where << ::testing::PrintToString(machine.errors);
        // Pin 0 is an output: a level set for it changes nothing.
        EXPECT_TRUE(machine.core->setInput(c.port, 0, false));
        EXPECT_TRUE(machine.core->setInput(c.port, 1, true));
        EXPECT_FALSE(machine.core->setInput(3, 1, true)) << "no such port";
        machine.core->run(20);
        EXPECT_EQ(machine.ram[0x20], 0x03) << where;
        EXPECT_TRUE(machine.core->pinIsOutput(c.port, 0)) << where;
        EXPECT_FALSE(machine.core->pinIsOutput(c.port, 1)) << where;

        // Pin 2 rises at cycle 100 after a reset and falls at 150: each
        // change is seen at the first instruction boundary at or after it.
        machine.core->setStimulus({{150, c.port, 2, false}, {100, c.port, 2, true}});
        machine.core->reset();
        const auto boundaryOfChange = [&](bool high) {
            std::uint64_t before = machine.core->cyclesSinceReset();
            while (((machine.core->inputs(c.port) & 0x04) != 0) != high) {
                before = machine.core->cyclesSinceReset();
                machine.core->step();
            }
            return std::pair(before, machine.core->cyclesSinceReset());
        };
        const auto [beforeRise, rise] = boundaryOfChange(true);
        EXPECT_LT(beforeRise, 100u) << where;
        EXPECT_GE(rise, 100u) << where;
        EXPECT_LE(rise, 101u) << where;
        const auto [beforeFall, fall] = boundaryOfChange(false);
        EXPECT_LT(beforeFall, 150u) << where;
        EXPECT_GE(fall, 150u) << where;
        EXPECT_LE(fall, 151u) << where;
    }
}

// The watchdog (WDTE set, 16384 cycles with the prescaler on the timer):
// a program that stops clearing it is reset with TO clear, one that clears
// it runs on, and a sleeping core is woken by it. 0x22 counts the boots.
TEST(FamilyCore, TheWatchdogResetsOrWakes)
{
    struct Chip {
        std::int32_t chipClass, subClass;
        const char* enable; // prescaler to the timer, then WDTE
    };
    const Chip chips[] = {
        {52, 1, " mov a,@0x00\n contw\n mov a,@0x80\n iow 0x0E\n"},
        {53, 1, " mov a,@0x00\n contw\n mov a,@0x80\n iow 0x0E\n"},
        {54, 1, " mov a,@0x00\n contw\n mov a,@0x80\n iow 0x0E\n"},
        {55, 1, " mov a,@0x00\n mov 0x10,a\n mov a,@0x80\n mov 0x11,a\n"},
    };
    for (const Chip& chip : chips) {
        const std::string where = std::to_string(chip.chipClass);
        const std::string boot = " inc 0x22\n" + std::string(chip.enable);
        Machine forgets(chip.chipClass, chip.subClass, boot + "loop: inc 0x21\n jmp loop\n");
        ASSERT_TRUE(forgets.errors.empty()) << where << ::testing::PrintToString(forgets.errors);
        forgets.core->run(20000); // about 30000 cycles: one time-out
        EXPECT_EQ(forgets.ram[0x22], 2) << where;
        EXPECT_EQ(forgets.ram[0x03] & sim::timeOutBit, 0) << where;

        // The option code's watchdog disabled: WDTE alone does not run it.
        Machine disabled(chip.chipClass, chip.subClass, boot + "loop: inc 0x21\n jmp loop\n");
        disabled.core->setWatchdogAllowed(false);
        disabled.core->run(20000);
        EXPECT_EQ(disabled.ram[0x22], 1) << where;

        Machine clears(chip.chipClass, chip.subClass, boot + "loop: wdtc\n jmp loop\n");
        ASSERT_TRUE(clears.errors.empty()) << where << ::testing::PrintToString(clears.errors);
        clears.core->run(20000);
        EXPECT_EQ(clears.ram[0x22], 1) << where;
        EXPECT_NE(clears.ram[0x03] & sim::timeOutBit, 0) << where;

        Machine sleeps(chip.chipClass, chip.subClass, boot + " slep\n inc 0x23\nloop: jmp loop\n");
        ASSERT_TRUE(sleeps.errors.empty()) << where << ::testing::PrintToString(sleeps.errors);
        EXPECT_EQ(sleeps.core->run(100), StopReason::sleep) << where;
        const std::uint64_t asleep = sleeps.core->cycles();
        sleeps.core->run(100);
        EXPECT_FALSE(sleeps.core->sleeping()) << where;
        EXPECT_EQ(sleeps.ram[0x23], 1) << where;
        EXPECT_EQ(sleeps.ram[0x22], 1) << where << ": woken, not reset";
        EXPECT_EQ(sleeps.ram[0x03] & (sim::timeOutBit | sim::powerDownBit), 0) << where;
        EXPECT_GE(sleeps.core->cycles(), asleep + 16384) << where;
    }
}

// Pins raise interrupts in the families: a change of an input of port 6
// sets ICIF, an edge of P60 (rising, falling with EXEDGE) sets EXIF; an
// enabled flag wakes the sleeping core. The routine keeps INTF in 0x25.
TEST(FamilyCore, PinChangesWakeAndInterrupt)
{
    struct Chip {
        std::int32_t chipClass, subClass;
        const char* setUp; // the control register from CONTROL, INTE from ENABLES
        bool edgeSelect;   // the control register has EXEDGE
    };
    // WUCR (0x0D) of classes 52 and 53: P60's wake-up on.
    const Chip chips[] = {
        {52, 1, " mov a,@1\n mov 0x0D,a\n mov a,@CONTROL\n contw\n mov a,@ENABLES\n iow 0x0F\n", true},
        {53, 1, " mov a,@1\n mov 0x0D,a\n mov a,@CONTROL\n contw\n mov a,@ENABLES\n iow 0x0F\n", true},
        {54, 1, " mov a,@CONTROL\n contw\n mov a,@ENABLES\n iow 0x0F\n", true},
        {55, 1, " mov a,@CONTROL\n mov 0x10,a\n mov a,@ENABLES\n mov 0x12,a\n", false},
    };
    struct Case {
        std::uint8_t control; // OPTCR as the program sets it
        std::uint8_t enables; // INTE
        bool rise;            // P60 rises (else falls from high)
        std::uint8_t flags;   // what the routine saw; 0: never woke
    };
    const Case cases[] = {
        {0x3F, 0x06, true, 0x06},  // rising edge: input change and external
        {0xBF, 0x06, true, 0x02},  // EXEDGE: a rise is only a change
        {0xBF, 0x06, false, 0x06}, // ... and a fall is the edge
        {0x3F, 0x00, true, 0x00},  // nothing enabled: sleeps on
    };
    for (const Chip& chip : chips) {
        for (const Case& c : cases) {
            // Without EXEDGE a rise is always the edge.
            const std::uint8_t flags = !chip.edgeSelect && c.flags != 0 ? (c.rise ? 0x06 : 0x02) : c.flags;
            const std::string where = std::to_string(chip.chipClass) + " control " + std::to_string(c.control)
                                      + " enables " + std::to_string(c.enables);
            std::string setUp = chip.setUp;
            setUp.replace(setUp.find("CONTROL"), 7, std::to_string(chip.edgeSelect ? c.control : c.control & 0x7F));
            setUp.replace(setUp.find("ENABLES"), 7, std::to_string(c.enables));
            const std::string program = " jmp main\n org 8\n inc 0x21\n mov a,0x0F\n mov 0x25,a\n clr 0x0F\n reti\n"
                                        "main:\n" + setUp + " eni\n slep\n inc 0x24\nloop: jmp loop\n";
            Machine machine(chip.chipClass, chip.subClass, program);
            ASSERT_TRUE(machine.errors.empty()) << where << ::testing::PrintToString(machine.errors);
            if (!c.rise)
                machine.core->setInput(6, 0, true);
            machine.core->setStimulus({{500, 6, 0, c.rise}});
            EXPECT_EQ(machine.core->run(100), StopReason::sleep) << where;
            machine.core->run(100);
            EXPECT_EQ(machine.ram[0x25], flags) << where;
            EXPECT_EQ(machine.ram[0x24], flags != 0 ? 1 : 0) << where << ": goes on after the sleep";
            EXPECT_EQ(machine.core->sleeping(), flags == 0) << where;
        }
    }

    // P60's wake-up bit clear: its edge is only the external interrupt, and
    // a change of P61 raises nothing.
    Machine machine(52, 1, "loop: jmp loop\n");
    machine.core->setInput(6, 0, true);
    machine.core->setInput(6, 1, true);
    EXPECT_EQ(machine.ram[0x0F], 0x04);
}

// TSRC clocks timer 0 by the edges of its pin (P62): rising, or falling
// with TEDGE, through the prescaler unless PSEL gives it to the watchdog.
// From 0xFE the counter overflows after two counts.
TEST(FamilyCore, TheTimerCountsItsClockPin)
{
    const std::pair<std::int32_t, const char*> chips[] = {
        {52, " mov a,@CONTROL\n contw\n"}, {53, " mov a,@CONTROL\n contw\n"},
        {54, " mov a,@CONTROL\n contw\n"}, {55, " mov a,@CONTROL\n mov 0x10,a\n"}};
    const struct {
        std::uint8_t control;
        bool falling;
        int pulses; // whole pulses until TCIF
    } cases[] = {{0x28, false, 2}, {0x38, true, 2}, {0x20, false, 4}, {0x22, false, 16}};
    for (const auto& [chipClass, setUp] : chips) {
        for (const auto& c : cases) {
            const std::string where = std::to_string(chipClass) + " control " + std::to_string(c.control);
            std::string program = setUp;
            program.replace(program.find("CONTROL"), 7, std::to_string(c.control));
            Machine machine(chipClass, 1, program + " mov a,@0xFE\n mov 0x01,a\nloop: jmp loop\n");
            ASSERT_TRUE(machine.errors.empty()) << where;
            // Cycles do not count it.
            machine.core->run(1000);
            EXPECT_EQ(machine.core->timerCount(), 0xFE) << where;
            for (int pulse = 1; pulse <= c.pulses; ++pulse) {
                machine.core->setInput(6, 2, true);
                const bool last = pulse == c.pulses;
                EXPECT_EQ((machine.ram[0x0F] & 0x01) != 0, last && !c.falling) << where << " pulse " << pulse;
                machine.core->setInput(6, 2, false);
                EXPECT_EQ((machine.ram[0x0F] & 0x01) != 0, last) << where << " pulse " << pulse;
                machine.core->run(1);
            }
            EXPECT_EQ(machine.core->timerCount(), 0x00) << where;
        }
    }
}

// The sn-class's external interrupts: a falling edge of P00 sets EX0IF, of
// P01 EX1IF; a rise sets nothing.
TEST(SnCore, FallingEdgesOfP00AndP01SetTheExternalFlags)
{
    Machine machine(41, 2, "loop: jmp loop\n");
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    const struct {
        int bit;
        bool high;
        std::uint8_t flags;
    } edges[] = {{0, true, 0x00}, {0, false, 0x01}, {1, true, 0x01}, {1, false, 0x03}};
    for (const auto& edge : edges) {
        machine.core->setInput(0, edge.bit, edge.high);
        machine.core->run(1);
        EXPECT_EQ(machine.ram[0xC8] & 0x03, edge.flags) << edge.bit << edge.high;
    }
}

// The data EEPROM (class 55 and class 52 sub-class 3): a write with WREN
// takes 4096 cycles, then the byte is in the EEPROM window, WR is clear and
// (class 55) EEIF set; RD reads it back into EEDAT; WR without WREN only
// sets WRERR.
TEST(FamilyCore, EepromWriteThenReadBack)
{
    struct Chip {
        std::int32_t chipClass, subClass;
        int control, address, data;
        std::size_t window;
        std::uint8_t flag;
    };
    const Chip chips[] = {{55, 1, 0x08, 0x09, 0x0A, 384, 0x20}, {52, 3, 0x09, 0x0A, 0x0B, 128, 0x00}};
    for (const Chip& chip : chips) {
        const std::string where = std::to_string(chip.chipClass);
        const auto reg = [](int address) { return std::to_string(address); };
        const std::string program = " mov a,@3\n mov " + reg(chip.address) + ",a\n mov a,@0x5A\n mov " +
                                    reg(chip.data) + ",a\n mov a,@0x06\n mov " + reg(chip.control) +
                                    ",a\nwait: jbc " + reg(chip.control) + ",1\n jmp wait\n clr " + reg(chip.data) +
                                    "\n mov a,@0x01\n mov " + reg(chip.control) + ",a\n mov a," + reg(chip.data) +
                                    "\n mov 0x20,a\n mov a,@0x02\n mov " + reg(chip.control) + ",a\ndone: jmp done\n";
        Machine machine(chip.chipClass, chip.subClass, program);
        ASSERT_TRUE(machine.errors.empty()) << where << ::testing::PrintToString(machine.errors);
        machine.core->run(6);
        EXPECT_EQ(machine.ram[static_cast<std::size_t>(chip.control)] & 0x02, 0x02) << where << ": writing";
        EXPECT_EQ(machine.ram[chip.window + 3], 0) << where;
        const std::uint64_t started = machine.core->cycles();
        machine.core->run(5000);
        EXPECT_GE(machine.core->cycles(), started + 4096) << where;
        EXPECT_EQ(machine.ram[chip.window + 3], 0x5A) << where;
        EXPECT_EQ(machine.ram[0x20], 0x5A) << where << ": read back";
        EXPECT_EQ(machine.ram[0x0F] & 0x20, chip.flag) << where;
        // The last write had no WREN: WRERR, and nothing started.
        EXPECT_EQ(machine.ram[static_cast<std::size_t>(chip.control)] & 0x0A, 0x08) << where;
    }
}

TEST(FamilyCore, SubClassTablesAndBothMnemonicSets)
{
    // Class 53 sub-class 1 has the carry forms; both sets run the same.
    for (const bool previous : {true, false}) {
        Machine machine(53, 1, previous ? " mov a,@0xFF\n mov 0x20,a\n bs 0x03,0\n addc 0x20\ndone: jmp done\n"
                                        : " mov a,@0xFF\n mov 0x20,a\n bts 0x03,0\n addc 0x20\ndone: jmp done\n",
                        previous);
        ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
        machine.core->run(20);
        EXPECT_EQ(machine.core->accumulator(), 0xFF) << previous; // 0xFF + 0xFF + 1
        EXPECT_NE(machine.ram[0x03] & sim::carryBit, 0) << previous;
    }
}

TEST(SnCore, ArithmeticSkipsTablesAndCalls)
{
    const std::string program = "        mov a, #0x12\n"
                                "        mov 0x20, a\n"       // 0x20 = 0x12
                                "        mov a, #0x05\n"
                                "        sub 0x20, a\n"        // M = M - A: 0x12 - 0x05 = 0x0D
                                "        mov a, #0x01\n"
                                "        mov 0x21, a\n"
                                "        decms 0x21\n"          // 0 -> skip
                                "        jmp bad\n"
                                "        cmprs a, #0x01\n"      // equal: skip
                                "        jmp bad\n"
                                "        mov a, #0x00\n"
                                "        mov 0x83, a\n"         // ZL = 0: movc reads word 0
                                "        mov 0x84, a\n"
                                "        movc\n"
                                "        mov 0x22, a\n"
                                "        call sub1\n"
                                "done:   jmp done\n"
                                "bad:    jmp bad\n"
                                "sub1:   mov a, #0x66\n"
                                "        mov 0x23, a\n"
                                "        ret\n";
    Machine machine(41, 2, program);
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    machine.core->run(1000);
    EXPECT_EQ(machine.ram[0x20], 0x0D);
    EXPECT_EQ(machine.ram[0x21], 0x00);
    EXPECT_EQ(machine.ram[0x22], 0x12); // low byte of "mov a, #0x12" (0x2D12)
    EXPECT_EQ(machine.ram[0x82], 0x2D); // its high byte in X
    EXPECT_EQ(machine.ram[0x23], 0x66);
    EXPECT_EQ(machine.core->stackDepth(), 0u);
    // PC 16 ("done") published at PCL/PCH.
    machine.core->publishPc();
    EXPECT_EQ(machine.ram[0xCE], 16);
    EXPECT_EQ(machine.ram[0xCF], 0);
}

// The sn-class writes destination <- destination op source (sub M,a is
// M - A), and incs/decs are the accumulator forms of incms/decms: they
// skip on a zero result. In both mnemonic sets; 0x21 is 1 when the skip was
// taken, 2 when not.
TEST(SnCore, SubtractIntoTheRegisterAndTheSkippingAccumulatorForms)
{
    struct Case {
        const char* previous;
        const char* current;
        std::uint8_t a, reg20, reg21;
    };
    const Case cases[] = {
        {" mov a,#0x30\n mov 0x20,a\n mov a,#0x10\n sub 0x20,a\n", nullptr, 0x10, 0x20, 0},
        {" mov a,#0x30\n mov 0x20,a\n mov a,#0x10\n sub a,0x20\n", nullptr, 0xE0, 0x30, 0},
        {" mov a,#0xFF\n mov 0x20,a\n incs 0x20\n jmp no\n jmp yes\n",
         " mov a,#0xFF\n mov 0x20,a\n ija 0x20\n jmp no\n jmp yes\n", 0x00, 0xFF, 1},
        {" mov a,#0x05\n mov 0x20,a\n incs 0x20\n jmp no\n jmp yes\n",
         " mov a,#0x05\n mov 0x20,a\n ija 0x20\n jmp no\n jmp yes\n", 0x06, 0x05, 2},
        {" mov a,#0x01\n mov 0x20,a\n decs 0x20\n jmp no\n jmp yes\n",
         " mov a,#0x01\n mov 0x20,a\n dja 0x20\n jmp no\n jmp yes\n", 0x00, 0x01, 1},
        {" mov a,#0x09\n mov 0x20,a\n decs 0x20\n jmp no\n jmp yes\n",
         " mov a,#0x09\n mov 0x20,a\n dja 0x20\n jmp no\n jmp yes\n", 0x08, 0x09, 2},
    };
    // A is kept in 0x22 before the paths set 0x21.
    const std::string ends =
        "no:  mov 0x22,a\n mov a,#2\n jmp out\nyes: mov 0x22,a\n mov a,#1\nout: mov 0x21,a\ndone: jmp done\n";
    for (const Case& c : cases) {
        for (const bool previousSet : {true, false}) {
            const char* program = previousSet || c.current == nullptr ? c.previous : c.current;
            const bool skips = c.reg21 != 0;
            const std::string source = std::string(program) + (skips ? ends : "done: jmp done\n");
            Machine machine(41, 2, source, previousSet);
            ASSERT_TRUE(machine.errors.empty()) << source << ::testing::PrintToString(machine.errors);
            machine.core->run(200);
            EXPECT_EQ(machine.ram[0x20], c.reg20) << source;
            EXPECT_EQ(skips ? machine.ram[0x22] : machine.core->accumulator(), c.a) << source;
            if (skips) {
                EXPECT_EQ(machine.ram[0x21], c.reg21) << source;
            }
        }
    }
}

// Timer 0 of the sn-class: T0EN starts it, T0PS 0..7 divides the cycles
// by 256 .. 2; each overflow sets T0IF (INTF bit 4).
TEST(SnCore, TimerCountsAndFlagsItsOverflow)
{
    // T0EN with T0PS 7 (1:2) from cycle 2; the loop takes 2 cycles a turn.
    Machine machine(41, 2, " mov a,#0xF0\n mov 0xD8,a\nloop: jmp loop\n");
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    machine.core->run(2);
    ASSERT_EQ(machine.core->cycles(), 2u);
    machine.core->run(255); // 510 cycles more
    machine.core->publishPc();
    EXPECT_EQ(machine.ram[0xD9], 255);
    EXPECT_EQ(machine.ram[0xC8] & 0x10, 0);
    machine.core->run(1);
    machine.core->publishPc();
    EXPECT_EQ(machine.ram[0xD9], 0);
    EXPECT_EQ(machine.ram[0xC8] & 0x10, 0x10);

    // T0EN clear: nothing counts.
    Machine stopped(41, 2, " mov a,#0x70\n mov 0xD8,a\nloop: jmp loop\n");
    stopped.core->run(2000);
    EXPECT_EQ(stopped.ram[0xD9], 0);
}

// The sn-class has no instruction that enables interrupts: T0IE alone lets
// the timer's overflow in, every 256 x 2 cycles at T0PS 7.
TEST(SnCore, TimerInterruptsWithItsEnableBitAlone)
{
    Machine machine(41, 2, " jmp main\n org 8\n incms 0x21\n bclr 0xC8.4\n reti\n"
                           "main: mov a,#0x10\n mov 0xC9,a\n mov a,#0xF0\n mov 0xD8,a\nloop: jmp loop\n");
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    machine.core->setBreakpoint(8, true);
    std::vector<std::uint64_t> entries;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(machine.core->run(100000), StopReason::breakpoint);
        entries.push_back(machine.core->cycles());
    }
    EXPECT_EQ(entries[1] - entries[0], 512u);
    EXPECT_EQ(entries[2] - entries[1], 512u);
    EXPECT_EQ(machine.ram[0x21], 2);
}

TEST(SnCore, CyclesCountSkips)
{
    Machine machine(41, 2, "        mov a, #1\n        mov 0x20, a\n        decms 0x20\n        nop\n        nop\ndone: jmp done\n");
    machine.core->setBreakpoint(5, true);
    machine.core->run(100);
    // mov (1) + mov (1) + decms skipping (1+1) + nop (1).
    EXPECT_EQ(machine.core->cycles(), 5u);
    EXPECT_EQ(machine.core->instructions(), 4u);
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

TEST(SnCore, BitSkipsAndIndirectAccess)
{
    // 0x21 collects one bit per check: set when the skip was taken.
    const std::string program = "        mov a, #0x30\n"
                                "        mov 0x83, a\n"        // ZL = 0x30
                                "        mov a, #0x5A\n"
                                "        mov 0x80, a\n"        // INDR: 0x30 = 0x5A
                                "        mov a, 0x80\n"
                                "        mov 0x22, a\n"        // 0x22 = 0x5A
                                "        bts0 0x30.0\n"        // bit 0 clear: skip
                                "        bset 0x21.0\n"
                                "        bts1 0x30.1\n"        // bit 1 set: skip
                                "        bset 0x21.1\n"
                                "        bts0 0x30.1\n"        // set: no skip
                                "        bset 0x21.2\n"
                                "        mov a, #0x02\n"
                                "        mov 0x23, a\n"
                                "        incms 0x23\n"         // 3: no skip
                                "        bset 0x21.3\n"
                                "done:   jmp done\n";
    Machine machine(41, 2, program);
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    machine.core->run(200);
    EXPECT_EQ(machine.ram[0x30], 0x5A);
    EXPECT_EQ(machine.ram[0x22], 0x5A);
    EXPECT_EQ(machine.ram[0x21], 0x0C); // bits 2 and 3: the skips not taken
    EXPECT_EQ(machine.ram[0x23], 0x03);
}

TEST(FamilyCore, TableReadsOfClasses53And55)
{
    // Class 53: tab jumps A rows into the retl table after it.
    Machine tab(53, 1, " mov a,@2\n call table\n mov 0x20,a\ndone: jmp done\n"
                       "table: tab\n retl 0x70\n retl 0x71\n retl 0x72\n");
    ASSERT_TRUE(tab.errors.empty()) << ::testing::PrintToString(tab.errors);
    tab.core->run(50);
    EXPECT_EQ(tab.ram[0x20], 0x72);

    // Class 55: tbrd reads the word at 0x20 * 256 + A... here word 0x0003.
    Machine tbrd(55, 1, " mov a,@0\n mov 0x20,a\n mov a,@3\n tbrd 0x20\n mov 0x21,a\ndone: jmp done\n");
    ASSERT_TRUE(tbrd.errors.empty()) << ::testing::PrintToString(tbrd.errors);
    tbrd.core->run(50);
    // Word 3 is "tbrd 0x20" itself: 0xF620.
    EXPECT_EQ(tbrd.ram[0x21], 0x20);
    EXPECT_EQ(tbrd.ram[0x20], 0xF6);
}

TEST(FamilyCore, StackWrapsAtItsDepth)
{
    // Nine nested calls on an eight-level stack: the ninth overwrites the
    // first return address, so the last return goes to the ninth's.
    std::string program = "start: call l1\ndone: jmp done\n";
    for (int level = 1; level <= 8; ++level)
        program += "l" + std::to_string(level) + ": call l" + std::to_string(level + 1) + "\n ret\n";
    program += "l9: ret\n";
    Machine machine(52, 1, program);
    ASSERT_TRUE(machine.errors.empty()) << ::testing::PrintToString(machine.errors);
    EXPECT_EQ(machine.core->run(9), sim::StopReason::budget);
    EXPECT_EQ(machine.core->stackDepth(), 9u);
    // Nine returns: l9, l8 ... l1. l1's return finds the slot that l8's
    // call overwrote and goes to l8's ret (17) instead of "done" (1).
    machine.core->run(9);
    EXPECT_EQ(machine.core->pc(), 17);
    EXPECT_EQ(machine.core->stackDepth(), 0u);
}

} // namespace
} // namespace lumo
