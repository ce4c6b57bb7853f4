// Directives of the family assemblers: include, org, db/dw, .section, equ,
// macros and the conditional directives.
#include "asm/common/Conditions.h"
#include "asm/common/Macros.h"
#include "asm/common/SourceFiles.h"
#include "asm/common/TextUtil.h"
#include "asm/family/Family.h"
#include "asm/family/FamilyMessages.h"

#include <algorithm>

namespace lumo::assembler::family {

namespace {

using O = DirectiveOperation;

// Carries out the directives of a source line and expands macro calls, changing the segment,
// counters, symbols, macros and condition levels held in the context. runDirective is the way in
// for a classified directive line and picks the handler; a handler that fails returns false.
// Macros work in two halves: defineMacro records a body, and expandMacro puts the arguments into
// copies of its lines. processExpansion then takes each copy through tokenise, labelStep and
// classifyLine, in that order, before it reaches runDirective, placeInstruction or expandMacro
// again, so calls can nest.
bool isConditional(O operation) { return operation <= O::Endif; }

// The texts are joined without separators, so a file name that was split into several tokens comes
// back as one string.
std::string joined(std::span<const Token> tokens)
{
    std::string text;
    for (const Token& token : tokens)
        text += token.text;
    return text;
}

// Classifies every token; false (after `unknownText`, when given) at the
// first unknown one.
bool classifyAll(AssemblerContext& context, SourceLine& line, std::span<Token> tokens, const char* unknownText)
{
    for (Token& token : tokens) {
        if (kind::isOperatorOrPunctuation(token.kind))
            continue;
        if (!classifyToken(context, line, token)) {
            if (unknownText != nullptr)
                reportError(context, &line, unknownText);
            return false;
        }
    }
    return true;
}

bool include(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (tokens.empty())
        return fail(context, line, message::needFileName);
    std::span<const Token> name(tokens);
    // Quotes are optional, but an opening one needs a partner at the very end. The size test comes
    // first because with a lone quote the first and last token are the same.
    if (name.front().kind == kind::quote) {
        if (name.size() < 2 || name.back().kind != kind::quote)
            return fail(context, line, message::fileNameError);
        name = name.subspan(1, name.size() - 2);
    }
    return assembleFile(context, joined(name), 1, &line);
}

bool org(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    std::int32_t value = 0;
    // Without an operand the address is 0. The test against moving backwards applies to a written
    // operand in the code segment: at counter 0x20, org 0x20 passes and org 0x10 is refused. The
    // data counter may move either way.
    if (!tokens.empty()) {
        if (!classifyAll(context, line, tokens, message::syntax))
            return false;
        if (!evaluateTokens(context, line, tokens, value))
            return fail(context, line, message::expressionError);
        if (context.segment == segmentCode && value < context.codeCounter)
            return fail(context, line, message::invalidOrg);
    }
    if (context.segment == segmentCode) {
        context.codeCounter = value;
        line.address = value;
    } else {
        context.dataCounter = value;
        line.address = value;
    }
    return true;
}

// Reserves RAM bytes and names the first one; the values are not kept.
bool reserveRam(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (tokens.empty())
        return fail(context, line, message::syntax);
    std::int32_t items = 0;
    if (tokens.size() == 1) {
        if (!classifyToken(context, line, tokens.front()))
            return false;
        items = 1;
    } else {
        std::size_t start = 0;
        // The loop runs one step past the last token so that the end of the line closes an item
        // just as a comma does. For "1, ?, 2+3" items end at the two commas and at the end, which
        // makes three bytes; a trailing comma leaves an empty item and is a syntax error.
        for (std::size_t i = 0; i <= tokens.size(); ++i) {
            if (i < tokens.size() && tokens[i].kind != kind::comma)
                continue;
            std::span<Token> item(tokens.data() + start, i - start);
            start = i + 1;
            bool valid = !item.empty();
            if (valid && item.size() == 1 && item.front().text == "?") {
                ++items;
                continue;
            }
            if (valid && !classifyAll(context, line, item, nullptr))
                valid = false;
            // An item other than "?" has to start with a number and go on with numbers and
            // operators. It is evaluated just to prove that it is a valid expression.
            if (valid && item.front().kind != kind::number)
                valid = false;
            for (std::size_t k = 1; valid && k < item.size(); ++k)
                valid = kind::isOperator(item[k].kind) || item[k].kind == kind::number;
            std::int32_t ignored = 0;
            if (valid && !evaluateTokens(context, line, item, ignored))
                valid = false;
            if (!valid)
                return fail(context, line, message::syntax);
            ++items;
        }
    }
    if (!line.lineName.empty()) {
        SymbolRecord symbol;
        symbol.name = toLower(line.lineName);
        symbol.symbolClass = kind::ramSymbol;
        // The name gets the address before ramNext moves on, so it stands for the first byte: with
        // ramNext at 64 and three items, the name is 64 and the next free byte is 67.
        symbol.value = context.ramNext;
        symbol.line = &line;
        // A name that already exists keeps its first record and no error is raised, unlike in
        // defineEqu. The bytes are reserved all the same.
        context.symbols.try_emplace(symbol.name, std::move(symbol));
    }
    context.ramNext += items;
    return true;
}

// Family 53: one program word at the code counter.
bool dataWord(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (context.segment != segmentCode)
        return fail(context, line, message::dataAreaOnlyDs);
    if (tokens.empty())
        return fail(context, line, message::hereNeedValue);
    if (tokens.size() > 1)
        return fail(context, line, message::lineUnknown);
    // A single token is taken, so an expression such as 1+2 is refused by the size test above.
    if (!classifyToken(context, line, tokens.front()))
        return fail(context, line, format(message::undefinedName, std::string(tokens.front().text).c_str()));
    // romTop is the last usable address, not the size: with 1024 words the counter may be 1023
    // here but not 1024.
    if (context.codeCounter > context.romTop) {
        // Nothing is ever written outside the image.
        return fail(context, line, message::codeOverwritten);
    }
    // The word stays with the line here and is not put into the image. The mask keeps the low 16
    // bits, so -1 becomes 0xFFFF.
    line.dataWords = {static_cast<std::uint16_t>(tokens.front().value & 0xFFFF)};
    context.codeCounter += 1;
    // The maximum is needed because org without an operand can set the counter back to 0; words
    // placed from there must not lower the mark already reached.
    context.highWater = std::max(context.highWater, context.codeCounter);
    return true;
}

bool section(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (tokens.empty()) {
        context.segment = segmentCode;
        return true;
    }
    // 'data' and 'code' are words with their single quotes.
    bool common = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        char buffer[256];
        const std::string_view word = lowerInto(tokens[i].text, buffer);
        if (word == "'data'" || word == "'code'") {
            // The segment word ends the directive, so the error names the token that follows it.
            if (i + 1 != tokens.size())
                return fail(context, line, format(message::unexpectedSymbol, std::string(tokens[i + 1].text).c_str()));
            context.segment = word == "'data'" ? segmentData : segmentCode;
            return true;
        }
        // These words are accepted and have no effect on the segment or the counters. After
        // "common" they are refused.
        if (word == "byte" || word == "word" || word == "para" || word == "page") {
            if (common)
                return fail(context, line, format(message::unexpectedSymbol, std::string(tokens[i].text).c_str()));
            continue;
        }
        if (word == "common") {
            common = true;
            continue;
        }
        // The address reaches up to the segment word or the end of the line. It is checked as an
        // expression and its value dropped, so "at 0x100 'data'" selects the data segment without
        // moving a counter. With no segment word the code segment is chosen.
        if (word == "at") {
            std::size_t end = i + 1;
            while (end < tokens.size()) {
                char endBuffer[256];
                const std::string_view endWord = lowerInto(tokens[end].text, endBuffer);
                if (endWord == "'data'" || endWord == "'code'")
                    break;
                ++end;
            }
            std::span<Token> address(tokens.data() + i + 1, end - i - 1);
            if (!classifyAll(context, line, address, nullptr))
                return false;
            std::int32_t ignored = 0;
            if (!evaluateTokens(context, line, address, ignored))
                return false;
            char endBuffer[256];
            context.segment =
                end < tokens.size() && lowerInto(tokens[end].text, endBuffer) == "'data'" ? segmentData : segmentCode;
            return true;
        }
        if (common)
            return fail(context, line, format(message::unexpectedSymbol, std::string(tokens[i].text).c_str()));
        return fail(context, line, message::syntax);
    }
    // Reached when the words run out before a segment word or "at", as with "page" alone; the
    // segment is left as it was.
    return fail(context, line, message::syntax);
}

bool defineEqu(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (line.lineName.empty())
        return fail(context, line, message::unexpectedEqu);
    if (tokens.empty())
        return fail(context, line, message::needChar);
    const std::string name = toLower(line.lineName);
    // Tested before the operand is looked at, so a second definition is refused even when its
    // value is the same.
    if (context.symbols.contains(name))
        return fail(context, line, message::redefinedEqu);
    for (Token& token : tokens) {
        if (kind::isOperatorOrPunctuation(token.kind))
            continue;
        if (!classifyToken(context, line, token))
            return fail(context, line, message::undefinedInEqu);
    }

    SymbolRecord symbol;
    symbol.name = name;
    symbol.line = &line;
    std::int32_t value = 0;
    const auto dot = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == kind::dot; });
    if (tokens.front().kind == kind::openBracket) {
        const auto close = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == kind::closeBracket; });
        // The contents of the brackets. With no closing bracket the span runs to the end of the
        // line, which keeps its size from going negative; it is not evaluated in that case.
        std::span<Token> inner(tokens.data() + 1, static_cast<std::size_t>((close == tokens.end() ? tokens.end() : close) - tokens.begin() - 1));
        if (close == tokens.end()) {
            symbol.symbolClass = kind::textSymbol;
        } else if (close + 1 == tokens.end()) {
            if (!evaluateTokens(context, line, inner, value))
                return false;
            symbol.symbolClass = kind::ramSymbol;
            // The test for a token after the dot also protects the span below, which takes the
            // address of that token. "[x]." fails it and becomes a text symbol.
            symbol.value = value;
        } else if ((close + 1)->kind == kind::dot && close + 2 != tokens.end()) {
            std::int32_t bit = 0;
            std::span<Token> bitTokens(&*(close + 2), static_cast<std::size_t>(tokens.end() - (close + 2)));
            if (!evaluateTokens(context, line, inner, value) || !evaluateTokens(context, line, bitTokens, bit))
                return false;
            symbol.symbolClass = kind::bitSymbol;
            // Packs the bit number into bits 7 to 9 above a 7-bit address: address 0x12 and bit 3
            // give 0x180 | 0x12 = 0x192. The parts are also stored unpacked in bit and
            // byteAddress.
            symbol.value = ((bit << 7) & 0x380) | (value & 0x7F);
            symbol.bit = bit;
            symbol.byteAddress = value;
        } else {
            symbol.symbolClass = kind::textSymbol;
        }
    } else if (tokens.size() == 1) {
        // One token of whatever kind becomes an alias with the value that token has now, so this
        // has to come before the expression case.
        symbol.symbolClass = kind::alias;
        symbol.value = tokens.front().value;
    } else if (dot == tokens.end()) {
        if (tokens.size() == 1 && tokens.front().kind == kind::ramSymbol) {
            symbol.symbolClass = kind::ramSymbol;
            symbol.value = tokens.front().value;
        } else {
            if (!evaluateTokens(context, line, tokens, value))
                return false;
            symbol.symbolClass = kind::number;
            symbol.value = value;
        }
    } else {
        // What is left is the register.bit form, which allows one dot with something on both
        // sides. "0x12.3" gives byteAddress 0x12 and bit 3.
        if (std::find_if(dot + 1, tokens.end(), [](const Token& t) { return t.kind == kind::dot; }) != tokens.end())
            return fail(context, line, message::syntax);
        std::span<Token> registerTokens(tokens.data(), static_cast<std::size_t>(dot - tokens.begin()));
        std::span<Token> bitTokens(&*dot + 1, static_cast<std::size_t>(tokens.end() - dot - 1));
        std::int32_t bit = 0;
        if (registerTokens.empty() || bitTokens.empty())
            return fail(context, line, message::syntax);
        if (!evaluateTokens(context, line, registerTokens, value) || !evaluateTokens(context, line, bitTokens, bit))
            return false;
        symbol.symbolClass = kind::bitSymbol;
        symbol.value = value;
        symbol.bit = bit;
        symbol.byteAddress = value;
    }
    // The symbol is added as the last step, so an equ that fails leaves no half-made entry behind.
    context.symbols.emplace(name, std::move(symbol));
    return true;
}

