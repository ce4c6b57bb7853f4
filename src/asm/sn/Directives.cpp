// Directives of pass 1: segments, origin, symbols, data, includes and the
// help blocks. Conditionals and macros are in Macros.cpp.
#include "asm/common/Expression.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/Messages.h"
#include "asm/sn/SnAssembler.h"

#include <algorithm>

namespace lumo::assembler::sn {

namespace {

// Carries out one directive line at a time: runDirective picks a handler by operation code, and
// the handler checks its operands before it changes the assembler state. The handlers share the
// current segment and the code and data counters in the context: segment directives and org set
// them, ds advances the data counter, and db and dw take space through reserveCode. Symbol lines
// first pass a character-level check built on this function, then are defined and evaluated.
// Includes hand over to assembleFile, and help blocks consume lines until their closing brace.
bool isPrecheckOperator(char c)
{
    switch (c) {
    case '.': case '!': case '=': case '%': case '(': case ')': case '*': case '/': case '~': case '&': case '+':
    case '-': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

// Accepts "!=", "==", "<=", ">=", "<<", ">>", "&&" and "||". Other pairs, such as "<>" or "+-",
// count as two separate operators.
bool isTwoCharacterOperator(char first, char second)
{
    switch (first) {
    case '!': case '=': case '<': case '>': return second == '=' || (first == second && first != '!' && first != '=')
                                                  || (first == '=' && second == '=');
    case '&': return second == '&';
    case '|': return second == '|';
    default: return false;
    }
}

// The raw operand text of a symbol definition is cut at operator characters;
// an operator with nothing before it (at the start, or right after another
// operator) is an error, and so is a text without any piece.
bool precheckSymbolOperand(AssemblerContext& context, SourceLine& line, std::string_view text)
{
    // pieceOpen tells whether text stands before the next operator, and anyPiece whether there was
    // text at all. In "a<<2" the "a" opens a piece, "<<" closes it and "2" opens another, so it
    // passes; "a+-1" fails at "-". An operator at the very end passes here and is left to
    // evaluateText.
    bool pieceOpen = false;
    bool anyPiece = false;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (isPrecheckOperator(c)) {
            if (!pieceOpen)
                return fail(context, line, message::expressError);
            // Steps over the second character, which would otherwise look like an operator with
            // nothing before it and make "a<<2" an error.
            if (pos + 1 < text.size() && isTwoCharacterOperator(c, text[pos + 1]))
                ++pos;
            pieceOpen = false;
        } else {
            pieceOpen = true;
            anyPiece = true;
        }
    }
    // Reached without a piece just for an empty text, since a leading operator has already
    // returned.
    if (!anyPiece)
        return fail(context, line, message::hereNeedValue);
    return true;
}

bool defineEqu(AssemblerContext& context, SourceLine& line)
{
    if (line.lineName.empty())
        return fail(context, line, message::syntaxError);
    const std::string_view text = line.operands();
    // Runs before defineSymbol, so an operand that fails this check leaves no symbol behind. The
    // "#" of an immediate is not an operator character, so "#7" passes.
    if (!precheckSymbolOperand(context, line, text))
        return false;
    SymbolRecord* symbol = defineSymbol(context, line, line.lineName);
    if (symbol == nullptr)
        return false;
    std::int32_t value = 0;
    std::int32_t firstClass = operand::unknown;
    if (!evaluateText(context, line, text, value, &firstClass))
        return false;
    // The value goes to the symbol for later lookups and to line.code for the line itself: "k equ
    // 5" sets both to 5.
    symbol->value = value;
    symbol->symbolClass = firstClass;
    line.code = value;
    return true;
}

bool selectSegment(AssemblerContext& context, SourceLine& line, std::int32_t segment)
{
    if (!line.lineName.empty())
        return fail(context, line, message::unknownCommand);
    for (char c : line.operands()) {
        if (!isBlank(c))
            return fail(context, line, message::notNeedChar);
    }
    // Changed only after both checks, so a faulty line leaves the old segment in force. The
    // counters are untouched, and code continues from where it stopped when the code segment is
    // selected again.
    context.segment = segment;
    if (segment == segmentCode)
        line.address = context.codeCounter;
    return true;
}

bool setOrigin(AssemblerContext& context, SourceLine& line)
{
    if (!line.lineName.empty())
        return fail(context, line, message::unknownCommand);
    std::int32_t value = 0;
    if (!evaluateText(context, line, line.operands(), value))
        return false;
    if (context.segment == segmentCode) {
        // The unsigned comparison rejects negative values as well, since they become very large.
        // With romTop 0x1000, 0xFFF passes, while 0x1000 and -1 fail.
        if (static_cast<std::uint32_t>(value) > static_cast<std::uint32_t>(context.romTop - 1))
            return fail(context, line, message::orgBeyondRom);
        // The code origin may stay or move forward, not back over words that are already placed.
        // The data counter below has no such rule.
        if (value < context.codeCounter)
            return fail(context, line, message::invalidOrg);
        context.codeCounter = value;
    } else {
        context.dataCounter = value;
    }
    line.address = value;
    return true;
}

// True for an empty text and for one of blanks alone, which lets callers report a missing operand
// before they tokenize or evaluate it.
bool isEmptyOperand(std::string_view text)
{
    for (char c : text) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

bool reserveRam(AssemblerContext& context, SourceLine& line)
{
    if (context.segment != segmentData)
        return fail(context, line, message::codeAreaOnlyDw);
    if (isEmptyOperand(line.operands()))
        return fail(context, line, message::hereNeedValue);
    std::int32_t count = 0;
    std::int32_t firstClass = operand::unknown;
    if (!evaluateText(context, line, line.operands(), count, &firstClass))
        return false;
    if (count < 1)
        return fail(context, line, message::valueOverRange);
    if (count > context.ramLimit)
        return fail(context, line, message::overRamRange);
    if (!line.lineName.empty()) {
        SymbolRecord* symbol = defineSymbol(context, line, line.lineName);
        if (symbol == nullptr)
            return false;
        // The name takes the counter before it advances: at 0x10, "buf ds 4" gives buf the value
        // 0x10 and moves the counter to 0x14. Without a name the space is simply reserved.
        symbol->value = context.dataCounter;
        symbol->symbolClass = firstClass;
        context.variables[std::string(line.lineName)] = context.dataCounter;
    }
    context.dataCounter += count;
    return true;
}

bool placeData(AssemblerContext& context, SourceLine& line, bool words)
{
    if (context.segment == segmentData)
        return fail(context, line, message::dataAreaOnlyDs);
    if (isEmptyOperand(line.operands()))
        return fail(context, line, message::hereNeedValue);
    thread_local std::vector<OperandToken> tokens;
    if (!tokenize(context, line, line.operands(), tokens))
        return false;

    thread_local std::vector<std::uint8_t> bytes;
    // The buffer is thread_local and keeps its contents between calls, so without this the bytes
    // of the previous data line would be placed again.
    bytes.clear();
    // True while a value is still due, so a list that ends in a comma is caught after the loop.
    bool expectItem = true;
    for (OperandToken& token : tokens) {
        if (token.type == tokenComma) {
            expectItem = true;
            continue;
        }
        expectItem = false;
        const std::string_view text = token.text;
        if (!text.empty() && text[0] == '"') {
            const auto quotes = std::count(text.begin(), text.end(), '"');
            // The length test catches a lone quote, which is both first and last character and
            // would make size() - 2 wrap around. An unclosed "ab has one quote and gives
            // expectString; "a"b has two and gives needSpace.
            if (text.size() < 2 || text.back() != '"')
                return fail(context, line, quotes < 2 ? message::expectString : message::needSpace);
            if (quotes > 2)
                return fail(context, line, message::needSpace);
            // Characters take one byte each even for dw, so "AB" becomes the single word 0x4241.
            for (char c : text.substr(1, text.size() - 2))
                bytes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        std::int32_t value = 0;
        if (!op::isOperator(token.type)) {
            if (!resolveOperand(context, line, token))
                return false;
            value = token.value;
        }
        // Low byte first, and db drops the rest: 0x1234 gives 0x34 for db, and 0x34, 0x12 for dw.
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        if (words)
            bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    if (expectItem && !tokens.empty())
        return fail(context, line, message::hereNeedValue);
    // Completes the last word, and keeps i + 1 in range in the loop below. "db 1,2,3" becomes the
    // words 0x0201 and 0x0003.
    if (bytes.size() % 2 != 0)
        bytes.push_back(0);
    line.dataWords.clear();
    line.dataWords.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        line.dataWords.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));

    // The name takes codeCounter as it stands before reserveCode is called. Unlike in reserveRam,
    // a refused name does not stop the line, and its data is still placed.
    if (!line.lineName.empty()) {
        SymbolRecord* symbol = defineSymbol(context, line, line.lineName);
        if (symbol != nullptr) {
            symbol->value = context.codeCounter;
            symbol->symbolClass = operand::plainValue;
        }
    }
    // On failure the words are dropped, so the line does not carry data for which no space was
    // reserved.
    if (!reserveCode(context, line, static_cast<std::int32_t>(line.dataWords.size()))) {
        line.dataWords.clear();
        return false;
    }
    return true;
}

bool includeFile(AssemblerContext& context, SourceLine& line, bool reportEmpty, bool reportWrongOperand,
                 std::string_view suffix)
{
    if (reportEmpty && isEmptyOperand(line.operands()))
        return fail(context, line, message::sourceError);
    std::vector<OperandToken> tokens;
    if (!tokenize(context, line, line.operands(), tokens))
        return false;
    // Exactly one token is accepted as the file name. The flags decide whether a wrong operand is
    // reported: chip passes false for both and so returns false here without a message.
    if (tokens.size() != 1) {
        if (reportWrongOperand)
            return fail(context, line, message::sourceError);
        return false;
    }
    // The suffix is joined to the token as written, so "chip x1" asks for "x1.ash".
    const std::string name = std::string(tokens.front().text) + std::string(suffix);
    assembleFile(context, name, 1, &line);
    return true;
}

// Reads the lines of a help block: from the first line with "{" to the "}"
// that closes it. The lines are recorded but neither scanned nor listed.
bool skipHelpBlock(AssemblerContext& context, SourceLine& line)
{
    // Depth counts lines, not braces: a line changes it by one at most, and a line with both
    // braces counts as an opening. The lines "{", "{", "}", "}" take it through 1, 2, 1, 0. A "}"
    // before the first "{" is ignored.
    int depth = 0;
    bool opened = false;
    std::string_view text;
    while (true) {
        // An unclosed block ends here with an error on the directive's own line, not on the last
        // line read.
        if (atEndOfFile(context) || passStopped(context))
            return fail(context, line, message::helpError);
        if (readLine(context, text) != lineRead)
            return fail(context, line, message::helpError);
        SourceLine* helpLine = newLine(context, text);
        if (helpLine == nullptr)
            return false;
        helpLine->kind = kindBlank;
        const bool hasOpen = helpLine->text.find('{') != std::string::npos;
        const bool hasClose = helpLine->text.find('}') != std::string::npos;
        if (hasOpen) {
            opened = true;
            ++depth;
        } else if (hasClose && opened) {
            if (--depth == 0)
                return true;
        }
    }
}

} // namespace

bool runDirective(AssemblerContext& context, SourceLine& line)
{
    const DirectiveEntry& entry = *line.directive;
    // Must come before the active-region test, because an else or endif has to be handled inside a
    // skipped region too, or the region could not end.
    if (isConditional(entry))
        return runConditional(context, line);
    // Comes before the active-region test, so directives in skipped regions are listed too. The
    // list stores the address of the line, which must therefore stay in place.
    if (line.fromInclude == 0)
        context.listedLines.push_back(&line);
    if (!context.inActiveRegion())
        return true;

    switch (entry.operation) {
    case directive::chip: return includeFile(context, line, false, false, ".ash");
    case directive::equ:
    case directive::equR:
    case directive::equW:
    case directive::assign: return defineEqu(context, line);
    case directive::code: return selectSegment(context, line, segmentCode);
    case directive::data: return selectSegment(context, line, segmentData);
    // Selects the same segment as .code, but without the operand and name checks of selectSegment
    // and without setting line.address.
    case directive::constSegment: context.segment = segmentCode; return true;
    case directive::org: return setOrigin(context, line);
    case directive::ds: return reserveRam(context, line);
    case directive::db: return placeData(context, line, false);
    case directive::dw: return placeData(context, line, true);
    case directive::include: return includeFile(context, line, true, true, "");
    case directive::includestd: return includeFile(context, line, true, false, "");
    case directive::macro:
    case directive::expand: return defineMacro(context, line);
    case directive::help:
    case directive::text: return skipHelpBlock(context, line);
    default: return true;
    }
}

} // namespace lumo::assembler::sn
