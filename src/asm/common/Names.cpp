#include "asm/common/Names.h"

#include <algorithm>

namespace lumo::assembler {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

bool isNameStart(char c) { return isAsciiLetter(c) || c == '_' || c == '$' || c == '@'; }

bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

NameSpan nameAt(std::string_view line, std::size_t offset)
{
    offset = std::min(offset, line.size());
    std::size_t start = offset;
    while (start > 0 && isNamePart(line[start - 1]))
        --start;
    std::size_t end = offset;
    while (end < line.size() && isNamePart(line[end]))
        ++end;
    // An immediate's '@' (one, before a name that is not "@@"'s) is no part
    // of the name.
    if (end - start > 1 && line[start] == '@' && line[start + 1] != '@')
        ++start;
    // A run that does not start a name (a number) names nothing.
    if (start == end || !isNameStart(line[start]))
        return {};
    return {start, line.substr(start, end - start)};
}

} // namespace lumo::assembler
