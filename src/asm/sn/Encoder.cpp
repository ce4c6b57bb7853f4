// Pass 2: choosing the operand form of each instruction line and encoding it.
#include "asm/common/Expression.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/SnAssembler.h"

#include <algorithm>

namespace lumo::assembler::sn {

namespace {

enum Form { F0, F1, F2, F3, F4, F5, F6, F7 };

bool isAccumulator(const OperandToken& token) { return token.text.size() == 1 && lowerAscii(token.text[0]) == 'a'; }
bool isComma(const OperandToken& token) { return token.type == tokenComma; }
bool startsWithHash(const OperandToken& token) { return !token.text.empty() && token.text[0] == '#'; }

bool anyComma(const std::vector<OperandToken>& tokens)
{
    return std::any_of(tokens.begin(), tokens.end(), isComma);
}

bool syntaxError(AssemblerContext& context, SourceLine& line)
{
    reportError(context, &line, "Syntax error happen !!!");
    return false;
}

bool isBitOperation(std::int32_t id) { return (id >= 4 && id <= 7) || (id >= 10 && id <= 13); }

bool isSingleRegisterOperation(std::int32_t id)
{
    return id == 15 || (id >= 18 && id <= 21) || (id >= 33 && id <= 36) || id == 39 || id == 40;
}

bool takesNoOperand(std::int32_t id) { return id == 24 || id == 26 || (id >= 28 && id <= 31); }

// A symbol that was defined with an immediate ("k equ #7") stands for one.
bool isImmediateSymbol(const AssemblerContext& context, std::string_view word)
{
    if (lookupLabel(context, word) != nullptr)
        return false;
    const SymbolRecord* symbol = lookupSymbol(context, word);
    if (symbol == nullptr || symbol->line == nullptr)
        return false;
    const std::string_view definition = symbol->line->operands();
    return !definition.empty() && definition[0] == '#';
}

bool chooseForm(AssemblerContext& context, SourceLine& line, Form& form, std::int32_t& value)
{
    thread_local std::vector<OperandToken> tokens;
    if (!tokenize(context, line, line.operands(), tokens))
        return false;
    const std::int32_t id = line.instruction->id;

    if (id == 14 || id == 22) {
        form = F7;
        return evaluate(context, line, tokens, value);
    }
    if (tokens.empty()) {
        form = F0;
        value = 0;
        return takesNoOperand(id) ? true : syntaxError(context, line);
    }
    if (tokens.size() == 1) {
        if (isBitOperation(id)) {
            form = F2;
            if (!evaluate(context, line, tokens, value))
                return false;
            if (tokens.front().type != operand::bit) {
                reportError(context, &line, "NO bit here !!!");
                return false;
            }
            return true;
        }
        if (isSingleRegisterOperation(id)) {
            form = F1;
            if (!evaluate(context, line, tokens, value))
                return false;
            if (tokens.front().type == operand::bit) {
                reportError(context, &line, "Can not be bit here !!!");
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
        if (!tokens.empty() && isComma(tokens.front()))
            tokens.erase(tokens.begin());
        if (tokens.empty())
            return syntaxError(context, line);
        const bool writtenImmediate = startsWithHash(tokens.front());
        form = writtenImmediate ? F5 : F3;
        if (writtenImmediate)
            tokens.front().text.remove_prefix(1);
        if (anyComma(tokens))
            return syntaxError(context, line);
        const bool singleToken = tokens.size() == 1;
        const std::string_view singleWord = tokens.front().text;
        if (!evaluate(context, line, tokens, value))
            return false;
        if (singleToken && isImmediateSymbol(context, singleWord)) {
            if (writtenImmediate)
                return syntaxError(context, line);
            form = F5;
        }
        return true;
    }
    if (isAccumulator(tokens.back())) {
        form = F4;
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
        if (tokens.size() > 2) {
            reportError(context, &line, "Too many operands !!!");
            return false;
        }
        return syntaxError(context, line);
    }
    if (comma == tokens.begin()) {
        reportError(context, &line, "Need char here !!!");
        return false;
    }
    std::vector<OperandToken> left(tokens.begin(), comma);
    std::vector<OperandToken> right(comma + 1, tokens.end());
    if (right.empty() || !startsWithHash(right.front()))
        return syntaxError(context, line);
    form = F6;
    std::int32_t address = 0;
    if (!evaluate(context, line, left, address))
        return false;
    right.front().text.remove_prefix(1);
    std::int32_t immediate = 0;
    if (!evaluate(context, line, right, immediate))
        return false;
    value = ((address & 0xFF) << 16) + (immediate & 0xFFFF);
    return true;
}

} // namespace

bool encodeLine(AssemblerContext& context, SourceLine& line)
{
    Form form = F0;
    std::int32_t value = 0;
    if (!chooseForm(context, line, form, value))
        return false;
    const std::int64_t base = line.instruction->forms[form];
    if (base < 0 || (base & ~0xFFFF) != 0) {
        reportError(context, &line, "Invalid address mode !!!");
        return false;
    }
    std::int32_t code = static_cast<std::int32_t>(base);
    switch (form) {
    case F0: break;
    case F2: code += (((value >> 16) & 0x7) << 8) + (value & 0xFF); break;
    case F6: code += (((value >> 16) & 0x7) << 8) + (value & 0xFF); break;
    case F7: code += value & 0x3FFF; break;
    default: code += value & 0xFF; break;
    }
    line.code = code & 0xFFFF;
    return true;
}

} // namespace lumo::assembler::sn
