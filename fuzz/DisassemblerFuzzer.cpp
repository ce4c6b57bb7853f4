// Arbitrary bytes as a program image; the first byte picks the instruction
// set and the mnemonic set. Every line the disassembler calls an
// instruction must decode and encode back to its own words.
#include "isa/Disassembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::vector<const lumo::isa::InstructionSet*> sets = lumo::isa::allInstructionSets();
    const lumo::isa::InstructionSet& set = *sets[(data[0] & 0x7F) % sets.size()];
    const bool previousSet = (data[0] & 0x80) != 0;
    std::vector<std::uint16_t> image;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        image.push_back(static_cast<std::uint16_t>(data[i] | (data[i + 1] << 8)));
    std::size_t covered = 0;
    for (const lumo::isa::DisassembledLine& line : lumo::isa::disassemble(set, image, previousSet)) {
        if (line.address != static_cast<std::int32_t>(covered) || line.words.empty() || line.text.empty())
            std::abort();
        covered += line.words.size();
        if (line.isData)
            continue;
        const auto decoded = set.decode(line.words);
        if (!decoded || decoded->words != line.words.size() ||
            lumo::isa::encode(*decoded->form, decoded->operands) != lumo::isa::codeOf(line.words, decoded->words))
            std::abort();
    }
    if (covered != image.size())
        std::abort();
    return 0;
}
