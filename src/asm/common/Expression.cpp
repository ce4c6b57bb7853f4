#include "asm/common/Expression.h"

#include <limits>
#include <optional>
#include <vector>

namespace lumo::assembler {

namespace {

std::optional<std::int32_t> levelOf(const AssemblerContext& context, std::string_view text)
{
    const auto found = context.operators.find(text);
    if (found == context.operators.end())
        return std::nullopt;
    return found->second->level;
}

} // namespace

bool applyOperator(std::int32_t code, std::int32_t left, std::int32_t right, std::int32_t& result,
                   bool& divisionByZero)
{
    // Sums, differences, products and shifts wrap in 32 bits.
    const auto l = static_cast<std::uint32_t>(left);
    const auto r = static_cast<std::uint32_t>(right);
    divisionByZero = false;
    switch (code) {
    case op::shiftLeft: result = static_cast<std::int32_t>(l << (r % 32)); return true;
    case op::shiftRight: result = left >> (r % 32); return true;
    case op::plus: result = static_cast<std::int32_t>(l + r); return true;
    case op::minus: result = static_cast<std::int32_t>(l - r); return true;
    case op::times: result = static_cast<std::int32_t>(l * r); return true;
    case op::divide:
    case op::remainder:
        if (right == 0) {
            divisionByZero = true;
            return false;
        }
        if (left == std::numeric_limits<std::int32_t>::min() && right == -1)
            result = code == op::divide ? left : 0;
        else
            result = code == op::divide ? left / right : left % right;
        return true;
    case op::greater: result = left > right ? 1 : 0; return true;
    case op::greaterEqual: result = left >= right ? 1 : 0; return true;
    case op::less: result = left < right ? 1 : 0; return true;
    case op::lessEqual: result = left <= right ? 1 : 0; return true;
    case op::bitAnd: result = left & right; return true;
    case op::bitOr: result = left | right; return true;
    case op::bitXor: result = left ^ right; return true;
    default: return false;
    }
}

bool evaluatePostfix(AssemblerContext& context, SourceLine* line, std::span<const OperandToken> tokens,
                     std::int32_t& result, bool strictLevels)
{
    thread_local std::vector<const OperandToken*> output;
    thread_local std::vector<const OperandToken*> stack;
    thread_local std::vector<std::int32_t> values;
    output.clear();
    stack.clear();
    values.clear();

    const auto levelError = [&] {
        reportError(context, line, "Operator error!");
        return false;
    };

    for (const OperandToken& token : tokens) {
        if (!op::isOperator(token.type)) {
            output.push_back(&token);
            continue;
        }
        if (stack.empty() || token.type == op::openParen) {
            stack.push_back(&token);
            continue;
        }
        if (token.type == op::closeParen) {
            while (!stack.empty() && stack.back()->type != op::openParen) {
                output.push_back(stack.back());
                stack.pop_back();
            }
            if (stack.empty()) {
                reportError(context, line, "operator error!");
                return false;
            }
            stack.pop_back();
            continue;
        }
        const std::optional<std::int32_t> incoming = levelOf(context, token.text);
        std::optional<std::int32_t> top = levelOf(context, stack.back()->text);
        if (strictLevels && (!incoming || !top))
            return levelError();
        const std::int32_t incomingLevel = incoming.value_or(0);
        if (incomingLevel < top.value_or(0)) {
            stack.push_back(&token);
            continue;
        }
        while (!stack.empty()) {
            top = levelOf(context, stack.back()->text);
            if (strictLevels && !top)
                return levelError();
            if (incomingLevel < top.value_or(0))
                break;
            output.push_back(stack.back());
            stack.pop_back();
        }
        stack.push_back(&token);
    }
    while (!stack.empty()) {
        output.push_back(stack.back());
        stack.pop_back();
    }

    for (const OperandToken* token : output) {
        if (!op::isOperator(token->type)) {
            values.push_back(token->value);
            continue;
        }
        if (values.size() < 2) {
            reportError(context, line, "Express error!");
            return false;
        }
        const std::int32_t right = values.back();
        values.pop_back();
        const std::int32_t left = values.back();
        values.pop_back();
        std::int32_t value = 0;
        bool divisionByZero = false;
        if (!applyOperator(token->type, left, right, value, divisionByZero)) {
            // The families know operator words that compute no value (high,
            // shl, ==, ...); those fail as operators.
            const bool valuelessOperator = strictLevels && token->type >= op::flag + 0x80;
            reportError(context, line,
                        divisionByZero ? divisionByZeroText : valuelessOperator ? "Operator error!" : "Express error!");
            return false;
        }
        values.push_back(value);
    }
    if (values.size() != 1) {
        reportError(context, line, "Express error!");
        return false;
    }
    result = values.back();
    return true;
}

bool evaluateResolved(AssemblerContext& context, SourceLine* line, std::span<const OperandToken> tokens,
                      std::int32_t& result)
{
    if (tokens.empty()) {
        reportError(context, line, "Express error!");
        return false;
    }
    for (const OperandToken& token : tokens) {
        if (token.type == operand::bit) {
            reportError(context, line, "Express error!");
            return false;
        }
    }
    return evaluatePostfix(context, line, tokens, result, true);
}

} // namespace lumo::assembler
