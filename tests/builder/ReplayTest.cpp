#include "ReplayRecording.h"

#include "asm/common/TextUtil.h"
#include "builder/BuildDriver.h"
#include "support/RecordingPrompt.h"
#include "support/ReplayProject.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;

const fs::path replayFolder()
{
    return test::replayDataFolder();
}

// The recorded outputs are what the recorder makes of the hand translation
// with the built-in assembler. LUMO_UPDATE_REPLAY=1 writes them anew.
TEST(ReplayRecording, RecordedOutputsComeFromTheTranslation)
{
    ChipCatalogue catalogue;
    catalogue.load(test::binFolder().string());
    const ChipRecord* chip = catalogue.find("LU5201");
    ASSERT_NE(chip, nullptr);
    const test::ReplayRecording recording = test::recordReplay(replayFolder(), *chip, test::binFolder() / "include");
    if (std::getenv("LUMO_UPDATE_REPLAY") != nullptr) {
        std::ofstream(replayFolder() / "replay.hex", std::ios::binary) << recording.hex;
        std::ofstream(replayFolder() / "replay.lst", std::ios::binary) << recording.listing;
        std::ofstream(replayFolder() / "replay.cofv", std::ios::binary) << recording.dump;
    }
    EXPECT_EQ(readFile(replayFolder() / "replay.hex"), recording.hex);
    EXPECT_EQ(readFile(replayFolder() / "replay.lst"), recording.listing);
    EXPECT_EQ(readFile(replayFolder() / "replay.cofv"), recording.dump);
}

// A C build of main.c and util.c through the replay toolchain: the build
// driver's real command lines, the recorded outputs, code of our own core.
struct ReplayBuild : ::testing::Test {
    test::ReplayProject replay;
    TempFolder& project = replay.project;
    BuildDriver& driver = replay.driver;
    ProjectWorkspace& workspace = replay.workspace;

    void SetUp() override { ASSERT_TRUE(replay.setUp()); }

    std::uint16_t word(std::size_t address) const
    {
        const auto& image = driver.program.image;
        return static_cast<std::uint16_t>(image.at(2 * address) | (image.at(2 * address + 1) << 8));
    }
};

TEST_F(ReplayBuild, CProgramBuildsAndMapsItsLines)
{
    ASSERT_TRUE(buildProject(workspace, driver));
    EXPECT_EQ(driver.errorCount, 0);

    const std::string mainFile = assembler::toUpper(workspace.folder) + "/MAIN.C";
    const auto& mainLines = driver.cDebugInfo.cFileLines.at(mainFile);
    // Line 10 has two markers (start and step of the loop): the first record
    // holds the code of both.
    const CLineRecord& loop = *mainLines.at(10);
    EXPECT_EQ(loop.function, "_main");
    EXPECT_EQ(loop.sourceText, "\tfor (i = 4; i != 0; i--) {");
    ASSERT_EQ(loop.code.size(), 4u);
    EXPECT_EQ(loop.code[0].address, 0x10u);
    EXPECT_EQ(loop.code[0].text, "mov     a,@4");
    EXPECT_EQ(loop.code[0].instructionWord, word(0x10));
    EXPECT_EQ(driver.cDebugInfo.cAddressLines.at(0x10), &loop);
    const std::uint32_t step = loop.code[2].address;
    EXPECT_NE(driver.cDebugInfo.cAddressLines.at(step), &loop);
    EXPECT_EQ(driver.cDebugInfo.cAddressLines.at(step)->line, 10);
    EXPECT_EQ(mainLines.at(11)->code.size(), 5u);
    EXPECT_EQ(mainLines.at(15)->code.front().text, "forever:    jmp     forever");

    const CLineRecord& add = *driver.cDebugInfo.cFileLines.at(assembler::toUpper(workspace.folder) + "/UTIL.C").at(3);
    EXPECT_EQ(add.function, "_add");
    EXPECT_EQ(add.sourceText, "\treturn a + b;");
    // The reset vector precedes every marker: no source line.
    EXPECT_EQ(driver.cDebugInfo.cAddressLines.count(0), 0u);

    EXPECT_EQ(workspace.cVariables.size(), 5u);
    EXPECT_EQ(workspace.cVariables.at("count").address, 0x20);
    EXPECT_EQ(workspace.cVariables.at("flags").address, 0x30);
    EXPECT_TRUE(workspace.cVariables.at("total").isUserVariable);
    EXPECT_FALSE(workspace.cVariables.at("UDL_main_0").isUserVariable);

    // Words nobody wrote keep the fill.
    EXPECT_EQ(word(1), 0x3FFF);
    EXPECT_EQ(word(0x3FF), 0x3FFF);
}

TEST_F(ReplayBuild, CProgramDatabaseHoldsImageLinesAndVariables)
{
    ASSERT_TRUE(buildProject(workspace, driver));
    const ProgramDatabase& program = driver.program;
    ASSERT_TRUE(program.valid);
    EXPECT_TRUE(program.cProgram);
    // The line table names files by the upper-cased paths of the compile
    // commands; the program names them as the project does, and finds them
    // by either name.
    const std::string upperMain = assembler::toUpper(workspace.folder) + "/MAIN.C";
    const std::string upperUtil = assembler::toUpper(workspace.folder) + "/UTIL.C";
    const std::int32_t main = program.fileIndex(upperMain);
    const std::int32_t util = program.fileIndex(upperUtil);
    ASSERT_GE(main, 0);
    ASSERT_GE(util, 0);
    EXPECT_EQ(program.files[static_cast<std::size_t>(main)], workspace.folder + "/main.c");
    EXPECT_EQ(program.files[static_cast<std::size_t>(util)], workspace.folder + "/util.c");
    EXPECT_EQ(program.fileIndex(workspace.folder + "/main.c"), main);

    // Both markers of line 10 map to the line; the first record's code is
    // the line's code.
    const CLineRecord& loop = *driver.cDebugInfo.cFileLines.at(upperMain).at(10);
    EXPECT_EQ(program.lineAt(loop.code[0].address), (SourcePosition{main, 10}));
    EXPECT_EQ(program.lineAt(loop.code[2].address), (SourcePosition{main, 10}));
    EXPECT_EQ(program.addressOf(main, 10), loop.code[0].address);
    const CLineRecord& add = *driver.cDebugInfo.cFileLines.at(upperUtil).at(3);
    EXPECT_EQ(program.lineAt(add.code[0].address), (SourcePosition{util, 3}));
    EXPECT_EQ(program.lineAt(0), SourcePosition{});

    EXPECT_EQ(program.word(0x10), loop.code[0].instructionWord);
    EXPECT_EQ(program.wordCount(),
              static_cast<std::size_t>(workspace.currentChip->RomSize + workspace.currentChip->OptionSize));
    EXPECT_EQ(program.word(0x3FF), 0x3FFF);
    EXPECT_EQ(program.cVariables.size(), 5u);
    EXPECT_EQ(program.cVariables.at("count").address, 0x20);
    EXPECT_EQ(program.optionWords, driver.assembler->optionWords);
    EXPECT_TRUE(program.symbols.empty());
}

TEST_F(ReplayBuild, ACommandLineThatIsNotTheRecordedOneFails)
{
    // A project name that differs from the recording's: the linker refuses.
    workspace.name = "other";
    EXPECT_FALSE(buildProject(workspace, driver));
    EXPECT_EQ(driver.errorCount, 1);
    EXPECT_FALSE(fs::exists(project / "other.xbin"));
    EXPECT_FALSE(driver.program.valid);
}

} // namespace
} // namespace lumo