bool openConditional(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens, O operation)
{
    bool condition = false;
    if (operation == O::Ifdef || operation == O::Ifndef) {
        if (tokens.size() != 1)
            return fail(context, line, message::syntax);
        char buffer[256];
        // The names are stored in lower case, so the operand is lowered before the search. Macro
        // names are kept in a table of their own and do not count as defined here.
        const bool defined = context.symbols.contains(lowerInto(tokens.front().text, buffer));
        condition = operation == O::Ifdef ? defined : !defined;
    } else {
        if (tokens.empty())
            return fail(context, line, message::syntax);
        if (!classifyAll(context, line, tokens, nullptr)) {
            // classifyAll is called without a message so that the error can name the token. The
            // search relies on the token at which classifyAll stopped still having kind 0.
            const auto unknown = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == 0; });
            return fail(context, line, format(message::unknownSymbol, std::string(unknown->text).c_str()));
        }
        std::int32_t value = 0;
        if (!evaluateTokens(context, line, tokens, value))
            return false;
        // For if a value of 2 or -1 is as true as 1; ife is the exact opposite and holds for 0.
        condition = operation == O::If ? value != 0 : value == 0;
    }
    openCondition(context, condition);
    return true;
}

bool runConditional(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens, O operation)
{
    switch (operation) {
    case O::Else:
        if (!enterElse(context))
            return fail(context, line, message::notNeedElse);
        return true;
    case O::Endif:
        closeCondition(context);
        return true;
    default:
        return openConditional(context, line, tokens, operation);
    }
}

