// The instruction-set rows: every form of every table round-trips through
// the encoder, the decoder, the disassembler and the real assemblers.
#include "asm/FamilyHarness.h"
#include "asm/SnHarness.h"
#include "isa/Disassembler.h"
#include "isa/InstructionSet.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace lumo::test {
namespace {

using isa::Decoded;
using isa::Form;
using isa::InstructionSet;
using isa::Operation;

std::string setName(const InstructionSet& set)
{
    return std::to_string(set.coreClass()) + " " + std::string(set.variant());
}

// A sub-class that takes this table.
std::int32_t subClassOf(const InstructionSet& set)
{
    for (std::int32_t subClass = 1; subClass <= 10; ++subClass) {
        if (isa::instructionSet(set.coreClass(), subClass) == &set)
            return subClass;
    }
    return 0;
}

// Sample values of one operand field: the ends, alternating bits, one.
std::vector<std::int32_t> samplesOf(const isa::OperandField& field)
{
    const auto mask = static_cast<std::int32_t>(field.valueMask());
    std::set<std::int32_t> values{0, 1 & mask, mask, 0x55 & mask, 0x2AA & mask};
    return {values.begin(), values.end()};
}

std::vector<std::array<std::int32_t, 2>> operandSamples(const Form& form)
{
    std::vector<std::array<std::int32_t, 2>> samples;
    const std::vector<std::int32_t> first = form.operandCount > 0 ? samplesOf(form.operands[0]) : std::vector{0};
    const std::vector<std::int32_t> second = form.operandCount > 1 ? samplesOf(form.operands[1]) : std::vector{0};
    for (std::int32_t x : first) {
        for (std::int32_t y : second)
            samples.push_back({x, y});
    }
    return samples;
}

std::vector<std::uint16_t> wordsOf(const Form& form, std::uint32_t code)
{
    if (form.words == 2)
        return {static_cast<std::uint16_t>(code >> 16), static_cast<std::uint16_t>(code)};
    return {static_cast<std::uint16_t>(code)};
}

TEST(InstructionSet, FixedBitsAndFieldsAreConsistent)
{
    for (const InstructionSet* set : isa::allInstructionSets()) {
        std::set<std::string_view> previous, current;
        for (const Operation& operation : set->operations()) {
            ASSERT_FALSE(operation.forms.empty()) << setName(*set) << " " << operation.number;
            for (const Form& form : operation.forms) {
                std::uint32_t fieldBits = 0;
                for (std::size_t i = 0; i < form.operandCount; ++i) {
                    EXPECT_EQ(fieldBits & form.operands[i].codeBits(), 0u)
                        << setName(*set) << " " << operation.number << ": operand fields overlap";
                    fieldBits |= form.operands[i].codeBits();
                }
                const std::uint32_t allBits = form.words == 2 ? 0xFFFFFFFFu : 0xFFFFu;
                EXPECT_EQ(form.fixedMask, allBits & ~fieldBits) << setName(*set) << " " << operation.number;
                EXPECT_EQ(form.fixedValue & ~form.fixedMask, 0u) << setName(*set) << " " << operation.number;
                if (set->wordBits() == 14) {
                    EXPECT_EQ(form.fixedValue & 0xC000, 0u) << setName(*set) << " " << operation.number;
                }
            }
            // A mnemonic names one operation in its set.
            if (!operation.previousMnemonic.empty()) {
                EXPECT_TRUE(previous.insert(operation.previousMnemonic).second) << operation.previousMnemonic;
            }
            if (!operation.currentMnemonic.empty()) {
                EXPECT_TRUE(current.insert(operation.currentMnemonic).second) << operation.currentMnemonic;
            }
        }
    }
}

TEST(InstructionSet, TableSizesFollowTheSubClass)
{
    const struct {
        std::int32_t coreClass, subClass;
        std::size_t operations;
    } cases[] = {
        {41, 1, 40}, {41, 3, 40}, {52, 1, 44}, {52, 7, 44}, {52, 10, 40}, {53, 1, 52},
        {53, 2, 45}, {54, 1, 47}, {54, 2, 45}, {55, 1, 44},
    };
    for (const auto& c : cases) {
        const InstructionSet* set = isa::instructionSet(c.coreClass, c.subClass);
        ASSERT_NE(set, nullptr) << c.coreClass;
        EXPECT_EQ(set->operations().size(), c.operations) << c.coreClass << "." << c.subClass;
    }
    EXPECT_EQ(isa::instructionSet(42, 1), nullptr);
}

// Every sample of every form decodes to the same operation and operands,
// unless a form with more fixed bits claims the word; then that form
// encodes the word exactly. Every form is reached by some sample.
TEST(InstructionSet, EveryFormRoundTripsThroughTheDecoder)
{
    for (const InstructionSet* set : isa::allInstructionSets()) {
        for (const Operation& operation : set->operations()) {
            for (const Form& form : operation.forms) {
                int reached = 0;
                for (const auto& operands : operandSamples(form)) {
                    const std::uint32_t code = isa::encode(form, operands);
                    const std::vector<std::uint16_t> words = wordsOf(form, code);
                    const std::optional<Decoded> decoded = set->decode(words);
                    const std::string where = setName(*set) + " " + std::string(isa::opName(operation.op)) +
                                              " code " + std::to_string(code);
                    ASSERT_TRUE(decoded.has_value()) << where;
                    ASSERT_EQ(isa::encode(*decoded->form, decoded->operands), code) << where;
                    if (decoded->form == &form) {
                        ++reached;
                        EXPECT_EQ(decoded->operation, &operation) << where;
                        for (std::size_t i = 0; i < form.operandCount; ++i)
                            EXPECT_EQ(decoded->operands[i], operands[i]) << where;
                    } else {
                        EXPECT_GT(std::popcount(decoded->form->fixedMask), std::popcount(form.fixedMask))
                            << where << " taken by " << isa::opName(decoded->operation->op);
                    }
                }
                EXPECT_GT(reached, 0) << setName(*set) << " " << isa::opName(operation.op);
            }
        }
    }
}

std::vector<std::uint16_t> imageWords(const std::string& bytes, std::size_t count)
{
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < count && 2 * i + 1 < bytes.size(); ++i)
        words.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
    return words;
}

