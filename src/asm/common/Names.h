#pragma once

#include <cstddef>
#include <string_view>

// What a name is in the assemblers' sources, for the assemblers, the live
// analysis, the language server and the editor alike.
namespace lumo::assembler {

// A name starts with a letter, '_', '$' or '@' (the "@@" labels) and goes on
// with those and digits. Letters are ASCII.
bool isNameStart(char c);
bool isNamePart(char c);

// The name a position of a line stands on, as the language features take
// it: the run of name characters around `offset` (at its end counts too),
// less the '@' that makes a constant an immediate ("mov a,@LIMIT" names
// LIMIT; "@@" stays a name); a bit form's '.' ends a name ("P6.1" names P6).
// Empty where no name is.
struct NameSpan {
    std::size_t start = 0;
    std::string_view text;

    bool empty() const { return text.empty(); }
};
NameSpan nameAt(std::string_view line, std::size_t offset);

} // namespace lumo::assembler
