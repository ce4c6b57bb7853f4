#pragma once

#include <cstdint>
#include <string_view>

namespace lumo {

// Number conversions as the C library does them on the texts of catalogue
// and project files: leading white space is skipped, an optional sign is
// taken, and digits are read up to the first other character. Text without
// digits reads as 0; values beyond 32 bits saturate.

// Decimal only: "0x20" reads as 0, " 4096" as 4096.
std::int32_t readDecimal(std::string_view text);

// Hexadecimal digits with an optional "0x"/"0X" prefix ("3F" and "0x3F" are 63).
std::int32_t readHexadecimal(std::string_view text);
// Hexadecimal read as "%lX" into a 32-bit field: the digits as an unsigned
// long (saturating), cut to 32 bits, so "FFFFFFFF" is -1.
std::int32_t readHexadecimalField(std::string_view text);

// Floating-point text converted at single precision, whatever the process's
// locale says about the decimal separator.
double readSinglePrecision(std::string_view text);

} // namespace lumo
