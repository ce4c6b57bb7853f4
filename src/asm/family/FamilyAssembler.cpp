// The family assemblers' operations and their registration.
#include "asm/family/FamilyAssembler.h"

#include "asm/common/ImageFile.h"
#include "asm/common/SourceFiles.h"
#include "asm/family/Family.h"


namespace lumo::assembler::family {

namespace {

// Gives the four families one shared set of operations: each registration adds a context that
// holds the family's key and the same five functions. Those functions are later handed just a
// context, so descriptionOf uses the key to find the family's data again. initialise has to
// succeed first, since it sets up the image, the counters and the lookup tables for the steps
// after it.
const std::vector<const FamilyDescription*>& families()
{
    static const std::vector<const FamilyDescription*> all = {&family52(), &family53(), &family54(), &family55()};
    return all;
}

void registerFamily(AssemblerRegistry& registry, const FamilyDescription& family)
{
    AssemblerContext context;
    context.key = family.key;
    context.operations = {initialise, finish, assembleFiles, resolve, writeOutput};
    registry.add(std::move(context));
}

} // namespace

const FamilyDescription& descriptionOf(const AssemblerContext& context)
{
    for (const FamilyDescription* family : families()) {
        if (family->key == context.key)
            return *family;
    }
    // A key that no family has falls back to family 52, so the caller always gets a valid
    // reference.
    return family52();
}

bool initialise(AssemblerContext& context)
{
    if (context.chip == nullptr)
        return false;
    const FamilyDescription& family = descriptionOf(context);
    const ChipRecord& chip = *context.chip;
    context.inBlockComment = false;
    context.anonymousLabelCount = 0;
    context.localNameCount = 0;
    context.codeWordCount = 0;
    context.ramStart = 64;
    context.ramLimit = 128;
    context.ramUsed = 0;
    context.romTop = chip.RomSize - 1;
    context.messages.clear();
    context.variables.clear();
    context.bitSymbols.clear();

    // Negative sizes count as 0, and the sum is made in 64 bits so that two large sizes cannot
    // overflow. 1024 ROM words and 16 option words give 1040, or 1024 when the family's image has
    // no option area.
    const std::int64_t words = std::int64_t{std::max(chip.RomSize, 0)}
                               + (family.imageHoldsOptionArea ? std::max(chip.OptionSize, 0) : 0);
    if (!allocateImage(context, words))
        return false;

    context.segment = segmentCode;
    context.codeCounter = 0;
    context.highWater = 0;
    context.dataCounter = context.ramStart;
    context.ramNext = context.ramStart;
    clearBuildState(context);

    // Where a table repeats a name its first entry is kept. The maps hold pointers into the
    // tables, not copies.
    for (const OperatorEntry& entry : operatorTable())
        context.operators.try_emplace(entry.text, &entry);
    for (const DirectiveEntry& entry : directiveTable(family))
        context.directives.try_emplace(entry.name, &entry);
    for (const InstructionEntry& entry : instructionTable(family.key, chip.SubClass, context.previousInstructionSet))
        context.instructions.try_emplace(entry.mnemonic, &entry);
    return true;
}

bool finish(AssemblerContext& context)
{
    context.openFiles.clear();
    // An error, a missing name or a stop request suppresses the listing, but finish still returns
    // true.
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
        // The result is not used, so an instruction that fails to encode does not keep the later
        // ones from being encoded.
        if (line->kind == kindInstruction)
            encodeInstruction(context, *line);
    }
    return true;
}

void registerQzw410(AssemblerRegistry& registry) { registerFamily(registry, family52()); }
void registerPv3610(AssemblerRegistry& registry) { registerFamily(registry, family53()); }
void registerPv3720(AssemblerRegistry& registry) { registerFamily(registry, family54()); }
void registerQz5501(AssemblerRegistry& registry) { registerFamily(registry, family55()); }

} // namespace lumo::assembler::family
