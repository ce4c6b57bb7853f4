/*
 * Small text helpers: ASCII-style lower-casing, trimming, operand splitting and hexadecimal
 * formatting. trim returns a view into its argument, while the others return strings of their own.
 */
#include "ctoolchain/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace lumo::ctoolchain {

std::string lower(std::string_view text)
{
    std::string result(text);
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Tracks bracket depth so that "a, f(b,c)" gives "a" and "f(b,c)". An empty operand between
// commas, or after the last one, is kept as an empty string.
std::vector<std::string> splitOperands(std::string_view text)
{
    std::vector<std::string> parts;
    text = trim(text);
    if (text.empty())
        return parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[')
            ++depth;
        else if (c == ')' || c == ']')
            --depth;
        else if (c == ',' && depth == 0) {
            parts.emplace_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.emplace_back(trim(text.substr(start)));
    return parts;
}

std::string hex(std::int64_t value, int digits)
{
    // Holds "0x", the 16 digits of a 64-bit value and the terminator. Negative values print as
    // two's complement.
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<long long>(value));
    return text;
}

} // namespace lumo::ctoolchain
