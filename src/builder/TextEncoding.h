#pragma once

#include <string>
#include <string_view>

namespace lumo {

// Source files are 8-bit text, GBK in practice, while the user interface
// speaks UTF-8. A text taken from a source line (an error naming a symbol,
// say) is shown as it is when it already reads as UTF-8, and converted from
// GBK otherwise; bytes that are neither become U+FFFD.
std::string sourceTextForDisplay(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

} // namespace lumo
