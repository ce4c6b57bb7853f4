#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The expressions of the C toolchain's assembly and objects: numbers
// (decimal, 0x hexadecimal, 0b binary, H'..', D'..', B'..' and trailing-h
// hexadecimal forms), names, parentheses, the unary - ~ ! and the functions
// high(), low(); binary * / % << >> shl shr + - & ^ | with the usual C
// precedence. An expression stays text in an object and is evaluated when
// the linker knows every address.
namespace lumo::ctoolchain {

// A name's value, or nothing when the name is not known (yet).
using NameLookup = std::function<std::optional<std::int64_t>(std::string_view name)>;

struct Evaluation {
    std::optional<std::int64_t> value;
    // Why there is no value: "undefined symbol 'x'", "syntax error in 'x'".
    std::string error;
};

Evaluation evaluate(std::string_view text, const NameLookup& lookup);

// The names an expression uses, in order of appearance (function names
// excluded).
std::vector<std::string> namesIn(std::string_view text);

// Rewrites each name of the expression through `rename` (a name it maps to
// itself stays); everything else is kept as written.
std::string renameNames(std::string_view text, const std::function<std::string(std::string_view)>& rename);

// The characters of a name: letters, '_', '$', '?' and, after the first,
// digits.
bool isNameStart(char c);
bool isNamePart(char c);

} // namespace lumo::ctoolchain
