#include "debugger/Watch.h"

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

} // namespace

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
        const long address = found->second.address;
        if (!inRam(address))
            return std::nullopt;
        const auto byteAt = [&](long offset) -> unsigned {
            return inRam(address + offset) ? ram[static_cast<std::size_t>(address + offset)] : 0;
        };
        switch (found->second.size) {
        case 1: return hex(byteAt(0), 2);
        case 2: return hex(byteAt(0) | (byteAt(1) << 8), 4);
        case 4: return hex(byteAt(0) | (byteAt(1) << 8) | (byteAt(2) << 16) | (byteAt(3) << 24), 8);
        default: return std::string();
        }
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
