// The sn-class mnemonic tables: the names of one set, each with its row of
// the instruction set.
#include "asm/sn/SnAssembler.h"

namespace lumo::assembler::sn {

namespace {

std::vector<InstructionEntry> entriesOf(bool previousSet)
{
    std::vector<InstructionEntry> entries;
    for (const isa::Operation& operation : isa::instructionSet(chipClass, 1)->operations()) {
        const std::string_view mnemonic = operation.mnemonic(previousSet);
        if (!mnemonic.empty())
            entries.push_back({mnemonic, &operation, 0});
    }
    return entries;
}

} // namespace

const std::vector<InstructionEntry>& instructionTable(bool previousSet)
{
    static const std::vector<InstructionEntry> previous = entriesOf(true);
    static const std::vector<InstructionEntry> current = entriesOf(false);
    return previousSet ? previous : current;
}

const char* cycleText(isa::ListedCycles cycles)
{
    switch (cycles) {
    case isa::ListedCycles::two: return "(2)";
    case isa::ListedCycles::oneOrSkip: return "(1+S)";
    default: return "(1)";
    }
}

} // namespace lumo::assembler::sn