bool isMacroDirective(const SourceLine& line, O operation)
{
    // The kind is tested first because directive is read through a pointer that matters just for
    // directive lines.
    return line.kind == kindDirective && operationOf(*line.directive) == operation;
}

MacroRecord* createMacro(AssemblerContext& context, SourceLine& line, const std::vector<Token>& tokens, bool& created)
{
    created = false;
    if (line.lineName.empty()) {
        reportError(context, &line, message::syntaxError);
        return nullptr;
    }
    MacroRecord macro;
    macro.name = toLower(line.lineName);
    for (const Token& token : tokens) {
        if (token.kind != kind::comma)
            macro.params.emplace_back(token.text);
    }
    // An existing macro of the same name is left untouched and returned with created false. The
    // caller has to look at that flag before it adds a body, or the new lines would end up in the
    // old macro.
    const auto inserted = context.macros.try_emplace(macro.name, std::move(macro));
    created = inserted.second;
    return &inserted.first->second;
}

// What a classified body line means to the macro being defined; the names
// of a local line go to the macro (none when its body is dropped).
BodyLineRole bodyRole(MacroRecord* macro, const SourceLine& bodyLine, const std::vector<Token>& tokens)
{
    if (isMacroDirective(bodyLine, O::Macro))
        return BodyLineRole::opensLevel;
    if (isMacroDirective(bodyLine, O::Endm))
        return BodyLineRole::closesLevel;
    if (!isMacroDirective(bodyLine, O::Local))
        return BodyLineRole::plain;
    if (macro != nullptr) {
        for (const Token& token : tokens) {
            if (token.kind != kind::comma)
                macro->locals.emplace_back(token.text);
        }
    }
    return BodyLineRole::declaresLocals;
}

