// Reading family sources: tokens, the label step, classification, and the
// dispatch of each line in pass 1.
#include "asm/common/Names.h"
#include "asm/common/SourceFiles.h"
#include "asm/common/TextUtil.h"
#include "asm/family/Family.h"
#include "asm/family/FamilyMessages.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace lumo::assembler::family {

namespace {

bool isOperatorStart(char c)
{
    switch (c) {
    case '!': case '%': case '&': case '(': case ')': case '*': case '+': case '-': case '/': case '<': case '>':
    case '^': case '|': case '=':
        return true;
    default:
        return false;
    }
}

// The operator at `text`, two-character forms first; none for a lone "=".
const OperatorEntry* operatorAt(const AssemblerContext& context, std::string_view text, std::size_t& length)
{
    if (text.size() >= 2) {
        if (const auto found = context.operators.find(text.substr(0, 2)); found != context.operators.end()) {
            length = 2;
            return found->second;
        }
    }
    if (const auto found = context.operators.find(text.substr(0, 1)); found != context.operators.end()) {
        length = 1;
        return found->second;
    }
    return nullptr;
}


std::string_view lowered(std::string_view text, char (&buffer)[256]) { return lowerInto(text, buffer); }

} // namespace

void tokenise(AssemblerContext& context, const SourceLine& line, std::vector<Token>& tokens)
{
    tokens.clear();
    const std::string_view text = line.text;
    std::size_t pos = 0;
    std::size_t wordStart = std::string_view::npos;
    std::size_t wordEnd = 0;
    bool wordIsLabel = false;
    bool labelContiguous = false;
    const auto flush = [&] {
        if (wordStart == std::string_view::npos)
            return;
        Token token;
        std::string_view word = text.substr(wordStart, wordEnd - wordStart);
        if (wordIsLabel) {
            // "name :" keeps its colon: the token text is the name and ":".
            word = labelContiguous ? text.substr(wordStart, wordEnd - wordStart + 1)
                                   : context.texts.copy(std::string(word) + ":");
            token.kind = kind::label;
        } else {
            char buffer[256];
            if (const auto found = context.operators.find(lowered(word, buffer)); found != context.operators.end())
                token.kind = kind::operatorGroup | (found->second->code & 0xFF);
        }
        token.text = word;
        tokens.push_back(token);
        wordStart = std::string_view::npos;
        wordIsLabel = false;
    };
    const auto separator = [&](std::int32_t separatorKind, std::size_t length) {
        flush();
        tokens.push_back({separatorKind, 0, 0, text.substr(pos, length)});
        pos += length;
    };

    if (context.inBlockComment) {
        const auto close = text.find("*/");
        if (close == std::string_view::npos)
            return;
        context.inBlockComment = false;
        pos = close + 2;
    }
    while (pos < text.size() && text[pos] != '\n') {
        const char c = text[pos];
        const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
        if (isBlank(c) || c == ':' || c == '\r') {
            // A blank or a colon ends the word; a colon after it (blanks
            // between allowed) makes the word a label.
            const std::size_t end = pos;
            while (pos < text.size() && (isBlank(text[pos]) || text[pos] == '\r'))
                ++pos;
            const bool colon = pos < text.size() && text[pos] == ':';
            if (wordStart != std::string_view::npos) {
                wordEnd = end;
                wordIsLabel = colon;
                labelContiguous = colon && end == pos;
                flush();
            }
            if (colon)
                ++pos;
            continue;
        }
        if (c == '"') {
            separator(kind::quote, 1);
        } else if (c == ',') {
            separator(kind::comma, 1);
        } else if (c == '.') {
            separator(kind::dot, 1);
        } else if (c == '[') {
            separator(kind::openBracket, 1);
        } else if (c == ']') {
            separator(kind::closeBracket, 1);
        } else if (c == ';' || (c == '/' && next == '/')) {
            break;
        } else if (c == '/' && next == '*') {
            if (wordStart != std::string_view::npos) {
                wordEnd = pos;
                flush();
            }
            const auto close = text.find("*/", pos + 2);
            if (close == std::string_view::npos) {
                context.inBlockComment = true;
                pos = text.size();
                break;
            }
            pos = close + 2;
        } else if (isOperatorStart(c)) {
            std::size_t length = 1;
            const OperatorEntry* entry = operatorAt(context, text.substr(pos), length);
            if (entry == nullptr) {
                // A lone "=" belongs to the word.
                if (wordStart == std::string_view::npos)
                    wordStart = pos;
                ++pos;
                wordEnd = pos;
                continue;
            }
            if (wordStart != std::string_view::npos) {
                wordEnd = pos;
                flush();
            }
            tokens.push_back({kind::operatorGroup | (entry->code & 0xFF), 0, 0, text.substr(pos, length)});
            pos += length;
        } else if (c == '@' && next != '@' && (wordStart == std::string_view::npos)) {
            tokens.push_back({kind::immediate, 0, 0, text.substr(pos, 1)});
            ++pos;
        } else {
            if (wordStart == std::string_view::npos)
                wordStart = pos;
            ++pos;
            wordEnd = pos;
        }
    }
    if (wordStart != std::string_view::npos) {
        flush();
    }
}

