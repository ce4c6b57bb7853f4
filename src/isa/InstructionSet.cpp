/*
 * Turns operand values into instruction codes and codes back into operations, driven by the rows
 * handed to the constructor. Encoding starts from a form's fixed bits and ORs the operands in;
 * decoding finds a form whose fixed bits equal the code and gathers the operands back out. The
 * constructor flattens the rows into one list ranked by number of fixed bits, and the first decode
 * adds a table from first word to a starting index in that list. Lookups hand out pointers into
 * the set's own rows, so the set must outlive them.
 */
#include "isa/InstructionSet.h"

#include <algorithm>
#include <bit>

namespace lumo::isa {

namespace {

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t lowBits(unsigned width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// Indexed by the enumerator's value, so the order must follow Op exactly.
constexpr std::string_view opNames[] = {
    "add", "addWithCarry", "addWithCarryToRegister", "subtract", "subtractWithCarry", "subtractWithCarryToRegister",
    "logicalAnd", "logicalOr", "logicalXor", "compareSkip", "decimalAdjust", "decimalAdjustSubtract",
    "clear", "clearAccumulator", "setRegister", "complement", "complementToAccumulator", "increment",
    "incrementToAccumulator", "incrementSkipZero", "incrementToAccumulatorSkipZero", "decrement",
    "decrementToAccumulator", "decrementSkipZero", "decrementToAccumulatorSkipZero", "rotateLeft",
    "rotateLeftToAccumulator", "rotateRight", "rotateRightToAccumulator", "swapNibbles", "swapNibblesToAccumulator",
    "move", "exchange",
    "addBank0", "moveBank0", "exchangeBank0", "bitClearBank0", "bitSetBank0", "bitTestSkipClearBank0",
    "bitTestSkipSetBank0",
    "bitClear", "bitSet", "bitTestSkipClear", "bitTestSkipSet",
    "jump", "call", "longJump", "longCall", "returnFromCall", "returnFromInterrupt", "returnWithLiteral",
    "selectBank", "subroutineJump", "softwareInterrupt", "breakpoint", "noOperation",
    "tableRead", "tableLookup", "moveFromCode", "push", "pop", "readPort", "writePort", "readControl",
    "writeControl", "enableInterrupts", "disableInterrupts", "sleep", "clearWatchdog",
};
// Compares the count only; two names swapped still compile. It relies on clearWatchdog being the
// last enumerator.
static_assert(std::size(opNames) == static_cast<std::size_t>(Op::clearWatchdog) + 1);

} // namespace

std::string_view opName(Op op) { return opNames[static_cast<std::size_t>(op)]; }

std::uint32_t OperandField::codeBits() const
{
    std::uint32_t bits = 0;
    for (std::uint8_t i = 0; i < pieceCount; ++i)
        bits |= lowBits(pieces[i].width) << pieces[i].position;
    return bits;
}

// For the split lcall address, pieces of 6 and 5 bits at value shifts 0 and 6 give 0x7FF, while
// codeBits gives 0x3E3F.
std::uint32_t OperandField::valueMask() const
{
    std::uint32_t mask = 0;
    for (std::uint8_t i = 0; i < pieceCount; ++i)
        mask |= lowBits(pieces[i].width) << pieces[i].valueShift;
    return mask;
}

const Form* Operation::form(Shape shape) const
{
    for (const Form& candidate : forms) {
        if (candidate.shape == shape)
            return &candidate;
    }
    return nullptr;
}

std::uint32_t encode(const Form& form, std::span<const std::int32_t> operands)
{
    std::uint32_t code = form.fixedValue;
    // Stops at the shorter list: surplus operands are ignored, and a missing one leaves its field
    // as the fixed bits have it.
    for (std::size_t i = 0; i < form.operandCount && i < operands.size(); ++i) {
        const OperandField& field = form.operands[i];
        // Unsigned, so a negative operand is cut as two's complement: -1 in an eight-bit field
        // becomes 0xFF.
        const auto value = static_cast<std::uint32_t>(operands[i]);
        // The extra bits can change the operation: deca (0x3B00) with operand 0x85 gives 0x3B85,
        // which is dec with operand 5.
        if (field.pieceCount == 1 && field.keepWidth > field.pieces[0].width) {
            code |= (value & lowBits(field.keepWidth)) << field.pieces[0].position;
            continue;
        }
        for (std::uint8_t p = 0; p < field.pieceCount; ++p) {
            const FieldPiece& piece = field.pieces[p];
            // For the lcall address, target 0x45 puts 5 in bits 0 to 5 and 1 in bit 9, giving
            // 0x0205.
            code |= ((value >> piece.valueShift) & lowBits(piece.width)) << piece.position;
        }
    }
    return code;
}

// Reads only the field's own width, so bits that encode kept beyond it do not come back. Unused
// entries stay zero.
std::array<std::int32_t, 2> operandsOf(const Form& form, std::uint32_t code)
{
    std::array<std::int32_t, 2> values{};
    for (std::size_t i = 0; i < form.operandCount; ++i) {
        const OperandField& field = form.operands[i];
        std::uint32_t value = 0;
        for (std::uint8_t p = 0; p < field.pieceCount; ++p) {
            const FieldPiece& piece = field.pieces[p];
            value |= ((code >> piece.position) & lowBits(piece.width)) << piece.valueShift;
        }
        values[i] = static_cast<std::int32_t>(value);
    }
    return values;
}

std::uint32_t codeOf(std::span<const std::uint16_t> words, std::uint8_t count)
{
    if (count == 2 && words.size() >= 2)
        return (std::uint32_t{words[0]} << 16) | words[1];
    // Also reached when count is 2 but only one word is there; that word is then returned
    // unshifted.
    return words.empty() ? 0 : words[0];
}

InstructionSet::InstructionSet(std::int32_t coreClass, std::string_view variant, std::uint8_t wordBits,
                               std::vector<Operation> operations)
    : coreClass_(coreClass), variant_(variant), wordBits_(wordBits), operations_(std::move(operations))
{
    // The candidates point into operations_, so that vector and its forms must not change
    // afterwards. The once_flag member makes the set neither copyable nor movable, which keeps the
    // pointers valid.
    for (const Operation& operation : operations_) {
        for (const Form& form : operation.forms)
            candidates_.push_back({&operation, &form});
    }
    // Most fixed bits first; among equals, table order.
    std::stable_sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        return std::popcount(a.form->fixedMask) > std::popcount(b.form->fixedMask);
    });
}

