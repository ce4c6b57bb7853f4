// Pass 2: choosing the operand form of each instruction line and encoding it.
#include "asm/common/Expression.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/Messages.h"
#include "asm/sn/SnAssembler.h"

#include <algorithm>

namespace lumo::assembler::sn {

namespace {

using isa::Shape;

// Turns an instruction line into its 16-bit code in two steps. chooseForm tokenizes the operands,
// decides from their layout and from the forms of the operation which shape was written, and
// evaluates them into one packed value. encodeLine then looks up that shape in the operation,
// splits the value into two operands and passes them to the instruction set's encoder. Small
// helpers recognise the accumulator, commas and immediates. A failure at either step returns false
// and leaves line.code unchanged.
bool isAccumulator(const OperandToken& token) { return token.text.size() == 1 && lowerAscii(token.text[0]) == 'a'; }
bool isComma(const OperandToken& token) { return token.type == tokenComma; }
bool startsWithHash(const OperandToken& token) { return !token.text.empty() && token.text[0] == '#'; }

bool anyComma(const std::vector<OperandToken>& tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), isComma);
}

bool syntaxError(AssemblerContext& context, SourceLine& line)
{
    reportError(context, &line, message::syntaxError);
    return false;
}


// A symbol that was defined with an immediate ("k equ #7") stands for one.
bool isImmediateSymbol(const AssemblerContext& context, std::string_view word)
{
    // Labels take priority, so a name that is also a label does not count as an immediate.
    if (lookupLabel(context, word) != nullptr)
        return false;
    const SymbolRecord* symbol = lookupSymbol(context, word);
    if (symbol == nullptr || symbol->line == nullptr)
        return false;
    // Goes back to the text of the defining line, so that line must still exist in pass 2. The "#"
    // has to be its first character.
    const std::string_view definition = symbol->line->operands();
    return !definition.empty() && definition[0] == '#';
}

// The operand form of the line as written, and its value: M and b (bits 0-7
// and 16-18) for a bit operand, M and I (bits 16-23 and 0-15) for M,#I.
// Which written shapes an operation accepts follows from the forms of its
// row: an address form (call, jmp), a bit form, a one-register form, no
// operand.
bool chooseForm(AssemblerContext& context, SourceLine& line, Shape& form, std::int32_t& value)
{
    thread_local std::vector<OperandToken> tokens;
    if (!tokenize(context, line, line.operands(), tokens))
        return false;
    const isa::Operation& operation = *line.instruction->operation;

    // Tested before the accumulator, so all tokens of a jump or call are evaluated as one
    // expression and a target named "a" is not taken for the accumulator.
    if (operation.has(Shape::address)) {
        form = Shape::address;
        return evaluate(context, line, tokens, value);
    }
    if (tokens.empty()) {
        form = Shape::none;
        value = 0;
        return operation.has(Shape::none) ? true : syntaxError(context, line);
    }
    if (tokens.size() == 1) {
        // Comes before the one-register test, so an operation that has both forms requires a bit
        // operand. The operand type is checked after evaluate has run on the tokens.
        if (operation.has(Shape::regBit)) {
            form = Shape::regBit;
            if (!evaluate(context, line, tokens, value))
                return false;
            if (tokens.front().type != operand::bit) {
                reportError(context, &line, message::noBit);
                return false;
            }
            return true;
        }
        if (operation.has(Shape::reg)) {
            form = Shape::reg;
            if (!evaluate(context, line, tokens, value))
                return false;
            if (tokens.front().type == operand::bit) {
                reportError(context, &line, message::cannotBeBit);
                return false;
            }
            if (tokens.front().type == operand::label)
                return syntaxError(context, line);
            return true;
        }
        return syntaxError(context, line);
    }
    if (isAccumulator(tokens.front())) {
        tokens.erase(tokens.begin());
        // The comma after the accumulator is optional: "a #5" and "a,#5" lead to the same form. A
        // further comma is an error below.
        if (!tokens.empty() && isComma(tokens.front()))
            tokens.erase(tokens.begin());
        if (tokens.empty())
            return syntaxError(context, line);
        const bool writtenImmediate = startsWithHash(tokens.front());
        form = writtenImmediate ? Shape::accImm : Shape::accReg;
        if (writtenImmediate)
            tokens.front().text.remove_prefix(1);
        if (anyComma(tokens))
            return syntaxError(context, line);
        // The count and the word are taken before evaluate receives the token list, because the
        // symbol test after it needs the operand as written.
        const bool singleToken = tokens.size() == 1;
        const std::string_view singleWord = tokens.front().text;
        if (!evaluate(context, line, tokens, value))
            return false;
        // With "k equ #7", "a,k" becomes accImm with the value 7, while "a,#k" would mark the
        // immediate twice and is an error. An expression such as "k+1" is not a single token and
        // stays accReg.
        if (singleToken && isImmediateSymbol(context, singleWord)) {
            if (writtenImmediate)
                return syntaxError(context, line);
            form = Shape::accImm;
        }
        return true;
    }
    // Reached only when the first token is not the accumulator, so "a,a" is handled above.
    if (isAccumulator(tokens.back())) {
        form = Shape::regAcc;
        tokens.pop_back();
        if (!tokens.empty() && isComma(tokens.back()))
            tokens.pop_back();
        if (tokens.empty())
            return syntaxError(context, line);
        for (const OperandToken& token : tokens) {
            if (isComma(token) || token.text == "#")
                return syntaxError(context, line);
        }
        return evaluate(context, line, tokens, value);
    }

    const auto comma = std::find_if(tokens.begin(), tokens.end(), isComma);
    if (comma == tokens.end()) {
        // With no comma and no accumulator, three or more tokens are reported as too many operands
        // and two as a syntax error.
        if (tokens.size() > 2) {
            reportError(context, &line, message::tooManyOperands);
            return false;
        }
        return syntaxError(context, line);
    }
    if (comma == tokens.begin()) {
        reportError(context, &line, message::needChar);
        return false;
    }
    std::vector<OperandToken> left(tokens.begin(), comma);
    std::vector<OperandToken> right(comma + 1, tokens.end());
    if (right.empty() || !startsWithHash(right.front()))
        return syntaxError(context, line);
    form = Shape::regImm;
    std::int32_t address = 0;
    if (!evaluate(context, line, left, address))
        return false;
    right.front().text.remove_prefix(1);
    std::int32_t immediate = 0;
    if (!evaluate(context, line, right, immediate))
        return false;
    // The masks keep the parts apart: address 0x12 with immediate 0x34 gives 0x120034, and an
    // immediate of -1 becomes 0xFFFF instead of altering the address bits.
    value = ((address & 0xFF) << 16) + (immediate & 0xFFFF);
    return true;
}

} // namespace

bool encodeLine(AssemblerContext& context, SourceLine& line)
{
    Shape shape = Shape::none;
    std::int32_t value = 0;
    if (!chooseForm(context, line, shape, value))
        return false;
    const isa::Form* form = line.instruction->operation->form(shape);
    if (form == nullptr) {
        reportError(context, &line, message::invalidAddressMode);
        return false;
    }
    std::int32_t operands[2] = {value, value >> 16};
    if (shape == Shape::regImm)
        std::swap(operands[0], operands[1]);
    line.code = static_cast<std::int32_t>(isa::encode(*form, operands) & 0xFFFF);
    return true;
}

} // namespace lumo::assembler::sn
