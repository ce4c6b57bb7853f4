#pragma once

#include "asm/common/AssemblerContext.h"

// The condition stack of conditional assembly, shared by both assembler
// designs; each design computes its conditions and reports its own texts.
namespace lumo::assembler {

// Opens a conditional block: active with the condition when its region is
// active, else settled and inactive.
void openCondition(AssemblerContext& context, bool condition);

// else: the active branch flips, unless the block is settled. False when no
// block is open (the design reports it).
bool enterElse(AssemblerContext& context);

// elseif: what the design must do next.
enum class ElseIfStep {
    noOpenBlock, // report it
    done,        // the block is or became settled
    evaluate,    // compute the condition and hand it to decideElseIf
};
ElseIfStep enterElseIf(AssemblerContext& context);
void decideElseIf(AssemblerContext& context, bool condition);

// endif: closes the innermost block; an endif without a block is ignored.
void closeCondition(AssemblerContext& context);

} // namespace lumo::assembler