void InstructionSet::makeFirstMatch() const
{
    // Entries are 16-bit indexes, so the candidate count, which doubles as the "no match" mark,
    // must fit in 16 bits.
    firstMatch_.assign(0x10000, static_cast<std::uint16_t>(candidates_.size()));
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Form& form = *candidates_[i].form;
            const std::uint32_t shift = form.words == 2 ? 16 : 0;
            // A two-word form is compared on its upper half only, as the second word is unknown
            // here. The entry is therefore the earliest candidate that could match, not a final
            // answer.
            if (((word << shift) & form.fixedMask & (0xFFFFu << shift)) == (form.fixedValue & (0xFFFFu << shift))) {
                firstMatch_[word] = static_cast<std::uint16_t>(i);
                break;
            }
        }
    }
}

const Operation* InstructionSet::find(Op op) const
{
    for (const Operation& operation : operations_) {
        if (operation.op == op)
            return &operation;
    }
    return nullptr;
}

const Operation* InstructionSet::findMnemonic(std::string_view mnemonic, bool previousSet) const
{
    for (const Operation& operation : operations_) {
        // An empty name marks an operation missing from a set, so an empty search must not match
        // it.
        if (!mnemonic.empty() && operation.mnemonic(previousSet) == mnemonic)
            return &operation;
    }
    return nullptr;
}

std::optional<Decoded> InstructionSet::decode(std::span<const std::uint16_t> words) const
{
    if (words.empty())
        return std::nullopt;
    // call_once lets several threads decode through one const set while the table is built a
    // single time.
    std::call_once(firstMatchMade_, [this] { makeFirstMatch(); });
    // Candidates before this index cannot match the first word; with no match at all the loop does
    // not run.
    for (std::size_t i = firstMatch_[words[0]]; i < candidates_.size(); ++i) {
        const Form& form = *candidates_[i].form;
        // With one word left, a two-word form is passed over and a later one-word form may still
        // match.
        if (form.words > words.size())
            continue;
        const std::uint32_t code = codeOf(words, form.words);
        // Still needed after the table lookup: the second word, and every candidate past the
        // starting one, is unchecked until here.
        if ((code & form.fixedMask) != form.fixedValue)
            continue;
        Decoded decoded;
        decoded.operation = candidates_[i].operation;
        decoded.form = &form;
        decoded.operands = operandsOf(form, code);
        decoded.words = form.words;
        return decoded;
    }
    return std::nullopt;
}

} // namespace lumo::isa
