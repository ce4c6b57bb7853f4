#include "workspace/TextOrder.h"

#include <cstdint>

namespace lumo {

namespace {

// Decodes one code point at `pos`; a byte that does not start a well-formed
// sequence stands for itself, so malformed text still orders consistently.
char32_t decode(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        ++pos;
        return lead;
    }
    if (pos + length > text.size()) {
        ++pos;
        return lead;
    }
    for (int i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return lead;
        }
        value = (value << 6) | (next & 0x3F);
    }
    pos += length;
    return value;
}

// The first UTF-16 code unit of a code point.
char32_t firstUnit(char32_t codePoint)
{
    return codePoint < 0x10000 ? codePoint : 0xD800 + ((codePoint - 0x10000) >> 10);
}

} // namespace

bool utf16Less(std::string_view left, std::string_view right)
{
    std::size_t l = 0;
    std::size_t r = 0;
    while (l < left.size() && r < right.size()) {
        const char32_t a = decode(left, l);
        const char32_t b = decode(right, r);
        if (a == b)
            continue;
        const char32_t unitA = firstUnit(a);
        const char32_t unitB = firstUnit(b);
        if (unitA != unitB)
            return unitA < unitB;
        // Same high surrogate: the low surrogates order as the code points.
        return a < b;
    }
    return l >= left.size() && r < right.size();
}

} // namespace lumo