bool classifyToken(AssemblerContext& context, const SourceLine& line, Token& token)
{
    if (token.kind != kind::unclassified)
        return true;
    char buffer[256];
    const std::string_view lower = lowered(token.text, buffer);
    struct Special {
        std::string_view text;
        std::int32_t kind;
        std::int32_t value;
    };
    static constexpr Special specials[] = {
        {"a", kind::accumulator, 0}, {"$", kind::here, 0},   {"?", kind::undefinedMark, 0},
        {"wdt", kind::wdt, 0},       {"wdt1", kind::wdt1, 0}, {"wdt2", kind::wdt2, 4},
    };
    for (const Special& special : specials) {
        if (lower == special.text) {
            token.kind = special.kind;
            token.value = special.kind == kind::here ? line.address : special.value;
            return true;
        }
    }
    std::int32_t value = 0;
    if (parseNumber(token.text, value, BinaryPrefix::accepted)) {
        token.kind = kind::number;
        token.value = value;
        return true;
    }
    if (const auto symbol = context.symbols.find(lower); symbol != context.symbols.end()) {
        token.kind = symbol->second.symbolClass;
        token.value = symbol->second.value;
        token.extra = symbol->second.bit;
        return true;
    }
    if (const auto label = context.labels.find(lower); label != context.labels.end()) {
        token.kind = label->second.anonymous ? kind::anonymousLabel : kind::label;
        token.value = label->second.address;
        return true;
    }
    if (lower == "@@") {
        // The last "@@" label defined before this line.
        const auto found = context.labels.find(format("@@_%08x", static_cast<unsigned>(line.anonymousBase - 1)));
        if (found != context.labels.end()) {
            token.kind = kind::anonymousLabel;
            token.value = found->second.address;
            return true;
        }
        return false;
    }
    if (context.macros.contains(lower)) {
        token.kind = kind::macroName;
        return true;
    }
    if (context.directives.contains(lower)) {
        token.kind = kind::directiveName;
        return true;
    }
    if (context.instructions.contains(lower)) {
        token.kind = kind::instructionName;
        return true;
    }
    return false;
}

namespace {

bool isKeyword(const AssemblerContext& context, std::string_view text)
{
    char buffer[256];
    const std::string_view lower = lowered(text, buffer);
    return context.instructions.contains(lower) || context.directives.contains(lower) || context.macros.contains(lower);
}

bool isDirectiveText(const AssemblerContext& context, std::string_view text)
{
    char buffer[256];
    return context.directives.contains(lowered(text, buffer));
}

// The operation of the directive a text names; none for another word.
std::optional<DirectiveOperation> directiveOf(const AssemblerContext& context, std::string_view text)
{
    char buffer[256];
    const auto found = context.directives.find(lowered(text, buffer));
    if (found == context.directives.end())
        return std::nullopt;
    return static_cast<DirectiveOperation>(found->second->operation);
}

} // namespace

bool labelStep(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (tokens.empty() || isKeyword(context, tokens.front().text))
        return true;
    // ".section", ".list": the dot and the word form one keyword.
    if (tokens.front().kind == kind::dot && tokens.size() > 1
        && isDirectiveText(context, "." + std::string(tokens[1].text)))
        return true;
    if (tokens.size() > 1 && isDirectiveText(context, tokens[1].text)) {
        // "name:" before a data directive reads as a label to every user,
        // and must not lose the line: before dw (a program word) it is a
        // label at the counter and the directive runs; before db (RAM) it
        // names the bytes, as "name db" does. A word without its colon
        // stays the directive's line name ("X equ 5").
        const Token& word = tokens.front();
        const bool labelled = word.kind == kind::label && word.text.size() > 1 && word.text.back() == ':';
        const std::optional<DirectiveOperation> directive = directiveOf(context, tokens[1].text);
        if (labelled && directive == DirectiveOperation::Db) {
            tokens.front().text = word.text.substr(0, word.text.size() - 1);
            tokens.front().kind = kind::unclassified;
            return true;
        }
        if (!labelled || directive != DirectiveOperation::Dw)
            return true;
    }
    const Token first = tokens.front();
    std::string_view text = first.text;
    const bool hasColon = !text.empty() && text.back() == ':';
    const std::string_view name = hasColon ? text.substr(0, text.size() - 1) : text;
    bool valid = !text.empty() && isNameStart(text[0]);
    for (std::size_t i = 1; valid && i + 1 < text.size(); ++i)
        valid = isNameStart(text[i]) || isDigit(text[i]);
    if (!valid) {
        reportError(context, &line, message::syntaxError);
        return false;
    }
    if (!hasColon || first.kind != kind::label) {
        reportError(context, &line, message::addLabelFailed);
        return false;
    }
    std::string key = toLower(name);
    if (context.labels.contains(key)) {
        reportError(context, &line, format(message::labelDefined, std::string(text).c_str()));
        return false;
    }
    LabelRecord label;
    if (key == "@@") {
        key = format("@@_%08x", static_cast<unsigned>(context.anonymousLabelCount));
        label.anonymous = true;
        ++context.anonymousLabelCount;
    }
    label.name = key;
    label.address = context.locationCounter();
    label.line = &line;
    const auto inserted = context.labels.emplace(std::move(key), std::move(label));
    line.definedLabels.push_back(&inserted.first->second);
    tokens.erase(tokens.begin());
    return true;
}

