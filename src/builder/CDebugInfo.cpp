#include "builder/CDebugInfo.h"
#include "platform/Platform.h"

#include "asm/common/SourceFiles.h"
#include "asm/common/TextUtil.h"

namespace lumo {

namespace {

using assembler::contains;

constexpr std::size_t pieceLimit = 1023;

std::string_view withoutLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool isSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\v'
        || character == '\f';
}

// The text from `begin` up to, not including, `end`; empty when they cross.
std::string_view span(std::string_view text, std::size_t begin, std::size_t end)
{
    if (begin == std::string_view::npos || end == std::string_view::npos || begin >= end || end > text.size())
        return {};
    return text.substr(begin, end - begin);
}

// Position of the n-th (0-based) character that is not white space.
std::size_t nonSpace(std::string_view text, std::size_t n)
{
    for (std::size_t position = 0; position < text.size(); ++position) {
        if (!isSpace(text[position])) {
            if (n == 0)
                return position;
            --n;
        }
    }
    return std::string_view::npos;
}

// A number as the C library's conversions read it: leading white space, a
// sign, an optional 0x for base 16, then as many digits as there are.
std::int64_t readNumber(std::string_view text, int base)
{
    std::size_t position = 0;
    while (position < text.size() && isSpace(text[position]))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    if (base == 16 && position + 1 < text.size() && text[position] == '0'
        && (text[position + 1] == 'x' || text[position + 1] == 'X'))
        position += 2;
    std::uint64_t value = 0;
    for (; position < text.size(); ++position) {
        const char character = text[position];
        int digit = -1;
        if (character >= '0' && character <= '9')
            digit = character - '0';
        else if (base == 16 && character >= 'a' && character <= 'f')
            digit = character - 'a' + 10;
        else if (base == 16 && character >= 'A' && character <= 'F')
            digit = character - 'A' + 10;
        if (digit < 0 || digit >= base)
            break;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFF'FFFFull)
            value = 0xFFFF'FFFFull;
    }
    const auto magnitude = static_cast<std::int64_t>(value);
    return negative ? -magnitude : magnitude;
}

// The section name of a "udata" line: from its first non-space character
// up to the separator in front of "udata".
std::string sectionNameBefore(std::string_view line, std::size_t udata)
{
    if (udata == 0)
        return {};
    return std::string(span(line, nonSpace(line, 0), udata - 1));
}

enum class SectionMode { None, Global, Absolute, Compiler };

} // namespace

TextPieces::TextPieces(std::string_view text)
{
    text_.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        text_ += text[i];
    }
}

std::optional<std::string_view> TextPieces::next()
{
    if (position_ >= text_.size())
        return std::nullopt;
    const std::string_view rest = std::string_view(text_).substr(position_);
    const std::size_t lineFeed = rest.find('\n');
    std::size_t length = lineFeed == std::string_view::npos ? rest.size() : lineFeed + 1;
    length = std::min(length, pieceLimit);
    position_ += length;
    return rest.substr(0, length);
}

