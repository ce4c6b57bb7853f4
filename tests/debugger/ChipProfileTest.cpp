// The chip profiles: every chip of the catalogue has one, each holds what
// the link, the debugger and the device need, and where the host and the
// device keep their own view (the boards fitted, the MCU types the firmware
// takes, the emulator kind) the two agree.
#include "debugger/EmulatorAttachment.h"
#include "emulator/ChipProfile.h"
#include "emulator/IceLink.h"
#include "emulator/VirtualTransport.h"
#include "sim/Core.h"
#include "sim/VirtualEmulator.h"
#include "support/TempFolder.h"
#include "workspace/ChipCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumo {
namespace {

using emulator::ChipProfile;

int registerAddress(const ChipRecord& chip, const std::string& name)
{
    const auto found = chip.Registers.find(name);
    return found == chip.Registers.end() ? -1 : static_cast<int>(found->second.address);
}

int bitIndex(const ChipRecord& chip, const std::string& registerName, const std::string& bitName)
{
    const auto found = chip.Registers.find(registerName);
    if (found == chip.Registers.end())
        return -1;
    for (const RegisterBit& bit : found->second.bits) {
        if (bit.name == bitName)
            return static_cast<int>(bit.index);
    }
    return -1;
}

TEST(ChipProfiles, RowsDoNotOverlap)
{
    const std::span<const ChipProfile> rows = emulator::chipProfiles();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_LE(rows[i].firstSubClass, rows[i].lastSubClass) << rows[i].chipClass;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const bool overlap = rows[i].chipClass == rows[j].chipClass && rows[i].firstSubClass <= rows[j].lastSubClass
                                 && rows[j].firstSubClass <= rows[i].lastSubClass;
            EXPECT_FALSE(overlap) << rows[i].chipClass << "." << rows[i].firstSubClass << " and " << rows[j].chipClass
                                  << "." << rows[j].firstSubClass;
        }
    }
}

