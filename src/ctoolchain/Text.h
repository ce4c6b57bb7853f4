#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text helpers of the toolchain's readers.
namespace lumo::ctoolchain {

std::string lower(std::string_view text);
std::string_view trim(std::string_view text);
// Operands split at the commas outside parentheses and brackets, trimmed;
// none for blank text.
std::vector<std::string> splitOperands(std::string_view text);
// "0x" and at least `digits` upper-case hexadecimal digits.
std::string hex(std::int64_t value, int digits = 4);

} // namespace lumo::ctoolchain
