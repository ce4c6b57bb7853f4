#pragma once

#include "analysis/ProjectAnalysis.h"
#include "workspace/ChipRecord.h"

#include <string>
#include <string_view>

namespace lumo::analysis {

// What a name of a source stands for, as a hover shows it: a label's
// address, a symbol's value or a bit symbol's byte and bit, with where the
// program defines it; else a register or register bit of the chip (address
// and bits, from the catalogue); else an instruction of the project's
// mnemonic set (operand forms, words, cycles, whether it can skip). Lines
// are separated by blank lines; names are in `backquotes`. Empty when
// nothing knows the name.
std::string hoverText(std::string_view name, const Analysis& analysis, const ChipRecord& chip, bool previousSet);

} // namespace lumo::analysis