bool defineMacro(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    bool created = false;
    MacroRecord* macro = createMacro(context, line, tokens, created);
    if (macro == nullptr)
        return false;
    // A repeated definition still has its body read, with no macro to receive it; otherwise those
    // lines would be assembled as ordinary source.
    MacroRecord* target = created ? macro : nullptr;
    std::vector<Token> bodyTokens;
    const auto scan = [&](SourceLine& bodyLine) {
        tokenise(context, bodyLine, bodyTokens);
        if (!bodyTokens.empty() && bodyTokens.front().kind == kind::label)
            bodyTokens.erase(bodyTokens.begin());
        // The result is ignored on purpose: a body line may hold parameter names that make sense
        // only after substitution. What counts here is whether the line is macro, endm or local.
        classifyLine(context, bodyLine, bodyTokens);
        return bodyRole(target, bodyLine, bodyTokens);
    };
    switch (readMacroBody(context, target, scan)) {
    case BodyEnd::closed: return true;
    case BodyEnd::endOfFile: return fail(context, line, message::macroError);
    case BodyEnd::lineLimit: break;
    }
    return false;
}

// Parameters and local names are replaced wherever they occur, also inside
// longer words.
std::string substituteArguments(std::string_view text, const std::vector<std::string>& params,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& locals)
{
    std::string result(text);
    std::string out;
    const auto replaceAllIgnoringCase = [&](std::string_view name, std::string_view replacement) {
        if (name.empty() || result.size() > maximumExpandedLine)
            return;
        const char first = lowerAscii(name.front());
        out.clear();
        std::size_t runStart = 0;
        std::size_t pos = 0;
        // One pass over the old text builds the new one in out. Replacing n by 10 in "n1 n2" gives
        // "101 102". Inserted text is not scanned again for the same name, so an argument that
        // contains its own parameter's name cannot loop. Once out passes the limit the rest is
        // copied as it is, and the remaining names are skipped.
        while (pos + name.size() <= result.size() && out.size() <= maximumExpandedLine) {
            if (lowerAscii(result[pos]) == first
                && equalsIgnoreCase(std::string_view(result).substr(pos, name.size()), name)) {
                out.append(result, runStart, pos - runStart);
                out.append(replacement);
                pos += name.size();
                runStart = pos;
            } else {
                ++pos;
            }
        }
        // A match moves runStart past a name of at least one character, so 0 means that nothing
        // was found and the text can stay.
        if (runStart == 0)
            return;
        out.append(result, runStart, std::string::npos);
        result.swap(out);
    };
    // Names are replaced one after the other, parameters before locals, so a later name is also
    // replaced inside text that an earlier one inserted. A parameter without an argument keeps its
    // name in the line.
    for (std::size_t i = 0; i < arguments.size() && i < params.size(); ++i)
        replaceAllIgnoringCase(params[i], arguments[i]);
    for (const auto& [name, replacement] : locals)
        replaceAllIgnoringCase(name, replacement);

    // A local flag is passed so that expanded text cannot change the block comment state of the
    // source file.
    bool noBlockComment = false;
    applyOperatorCharacters(result, CommentRule::commentEndsLine, noBlockComment, out);
    return result;
}

