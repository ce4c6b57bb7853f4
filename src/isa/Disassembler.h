#pragma once

#include "isa/InstructionSet.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumo::isa {

// One line of a disassembly: the words at an address and source text that
// assembles, for the same chip and mnemonic set at the same address, to
// exactly these words.
struct DisassembledLine {
    std::int32_t address = 0;
    std::vector<std::uint16_t> words;
    std::string text;
    // The words are shown as the data directive: no instruction of the set
    // encodes them exactly.
    bool isData = false;
};

// The source text of a decoded instruction at `address`, in the chosen
// mnemonic set; empty when the operation has no name in that set.
std::string instructionText(const InstructionSet& set, const Decoded& decoded, bool previousSet,
                            std::int32_t address);

// The data directive line for one word.
std::string dataText(const InstructionSet& set, std::uint16_t word);

// The class's data directive: "dw" where it places program words (the
// sn-class and class 53), else "db", which in classes 52, 54 and 55 reserves
// RAM and places no word.
std::string_view dataDirective(const InstructionSet& set);

// Every word of `image` from address 0 on, as instructions where a form of
// the set encodes them exactly (decoded, encoded again and compared), else
// as data, one word a line.
std::vector<DisassembledLine> disassemble(const InstructionSet& set, std::span<const std::uint16_t> image,
                                          bool previousSet);

} // namespace lumo::isa
