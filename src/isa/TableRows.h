#pragma once

// Helpers for writing the instruction tables as rows.
#include "isa/InstructionSet.h"

#include <initializer_list>

namespace lumo::isa::rows {

// Machine cycles and skipping of a row.
struct Timing {
    std::uint8_t cycles;
    bool canSkip;
    ListedCycles listed;
};
inline constexpr Timing one{1, false, ListedCycles::one};
inline constexpr Timing two{2, false, ListedCycles::two};
inline constexpr Timing oneOrSkip{1, true, ListedCycles::oneOrSkip};

// An operand field of one piece: `width` bits from code bit `position`; the
// encoder keeps `keepWidth` bits of the operand when that is more.
constexpr OperandField field(std::uint8_t position, std::uint8_t width, std::uint8_t keepWidth = 0)
{
    OperandField f;
    f.pieces[0] = {position, width, 0};
    f.pieceCount = 1;
    f.keepWidth = keepWidth;
    return f;
}

// An operand field in two pieces: the operand's low `lowWidth` bits at
// `lowPosition`, the next `highWidth` bits at `highPosition`.
constexpr OperandField splitField(std::uint8_t lowPosition, std::uint8_t lowWidth, std::uint8_t highPosition,
                                  std::uint8_t highWidth)
{
    OperandField f;
    f.pieces[0] = {lowPosition, lowWidth, 0};
    f.pieces[1] = {highPosition, highWidth, lowWidth};
    f.pieceCount = 2;
    return f;
}

// A form: its fixed bits are the template on every bit no field covers.
inline Form form(Shape shape, std::uint32_t templateCode, std::initializer_list<OperandField> fields,
                 std::uint8_t words = 1)
{
    Form f;
    f.shape = shape;
    f.words = words;
    std::uint32_t fieldBits = 0;
    for (const OperandField& operand : fields) {
        f.operands[f.operandCount++] = operand;
        fieldBits |= operand.codeBits();
    }
    const std::uint32_t wordBits = words == 2 ? 0xFFFFFFFFu : 0xFFFFu;
    f.fixedMask = wordBits & ~fieldBits;
    f.fixedValue = templateCode & f.fixedMask;
    return f;
}

inline Operation operation(Op op, std::int32_t number, std::string_view previous, std::string_view current,
                           Timing timing, std::vector<Form> forms)
{
    Operation row;
    row.op = op;
    row.number = number;
    row.previousMnemonic = previous;
    row.currentMnemonic = current;
    row.cycles = timing.cycles;
    row.canSkip = timing.canSkip;
    row.listedCycles = timing.listed;
    row.forms = std::move(forms);
    return row;
}

const InstructionSet& snSet();
const InstructionSet& familySet(std::int32_t coreClass, std::int32_t subClass);
std::vector<const InstructionSet*> familySets();

} // namespace lumo::isa::rows
