#pragma once

#include "builder/ProgramDatabase.h"
#include "workspace/ChipRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace lumo::debugger {

inline constexpr const char* unknownSymbolText = "Unknown symbols";

// The value text of a watched name at a stop, as the Watch panes show it:
// C variables by their size; in assembly a register of the chip, then a
// symbol (a bit symbol shows its bit), then a hexadecimal address. None
// when the name is known but its address lies outside the RAM copy (the
// cell keeps what it showed).
std::optional<std::string> evaluateWatch(const std::string& name, const ChipRecord& chip,
                                         const ProgramDatabase& program, const std::vector<std::uint8_t>& ram);

// The Registers pane's text of a register of the chip; none for a name the
// chip does not have.
// The chip's registers in the catalogue's order (their position), as the
// Registers pane and the debug adapter list them.
std::vector<const ChipRegister*> registersInOrder(const ChipRecord& chip);

std::optional<std::string> registerValue(const std::string& name, const ChipRecord& chip,
                                         const std::vector<std::uint8_t>& ram);

// A value typed into a Value cell: at most two hexadecimal digits ("1FF"
// gives 0x1F); a text that does not begin with one gives 0.
std::uint8_t readHexByte(const std::string& text);

// The RAM address a watch value edit writes: a register of the chip, else a
// symbol, else the name read as a hexadecimal address. C variables are not
// edited. None when nothing knows the name.
std::optional<long> watchEditAddress(const std::string& name, const ChipRecord& chip, const ProgramDatabase& program);

// The bit a watch value edit changes when the name is a bit symbol of the
// program (its byte is watchEditAddress's); none for a whole byte.
std::optional<int> watchEditBit(const std::string& name, const ChipRecord& chip, const ProgramDatabase& program);

// The Variables pane of a C program: the user's variables in the order of
// the program's map, and the value text of one (by its size, from the low
// 8 bits of its address; empty for other sizes or outside the RAM copy).
std::vector<std::string> userVariables(const ProgramDatabase& program);
std::string variableValue(const CDataSection& variable, const std::vector<std::uint8_t>& ram);

// The windows of the RAM copy that the "RAM B0" and "EEPROM" panes show.
struct MemoryWindow {
    bool shown = false;
    // The address the pane labels its first byte with, and the bytes.
    std::uint32_t firstAddress = 0;
    std::vector<std::uint8_t> bytes;
    // Where the first byte lies in the RAM copy.
    std::uint32_t ramOffset = 0;
};
struct MemoryWindows {
    MemoryWindow ramB0;
    MemoryWindow eeprom;
};
MemoryWindows memoryWindows(const ChipRecord& chip, const std::vector<std::uint8_t>& ram);

} // namespace lumo::debugger