// The disassembly of the samples of every form, as source, assembles with
// the real assembler of the core to the same words, in both sets.
TEST(InstructionSet, DisassemblyAssemblesToTheSameWords)
{
    for (const InstructionSet* set : isa::allInstructionSets()) {
        std::vector<std::uint16_t> image;
        for (const Operation& operation : set->operations()) {
            for (const Form& form : operation.forms) {
                for (const auto& operands : operandSamples(form)) {
                    const std::vector<std::uint16_t> words = wordsOf(form, isa::encode(form, operands));
                    image.insert(image.end(), words.begin(), words.end());
                }
            }
        }
        for (const bool previousSet : {true, false}) {
            const std::vector<isa::DisassembledLine> lines = isa::disassemble(*set, image, previousSet);
            std::string source;
            for (const isa::DisassembledLine& line : lines) {
                // Only the sn-class lacks names for some operations in one set; its
                // data directive places the word.
                if (line.isData) {
                    EXPECT_EQ(set->coreClass(), 41) << setName(*set) << " " << line.text;
                }
                source += "    " + line.text + "\n";
            }
            std::string built;
            std::vector<std::string> errors;
            const std::int32_t subClass = subClassOf(*set);
            if (set->coreClass() == 41) {
                SnBuild build(snChip(subClass == 1 ? 2 : subClass, 0x4000, 3));
                build.previousSet = previousSet;
                if (!build.run(source))
                    errors = build.errors();
                built = build.xbin();
            } else {
                FamilyBuild build(set->coreClass(), subClass, 0x4000, previousSet);
                if (!build.run(source))
                    errors = build.errors();
                built = build.xbin();
            }
            ASSERT_TRUE(errors.empty()) << setName(*set) << " set " << previousSet << ": "
                                        << ::testing::PrintToString(errors);
            EXPECT_EQ(imageWords(built, image.size()), image) << setName(*set) << " set " << previousSet;
        }
    }
}

