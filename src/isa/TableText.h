#pragma once

#include "isa/InstructionSet.h"

#include <string>

namespace lumo::isa {

// One table as Markdown, a line per form of every row: operation, both
// mnemonics, operand shape, fixed bits, operand fields, words, cycles,
// skip. docs/cores.md holds these tables; a test keeps them current.
std::string rowsMarkdown(const InstructionSet& set);

// The written shape of a form ("a,R", "R,b", "k" ...).
std::string_view shapeText(Shape shape);

} // namespace lumo::isa
