#pragma once

#include "asm/common/AssemblerContext.h"
#include "asm/common/SourceFiles.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

// Macro definition and expansion as both assembler designs do it: body
// collection with nesting and local names, the expansion's lines made from
// the body through a design's own substitution step, and the "&" and "!"
// operator characters. Each design keeps its own texts and rules where
// they differ.
namespace lumo::assembler {

// What a line read inside a macro body means to the body.
enum class BodyLineRole {
    plain,
    opensLevel,     // a nested definition or block that its own endm closes
    closesLevel,    // endm
    declaresLocals, // local: the design adds the names, the line stays out of the body
};

// Takes one scanned line into the body of the macro being defined (`macro`
// null: a second definition, whose body is read and dropped), following the
// nesting; the closing endm is kept as the body's last line. The line is
// listed as a plain line from then on: an expansion scans its copy again.
// False when the line closed the body.
bool takeBodyLine(MacroRecord* macro, SourceLine& line, BodyLineRole role, int& depth);

enum class BodyEnd { closed, endOfFile, lineLimit };

// Reads the rest of a macro body from the current file, after its defining
// line. `scan` reads one new line as the design does and gives its role.
// Lines of the project's own files are listed.
template <typename Scan>
BodyEnd readMacroBody(AssemblerContext& context, MacroRecord* macro, Scan&& scan)
{
    int depth = 1;
    std::string_view text;
    while (true) {
        if (atEndOfFile(context) || readLine(context, text) != lineRead)
            return BodyEnd::endOfFile;
        SourceLine* line = newLine(context, text);
        if (line == nullptr)
            return BodyEnd::lineLimit;
        if (line->fromInclude == 0)
            context.listedLines.push_back(line);
        const BodyLineRole role = scan(*line);
        if (!takeBodyLine(macro, *line, role, depth))
            return BodyEnd::closed;
    }
}

// A macro defined inside an expansion: collects its body from the lines
// after `index` (the defining line) and moves `index` to its closing line.
// False when the expansion ends first.
template <typename Scan>
bool collectMacroBody(std::span<SourceLine* const> lines, std::size_t& index, MacroRecord* macro, Scan&& scan)
{
    int depth = 1;
    while (++index < lines.size()) {
        SourceLine& line = *lines[index];
        const BodyLineRole role = scan(line);
        if (!takeBodyLine(macro, line, role, depth))
            return true;
    }
    return false;
}

// A macro call line: listed when it belongs to the project's own files;
// false (after an error on the line) when expansions nest too deeply.
bool enterMacroCall(AssemblerContext& context, SourceLine& call);

using LocalNames = std::vector<std::pair<std::string, std::string>>;

// The lines of one expansion of `macro`: each body line through the
// design's `substitute` (body text, local names, result), kept in the text
// store. False (after an error on the call) when a line grows past the
// longest expanded line, or when the build's line limits are reached.
template <typename Substitute>
bool makeExpansion(AssemblerContext& context, SourceLine& call, const MacroRecord& macro, Substitute&& substitute,
                   std::vector<SourceLine*>& expanded)
{
    const LocalNames locals = localReplacements(context, macro);
    expanded.clear();
    expanded.reserve(macro.body.size());
    thread_local std::string text;
    for (const SourceLine* bodyLine : macro.body) {
        substitute(bodyLine->text, locals, text);
        if (text.size() > maximumExpandedLine) {
            reportError(context, &call, expansionTooLongText);
            return false;
        }
        SourceLine* copy = appendExpandedLine(context, *bodyLine, text);
        if (copy == nullptr)
            return false;
        expanded.push_back(copy);
    }
    return true;
}

// Runs `process` over an expansion's lines one nesting level deeper.
template <typename Process>
bool runExpansion(AssemblerContext& context, Process&& process)
{
    ++context.expansionDepth;
    const bool result = process();
    --context.expansionDepth;
    return result;
}

// How comments stop the operator characters of an expanded line.
enum class CommentRule {
    // ";" and "//" end the line; "/* */" comments are skipped and may run
    // on over the next lines of the expansion.
    blockCommentsClose,
    // ";", "//" and "/*" end the line.
    commentEndsLine,
};

// The operator characters of an expanded line: "&" joins words and
// disappears, "!" takes the next character literally; comments are copied
// unchanged. `inBlockComment` carries an open block comment to the next
// line of the same expansion.
void applyOperatorCharacters(std::string& text, CommentRule rule, bool& inBlockComment, std::string& scratch);

} // namespace lumo::assembler