struct DecodeCase {
    std::int32_t coreClass;
    std::int32_t subClass;
    bool previousSet;
    std::int32_t address;
    std::vector<std::uint16_t> words;
    const char* text;
};

TEST(Disassembler, Texts)
{
    const DecodeCase cases[] = {
        {41, 1, true, 0, {0x4B85}, "bset 0x85.3"},
        {41, 1, false, 0, {0x5F86}, "jbts 0x86.7"},
        {41, 1, true, 0, {0x3312}, "b0mov 0x03, #0x12"},
        {41, 1, true, 0, {0x2D05}, "mov a, #0x05"},
        {41, 1, true, 0, {0x1F20}, "mov 0x20, a"},
        {41, 1, true, 0, {0xFFFF}, "call 0x3FFF"},
        {41, 1, true, 0, {0x1710}, "swap 0x10"},
        {41, 1, false, 0, {0x2710}, "swap 0x10"},
        // Operations without a name in the current set are data there.
        {41, 1, false, 0, {0x0310}, "dw 0x0310"},
        {41, 1, true, 0, {0x0001}, "dw 0x0001"},
        {52, 1, true, 0, {0x38A1}, "mov 0x21,a"},
        {52, 1, true, 0, {0x085A}, "mov a,@0x5A"},
        {52, 1, true, 0, {0x30A1}, "mov 0x21,0x21"},
        {52, 1, false, 0, {0x2990}, "btc 0x10,3"},
        {52, 1, true, 0, {0x3FFF}, "add 0x7F,a"},
        // No-operand codes inside a port field are the no-operand instructions.
        {52, 1, true, 0, {0x3802}, "contw"},
        {52, 1, true, 0, {0x3825}, "ior 0x05"},
        {52, 10, true, 0, {0x3802}, "db 0x3802"},
        {53, 1, true, 0, {0x3F45}, "addc 0x05"},
        {53, 2, true, 0, {0x3F45}, "add a,0x45"},
        {53, 1, true, 0, {0x3901}, "dw 0x3901"},
        {54, 1, true, 0, {0xF430, 0x1605}, "ljmp 0x02C5"},
        {54, 1, true, 0, {0x0001}, "daa"},
        {54, 1, true, 0, {0x0005}, "iow 0x5"},
        {54, 1, true, 0x500, {0x8010}, "call 0x0410"},
        {54, 1, true, 0x10, {0x8010}, "call 0x0010"},
        {54, 1, true, 0, {0xF411}, "bank 0x01"},
        {54, 2, true, 0, {0xF430, 0x1605}, "db 0xF430"},
        {55, 1, false, 0, {0x5440}, "bts 0x40,2"},
        {55, 1, true, 0, {0xBABC}, "jmp 0x1ABC"},
        {55, 1, true, 0, {0x0000}, "nop"},
    };
    for (const DecodeCase& c : cases) {
        const InstructionSet& set = *isa::instructionSet(c.coreClass, c.subClass);
        std::vector<std::uint16_t> image(static_cast<std::size_t>(c.address), set.wordBits() == 14 ? 0x3FFF : 0);
        image.insert(image.end(), c.words.begin(), c.words.end());
        const std::vector<isa::DisassembledLine> lines = isa::disassemble(set, image, c.previousSet);
        ASSERT_FALSE(lines.empty());
        const isa::DisassembledLine* line = nullptr;
        for (const isa::DisassembledLine& candidate : lines) {
            if (candidate.address == c.address)
                line = &candidate;
        }
        ASSERT_NE(line, nullptr) << c.text;
        EXPECT_EQ(line->text, c.text) << c.coreClass << "." << c.subClass;
    }
}

TEST(Disassembler, TwoWordInstructionCutByTheEndOfTheImageIsData)
{
    const InstructionSet& set = *isa::instructionSet(54, 1);
    const std::vector<std::uint16_t> image{0xF430};
    const std::vector<isa::DisassembledLine> lines = isa::disassemble(set, image, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].isData);
    EXPECT_EQ(lines[0].text, "db 0xF430");
}

} // namespace
} // namespace lumo::test
