#include "asm/common/Macros.h"

namespace lumo::assembler {

bool takeBodyLine(MacroRecord* macro, SourceLine& line, BodyLineRole role, int& depth)
{
    switch (role) {
    case BodyLineRole::opensLevel:
        ++depth;
        break;
    case BodyLineRole::closesLevel:
        if (--depth == 0) {
            if (macro != nullptr)
                macro->body.push_back(&line);
            line.kind = kindBlank;
            return false;
        }
        break;
    case BodyLineRole::declaresLocals:
        line.kind = kindBlank;
        return true;
    case BodyLineRole::plain:
        break;
    }
    if (macro != nullptr)
        macro->body.push_back(&line);
    line.kind = kindBlank;
    return true;
}

bool enterMacroCall(AssemblerContext& context, SourceLine& call)
{
    if (call.fromInclude == 0)
        context.listedLines.push_back(&call);
    if (context.expansionDepth >= maximumExpansionDepth) {
        reportError(context, &call,
                    format("Macro nesting deeper than %d levels, stop compile !!!", maximumExpansionDepth));
        return false;
    }
    return true;
}

void applyOperatorCharacters(std::string& text, CommentRule rule, bool& inBlockComment, std::string& scratch)
{
    const bool blockCommentsClose = rule == CommentRule::blockCommentsClose;
    if (!inBlockComment && text.find_first_of(blockCommentsClose ? "&!/" : "&!") == std::string::npos)
        return;
    scratch.clear();
    std::size_t pos = 0;
    if (inBlockComment) {
        const auto close = text.find("*/");
        if (close == std::string::npos)
            return;
        scratch.append(text, 0, close + 2);
        pos = close + 2;
        inBlockComment = false;
    }
    while (pos < text.size()) {
        const char c = text[pos];
        const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
        const bool blockComment = c == '/' && next == '*';
        if (c == ';' || (c == '/' && next == '/') || (blockComment && !blockCommentsClose)) {
            scratch.append(text, pos, std::string::npos);
            break;
        }
        if (blockComment) {
            const auto close = text.find("*/", pos + 2);
            if (close == std::string::npos) {
                inBlockComment = true;
                scratch.append(text, pos, std::string::npos);
                break;
            }
            scratch.append(text, pos, close + 2 - pos);
            pos = close + 2;
            continue;
        }
        if (c == '&') {
            ++pos;
            continue;
        }
        if (c == '!' && pos + 1 < text.size()) {
            scratch.push_back(next);
            pos += 2;
            continue;
        }
        scratch.push_back(c);
        ++pos;
    }
    text.swap(scratch);
}

} // namespace lumo::assembler
