// Pass 2 of the family assemblers: operand parsing and the table-driven
// encoder.
#include "asm/common/Expression.h"
#include "asm/common/TextUtil.h"
#include "asm/family/Family.h"
#include "asm/family/FamilyMessages.h"

#include <algorithm>

namespace lumo::assembler::family {

namespace {

enum class OperandKind { Constant, Accumulator, Register, Bit };

struct Operand {
    OperandKind kind = OperandKind::Constant;
    std::int32_t value = 0;
};

bool classifyOrReport(AssemblerContext& context, SourceLine& line, Token& token)
{
    if (kind::isOperatorOrPunctuation(token.kind))
        return true;
    if (classifyToken(context, line, token))
        return true;
    reportError(context, &line, format(message::unknownSymbol, std::string(token.text).c_str()));
    return false;
}

// One comma-separated group: the accumulator alone, "@" and a constant
// expression, "." and a bit expression (second group), or a register
// expression.
bool parseGroup(AssemblerContext& context, SourceLine& line, std::span<Token> group, bool second, Operand& operand)
{
    if (group.front().kind == kind::accumulator) {
        if (group.size() != 1)
            return fail(context, line, message::invalidOperands);
        operand = {OperandKind::Accumulator, 0};
        return true;
    }
    OperandKind operandKind = OperandKind::Register;
    if (group.front().kind == kind::immediate) {
        group = group.subspan(1);
        if (group.empty())
            return fail(context, line, second ? message::needConst : message::invalidOperands);
        operandKind = OperandKind::Constant;
    } else if (second && group.front().kind == kind::dot) {
        group = group.subspan(1);
        if (group.empty())
            return fail(context, line, message::invalidOperands);
        operandKind = OperandKind::Bit;
    }
    std::int32_t value = 0;
    if (!evaluateTokens(context, line, group, value))
        return false;
    operand = {operandKind, value};
    return true;
}

bool parseOperands(AssemblerContext& context, SourceLine& line, std::vector<Operand>& operands,
                   std::span<Token>& tokens)
{
    operands.clear();
    for (Token& token : tokens) {
        if (token.kind == kind::unclassified) {
            char buffer[256];
            if (const auto symbol = context.symbols.find(lowerInto(token.text, buffer)); symbol != context.symbols.end()) {
                token.kind = symbol->second.symbolClass;
                token.value = symbol->second.value;
                token.extra = symbol->second.bit;
            }
        }
    }
    if (tokens.empty())
        return true;
    if (tokens.size() == 1) {
        Token& token = tokens.front();
        if (token.kind == kind::label && !token.text.empty() && token.text.back() == ':')
            return fail(context, line, message::shouldNotBeLabel);
        if (!classifyOrReport(context, line, token))
            return false;
        operands.push_back({OperandKind::Constant, token.value});
        if (token.kind == kind::bitSymbol)
            operands.push_back({OperandKind::Bit, token.extra});
        return true;
    }
    for (Token& token : tokens) {
        if (!classifyOrReport(context, line, token))
            return false;
    }
    const auto comma = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == kind::comma; });
    if (comma == tokens.begin() || (comma != tokens.end() && comma + 1 == tokens.end()))
        return fail(context, line, message::invalidOperands);
    if (comma != tokens.end() && std::find_if(comma + 1, tokens.end(), [](const Token& t) { return t.kind == kind::comma; }) != tokens.end())
        return fail(context, line, message::invalidOperands);
    Operand first;
    if (!parseGroup(context, line, std::span<Token>(tokens.data(), static_cast<std::size_t>(comma - tokens.begin())), false, first))
        return false;
    operands.push_back(first);
    if (comma != tokens.end()) {
        Operand secondOperand;
        std::span<Token> secondGroup(&*(comma + 1), static_cast<std::size_t>(tokens.end() - comma - 1));
        if (!parseGroup(context, line, secondGroup, true, secondOperand))
            return false;
        operands.push_back(secondOperand);
    }
    if (operands.size() == 1 && operands.front().kind == OperandKind::Accumulator)
        return fail(context, line, message::invalidOperands);
    return true;
}

std::string invalidOperand(const SourceLine& line)
{
    return format(message::invalidOperandOf, std::string(line.instruction->mnemonic).c_str());
}

using isa::Shape;

// The code of the line's instruction in one of its forms; the form exists
// (the encoding that chose it follows from the row's forms).
// A value wider than its field is cut to it; where the source wrote a
// constant (an immediate, a literal) the context notes it for the live
// analysis (a negative value that fits as two's complement is not cut).
// Register and bit operands carry more than their fields by design (a bit
// symbol's value holds its bit too).
std::int32_t encodeAs(AssemblerContext& context, const SourceLine& line, Shape shape, std::int32_t x, std::int32_t y = 0)
{
    const isa::Form& form = *line.instruction->operation->form(shape);
    const std::int32_t operands[2] = {x, y};
    const bool constant = shape == Shape::accImm || shape == Shape::literal;
    for (std::size_t i = 0; constant && i < form.operandCount; ++i) {
        const isa::OperandField& field = form.operands[i];
        const std::uint32_t mask = field.pieceCount == 1 && field.keepWidth > field.pieces[0].width
                                       ? (std::uint32_t{1} << field.keepWidth) - 1
                                       : field.valueMask();
        const std::int64_t value = operands[i];
        const bool fits = value >= 0 ? value <= std::int64_t{mask} : -value <= (std::int64_t{mask} + 1) / 2;
        if (!fits)
            context.cutOperands.push_back({&line, operands[i], static_cast<std::uint32_t>(value) & mask});
    }
    return static_cast<std::int32_t>(isa::encode(form, operands));
}

