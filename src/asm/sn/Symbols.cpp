// Labels, symbols and the placing of instructions in pass 1.
#include "asm/common/Names.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/Messages.h"
#include "asm/sn/SnAssembler.h"

namespace lumo::assembler::sn {

namespace {

using assembler::isNamePart;
using assembler::isNameStart;

} // namespace

bool isValidLabelName(std::string_view name)
{
    if (name.empty() || !isNameStart(name[0]))
        return false;
    for (char c : name.substr(1)) {
        if (!isNamePart(c))
            return false;
    }
    return true;
}

const LabelRecord* lookupLabel(const AssemblerContext& context, std::string_view word)
{
    char buffer[256];
    const auto found = context.labels.find(lowerInto(word, buffer));
    return found == context.labels.end() ? nullptr : &found->second;
}

const SymbolRecord* lookupSymbol(const AssemblerContext& context, std::string_view word)
{
    char buffer[256];
    const auto found = context.symbols.find(lowerInto(word, buffer));
    return found == context.symbols.end() ? nullptr : &found->second;
}

bool defineLabels(AssemblerContext& context, SourceLine& line)
{
    for (const std::string& written : line.labelNames) {
        if (!isValidLabelName(written)) {
            reportError(context, &line, message::syntaxError);
            return true;
        }
        std::string name = toLower(written);
        if (context.labels.contains(name)) {
            reportError(context, &line, format(message::labelDefined, written.c_str()));
            return false;
        }
        LabelRecord label;
        if (name == "@@") {
            label.anonymous = true;
            name = format("@@_%08x", static_cast<unsigned>(context.anonymousLabelCount));
            ++context.anonymousLabelCount;
        }
        label.name = name;
        label.address = context.locationCounter();
        label.line = &line;
        const auto inserted = context.labels.emplace(std::move(name), std::move(label));
        line.definedLabels.push_back(&inserted.first->second);
    }
    return true;
}

bool reserveCode(AssemblerContext& context, SourceLine& line, std::int32_t words)
{
    const std::int64_t end = std::int64_t{context.codeCounter} + words;
    const std::int64_t romSize = std::int64_t{context.romTop} + 1;
    if (end > romSize) {
        // Code past the end of ROM has no place in the image; the first line
        // that overflows says so, the rest of the program is not flooded
        // with the same message.
        if (!context.romOverflowReported)
            reportError(context, &line, message::codeBeyondRom);
        context.romOverflowReported = true;
        return false;
    }
    context.codeCounter = static_cast<std::int32_t>(end);
    return true;
}

bool placeInstruction(AssemblerContext& context, SourceLine& line)
{
    if (!context.inActiveRegion())
        return true;
    context.listedLines.push_back(&line);
    if (context.segment != segmentCode) {
        reportError(context, &line, message::dataAreaOnlyDs);
        return false;
    }
    return reserveCode(context, line, 1);
}

SymbolRecord* defineSymbol(AssemblerContext& context, SourceLine& line, std::string_view name)
{
    std::string key = toLower(name);
    if (context.symbols.contains(key)) {
        reportError(context, &line, format(message::symbolDefined, std::string(name).c_str()));
        return nullptr;
    }
    SymbolRecord symbol;
    symbol.name = key;
    symbol.line = &line;
    return &context.symbols.emplace(std::move(key), std::move(symbol)).first->second;
}

} // namespace lumo::assembler::sn
