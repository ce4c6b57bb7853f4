#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The instruction sets of the five core classes, as data: one row per
// operation with its mnemonics in both sets and, for each operand form, the
// fixed bits, the operand fields, the number of words, the cycles and whether
// it can skip. The assemblers encode through these rows; the decoder, the
// disassembler and the simulators read the same rows.
namespace lumo::isa {

// The operations of every core. The same operation has the same name in
// every core that has it; what it does on a core is the simulator's matter.
enum class Op : std::uint8_t {
    // Arithmetic and logic.
    add, addWithCarry, addWithCarryToRegister, subtract, subtractWithCarry, subtractWithCarryToRegister,
    logicalAnd, logicalOr, logicalXor, compareSkip, decimalAdjust, decimalAdjustSubtract,
    // Register operations.
    clear, clearAccumulator, setRegister, complement, complementToAccumulator, increment, incrementToAccumulator,
    incrementSkipZero, incrementToAccumulatorSkipZero, decrement, decrementToAccumulator, decrementSkipZero,
    decrementToAccumulatorSkipZero, rotateLeft, rotateLeftToAccumulator, rotateRight, rotateRightToAccumulator,
    swapNibbles, swapNibblesToAccumulator, move, exchange,
    // Bank 0 forms of the sn-class.
    addBank0, moveBank0, exchangeBank0, bitClearBank0, bitSetBank0, bitTestSkipClearBank0, bitTestSkipSetBank0,
    // Bits.
    bitClear, bitSet, bitTestSkipClear, bitTestSkipSet,
    // Program flow.
    jump, call, longJump, longCall, returnFromCall, returnFromInterrupt, returnWithLiteral, selectBank,
    subroutineJump, softwareInterrupt, breakpoint, noOperation,
    // Tables, stack, ports, control.
    tableRead, tableLookup, moveFromCode, push, pop, readPort, writePort, readControl, writeControl,
    enableInterrupts, disableInterrupts, sleep, clearWatchdog,
};

// Name of an operation as the code spells it ("bitTestSkipClear").
std::string_view opName(Op op);

// The shape of an operand form as written in source. The operand values of
// a form are, in this order: the register (or the only value), then the bit
// number or immediate.
enum class Shape : std::uint8_t {
    none,        // nop
    reg,         // clr M
    regBit,      // bset M.b (sn-class); bc R,b (families)
    accReg,      // mov a,M
    regAcc,      // mov M,a
    accImm,      // mov a,#I (sn-class); mov a,@k (families)
    regImm,      // b0mov M,#I (sn-class)
    regReg,      // mov R,R (families: one register written twice)
    address,     // jmp K
    literal,     // retl k, bank k, brk k
    port,        // ior p, iow p (16-bit family cores)
};

// One piece of an operand in the code: `width` bits of the operand, starting
// at its bit `valueShift`, lie in the code from bit `position` on. A
// two-word code holds its first word in bits 16 to 31.
struct FieldPiece {
    std::uint8_t position = 0;
    std::uint8_t width = 0;
    std::uint8_t valueShift = 0;
};

// Where one operand lies in the code: one piece, or two for a split field.
// `keepWidth`, when larger than the only piece's width, is how many bits of
// the operand the encoder still ORs in at the piece's position: the upper
// ones fall on the form's fixed bits (the 14-bit family cores keep eight bits
// of a one-register operand whose field has seven).
struct OperandField {
    std::array<FieldPiece, 2> pieces{};
    std::uint8_t pieceCount = 0;
    std::uint8_t keepWidth = 0;

