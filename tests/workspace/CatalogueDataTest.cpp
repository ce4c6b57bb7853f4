// Checks the chip catalogue that ships with the program against what the
// rest of the system expects of it.
#include "support/TempFolder.h"
#include "workspace/ChipCatalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace lumo {
namespace {

const ChipCatalogue& shippedCatalogue()
{
    // Loaded on first use and then shared by all tests here, which is why it is handed out as
    // const.
    static const ChipCatalogue catalogue = [] {
        ChipCatalogue loaded;
        loaded.load(test::testDataFolder().parent_path() / "resources");
        return loaded;
    }();
    return catalogue;
}

TEST(ShippedCatalogue, OneChipForEveryClassWithOptionCode)
{
    const std::set<int> expected = {4101, 4102, 4103, 5201, 5202, 5203, 5204, 5205, 5206,
                                    5207, 5208, 5209, 5210, 5301, 5302, 5401, 5402, 5501};
    // A multiset keeps duplicates: if two chips had the same class code, the set of codes could
    // still match, but the size compared below would be one too large.
    std::multiset<int> codes;
    std::set<int> indexes;
    for (const auto& [name, chip] : shippedCatalogue()) {
        codes.insert(chip.classCode());
        indexes.insert(chip.Index);
    }
    EXPECT_EQ(std::set<int>(codes.begin(), codes.end()), expected);
    EXPECT_EQ(codes.size(), expected.size());
    EXPECT_EQ(indexes.size(), expected.size());
}

// Where the debugger finds the program counter and the memory windows it shows.
int highestRamPlaceUsedByTheDebugger(const ChipRecord& chip)
{
    // Each value is the last address in use, so the RAM must be larger than it: class 55 gives 384
    // + 127 = 511 and needs at least 512 places. An unlisted class gives 0 and asks only for some
    // RAM.
    switch (chip.Class) {
    case 41: return 207;
    case 55: return 384 + 127;
    case 53: return chip.SubClass == 1 ? 90 : 16 + 111;
    case 52:
        switch (chip.SubClass) {
        case 3: return 128 + 127;
        case 7: return 16 + 63;
        case 8: return 16 + 95;
        case 10: return 16 + 79;
        default: return 0x4A;
        }
    default: return 0;
    }
}

TEST(ShippedCatalogue, SizesFitTheCoresAndTheDebugger)
{
    for (const auto& [name, chip] : shippedCatalogue()) {
        SCOPED_TRACE(name);
        // Classes 52 and 53 have 14-bit instructions, the others 16-bit ones.
        EXPECT_EQ(chip.InstructionWidth, chip.Class == 52 || chip.Class == 53 ? 14 : 16);
        EXPECT_GT(chip.RomSize, 0);
        EXPECT_LT(chip.RamSize, 1024);
        EXPECT_GT(chip.RamSize, highestRamPlaceUsedByTheDebugger(chip));
        EXPECT_GT(chip.OptionSize, 0);
        EXPECT_FALSE(chip.Type.empty());
        EXPECT_FALSE(chip.Description.empty());
        std::set<int> addresses;
        for (const auto& [registerName, chipRegister] : chip.Registers) {
            EXPECT_LT(chipRegister.address, chip.RamSize) << registerName;
            // The insertion fails when another register of the chip already has this address, so
            // each address may carry one name only.
            EXPECT_TRUE(addresses.insert(chipRegister.address).second) << registerName;
            for (const RegisterBit& bit : chipRegister.bits)
                EXPECT_LT(bit.index, 8) << registerName << "." << bit.name;
        }
    }
}

TEST(ShippedCatalogue, EveryOptionDefaultIsOneOfItsChoices)
{
    for (const auto& [name, chip] : shippedCatalogue()) {
        EXPECT_FALSE(chip.Options.empty()) << name;
        for (const auto& [optionName, option] : chip.Options) {
            // This also rejects an option without choices, since no default can be found among
            // none.
            EXPECT_TRUE(option.choices.contains(option.defaultChoice)) << name << ": " << optionName;
            std::set<int> positions;
            // Equal positions would collapse in the set and make it smaller than the list of
            // choices.
            for (const auto& [choiceName, choice] : option.choices)
                positions.insert(choice.position);
            EXPECT_EQ(positions.size(), option.choices.size()) << name << ": " << optionName;
        }
    }
}

TEST(ShippedCatalogue, CToolchainChipsInClasses52And55)
{
    std::set<int> cClasses;
    for (const auto& [name, chip] : shippedCatalogue()) {
        if (chip.Kvcc == 1)
            cClasses.insert(chip.Class);
    }
    // At least one chip of each class must have the flag; other classes may have it too.
    EXPECT_TRUE(cClasses.contains(52));
    EXPECT_TRUE(cClasses.contains(55));
}

} // namespace
} // namespace lumo
