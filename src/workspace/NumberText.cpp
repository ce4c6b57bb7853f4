#include "workspace/NumberText.h"

#include <charconv>
#include <limits>

namespace lumo {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view skipSpace(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return text.substr(pos);
}

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

std::int32_t readInBase(std::string_view text, int base)
{
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (base == 16 && text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')
        && digitValue(text[2], 16) >= 0)
        text.remove_prefix(2);

    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            break;
        value = value * base + digit;
        if (value > limit)
            value = limit;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value >= limit ? limit - 1 : value);
}

} // namespace

std::int32_t readDecimal(std::string_view text) { return readInBase(text, 10); }

std::int32_t readHexadecimal(std::string_view text) { return readInBase(text, 16); }

std::int32_t readHexadecimalField(std::string_view text)
{
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && digitValue(text[2], 16) >= 0)
        text.remove_prefix(2);
    // An unsigned long that saturates, then cut to 32 bits.
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = digitValue(c, 16);
        if (digit < 0)
            break;
        value = value > (std::numeric_limits<std::uint64_t>::max() >> 4) ? std::numeric_limits<std::uint64_t>::max()
                                                                          : value * 16 + static_cast<std::uint64_t>(digit);
    }
    if (negative)
        value = ~value + 1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

double readSinglePrecision(std::string_view text)
{
    text = skipSpace(text);
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    float value = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return 0.0;
    return static_cast<double>(value);
}

} // namespace lumo
