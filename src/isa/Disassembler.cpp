/*
 * Turns program words into source lines that assemble back to the same words. For each address,
 * disassemble decodes the words ahead, encodes the result again and asks instructionText for its
 * wording; if any of these steps fails, one word becomes a data line. The wording depends on the
 * operand shape, the chip class and the chosen mnemonic set.
 */
#include "isa/Disassembler.h"

#include <cstdio>

namespace lumo::isa {

namespace {

// The digit count is a minimum width: 5 with two digits gives 0x05, while 0x123 with two digits
// stays 0x123.
std::string hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

bool isSnClass(const InstructionSet& set) { return set.coreClass() == 41; }

// Class 54's call and jmp hold ten address bits; the assembler takes the
// page from the instruction's own address (page 1 from 1023 on) and refuses
// a target in the other page, so the target is written in the page of the
// instruction.
std::uint32_t pagedTarget(const InstructionSet& set, const Decoded& decoded, std::int32_t address)
{
    const auto field = static_cast<std::uint32_t>(decoded.operands[0]);
    const bool pagedJump = set.coreClass() == 54 && decoded.words == 1 &&
                           (decoded.operation->op == Op::call || decoded.operation->op == Op::jump);
    // Ten bits reach 0x3FF at most, so 0x400 is free to carry the page: field 0x010 is written as
    // 0x0010 at address 1022 and as 0x0410 at address 1023.
    return pagedJump && address >= 1023 ? field | 0x400 : field;
}

} // namespace

std::string_view dataDirective(const InstructionSet& set)
{
    return set.coreClass() == 41 || set.coreClass() == 53 ? "dw" : "db";
}

std::string dataText(const InstructionSet& set, std::uint16_t word)
{
    return std::string(dataDirective(set)) + " " + hex(word, 4);
}

std::string instructionText(const InstructionSet& set, const Decoded& decoded, bool previousSet,
                            std::int32_t address)
{
    const std::string_view mnemonic = decoded.operation->mnemonic(previousSet);
    if (mnemonic.empty())
        return {};
    const bool sn = isSnClass(set);
    // The sn-class writes "a, M" and "#I"; the families "a,M" and "@k".
    const std::string separator = sn ? ", " : ",";
    const std::string immediate = sn ? "#" : "@";
    const auto x = static_cast<std::uint32_t>(decoded.operands[0]);
    const auto y = static_cast<std::uint32_t>(decoded.operands[1]);
    std::string text(mnemonic);
    switch (decoded.form->shape) {
    case Shape::none: return text;
    case Shape::reg:
    case Shape::literal: return text + " " + hex(x, 2);
    case Shape::port: return text + " " + hex(x, 1);
    case Shape::regBit:
        // Register 0x12 with bit 3 reads 0x12.3 in the sn-class and 0x12,3 in the others.
        return sn ? text + " " + hex(x, 2) + "." + std::to_string(y) : text + " " + hex(x, 2) + "," + std::to_string(y);
    case Shape::accReg: return text + " a" + separator + hex(x, 2);
    case Shape::regAcc: return text + " " + hex(x, 2) + separator + "a";
    case Shape::accImm: return text + " a" + separator + immediate + hex(x, 2);
    case Shape::regImm: return text + " " + hex(x, 2) + separator + "#" + hex(y, 2);
    case Shape::regReg: return text + " " + hex(x, 2) + separator + hex(x, 2);
    case Shape::address: return text + " " + hex(pagedTarget(set, decoded, address), 4);
    }
    return text;
}

std::vector<DisassembledLine> disassemble(const InstructionSet& set, std::span<const std::uint16_t> image,
                                          bool previousSet)
{
    std::vector<DisassembledLine> lines;
    lines.reserve(image.size());
    std::size_t address = 0;
    while (address < image.size()) {
        DisassembledLine line;
        line.address = static_cast<std::int32_t>(address);
        const std::span<const std::uint16_t> rest = image.subspan(address);
        const std::optional<Decoded> decoded = set.decode(rest);
        if (decoded) {
            const std::uint32_t code = codeOf(rest, decoded->words);
            // Decoding alone is not enough: if the operands do not encode back to the same code,
            // the text would assemble to different words.
            const bool exact = encode(*decoded->form, decoded->operands) == code;
            // An inexact match yields the same empty text as an operation without a name in this
            // mnemonic set, so both fall through to the data line.
            std::string text = exact ? instructionText(set, *decoded, previousSet, line.address) : std::string();
            if (!text.empty()) {
                line.words.assign(rest.begin(), rest.begin() + decoded->words);
                line.text = std::move(text);
                address += decoded->words;
                lines.push_back(std::move(line));
                continue;
            }
        }
        // Only one word is given up. When a two-word candidate at address 5 is rejected, word 5
        // becomes data and decoding starts again at 6, where the second word may be an instruction
        // of its own.
        line.words = {image[address]};
        line.text = dataText(set, image[address]);
        line.isData = true;
        ++address;
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace lumo::isa
