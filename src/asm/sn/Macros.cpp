// Conditional assembly and macros.
#include "asm/common/Conditions.h"
#include "asm/common/Expression.h"
#include "asm/common/Macros.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/Messages.h"
#include "asm/sn/SnAssembler.h"

#include <algorithm>

namespace lumo::assembler::sn {

namespace {

bool isBlankText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return isBlank(c); });
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

enum class Test { Value, Zero, Blank, NotBlank, Defined, NotDefined, Identical, Different, IdenticalNoCase, DifferentNoCase };

Test testOf(std::int32_t operation)
{
    switch (operation) {
    case directive::ifValue: case directive::elseifValue: return Test::Value;
    case directive::ife: case directive::elseife: return Test::Zero;
    case directive::ifb: case directive::elseifb: return Test::Blank;
    case directive::ifnb: case directive::elseifnb: return Test::NotBlank;
    case directive::ifdef: case directive::elseifdef: return Test::Defined;
    case directive::ifndef: case directive::elseifndef: return Test::NotDefined;
    case directive::ifidn: case directive::elseifidn: return Test::Identical;
    case directive::ifdif: case directive::elseifdif: return Test::Different;
    case directive::ifidni: case directive::elseifidni: return Test::IdenticalNoCase;
    default: return Test::DifferentNoCase;
    }
}

bool compareTexts(AssemblerContext& context, SourceLine& line, Test test, bool& condition)
{
    const std::string_view text = line.operands();
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return fail(context, line, message::conditionError);
    std::string_view left = text.substr(0, comma);
    std::string_view right = text.substr(comma + 1);
    if (right.find(',') != std::string_view::npos)
        return fail(context, line, message::notNeedChar);
    if (left.size() < 2 || right.size() < 2)
        return fail(context, line, message::conditionError);
    if (test == Test::IdenticalNoCase) {
        left = trimBlanks(left);
        right = trimBlanks(right);
    }
    const auto bracketed = [](std::string_view t) { return !t.empty() && (t.front() == '<' || t.back() == '>'); };
    if (!bracketed(left) || !bracketed(right))
        return fail(context, line, message::conditionError);
    switch (test) {
    case Test::Identical: condition = left == right; break;
    case Test::Different: condition = left != right; break;
    case Test::IdenticalNoCase: condition = equalsIgnoreCase(left, right); break;
    default: condition = !equalsIgnoreCase(left, right); break;
    }
    return true;
}

bool computeCondition(AssemblerContext& context, SourceLine& line, Test test, bool& condition)
{
    const std::string_view text = line.operands();
    std::vector<OperandToken> tokens;
    std::int32_t value = 0;
    switch (test) {
    case Test::Value:
        if (!evaluateText(context, line, text, value))
            return false;
        condition = value != 0;
        return true;
    case Test::Zero:
        if (isBlankText(text))
            return fail(context, line, message::hereNeedValue);
        if (!evaluateText(context, line, text, value))
            return false;
        condition = value == 0;
        return true;
    case Test::Blank: {
        if (!tokenize(context, line, text, tokens))
            return false;
        std::size_t count = tokens.size();
        if (count > 0 && tokens.front().text == "<" && tokens.back().text == ">")
            count = count >= 2 ? count - 2 : 0;
        condition = count == 0;
        return true;
    }
    case Test::NotBlank:
        if (!tokenize(context, line, text, tokens))
            return false;
        condition = !tokens.empty();
        return true;
    case Test::Defined:
    case Test::NotDefined:
        if (!tokenize(context, line, text, tokens))
            return false;
        if (tokens.empty())
            return fail(context, line, message::hereNeedValue);
        if (tokens.size() > 1)
            return false;
        condition = (lookupSymbol(context, tokens.front().text) != nullptr) == (test == Test::Defined);
        return true;
    default:
        return compareTexts(context, line, test, condition);
    }
}

bool openConditional(AssemblerContext& context, SourceLine& line)
{
    bool condition = false;
    if (!computeCondition(context, line, testOf(line.directive->operation), condition))
        return false;
    openCondition(context, condition);
    return true;
}

bool elseIf(AssemblerContext& context, SourceLine& line)
{
    switch (enterElseIf(context)) {
    case ElseIfStep::noOpenBlock: return fail(context, line, message::notNeedElseIf);
    case ElseIfStep::done: return true;
    case ElseIfStep::evaluate: break;
    }
    bool condition = false;
    if (!computeCondition(context, line, testOf(line.directive->operation), condition))
        return false;
    decideElseIf(context, condition);
    return true;
}

bool elseBranch(AssemblerContext& context, SourceLine& line)
{
    if (!enterElse(context))
        return fail(context, line, message::notNeedElse);
    return true;
}

