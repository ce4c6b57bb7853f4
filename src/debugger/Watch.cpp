#include "debugger/Watch.h"

#include "emulator/ChipProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace lumo::debugger {

namespace {

// Operand classes of a bit symbol: the sn-class's bit operand and the
// families' bit symbol kind.
constexpr std::int32_t snBitOperand = 0x4000004;
constexpr std::int32_t familyBitSymbol = 0x404;

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool readHex(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 16);
    return end != nullptr && *end == '\0';
}

// A C variable's value by its size, little-endian; empty for other sizes.
std::string sizedValue(long address, std::int32_t size, const std::vector<std::uint8_t>& ram)
{
    const auto byteAt = [&](long offset) -> unsigned {
        const long at = address + offset;
        return at >= 0 && static_cast<std::size_t>(at) < ram.size() ? ram[static_cast<std::size_t>(at)] : 0;
    };
    switch (size) {
    case 1: return hex(byteAt(0), 2);
    case 2: return hex(byteAt(0) | (byteAt(1) << 8), 4);
    case 4: return hex(byteAt(0) | (byteAt(1) << 8) | (byteAt(2) << 16) | (byteAt(3) << 24), 8);
    default: return std::string();
    }
}

} // namespace

std::uint8_t readHexByte(const std::string& text)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < text.size() && i < 2; ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
        else
            break;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<int> watchEditBit(const std::string& name, const ChipRecord& chip, const ProgramDatabase& program)
{
    if (chip.Registers.contains(name))
        return std::nullopt;
    const ProgramSymbol* symbol = program.findSymbol(lower(name));
    if (symbol == nullptr || (symbol->symbolClass != snBitOperand && symbol->symbolClass != familyBitSymbol))
        return std::nullopt;
    return symbol->bit & 7;
}

std::optional<long> watchEditAddress(const std::string& name, const ChipRecord& chip, const ProgramDatabase& program)
{
    if (const auto found = chip.Registers.find(name); found != chip.Registers.end())
        return found->second.address;
    if (const ProgramSymbol* symbol = program.findSymbol(lower(name)))
        return symbol->value & 0xFFFF;
    long address = 0;
    if (readHex(name, address))
        return address;
    return std::nullopt;
}

std::vector<std::string> userVariables(const ProgramDatabase& program)
{
    std::vector<std::string> names;
    for (const auto& [name, variable] : program.cVariables) {
        if (variable.isUserVariable)
            names.push_back(name);
    }
    return names;
}

std::string variableValue(const CDataSection& variable, const std::vector<std::uint8_t>& ram)
{
    // The variable's own address, as a watch on it reads: on a chip with
    // more than 256 bytes of RAM the low byte alone names another variable.
    const long address = variable.address;
    if (address < 0 || static_cast<std::size_t>(address) >= ram.size())
        return std::string();
    return sizedValue(address, variable.size, ram);
}

MemoryWindows memoryWindows(const ChipRecord& chip, const std::vector<std::uint8_t>& ram)
{
    const auto slice = [&](std::uint32_t first, std::uint32_t count) {
        std::vector<std::uint8_t> bytes(count, 0);
        for (std::uint32_t i = 0; i < count && first + i < ram.size(); ++i)
            bytes[i] = ram[first + i];
        return bytes;
    };
    MemoryWindows windows;
    const emulator::ChipProfile* profile = emulator::chipProfile(chip.Class, chip.SubClass);
    if (profile == nullptr || profile->ramWindow.bytes == 0)
        return windows;
    const emulator::MemoryWindow ramWindow = profile->ramWindow;
    windows.ramB0 = {true, ramWindow.first, slice(ramWindow.first, ramWindow.bytes), ramWindow.first};
    // A stretch the chip shows as zero, by its offsets in RAM.
    const emulator::MemoryWindow zeroed = profile->ramWindowZeroed;
    if (zeroed.bytes != 0)
        std::fill_n(windows.ramB0.bytes.begin() + (zeroed.first - ramWindow.first), zeroed.bytes, 0);
    const emulator::MemoryWindow eeprom = profile->eepromWindow;
    if (eeprom.bytes != 0)
        windows.eeprom = {true, 0, slice(eeprom.first, eeprom.bytes), eeprom.first};
    return windows;
}

std::vector<const ChipRegister*> registersInOrder(const ChipRecord& chip)
{
    std::vector<const ChipRegister*> registers;
    for (const auto& entry : chip.Registers)
        registers.push_back(&entry.second);
    std::ranges::stable_sort(registers, {}, &ChipRegister::position);
    return registers;
}

std::optional<std::string> registerValue(const std::string& name, const ChipRecord& chip,
                                         const std::vector<std::uint8_t>& ram)
{
    const auto found = chip.Registers.find(name);
    if (found == chip.Registers.end())
        return std::nullopt;
    const auto address = static_cast<std::size_t>(static_cast<std::uint32_t>(found->second.address));
    if (address >= ram.size())
        return std::string();
    return hex(ram[address], 2);
}

std::optional<std::string> evaluateWatch(const std::string& name, const ChipRecord& chip,
                                         const ProgramDatabase& program, const std::vector<std::uint8_t>& ram)
{
    const auto inRam = [&](long address) { return address >= 0 && static_cast<std::size_t>(address) < ram.size(); };
    if (program.cProgram) {
        const auto found = program.cVariables.find(name);
        if (found == program.cVariables.end())
            return std::string(unknownSymbolText);
        if (!inRam(found->second.address))
            return std::nullopt;
        return sizedValue(found->second.address, found->second.size, ram);
    }
    if (chip.Registers.contains(name)) {
        const std::optional<std::string> value = registerValue(name, chip, ram);
        return value && value->empty() ? std::nullopt : value;
    }
    if (const ProgramSymbol* symbol = program.findSymbol(lower(name))) {
        const long address = symbol->value;
        if (!inRam(address & 0xFFFF))
            return std::nullopt;
        const std::uint8_t byte = ram[static_cast<std::size_t>(address & 0xFFFF)];
        if (symbol->symbolClass == snBitOperand || symbol->symbolClass == familyBitSymbol)
            return hex((byte >> (symbol->bit & 7)) & 1, 1);
        return hex(byte, 2);
    }
    long address = 0;
    if (readHex(name, address) && inRam(address))
        return hex(ram[static_cast<std::size_t>(address)], 2);
    return std::string(unknownSymbolText);
}

} // namespace lumo::debugger
