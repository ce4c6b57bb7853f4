#include "asm/common/TextUtil.h"

namespace lumo::assembler {

namespace {

std::uint32_t digitValue(char c)
{
    c = lowerAscii(c);
    if (isDigit(c))
        return static_cast<std::uint32_t>(c - '0');
    return static_cast<std::uint32_t>(c - 'a' + 10);
}

bool allOf(std::string_view text, bool (*predicate)(char))
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!predicate(c))
            return false;
    }
    return true;
}

bool isBinaryDigit(char c) { return c == '0' || c == '1'; }

std::int32_t accumulate(std::string_view digits, std::uint32_t base)
{
    std::uint32_t value = 0;
    for (char c : digits)
        value = value * base + digitValue(c);
    return static_cast<std::int32_t>(value);
}

} // namespace

bool parseNumber(std::string_view word, std::int32_t& value, BinaryPrefix binaryPrefix)
{
    if (word.empty())
        return false;
    const char last = lowerAscii(word.back());
    if (word.size() > 2 && word[0] == '0' && lowerAscii(word[1]) == 'x' && allOf(word.substr(2), isHexDigit)) {
        value = accumulate(word.substr(2), 16);
        return true;
    }
    if (word.size() > 1 && last == 'h' && allOf(word.substr(0, word.size() - 1), isHexDigit)) {
        value = accumulate(word.substr(0, word.size() - 1), 16);
        return true;
    }
    if (binaryPrefix == BinaryPrefix::accepted && word.size() > 2 && word[0] == '0' && lowerAscii(word[1]) == 'b'
        && allOf(word.substr(2), isBinaryDigit)) {
        value = accumulate(word.substr(2), 2);
        return true;
    }
    if (word.size() > 1 && last == 'b' && allOf(word.substr(0, word.size() - 1), isBinaryDigit)) {
        value = accumulate(word.substr(0, word.size() - 1), 2);
        return true;
    }
    if (allOf(word, isDigit)) {
        value = accumulate(word, 10);
        return true;
    }
    return false;
}

} // namespace lumo::assembler