bool encodeOne(AssemblerContext& context, SourceLine& line, const FamilyDescription& family, std::int32_t v,
               std::span<const Token> tokens)
{
    const InstructionEntry& entry = *line.instruction;
    if (!tokens.empty() && (tokens.back().kind == kind::accumulator || tokens.back().kind == kind::instructionName))
        return fail(context, line, message::syntaxError);
    switch (static_cast<Encoding>(entry.encoding)) {
    case Encoding::Jump: {
        if (family.pageRule) {
            const bool pageOne = line.address >= 1023;
            if (pageOne && v < 1023)
                reportError(context, &line, format(message::pageOneToZero, std::string(entry.mnemonic).c_str()));
            else if (!pageOne && v > 1023)
                reportError(context, &line, format(message::pageZeroToOne, std::string(entry.mnemonic).c_str()));
        }
        line.code = encodeAs(context, line, Shape::address, v);
        return true;
    }
    case Encoding::Literal:
        line.code = encodeAs(context, line, Shape::literal, v);
        return true;
    case Encoding::LongJump:
        line.code = encodeAs(context, line, Shape::address, v);
        return true;
    case Encoding::TableRead:
        line.code = encodeAs(context, line, Shape::reg, v);
        return true;
    case Encoding::IoPort:
        line.code = encodeAs(context, line, Shape::port, v);
        return true;
    default:
        break;
    }
    if (!entry.operation->has(Shape::reg))
        return fail(context, line, invalidOperand(line));
    if (!tokens.empty() && tokens.back().kind == kind::label)
        return fail(context, line, message::syntaxError);
    line.code = encodeAs(context, line, Shape::reg, v);
    return true;
}

bool encodeTwo(AssemblerContext& context, SourceLine& line, const Operand& first, const Operand& second)
{
    const InstructionEntry& entry = *line.instruction;
    const bool bothAccumulator = first.kind == OperandKind::Accumulator && second.kind == OperandKind::Accumulator;
    const bool bothConstant = first.kind == OperandKind::Constant && second.kind == OperandKind::Constant;
    const bool bothRegister = first.kind == OperandKind::Register && second.kind == OperandKind::Register;
    const std::int32_t x = first.value;
    const std::int32_t y = second.value;
    switch (static_cast<Encoding>(entry.encoding)) {
    case Encoding::Arithmetic:
        if (bothAccumulator || bothRegister || bothConstant)
            return fail(context, line, message::expressError);
        if (first.kind == OperandKind::Accumulator)
            line.code = encodeAs(context, line, second.kind == OperandKind::Constant ? Shape::accImm : Shape::accReg, y);
        else
            line.code = encodeAs(context, line, Shape::regAcc, x);
        return true;
    case Encoding::Bit:
        if (bothAccumulator || bothConstant)
            return fail(context, line, message::expressError);
        line.code = encodeAs(context, line, Shape::regBit, x, y);
        return true;
    case Encoding::Move:
        if (bothAccumulator || bothConstant)
            return fail(context, line, message::expressError);
        if (first.kind == OperandKind::Accumulator)
            line.code = encodeAs(context, line, second.kind == OperandKind::Constant ? Shape::accImm : Shape::accReg, y);
        else if (second.kind == OperandKind::Accumulator)
            line.code = encodeAs(context, line, Shape::regAcc, x);
        else if (x == y)
            line.code = encodeAs(context, line, Shape::regReg, x);
        else
            return fail(context, line, message::movRegisterMismatch);
        return true;
    default:
        return fail(context, line, invalidOperand(line));
    }
}

} // namespace

bool evaluateTokens(AssemblerContext& context, SourceLine& line, std::span<const Token> tokens, std::int32_t& value)
{
    thread_local std::vector<OperandToken> resolved;
    resolved.clear();
    for (const Token& token : tokens) {
        if (kind::isOperator(token.kind)) {
            const auto found = context.operators.find(token.text);
            char buffer[256];
            const auto lowerFound = found != context.operators.end() ? found : context.operators.find(lowerInto(token.text, buffer));
            const std::int32_t code = lowerFound != context.operators.end() ? lowerFound->second->code : 0x2000080;
            resolved.push_back({code, 0, lowerFound != context.operators.end() ? lowerFound->second->text : token.text});
        } else {
            resolved.push_back({operand::plainValue, token.kind == kind::textSymbol ? 0 : token.value, token.text});
        }
    }
    return evaluateResolved(context, &line, resolved, value);
}

bool encodeInstruction(AssemblerContext& context, SourceLine& line)
{
    const FamilyDescription& family = descriptionOf(context);
    std::span<Token> tokens(context.familyTokens.data() + line.tokenStart, line.tokenCount);
    std::vector<Operand> operands;
    if (!parseOperands(context, line, operands, tokens))
        return false;
    if (operands.empty()) {
        if (!line.instruction->operation->has(Shape::none))
            return fail(context, line, invalidOperand(line));
        line.code = encodeAs(context, line, Shape::none, 0);
        return true;
    }
    if (operands.size() == 1)
        return encodeOne(context, line, family, operands.front().value, tokens);
    return encodeTwo(context, line, operands[0], operands[1]);
}

} // namespace lumo::assembler::family