// Declared ahead because expandMacro and processExpansion call each other for nested calls.
bool processExpansion(AssemblerContext& context, SourceLine& call, std::vector<SourceLine*>& expanded);

} // namespace

bool runDirective(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    const O operation = operationOf(*line.directive);
    // Conditionals come before the test for an active region, since else and endif must still be
    // seen inside a skipped part. The test behind this relies on the conditional directives being
    // the first values of DirectiveOperation, up to Endif.
    if (isConditional(operation))
        return runConditional(context, line, tokens, operation);
    // Lines from include files are listed just while the code segment is selected. The segment is
    // the one in force before the directive runs, and skipped lines are listed too.
    if (line.fromInclude == 0 || context.segment == segmentCode)
        context.listedLines.push_back(&line);
    if (!context.inActiveRegion())
        return true;
    switch (operation) {
    case O::Include: return include(context, line, tokens);
    case O::Org: return org(context, line, tokens);
    case O::Db: return reserveRam(context, line, tokens);
    case O::Dw: return dataWord(context, line, tokens);
    case O::Section: return section(context, line, tokens);
    case O::Equ: return defineEqu(context, line, tokens);
    case O::Macro: return defineMacro(context, line, tokens);
    default: return true;
    }
}

bool expandMacro(AssemblerContext& context, SourceLine& line, std::vector<Token>& tokens)
{
    if (!enterMacroCall(context, line))
        return false;
    const MacroRecord& macro = *line.macro;

    // Starting with one empty argument lets each comma open the next one. The tokens of an
    // argument are joined without spaces, so "1 + 2, x" gives "1+2" and "x".
    std::vector<std::string> arguments(1);
    for (const Token& token : tokens) {
        if (token.kind == kind::comma)
            arguments.emplace_back();
        else
            arguments.back() += token.text;
    }
    // Removes the empty argument left by a call without operands or by a final comma. One in the
    // middle stays, so in "1,,3" the second parameter is replaced by nothing.
    if (!arguments.empty() && arguments.back().empty())
        arguments.pop_back();
    // Too many arguments are an error, while too few are accepted.
    if (arguments.size() > macro.params.size())
        return fail(context, line, message::notNeedChar);

    std::vector<SourceLine*> expanded;
    const auto substitute = [&](std::string_view body, const LocalNames& locals, std::string& text) {
        text = substituteArguments(body, macro.params, arguments, locals);
    };
    if (!makeExpansion(context, line, macro, substitute, expanded))
        return false;
    // The kind has to be found again from the substituted text, which processExpansion does line
    // by line.
    for (SourceLine* copy : expanded)
        copy->kind = kindUnclassified;
    return runExpansion(context, [&] { return processExpansion(context, line, expanded); });
}

