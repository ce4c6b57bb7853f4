#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::assembler {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

inline std::string toLower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = lowerAscii(c);
    return result;
}

// ASCII letters upper-cased; other bytes (parts of GBK or UTF-8 characters
// among them) as they are.
inline std::string toUpper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = upperAscii(c);
    return result;
}

inline bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

inline bool equalsIgnoreCase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (lowerAscii(left[i]) != lowerAscii(right[i]))
            return false;
    }
    return true;
}

// Lower-cases `text` into a caller's buffer for map look-ups without
// allocating; texts longer than the buffer are cut (no name in any table is
// that long, so the cut text finds nothing).
template <std::size_t N>
std::string_view lowerInto(std::string_view text, char (&buffer)[N])
{
    const std::size_t length = text.size() < N ? text.size() : N;
    for (std::size_t i = 0; i < length; ++i)
        buffer[i] = lowerAscii(text[i]);
    return std::string_view(buffer, text.size() < N ? length : 0);
}

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Number syntax of the assemblers, letters in either case: "0x" and
// hexadecimal digits; hexadecimal digits and "h"; where the design accepts
// it, "0b" and "0"/"1" digits; "0"/"1" digits and "b"; decimal digits.
// Values wrap in 32 bits.
enum class BinaryPrefix { refused, accepted };
bool parseNumber(std::string_view word, std::int32_t& value, BinaryPrefix binaryPrefix = BinaryPrefix::refused);

} // namespace lumo::assembler