bool opensMacroLevel(const SourceLine& line)
{
    if (line.kind != kindDirective)
        return false;
    const std::int32_t operation = line.directive->operation;
    return operation == directive::macro || operation == directive::expand || operation == directive::repeat
           || operation == directive::forLoop || operation == directive::forc;
}

bool isDirective(const SourceLine& line, std::int32_t operation)
{
    return line.kind == kindDirective && line.directive->operation == operation;
}

// Names and parameters of a macro from its defining line; false after an error.
MacroRecord* createMacro(AssemblerContext& context, SourceLine& line, bool& created)
{
    created = false;
    if (line.lineName.empty()) {
        reportError(context, &line, message::syntaxError);
        return nullptr;
    }
    std::vector<OperandToken> tokens;
    if (!tokenize(context, line, line.operands(), tokens))
        return nullptr;
    MacroRecord macro;
    macro.name = toLower(line.lineName);
    bool previousComma = false;
    for (const OperandToken& token : tokens) {
        if (token.type == tokenComma) {
            if (previousComma) {
                reportError(context, &line, message::macroError);
                return nullptr;
            }
            previousComma = true;
            continue;
        }
        previousComma = false;
        macro.params.emplace_back(token.text);
    }
    const auto inserted = context.macros.try_emplace(macro.name, std::move(macro));
    created = inserted.second;
    return &inserted.first->second;
}

// What a scanned body line means to the macro being defined; the names of
// a local line go to the macro (none when its body is dropped).
BodyLineRole bodyRole(MacroRecord* macro, SourceLine& bodyLine, AssemblerContext& context,
                      std::vector<OperandToken>& scratch)
{
    if (opensMacroLevel(bodyLine))
        return BodyLineRole::opensLevel;
    if (isDirective(bodyLine, directive::endm))
        return BodyLineRole::closesLevel;
    if (!isDirective(bodyLine, directive::local))
        return BodyLineRole::plain;
    if (macro != nullptr && tokenize(context, bodyLine, bodyLine.operands(), scratch)) {
        for (const OperandToken& token : scratch) {
            if (token.type != tokenComma)
                macro->locals.emplace_back(token.text);
        }
    }
    return BodyLineRole::declaresLocals;
}

bool isSubstitutionSeparator(char c)
{
    switch (c) {
    case '\t': case ' ': case '!': case '#': case '$': case '&': case '(': case ')': case '*': case '+': case ',':
    case '-': case '.': case '/': case ':': case ';': case '<': case '=': case '>': case '?': case '[': case ']':
    case '|': case '~': case '\r': case '\n':
        return true;
    default:
        return false;
    }
}

void substituteParameters(std::string_view text, const std::vector<std::string>& params,
                          const std::vector<std::string>& arguments, std::string& result)
{
    result.clear();
    std::size_t pos = 0;
    while (pos < text.size() && result.size() <= maximumExpandedLine) {
        if (isSubstitutionSeparator(text[pos])) {
            result.push_back(text[pos++]);
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !isSubstitutionSeparator(text[pos]))
            ++pos;
        const std::string_view word = text.substr(start, pos - start);
        const auto found = std::find_if(params.begin(), params.end(),
                                        [&](const std::string& param) { return equalsIgnoreCase(param, word); });
        if (found == params.end()) {
            result.append(word);
        } else {
            const std::size_t index = static_cast<std::size_t>(found - params.begin());
            if (index < arguments.size())
                result.append(arguments[index]);
        }
    }
}

std::size_t findIgnoreCase(std::string_view text, std::string_view name, std::size_t from)
{
    for (std::size_t pos = from; pos + name.size() <= text.size(); ++pos) {
        if (equalsIgnoreCase(text.substr(pos, name.size()), name))
            return pos;
    }
    return std::string_view::npos;
}

// Replaces every occurrence of a local name, also inside longer words.
void substituteLocal(std::string& text, std::string_view name, std::string_view replacement, std::string& scratch)
{
    if (name.empty() || text.size() > maximumExpandedLine || findIgnoreCase(text, name, 0) == std::string_view::npos)
        return;
    scratch.clear();
    std::size_t pos = 0;
    for (std::size_t found = findIgnoreCase(text, name, 0); found != std::string_view::npos;
         found = findIgnoreCase(text, name, pos)) {
        scratch.append(text, pos, found - pos);
        scratch.append(replacement);
        pos = found + name.size();
    }
    scratch.append(text, pos, std::string::npos);
    text.swap(scratch);
}

bool processExpandedLines(AssemblerContext& context, std::vector<SourceLine*>& expanded);

} // namespace

