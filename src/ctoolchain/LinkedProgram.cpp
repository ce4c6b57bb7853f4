/*
 * Parses the linker's hex and debug text back into program words and a symbol table. Both readers
 * go through the text line by line with the same helper and skip lines that they cannot use, so
 * neither reports an error.
 */
#include "ctoolchain/LinkedProgram.h"

#include <charconv>

namespace lumo::ctoolchain {
namespace {

bool hexField(std::string_view line, std::size_t at, std::size_t digits, unsigned& value)
{
    // The field must lie within the line and consist of hex digits to its end; value is meaningful
    // only after true.
    if (at + digits > line.size())
        return false;
    const auto result = std::from_chars(line.data() + at, line.data() + at + digits, value, 16);
    return result.ec == std::errc() && result.ptr == line.data() + at + digits;
}

template <typename Visit> void forEachLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        visit(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

std::vector<std::uint16_t> hexWords(std::string_view hex, std::size_t words)
{
    std::vector<std::uint16_t> image(words, 0x3FFF);
    forEachLine(hex, [&](std::string_view line) {
        unsigned count = 0, address = 0, type = 0;
        if (line.empty() || line[0] != ':' || !hexField(line, 1, 2, count) || !hexField(line, 3, 4, address)
            || !hexField(line, 7, 2, type) || type != 0)
            return;
        // Data starts at column 9, two digits a byte. A record with address 0x0020 and bytes 34 12
        // sets word 0x0020 / 2 = 0x10 to 0x1234. A single byte left at the end is ignored.
        for (unsigned i = 0; i + 1 < count; i += 2) {
            unsigned low = 0, high = 0;
            if (!hexField(line, 9 + 2 * i, 2, low) || !hexField(line, 11 + 2 * i, 2, high))
                return;
            const std::size_t word = (address + i) / 2;
            if (word < words)
                image[word] = static_cast<std::uint16_t>(high << 8 | low);
        }
    });
    return image;
}

std::map<std::string, std::int64_t> debugSymbols(std::string_view cof)
{
    std::map<std::string, std::int64_t> symbols;
    constexpr std::string_view tag = "symbol\t";
    forEachLine(cof, [&](std::string_view line) {
        if (!line.starts_with(tag))
            return;
        line.remove_prefix(tag.size());
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return;
        std::string_view value = line.substr(tab + 1);
        // Further fields after the value are cut off. `symbol`, `_main` and `64`, separated by
        // tabs, give _main the value 64, and a repeated name keeps the last value.
        value = value.substr(0, value.find('\t'));
        std::int64_t number = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
        if (result.ec == std::errc())
            symbols[std::string(line.substr(0, tab))] = number;
    });
    return symbols;
}

} // namespace lumo::ctoolchain