TEST(ChipProfiles, EveryCatalogueChipHasACompleteProfile)
{
    ChipCatalogue catalogue;
    catalogue.load(test::binFolder());
    ASSERT_GT(catalogue.size(), 0u);
    const auto within = [](int address, std::size_t limit) {
        return address >= 0 && static_cast<std::size_t>(address) < limit;
    };
    for (const auto& [name, chip] : catalogue) {
        SCOPED_TRACE(name);
        const ChipProfile* profile = emulator::chipProfile(chip.Class, chip.SubClass);
        ASSERT_NE(profile, nullptr);
        if (!profile->usbEmulator && !profile->virtualEmulator) {
            EXPECT_FALSE(sim::coreModel(chip.Class, chip.SubClass).has_value());
            continue;
        }
        // The RAM read fills whole packets of 32 bytes: the PC's places and
        // the memory panes lie inside what it brings.
        const std::size_t ramRead =
            std::min<std::size_t>((static_cast<std::size_t>(chip.RamSize) / 32 + 1) * 32, emulator::IceLink::ramImageSize);
        EXPECT_TRUE(within(profile->ramPc.high, ramRead) && within(profile->ramPc.low, ramRead));
        if (profile->answerPc.high >= 0) {
            EXPECT_TRUE(within(profile->answerPc.high, ramRead) && within(profile->answerPc.low, ramRead));
        }
        EXPECT_GT(profile->ramWindow.bytes, 0u);
        EXPECT_LE(profile->ramWindow.first + profile->ramWindow.bytes, ramRead);
        EXPECT_LE(profile->eepromWindow.first + profile->eepromWindow.bytes, ramRead);
        if (profile->ramWindowZeroed.bytes != 0) {
            EXPECT_GE(profile->ramWindowZeroed.first, profile->ramWindow.first);
            EXPECT_LE(profile->ramWindowZeroed.first + profile->ramWindowZeroed.bytes,
                      profile->ramWindow.first + profile->ramWindow.bytes);
        }
        // The simulator's stack wraps by a mask.
        EXPECT_TRUE(profile->stackDepth != 0 && (profile->stackDepth & (profile->stackDepth - 1)) == 0);
        // A breakpoint flag sits just above the program word.
        if (profile->breakpoints == emulator::BreakpointMechanism::programImage) {
            EXPECT_EQ(profile->breakpointFlag, profile->wordMask + 1);
        } else {
            EXPECT_GT(profile->breakpointRegisters, 0u);
        }

        // The emulator kind: the virtual emulator started for the chip is
        // of the kind the profile needs.
        const sim::DeviceKind kind = debugger::virtualKindFor(chip.Class, chip.SubClass);
        EXPECT_EQ(kind == sim::DeviceKind::mtp, profile->emulator == emulator::NeededEmulator::mtp);
        // The boards: the one-time emulator asks for a board, and the board
        // the device fits for the chip is one the host accepts.
        if (!profile->usbEmulator) {
            // Only the simulator runs it: no board to fit.
            EXPECT_TRUE(profile->boards.empty());
        } else if (profile->emulator == emulator::NeededEmulator::otp) {
            ASSERT_FALSE(profile->boards.empty());
            EXPECT_NE(std::string(profile->boardMessage), "");
            const std::uint8_t fitted = sim::VirtualEmulator::boardFor(chip.Class, chip.SubClass);
            EXPECT_NE(std::find(profile->boards.begin(), profile->boards.end(), fitted), profile->boards.end());
        } else {
            EXPECT_TRUE(profile->boards.empty());
        }
        // Pages of call and jmp: a chip whose STATUS has PS0 has two pages
        // of half its ROM each, chosen by that bit or by the assemblers'
        // page rule.
        const emulator::CodePaging& paging = profile->paging;
        if (bitIndex(chip, "STATUS", "PS0") >= 0) {
            EXPECT_NE(paging.rule, emulator::JumpPaging::none);
            EXPECT_EQ(2 * paging.words, chip.RomSize);
            if (paging.rule == emulator::JumpPaging::statusBit) {
                EXPECT_EQ(1 << bitIndex(chip, "STATUS", "PS0"), paging.statusBit);
            }
        } else {
            EXPECT_EQ(paging.rule, emulator::JumpPaging::none);
        }
        // Bank 1's registers lie in the RAM pane, clear of every register
        // the catalogue names.
        if (const emulator::RegisterBanks& banks = profile->banks; banks.offset != 0) {
            EXPECT_LE(banks.last + banks.offset + 1u, profile->ramWindow.first + profile->ramWindow.bytes);
            for (const auto& [registerName, record] : chip.Registers) {
                EXPECT_FALSE(record.address >= banks.first + banks.offset && record.address <= banks.last + banks.offset)
                    << registerName;
            }
        }

        // Timer 0 where the catalogue names it, with its bits where the
        // class's design puts them.
        const emulator::TimerProfile& timer = profile->timer;
        const bool sn = timer.design == emulator::TimerDesign::snClass;
        EXPECT_EQ(registerAddress(chip, sn ? "T0CNT" : "TMR0"), timer.counter);
        const char* control = sn ? "T0CR" : chip.Registers.contains("TMR0CR") ? "TMR0CR" : "OPTCR";
        EXPECT_EQ(registerAddress(chip, control), timer.control);
        EXPECT_EQ(1 << bitIndex(chip, "INTF", sn ? "T0IF" : "TCIF"), timer.flag);
        EXPECT_EQ(1 << bitIndex(chip, "INTE", sn ? "T0IE" : "TCIE"), timer.flag);
        const std::pair<const char*, int> bits[] = {{"PSR0", 0}, {"PSEL", 3}, {"TEDGE", 4}, {"TSRC", 5}};
        const std::pair<const char*, int> snBits[] = {{"T0PS0", 4}, {"T0PS2", 6}, {"T0EN", 7}};
        for (const auto& [bit, index] : sn ? std::span<const std::pair<const char*, int>>(snBits)
                                           : std::span<const std::pair<const char*, int>>(bits))
            EXPECT_EQ(bitIndex(chip, control, bit), index) << bit;

        // The pins the timer and the interrupts watch, and the flags they
        // raise, as the catalogue names them.
        const auto pinNamed = [&record = chip](int port, int bit) {
            const std::string name = "P" + std::to_string(port);
            return bitIndex(record, name, name + std::to_string(bit)) == bit;
        };
        if (timer.design == emulator::TimerDesign::families) {
            EXPECT_TRUE(pinNamed(timer.clockPort, timer.clockBit));
        }
        const emulator::PinInterruptProfile& pins = profile->pinInterrupts;
        // The change flag's ports and wake-up registers: WUCR or P6WUCR for
        // port 6, P5WUCR for port 5, with a WUnm bit per pin.
        for (const emulator::PinChange& change : pins.change) {
            if (change.port < 0)
                continue;
            const std::string port = std::to_string(change.port);
            EXPECT_EQ(1 << bitIndex(chip, "INTF", "ICIF"), pins.changeFlag);
            EXPECT_GE(registerAddress(chip, "P" + port), 0);
            const int wakeUp = registerAddress(chip, "P" + port + "WUCR") >= 0 ? registerAddress(chip, "P" + port + "WUCR")
                               : change.port == 6                           ? registerAddress(chip, "WUCR")
                                                                            : -1;
            EXPECT_EQ(change.enable, wakeUp) << "port " << port;
            if (wakeUp >= 0) {
                const std::string name = registerAddress(chip, "WUCR") == wakeUp ? "WUCR" : "P" + port + "WUCR";
                EXPECT_EQ(bitIndex(chip, name, "WU" + port + "3"), 3);
            }
        }
        // Every port with a wake-up register has its change entry.
        for (const char* wakeUpRegister : {"WUCR", "P6WUCR", "P5WUCR"}) {
            const int address = registerAddress(chip, wakeUpRegister);
            if (address < 0)
                continue;
            EXPECT_TRUE(std::any_of(pins.change.begin(), pins.change.end(),
                                    [&](const emulator::PinChange& change) { return change.enable == address; }))
                << wakeUpRegister;
        }
        for (std::size_t i = 0; i < pins.external.size(); ++i) {
            const emulator::ExternalInterrupt& external = pins.external[i];
            if (external.flag == 0)
                continue;
            const std::string flag = sn ? "EX" + std::to_string(i) + "IF" : "EXIF";
            EXPECT_EQ(1 << bitIndex(chip, "INTF", flag), external.flag) << flag;
            EXPECT_TRUE(pinNamed(external.port, external.bit)) << flag;
        }
        if (pins.edgeSelect) {
            EXPECT_EQ(bitIndex(chip, control, "EXEDGE"), 7);
        }

        // The ports and their direction registers where the catalogue has
        // them, and no other port.
        const emulator::PortProfile& ports = profile->ports;
        for (int port = 0; port < 8; ++port) {
            const std::string name = "P" + std::to_string(port);
            const bool listed = port >= ports.first && port <= ports.last;
            EXPECT_EQ(registerAddress(chip, name), listed ? ports.base + port : -1) << name;
            EXPECT_EQ(registerAddress(chip, name + "DIR"), listed ? ports.directionBase + port : -1) << name;
        }

        // The watchdog's control register where the catalogue has one.
        EXPECT_EQ(registerAddress(chip, "WDTCR"), profile->watchdog.control);
        if (profile->watchdog.control >= 0) {
            EXPECT_EQ(bitIndex(chip, "WDTCR", "WDTE"), 7);
        }

        // The data EEPROM's registers, flag and size where the catalogue has one.
        const emulator::EepromProfile& eeprom = profile->eeprom;
        EXPECT_EQ(registerAddress(chip, "EECR"), eeprom.control);
        EXPECT_EQ(registerAddress(chip, "EEADR"), eeprom.address);
        EXPECT_EQ(registerAddress(chip, "EEDAT"), eeprom.data);
        const int flagBit = bitIndex(chip, "INTF", "EEIF");
        EXPECT_EQ(flagBit < 0 ? 0 : 1 << flagBit, eeprom.flag);
        if (eeprom.control >= 0) {
            EXPECT_EQ(profile->eepromWindow.bytes, static_cast<std::uint32_t>(chip.EepromSize));
            EXPECT_EQ(bitIndex(chip, "EECR", "WREN"), 2);
            EXPECT_EQ(bitIndex(chip, "EECR", "WRERR"), 3);
        }

        // The firmware takes the chip's MCU type, and the simulator runs it.
        sim::VirtualEmulator device;
        emulator::VirtualTransport transport;
        emulator::IceLink ice(transport);
        transport.plug(device);
        ASSERT_TRUE(ice.connect());
        ASSERT_TRUE(ice.setChip(chip));
        EXPECT_TRUE(ice.setMcuType());
        EXPECT_EQ(device.emulatesCore(), profile->virtualEmulator);
    }
}

} // namespace
} // namespace lumo