bool runConditional(AssemblerContext& context, SourceLine& line)
{
    const std::int32_t operation = line.directive->operation;
    if (operation == directive::endif) {
        closeCondition(context);
        return true;
    }
    if (operation == directive::elseBranch)
        return elseBranch(context, line);
    if (operation >= directive::elseifValue && operation <= directive::elseifdifi)
        return elseIf(context, line);
    return openConditional(context, line);
}

bool defineMacro(AssemblerContext& context, SourceLine& line)
{
    bool created = false;
    MacroRecord* macro = createMacro(context, line, created);
    if (macro == nullptr)
        return false;
    // A macro defined twice keeps its first body; the second body is read
    // and dropped.
    MacroRecord* target = created ? macro : nullptr;
    std::vector<OperandToken> scratch;
    const auto scan = [&](SourceLine& bodyLine) {
        scanLine(context, bodyLine);
        return bodyRole(target, bodyLine, context, scratch);
    };
    switch (readMacroBody(context, target, scan)) {
    case BodyEnd::closed: return true;
    case BodyEnd::endOfFile: return fail(context, line, message::macroError);
    case BodyEnd::lineLimit: break;
    }
    return false;
}

bool expandMacro(AssemblerContext& context, SourceLine& line)
{
    if (!enterMacroCall(context, line))
        return false;
    const MacroRecord& macro = *line.macro;

    thread_local std::string argumentText;
    argumentText.clear();
    for (char c : line.operands()) {
        if (c != '<' && c != '>')
            argumentText.push_back(c);
    }
    thread_local std::vector<OperandToken> tokens;
    if (!tokenize(context, line, argumentText, tokens))
        return false;
    std::vector<std::string> arguments;
    for (const OperandToken& token : tokens) {
        if (token.type != tokenComma)
            arguments.emplace_back(token.text);
    }
    if (arguments.size() > macro.params.size())
        return fail(context, line, message::notNeedChar);

    // Parameters are whole words; local names are replaced also inside
    // longer words.
    bool inBlockComment = false;
    thread_local std::string scratch;
    const auto substitute = [&](std::string_view body, const LocalNames& locals, std::string& text) {
        substituteParameters(body, macro.params, arguments, text);
        for (const auto& [name, replacement] : locals)
            substituteLocal(text, name, replacement, scratch);
        applyOperatorCharacters(text, CommentRule::blockCommentsClose, inBlockComment, scratch);
    };
    std::vector<SourceLine*> expanded;
    if (!makeExpansion(context, line, macro, substitute, expanded))
        return false;
    return runExpansion(context, [&] { return processExpandedLines(context, expanded); });
}

namespace {

// Defines a macro from expanded lines starting at `index` (the defining
// line); moves `index` to its closing endm.
bool defineMacroFromExpansion(AssemblerContext& context, std::vector<SourceLine*>& expanded, std::size_t& index)
{
    SourceLine& line = *expanded[index];
    bool created = false;
    MacroRecord* macro = createMacro(context, line, created);
    if (macro == nullptr)
        return false;
    MacroRecord* target = created ? macro : nullptr;
    std::vector<OperandToken> scratch;
    const auto scan = [&](SourceLine& bodyLine) {
        bodyLine.address = context.locationCounter();
        scanLine(context, bodyLine);
        return bodyRole(target, bodyLine, context, scratch);
    };
    if (collectMacroBody(expanded, index, target, scan))
        return true;
    return fail(context, line, message::macroPseudoError);
}

bool processExpandedLines(AssemblerContext& context, std::vector<SourceLine*>& expanded)
{
    for (std::size_t index = 0; index < expanded.size(); ++index) {
        SourceLine& line = *expanded[index];
        line.address = context.locationCounter();
        scanLine(context, line);
        if (!defineLabels(context, line)) {
            stopPass(context);
            return false;
        }
        switch (line.kind) {
        case kindBlank:
            break;
        case kindDirective: {
            const std::int32_t operation = line.directive->operation;
            if (operation == directive::endm)
                return index + 1 == expanded.size();
            // An exitm inside a conditional region that is switched off is
            // skipped like any other directive there.
            if (operation == directive::exitm && context.inActiveRegion())
                return true;
            if (operation == directive::exitm)
                break;
            if (opensMacroLevel(line)) {
                if (!defineMacroFromExpansion(context, expanded, index))
                    return false;
                break;
            }
            if (!runDirective(context, line))
                return false;
            break;
        }
        case kindInstruction:
            if (!placeInstruction(context, line))
                return false;
            break;
        case kindMacroCall:
            if (!expandMacro(context, line))
                return false;
            break;
        default:
            return fail(context, line, message::unknownCommand);
        }
        if (passStopped(context))
            return false;
    }
    return true;
}

} // namespace

} // namespace lumo::assembler::sn