void CDebugInfo::readListing(std::string_view text)
{
    sectionVariables.clear();
    cFileLines.clear();
    cAddressLines.clear();
    records_.clear();

    std::map<std::int32_t, CLineRecord*>* currentFile = nullptr;
    CLineRecord* currentRecord = nullptr;
    std::string currentFunction;
    std::string currentSection;
    SectionMode mode = SectionMode::None;

    TextPieces pieces(text);
    while (const std::optional<std::string_view> next = pieces.next()) {
        const std::string_view line = *next;
        if (contains(line, ".file")) {
            currentRecord = nullptr;
            const std::size_t first = line.find('"');
            const std::size_t last = line.rfind('"');
            const std::string fileName(span(line, first == std::string_view::npos ? first : first + 1, last));
            currentFile = &cFileLines[fileName];
            continue;
        }
        if (contains(line, ";Function start")) {
            currentFunction = std::string(span(line, line.find('_'), line.rfind(':')));
            continue;
        }
        if (const std::size_t marker = line.find(".line"); marker != std::string_view::npos) {
            if (currentFile == nullptr)
                continue;
            const std::string_view rest = line.substr(marker + 5);
            CLineRecord record;
            record.line = static_cast<std::int32_t>(readNumber(rest, 10));
            record.function = currentFunction;
            if (const std::size_t semicolon = rest.find(';'); semicolon != std::string_view::npos) {
                const std::string_view after = rest.substr(semicolon + 1);
                const std::size_t start = nonSpace(after, 0);
                const std::size_t tab = after.find('\t', start == std::string_view::npos ? after.size() : start);
                if (start != std::string_view::npos) {
                    record.fileText = std::string(after.substr(start, tab == std::string_view::npos ? std::string_view::npos
                                                                                                     : tab - start));
                }
                if (tab != std::string_view::npos)
                    record.sourceText = std::string(withoutLineEnd(after.substr(tab)));
                else if (start != std::string_view::npos)
                    record.fileText = std::string(withoutLineEnd(record.fileText));
            }
            currentRecord = &records_.emplace_back(std::move(record));
            currentFile->try_emplace(currentRecord->line, currentRecord);
            continue;
        }
        const std::size_t addr = line.find("addr:");
        const std::size_t inc = line.find("inc:");
        if (addr != std::string_view::npos && inc != std::string_view::npos) {
            if (currentRecord == nullptr || currentFile == nullptr)
                continue;
            CCodeEntry entry;
            entry.address = static_cast<std::uint32_t>(readNumber(line.substr(addr + 5, 6), 16));
            entry.instructionWord = static_cast<std::uint32_t>(readNumber(line.substr(inc + 4, 4), 16));
            const std::string_view after = line.substr(std::min(line.size(), inc + 8));
            const std::size_t start = nonSpace(after, 0);
            if (start != std::string_view::npos)
                entry.text = std::string(withoutLineEnd(after.substr(start)));
            const auto owner = currentFile->find(currentRecord->line);
            if (owner != currentFile->end())
                owner->second->code.push_back(entry);
            cAddressLines.try_emplace(entry.address, currentRecord);
            continue;
        }
        if (contains(line, "sharebank") && contains(line, "udata_ovr")) {
            sectionVariables.try_emplace("sharebank", "sharebank");
            continue;
        }
        if (contains(line, "; global definitions")) {
            mode = SectionMode::Global;
            continue;
        }
        if (contains(line, "; absolute symbol definitions")) {
            mode = SectionMode::Absolute;
            continue;
        }
        if (contains(line, "; compiler-defined variables")) {
            mode = SectionMode::Compiler;
            continue;
        }
        if (contains(line, "; initialized data")) {
            mode = SectionMode::None;
            continue;
        }
        switch (mode) {
        case SectionMode::Global:
            if (const std::size_t udata = line.find("udata"); udata != std::string_view::npos) {
                currentSection = sectionNameBefore(line, udata);
            } else if (const std::size_t res = line.find("res"); res != std::string_view::npos && res > 0) {
                const std::string variable(span(line, nonSpace(line, 1), res - 1));
                sectionVariables.try_emplace(currentSection, variable);
            }
            break;
        case SectionMode::Absolute:
            if (const std::size_t udata = line.find("udata_ovr"); udata != std::string_view::npos) {
                currentSection = sectionNameBefore(line, udata);
                const std::optional<std::string_view> symbolLine = pieces.next();
                if (!symbolLine)
                    return;
                const std::string_view symbol = *symbolLine;
                const std::string variable(span(symbol, nonSpace(symbol, 1), symbol.empty() ? 0 : symbol.size() - 1));
                sectionVariables.try_emplace(currentSection, variable);
            }
            break;
        case SectionMode::Compiler:
            if (const std::size_t udata = line.find("udata"); udata != std::string_view::npos) {
                currentSection = sectionNameBefore(line, udata);
                sectionVariables.try_emplace(currentSection, currentSection);
            }
            break;
        case SectionMode::None:
            break;
        }
    }
}

CDataSectionMap CDebugInfo::readDump(std::string_view text) const
{
    CDataSectionMap staging;
    TextPieces pieces(text);
    while (const std::optional<std::string_view> next = pieces.next()) {
        if (!contains(*next, "Section Header"))
            continue;
        const std::optional<std::string_view> nameLine = pieces.next();
        if (!nameLine)
            break;
        const std::size_t nameAt = nameLine->find("Name");
        if (nameAt == std::string_view::npos)
            continue;
        const std::string_view afterName = nameLine->substr(nameAt + 4);
        const std::size_t start = nonSpace(afterName, 0);
        const std::string name(start == std::string_view::npos ? std::string_view()
                                                               : withoutLineEnd(afterName.substr(start)));
        const auto variable = sectionVariables.find(name);
        if (variable == sectionVariables.end())
            continue;
        const std::optional<std::string_view> addressLine = pieces.next();
        if (!addressLine)
            break;
        const std::size_t addressAt = addressLine->find("Address");
        if (addressAt == std::string_view::npos)
            continue;
        const std::int64_t address = readNumber(addressLine->substr(addressAt + 7), 16);
        const std::optional<std::string_view> sizeLine = pieces.next();
        if (!sizeLine)
            break;
        const std::size_t sizeAt = sizeLine->find("Size of Section");
        if (sizeAt == std::string_view::npos)
            continue;
        const std::int64_t size = readNumber(sizeLine->substr(sizeAt + 15), 10);
        CDataSection section;
        section.name = name;
        section.size = static_cast<std::int32_t>(size);
        section.address = static_cast<std::int32_t>(address);
        section.isUserVariable = variable->second != name;
        staging.try_emplace(variable->second, section);
    }
    return staging;
}

bool CDebugInfo::read(const std::string& folder, const std::string& name, ProjectWorkspace& workspace)
{
    std::string text;
    if (!assembler::readWholeFile(platform::pathFromText(platform::joinPath(folder, name + ".lst")), text))
        return false;
    readListing(text);
    if (!assembler::readWholeFile(platform::pathFromText(platform::joinPath(folder, name + ".cofv")), text))
        return false;
    workspace.cVariables = readDump(text);
    return true;
}

} // namespace lumo