    // The bits of the code the operand occupies.
    std::uint32_t codeBits() const;
    // The largest operand value the field holds.
    std::uint32_t valueMask() const;
};

// One operand form of an operation. The fixed bits are every bit of the
// form's words that no operand field covers.
struct Form {
    Shape shape = Shape::none;
    std::uint8_t words = 1;
    std::uint32_t fixedMask = 0;
    std::uint32_t fixedValue = 0;
    std::array<OperandField, 2> operands{};
    std::uint8_t operandCount = 0;
};

// The cycle class the sn-class listing prints after a code word.
enum class ListedCycles : std::uint8_t { one, two, oneOrSkip };

// One row: an operation with its mnemonics and forms.
struct Operation {
    Op op = Op::noOperation;
    // The operation number the assemblers use: the same operation has the
    // same number in both mnemonic sets (numbers differ between cores).
    std::int32_t number = 0;
    // Mnemonic in the previous set (set 1) and in the current set (set 2);
    // empty when the operation has no name in that set.
    std::string_view previousMnemonic;
    std::string_view currentMnemonic;
    // Machine cycles when nothing is skipped; a skip costs one more.
    std::uint8_t cycles = 1;
    bool canSkip = false;
    ListedCycles listedCycles = ListedCycles::one;
    std::vector<Form> forms;

    std::string_view mnemonic(bool previousSet) const { return previousSet ? previousMnemonic : currentMnemonic; }
    const Form* form(Shape shape) const;
    bool has(Shape shape) const { return form(shape) != nullptr; }
};

// The decoder's result: the operation, its form and the operand values.
struct Decoded {
    const Operation* operation = nullptr;
    const Form* form = nullptr;
    std::array<std::int32_t, 2> operands{};
    std::uint8_t words = 1;
};

// The instruction set of one core class in one sub-class variant.
class InstructionSet {
public:
    InstructionSet(std::int32_t coreClass, std::string_view variant, std::uint8_t wordBits,
                   std::vector<Operation> operations);

    std::int32_t coreClass() const { return coreClass_; }
    // Which table of the class this is ("full", "reduced", ...).
    std::string_view variant() const { return variant_; }
    // Bits of a program word that instructions use (14 or 16).
    std::uint8_t wordBits() const { return wordBits_; }
    const std::vector<Operation>& operations() const { return operations_; }
    const Operation* find(Op op) const;
    const Operation* findMnemonic(std::string_view mnemonic, bool previousSet) const;

    // The instruction at the start of `words` (the next word is needed only
    // by two-word forms); nothing when no form's fixed bits match. Where
    // forms overlap (a port field covering no-operand codes, a one-register
    // field covering another operation's template), the form with the most
    // fixed bits wins.
    std::optional<Decoded> decode(std::span<const std::uint16_t> words) const;

private:
    struct Candidate {
        const Operation* operation;
        const Form* form;
    };
    std::int32_t coreClass_;
    std::string_view variant_;
    std::uint8_t wordBits_;
    std::vector<Operation> operations_;
    // Every form, most fixed bits first.
    std::vector<Candidate> candidates_;
    // For each first word, the index into candidates_ of its first match
    // (candidates_.size() when none). Made at the first decode: a build,
    // which only encodes, never pays for it.
    mutable std::vector<std::uint16_t> firstMatch_;
    mutable std::once_flag firstMatchMade_;
    void makeFirstMatch() const;
};

// The table of a chip's core, chosen by its class and sub-class as the
// assemblers choose it; nullptr for a class without one.
const InstructionSet* instructionSet(std::int32_t coreClass, std::int32_t subClass);

// Every table of every class (for tests and tools).
std::vector<const InstructionSet*> allInstructionSets();

// The code of a form with these operand values: the fixed bits OR each
// operand cut to its field (values wider than a field are cut without a
// message, as the assemblers cut them).
std::uint32_t encode(const Form& form, std::span<const std::int32_t> operands);

// The operand values held in a code of this form.
std::array<std::int32_t, 2> operandsOf(const Form& form, std::uint32_t code);

// Code of a decoded instruction as one number (a two-word code holds its
// first word in bits 16 to 31).
std::uint32_t codeOf(std::span<const std::uint16_t> words, std::uint8_t count);

} // namespace lumo::isa
