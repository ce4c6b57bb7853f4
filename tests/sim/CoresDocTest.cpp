// docs/cores.md describes every row of every emulated table: its tables are
// the ones the instruction set prints, and every operation has its section.
#include "isa/TableText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(CoresDocument, CoversEveryRowOfEveryEmulatedTable)
{
    const std::string document = test::readFile(test::testDataFolder() / ".." / "docs" / "cores.md");
    ASSERT_FALSE(document.empty());
    const std::pair<int, int> tables[] = {{41, 1}, {52, 1}, {52, 10}, {53, 1}, {53, 2}, {54, 1}, {54, 2}, {55, 1}};
    for (const auto& [coreClass, subClass] : tables) {
        const isa::InstructionSet& set = *isa::instructionSet(coreClass, subClass);
        EXPECT_NE(document.find(isa::rowsMarkdown(set)), std::string::npos)
            << coreClass << "." << subClass << ": the table differs; print it anew with build/bin/lumo_cores_doc";
        for (const isa::Operation& operation : set.operations()) {
            const std::string heading = "### `" + std::string(isa::opName(operation.op)) + "`\n";
            EXPECT_NE(document.find(heading), std::string::npos) << heading;
        }
    }
    // Every peripheral the simulators model has its section.
    for (const char* section : {"## Timer 0\n", "## Watchdog\n", "## Data EEPROM\n", "## Pins\n"})
        EXPECT_NE(document.find(section), std::string::npos) << section;
}

} // namespace
} // namespace lumo