namespace {

// The lines of one expansion, in order, as pass 1 takes lines from a file.
bool processExpansion(AssemblerContext& context, SourceLine& call, std::vector<SourceLine*>& expanded)
{
    std::vector<Token> lineTokens;
    for (std::size_t index = 0; index < expanded.size(); ++index) {
        SourceLine& current = *expanded[index];
        // Taken afresh for each line, because the lines before it may have moved the counter.
        current.address = context.locationCounter();
        // "@@" names the last "@@" label before the line as it is processed,
        // so that loops inside a macro body refer to their own label.
        current.anonymousBase = context.anonymousLabelCount;
        tokenise(context, current, lineTokens);
        if (!labelStep(context, current, lineTokens))
            return false;
        // The error is reported at the call, not at the body line that caused it.
        if (!classifyLine(context, current, lineTokens)) {
            reportError(context, &call, message::unknownCommand);
            return false;
        }
        if (current.kind == kindBlank)
            continue;
        if (current.kind == kindDirective) {
            const O operation = operationOf(*current.directive);
            // The closing endm has to be the last line: in an expansion of four lines it is valid
            // at index 3, and an earlier one makes the expansion fail.
            if (operation == O::Endm)
                return index + 1 == expanded.size();
            // Not left to runDirective, whose defineMacro gets its body through readMacroBody;
            // here the body lines are already in expanded.
            if (operation == O::Macro) {
                bool created = false;
                // Has to run before the scan, which reuses lineTokens and would overwrite the
                // parameter names.
                MacroRecord* nested = createMacro(context, current, lineTokens, created);
                if (nested == nullptr)
                    continue;
                MacroRecord* target = created ? nested : nullptr;
                const auto scan = [&](SourceLine& bodyLine) {
                    tokenise(context, bodyLine, lineTokens);
                    classifyLine(context, bodyLine, lineTokens);
                    return bodyRole(target, bodyLine, lineTokens);
                };
                if (!collectMacroBody(expanded, index, target, scan))
                    reportError(context, &call, message::macroPseudoError);
                continue;
            }
            runDirective(context, current, lineTokens);
        } else if (current.kind == kindInstruction) {
            placeInstruction(context, current, lineTokens);
        } else if (current.kind == kindMacroCall) {
            expandMacro(context, current, lineTokens);
        }
        // The results of the calls above are not used, so a failing line does not end the
        // expansion by itself; a stopped pass does.
        if (context.passStopped)
            return false;
    }
    return true;
}

} // namespace

} // namespace lumo::assembler::family