bool classifyLine(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    line.kind = kindUnclassified;
    if (tokens.empty()) {
        line.kind = kindBlank;
        return true;
    }
    if (tokens.front().kind == kind::label || (!tokens.front().text.empty() && tokens.front().text.back() == ':')) {
        line.kind = kindBlank;
        return true;
    }
    for (int attempt = 0; attempt < 2 && !tokens.empty(); ++attempt) {
        if (tokens.front().kind == kind::dot && tokens.size() > 1) {
            tokens.erase(tokens.begin());
            tokens.front().text = context.texts.copy("." + std::string(tokens.front().text));
        }
        char buffer[256];
        const std::string_view lower = lowered(tokens.front().text, buffer);
        if (const auto found = context.directives.find(lower); found != context.directives.end()) {
            line.kind = kindDirective;
            line.directive = found->second;
        } else if (const auto found = context.instructions.find(lower); found != context.instructions.end()) {
            line.kind = kindInstruction;
            line.instruction = found->second;
        } else if (const auto found = context.macros.find(lower); found != context.macros.end()) {
            line.kind = kindMacroCall;
            line.macro = &found->second;
        }
        if (line.kind != kindUnclassified) {
            tokens.erase(tokens.begin());
            return true;
        }
        if (attempt == 0) {
            line.lineName = tokens.front().text;
            tokens.erase(tokens.begin());
        }
    }
    return false;
}

void processLine(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    tokenise(context, line, tokens);
    if (!labelStep(context, line, tokens))
        return;
    if (!classifyLine(context, line, tokens)) {
        reportError(context, &line, message::unknownCommand);
        return;
    }
    switch (line.kind) {
    case kindBlank:
        if (line.fromInclude == 0)
            context.listedLines.push_back(&line);
        break;
    case kindDirective: runDirective(context, line, tokens); break;
    case kindInstruction: placeInstruction(context, line, tokens); break;
    case kindMacroCall: expandMacro(context, line, tokens); break;
    default: break;
    }
}

bool placeInstruction(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (!context.inActiveRegion())
        return true;
    context.listedLines.push_back(&line);
    // The operands are parsed in pass 2; keep the tokens for it.
    line.tokenStart = static_cast<std::uint32_t>(context.familyTokens.size());
    line.tokenCount = static_cast<std::uint32_t>(tokens.size());
    context.familyTokens.insert(context.familyTokens.end(), tokens.begin(), tokens.end());
    if (context.segment != segmentCode) {
        reportError(context, &line, message::dataAreaOnlyDs);
        return false;
    }
    const std::int32_t length = descriptionOf(context).twoWordInstructions && isTwoWord(*line.instruction) ? 2 : 1;
    if (context.codeCounter < context.highWater || context.codeCounter > context.romTop
        || std::int64_t{context.codeCounter} + length > std::int64_t{context.romTop} + 1) {
        reportError(context, &line, message::codeOverwritten);
        return false;
    }
    context.codeCounter += length;
    context.highWater = context.codeCounter;
    return true;
}

namespace {

bool processReadLine(AssemblerContext& context, SourceLine& line)
{
    thread_local std::vector<Token> tokens;
    processLine(context, line, tokens);
    return true;
}

} // namespace

bool assembleFile(AssemblerContext& context, std::string_view name, std::int32_t includeFlag, SourceLine* includeLine)
{
    return readSourceFile(context, name, includeFlag, includeLine, processReadLine);
}

} // namespace lumo::assembler::family
