#pragma once

#include "asm/common/AssemblerContext.h"

#include <cstdint>
#include <span>

namespace lumo::assembler {

// Operator codes carried by operator tokens; every one has bit 0x2000000 set.
namespace op {
inline constexpr std::int32_t flag = 0x2000000;
inline constexpr std::int32_t openParen = 0x2000001;
inline constexpr std::int32_t closeParen = 0x2000002;
inline constexpr std::int32_t shiftLeft = 0x200000C;
inline constexpr std::int32_t shiftRight = 0x200000D;
inline constexpr std::int32_t plus = 0x2000011;
inline constexpr std::int32_t minus = 0x2000012;
inline constexpr std::int32_t times = 0x2000013;
inline constexpr std::int32_t divide = 0x2000014;
inline constexpr std::int32_t remainder = 0x2000015;
inline constexpr std::int32_t greater = 0x2000016;
inline constexpr std::int32_t greaterEqual = 0x2000017;
inline constexpr std::int32_t less = 0x2000018;
inline constexpr std::int32_t lessEqual = 0x2000019;
inline constexpr std::int32_t equal = 0x200001A;
inline constexpr std::int32_t notEqual = 0x200001B;
inline constexpr std::int32_t bitAnd = 0x200001C;
inline constexpr std::int32_t bitOr = 0x200001D;
inline constexpr std::int32_t logicalNot = 0x200001E;
inline constexpr std::int32_t bitXor = 0x200001F;

inline bool isOperator(std::int32_t type) { return (type & flag) != 0; }
} // namespace op

// Operand classes of resolved tokens.
namespace operand {
inline constexpr std::int32_t label = 0;
inline constexpr std::int32_t anonymousLabel = 1;
inline constexpr std::int32_t labelByte = 3;
inline constexpr std::int32_t labelDefinition = 4;
inline constexpr std::int32_t number = 8;
inline constexpr std::int32_t symbol = 9;
inline constexpr std::int32_t here = 10;
inline constexpr std::int32_t indexedSymbol = 11;
inline constexpr std::int32_t unknown = 12;
inline constexpr std::int32_t immediate = 13;
inline constexpr std::int32_t plainValue = 0x4000001;
inline constexpr std::int32_t bit = 0x4000004;
} // namespace operand

// Tokenizer types besides the operator codes.
inline constexpr std::int32_t tokenWord = 12;
inline constexpr std::int32_t tokenComma = 6;

// Evaluates resolved tokens (operands carry their value, operators their
// code and text) with operator precedence: the shunting-yard conversion with
// the levels of the context's operator table, then the value stack. Errors
// are reported on the line. `strictLevels` is the family rule: an operator
// without a level in the table is "Operator error!".
bool evaluatePostfix(AssemblerContext& context, SourceLine* line, std::span<const OperandToken> tokens,
                     std::int32_t& result, bool strictLevels);

// The family assemblers' entry: tokens already resolved by the caller.
bool evaluateResolved(AssemblerContext& context, SourceLine* line, std::span<const OperandToken> tokens,
                      std::int32_t& result);

// Applies a binary operator; false for a code evaluation does not accept or
// for division by zero (`divisionByZero` tells which).
bool applyOperator(std::int32_t code, std::int32_t left, std::int32_t right, std::int32_t& result,
                   bool& divisionByZero);

inline constexpr const char* divisionByZeroText = "Divide by zero !!!";

} // namespace lumo::assembler
