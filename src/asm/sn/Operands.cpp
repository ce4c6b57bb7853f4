// Operand words to values: labels, anonymous labels, label bytes, numbers,
// symbols, "$", indexed symbols, immediates and bit operands; and the
// evaluation of operand expressions.
#include "asm/common/Expression.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/Messages.h"
#include "asm/sn/SnAssembler.h"

namespace lumo::assembler::sn {

namespace {

std::string anonymousName(std::int32_t number) { return format("@@_%08x", static_cast<unsigned>(number)); }

bool isAnonymousReference(std::string_view word)
{
    return word.size() == 2 && word[0] == '@'
           && (word[1] == 'b' || word[1] == 'B' || word[1] == 'f' || word[1] == 'F');
}

bool isLabelByteSuffix(char c)
{
    c = lowerAscii(c);
    return c == 'h' || c == 'm' || c == 'l';
}

std::string quoted(std::string_view text) { return std::string(text); }

bool undefined(AssemblerContext& context, SourceLine& line, std::string_view word)
{
    reportError(context, &line, format(message::undefinedName, quoted(word).c_str()));
    return false;
}

// Classifies and resolves one part of a bit operand; a failing part is
// reported again as undefined.
bool resolvePart(AssemblerContext& context, SourceLine& line, std::string_view part, std::int32_t& value)
{
    OperandToken token{tokenWord, 0, part};
    if (!resolveOperand(context, line, token))
        return undefined(context, line, part);
    value = token.value;
    return true;
}

bool resolveBitOperand(AssemblerContext& context, SourceLine& line, OperandToken& token)
{
    const std::string_view word = token.text;
    const auto dot = word.find('.');
    const std::string_view addressPart = word.substr(0, dot);
    const std::string_view bitPart = word.substr(dot + 1);
    if (addressPart.empty()) {
        reportError(context, &line, message::hereNeedValue);
        return false;
    }
    std::int32_t address = 0;
    if (!resolvePart(context, line, addressPart, address))
        return false;
    if (bitPart.empty()) {
        reportError(context, &line, message::hereNeedValue);
        return false;
    }
    if (bitPart.find('.') != std::string_view::npos) {
        reportError(context, &line, message::notNeedChar);
        return false;
    }
    if (equalsIgnoreCase(bitPart, "a")) {
        reportError(context, &line, message::hereNeedValue);
        return false;
    }
    std::int32_t bit = 0;
    if (!resolvePart(context, line, bitPart, bit))
        return false;
    if (bit < 0 || bit > 7) {
        reportError(context, &line, message::bitOverRange);
        return false;
    }
    token.value = (address & 0xFF) + bit * 0x10000;
    if (line.kind == kindDirective && !line.lineName.empty())
        context.bitSymbols.try_emplace(toLower(line.lineName), address, bit);
    return true;
}

// The class of an operand word and, for labels and symbols, the record
// found on the way, so that resolving it needs no second look-up.
struct Classified {
    std::int32_t operandClass = operand::unknown;
    const LabelRecord* label = nullptr;
    const SymbolRecord* symbol = nullptr;
};

Classified classifyWord(AssemblerContext& context, std::string_view word)
{
    std::int32_t value = 0;
    if (!word.empty() && word.back() == ':')
        return {operand::labelDefinition};
    if (!word.empty() && word[0] == '#') {
        char buffer[64];
        if (parseNumber(lowerInto(word.substr(1), buffer), value))
            return {operand::immediate};
    }
    {
        char buffer[64];
        if (parseNumber(lowerInto(word, buffer), value))
            return {operand::number};
    }
    if (isAnonymousReference(word))
        return {operand::anonymousLabel};
    if (word.find('.') != std::string_view::npos)
        return {operand::bit};
    char buffer[256];
    const std::string_view lower = lowerInto(word, buffer);
    if (const auto found = context.labels.find(lower); found != context.labels.end())
        return {operand::label, &found->second, nullptr};
    if (const auto found = context.symbols.find(lower); found != context.symbols.end())
        return {operand::symbol, nullptr, &found->second};
    if (word == "$")
        return {operand::here};
    if (word.size() > 1 && word[word.size() - 2] == '$' && isLabelByteSuffix(word.back()))
        return {operand::labelByte};
    const auto open = word.find('[');
    const auto close = word.find(']');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        return {operand::indexedSymbol};
    return {operand::unknown};
}

} // namespace

std::int32_t classify(AssemblerContext& context, const SourceLine&, std::string_view word)
{
    return classifyWord(context, word).operandClass;
}

bool resolveOperand(AssemblerContext& context, SourceLine& line, OperandToken& token)
{
    const std::string_view word = token.text;
    const Classified classified = classifyWord(context, word);
    const std::int32_t operandClass = classified.operandClass;
    token.type = operandClass;
    switch (operandClass) {
    case operand::label:
        token.value = classified.label->address;
        return true;
    case operand::anonymousLabel: {
        const bool backward = lowerAscii(word[1]) == 'b';
        const auto found = context.labels.find(anonymousName(line.anonymousBase - (backward ? 1 : 0)));
        if (found == context.labels.end()) {
            reportError(context, &line, message::anonymousLabelLost);
            return false;
        }
        token.value = found->second.address;
        return true;
    }
    case operand::labelByte: {
        std::string_view name = word;
        if (name[0] == '#')
            name.remove_prefix(1);
        const char part = lowerAscii(name.back());
        name.remove_suffix(2);
        const LabelRecord* label = lookupLabel(context, name);
        if (label == nullptr) {
            reportError(context, &line, format(message::labelNotFound, quoted(name).c_str()));
            return false;
        }
        const std::int32_t shift = part == 'h' ? 16 : part == 'm' ? 8 : 0;
        token.value = (label->address >> shift) & 0xFF;
        return true;
    }
    case operand::number:
    case operand::immediate: {
        char buffer[64];
        parseNumber(lowerInto(word[0] == '#' ? word.substr(1) : word, buffer), token.value);
        return true;
    }
    case operand::symbol: {
        const SymbolRecord* symbol = classified.symbol;
        token.value = symbol->value;
        token.type = symbol->symbolClass;
        return true;
    }
    case operand::here:
        token.value = line.address;
        return true;
    case operand::indexedSymbol: {
        const auto open = word.find('[');
        const std::string_view name = word.substr(0, open);
        const SymbolRecord* symbol = lookupSymbol(context, name);
        if (symbol == nullptr) {
            reportError(context, &line, format(message::symbolNotFound, quoted(name).c_str()));
            return false;
        }
        std::int32_t offset = 0;
        char buffer[64];
        if (word.back() != ']' || !parseNumber(lowerInto(word.substr(open + 1, word.size() - open - 2), buffer), offset)) {
            reportError(context, &line, message::invalidOffset);
            return false;
        }
        token.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(symbol->value) + static_cast<std::uint32_t>(offset));
        return true;
    }
    case operand::unknown:
        return undefined(context, line, word);
    case operand::bit:
        return resolveBitOperand(context, line, token);
    default:
        return true;
    }
}

bool evaluate(AssemblerContext& context, SourceLine& line, std::vector<OperandToken>& tokens, std::int32_t& value)
{
    if (tokens.empty()) {
        reportError(context, &line, message::invalidOperandOfNull);
        return false;
    }
    std::span<OperandToken> rest(tokens);
    if (rest.front().text.empty())
        rest = rest.subspan(1);
    for (OperandToken& token : rest) {
        if (op::isOperator(token.type))
            continue;
        if (!resolveOperand(context, line, token))
            return false;
    }
    return evaluatePostfix(context, &line, rest, value, false);
}

bool evaluateText(AssemblerContext& context, SourceLine& line, std::string_view text, std::int32_t& value,
                  std::int32_t* firstClass)
{
    thread_local std::vector<OperandToken> tokens;
    if (!tokenize(context, line, text, tokens))
        return false;
    if (!evaluate(context, line, tokens, value))
        return false;
    if (firstClass != nullptr)
        *firstClass = tokens.empty() ? operand::unknown : tokens.front().type;
    return true;
}

} // namespace lumo::assembler::sn
