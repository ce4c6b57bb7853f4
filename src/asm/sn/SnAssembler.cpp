// The sn-class assembler's operations and its registration.
#include "asm/sn/SnAssembler.h"

#include "asm/common/ImageFile.h"

#include <algorithm>

namespace lumo::assembler::sn {

namespace {

// An image larger than this is not allocated: no chip comes near it, and a
// catalogue file with a wild size must not exhaust memory.
template <typename Entry, typename Map>
void loadTable(const std::vector<Entry>& table, Map& map, std::string_view Entry::*key)
{
    map.clear();
    map.reserve(table.size());
    for (const Entry& entry : table)
        map.try_emplace(entry.*key, &entry);
}

} // namespace

bool initialise(AssemblerContext& context)
{
    if (context.chip == nullptr)
        return false;
    const ChipRecord& chip = *context.chip;
    context.inBlockComment = false;
    context.anonymousLabelCount = 0;
    context.localNameCount = 0;
    context.codeWordCount = 0;
    context.ramUsed = 0;
    context.romTop = chip.RomSize - 1;
    context.ramStart = 0;
    context.ramLimit = 64;
    context.ramNext = 0;
    context.highWater = 0;
    context.messages.clear();
    context.variables.clear();
    context.bitSymbols.clear();

    if (!allocateImage(context, std::int64_t{std::max(chip.RomSize, 0)} + std::max(chip.OptionSize, 0)))
        return false;

    context.segment = segmentCode;
    context.codeCounter = 0;
    context.dataCounter = 0;
    clearBuildState(context);

    loadTable(operatorTable(), context.operators, &OperatorEntry::text);
    loadTable(directiveTable(), context.directives, &DirectiveEntry::name);
    loadTable(instructionTable(context.previousInstructionSet),
              context.instructions, &InstructionEntry::mnemonic);
    return true;
}

bool finish(AssemblerContext& context)
{
    context.openFiles.clear();
    if (context.errors.empty() && !context.name.empty() && !context.stopRequested())
        writeListing(context);
    return true;
}

bool assembleFiles(AssemblerContext& context, const std::vector<std::string>& sources,
                   const std::vector<std::string>& includeDirs)
{
    return assembleSourceList(context, sources, includeDirs, assembleFile);
}

bool resolve(AssemblerContext& context)
{
    for (SourceLine* line : context.listedLines) {
        if (context.stopRequested())
            return false;
        if (line->kind == kindInstruction)
            encodeLine(context, *line);
    }
    return true;
}

void registerAssembler(AssemblerRegistry& registry)
{
    AssemblerContext context;
    context.key = chipClass;
    context.operations = {initialise, finish, assembleFiles, resolve, writeOutput};
    context.image.clear();
    context.imageSize = 0;
    registry.add(std::move(context));
}

} // namespace lumo::assembler::sn
