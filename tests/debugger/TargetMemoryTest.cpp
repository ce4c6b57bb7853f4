// The memory panes' windows of the RAM copy, the Value cells' digits, the
// address a watch edit writes, and the Variables pane's values.
#include "builder/ProgramDatabase.h"
#include "debugger/Watch.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// Each byte equals the low byte of its own address, so a window's content tells where it was cut
// from. The pattern repeats every 256 bytes: address 0x101 holds 1, as address 1 does.
std::vector<std::uint8_t> countingRam()
{
    std::vector<std::uint8_t> ram(1024);
    for (std::size_t i = 0; i < ram.size(); ++i)
        ram[i] = static_cast<std::uint8_t>(i);
    return ram;
}

TEST(TargetMemory, WindowsOfEachChip)
{
    // ramFirst serves twice: as the expected address label and, through countingRam, as the
    // expected first byte. Both fit because the labels stay below 256.
    const struct {
        std::int32_t chipClass, subClass;
        bool ramShown;
        std::uint32_t ramFirst;
        std::size_t ramBytes;
        std::size_t eepromBytes; // 0: no EEPROM window
        // For 52.3 and 55.1 the expected 128 means that the window is cut from the RAM copy at an
        // offset whose low byte is 0x80.
        std::uint8_t eepromFirstByte;
    } cases[] = {
        {52, 1, true, 0x10, 48, 0, 0},    {52, 3, true, 0x10, 48, 128, 128}, {52, 7, true, 0x10, 64, 0, 0},
        {52, 8, true, 0x10, 96, 0, 0},    {52, 10, true, 0x10, 80, 0, 0},    {53, 1, true, 0x10, 48, 0, 0},
        {53, 2, true, 0x10, 112, 0, 0},   {41, 2, true, 0, 128, 0, 0},       {55, 1, true, 0, 256, 128, 128},
        {54, 1, true, 0x10, 112, 0, 0},    {52, 6, true, 0x10, 48, 0, 0},
    };
    const std::vector<std::uint8_t> ram = countingRam();
    for (const auto& c : cases) {
        ChipRecord chip;
        chip.Class = c.chipClass;
        chip.SubClass = c.subClass;
        const debugger::MemoryWindows windows = debugger::memoryWindows(chip, ram);
        const std::string where = std::to_string(c.chipClass) + "." + std::to_string(c.subClass);
        EXPECT_EQ(windows.ramB0.shown, c.ramShown) << where;
        EXPECT_EQ(windows.ramB0.firstAddress, c.ramFirst) << where;
        // A wrong size ends the test here, because the next check indexes the first byte.
        ASSERT_EQ(windows.ramB0.bytes.size(), c.ramBytes) << where;
        if (c.ramBytes != 0) {
            EXPECT_EQ(windows.ramB0.bytes[0], c.ramFirst) << where;
        }
        EXPECT_EQ(windows.eeprom.shown, c.eepromBytes != 0) << where;
        ASSERT_EQ(windows.eeprom.bytes.size(), c.eepromBytes) << where;
        if (c.eepromBytes != 0) {
            EXPECT_EQ(windows.eeprom.bytes[0], c.eepromFirstByte) << where;
        }
    }
    // 53.2 shows its offsets 64..95 as zero, whatever the RAM holds.
    ChipRecord chip;
    chip.Class = 53;
    chip.SubClass = 2;
    const std::vector<std::uint8_t> window = debugger::memoryWindows(chip, ram).ramB0.bytes;
    // The window starts at 0x10, so index i is RAM offset 16 + i: index 47 is offset 63, 48 to 79
    // are the zeroed 64 to 95, and 80 is 96.
    EXPECT_EQ(window[47], 63);
    EXPECT_EQ(window[48], 0);
    EXPECT_EQ(window[79], 0);
    EXPECT_EQ(window[80], 96);
}

TEST(TargetMemory, ValueCellsReadTwoHexDigits)
{
    // Reading starts at the left and takes at most two digits, so "1FF" gives 0x1F, not 0xFF. It
    // stops at the first character that is no hex digit.
    const std::pair<const char*, int> cases[] = {{"1FF", 0x1F}, {"ABC", 0xAB}, {"a5", 0xA5}, {"7", 7},
                                                 {"7g", 7},     {"g1", 0},      {"", 0}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(debugger::readHexByte(text), value) << text;
}

TEST(TargetMemory, WatchEditsWriteRegistersThenSymbolsThenAddresses)
{
    ChipRecord chip;
    chip.Registers["P6"].address = 6;
    ProgramDatabase program;
    program.symbols["p6"] = {0, 0x30, 0}; // a symbol of the register's name
    program.symbols["flags"] = {0, 0x120, 0};
    // With symbols searched first this would give 0x30.
    EXPECT_EQ(debugger::watchEditAddress("P6", chip, program), 6);
    // The table's key is "flags", so the case of the typed name must not matter.
    EXPECT_EQ(debugger::watchEditAddress("FLAGS", chip, program), 0x120);
    EXPECT_EQ(debugger::watchEditAddress("1A", chip, program), 0x1A);
    EXPECT_EQ(debugger::watchEditAddress("zz", chip, program), std::nullopt);
}

// The Variables pane and a watch on the same variable show the same bytes,
// also above 0xFF on a chip with 512 bytes of RAM.
TEST(TargetMemory, VariablesShowTheirSizeFromTheirOwnAddress)
{
    std::vector<std::uint8_t> ram(512, 0);
    // Values are stored low byte first and shown high byte first: 34 12 78 56 from 0x30 reads
    // "1234" as two bytes and "56781234" as four.
    ram[0x30] = 0x34;
    ram[0x31] = 0x12;
    ram[0x32] = 0x78;
    ram[0x33] = 0x56;
    // An address cut to eight bits would read 0x30 here and show "1234" instead of "ABCD".
    ram[0x130] = 0xCD;
    ram[0x131] = 0xAB;
    const struct {
        std::int32_t size, address;
        const char* value;
    } cases[] = {{1, 0x30, "34"}, {2, 0x30, "1234"}, {4, 0x30, "56781234"}, {2, 0x130, "ABCD"}, {3, 0x30, ""},
                 {1, 0x200, ""}};
    ChipRecord chip;
    chip.RamSize = 512;
    for (const auto& c : cases) {
        CDataSection variable{"v", c.size, c.address, true};
        EXPECT_EQ(debugger::variableValue(variable, ram), c.value) << c.size << " at " << c.address;
        ProgramDatabase program;
        program.cProgram = true;
        program.cVariables.emplace("v", variable);
        // 0x200 is one past the 512 bytes; the pane's value is checked there, the watch's is not.
        if (c.address < 0x200) {
            EXPECT_EQ(debugger::evaluateWatch("v", chip, program, ram), c.value) << c.size << " at " << c.address;
        }
    }
}

} // namespace
} // namespace lumo
