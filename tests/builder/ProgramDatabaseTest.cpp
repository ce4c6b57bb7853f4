// The program database of an assembly build: image, address and line maps,
// symbols; valid from a successful build until the next one.
#include "builder/BuildDriver.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace lumo {
namespace {

using test::readFile;
using test::TempFolder;

struct ProgramFixture : ::testing::Test {
    TempFolder temp;
    test::RecordingPrompt prompt;
    test::RecordingFrameSink frame;
    BuildDriver driver;
    ProjectWorkspace workspace;

    void SetUp() override
    {
        workspace.installFolder = (test::testDataFolder() / "builder/data/install").string();
        workspace.catalogue.load(workspace.installFolder);
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &driver;
        workspace.name = "proj";
        workspace.folder = temp.path().string();
        workspace.filePath = (temp / "proj.mpj").string();
        workspace.language = languageAssembly;
        workspace.isOpen = 1;
    }

    bool build(const std::string& chip, const std::string& source)
    {
        workspace.currentChip = workspace.catalogue.find(chip);
        workspace.sourceFiles = {temp.write("main.asm", source).string()};
        return driver.selectChip(workspace) && buildProject(workspace, driver);
    }

    std::uint16_t fileWord(std::size_t address) const
    {
        const std::string image = readFile(temp / "proj.xbin");
        return static_cast<std::uint16_t>(static_cast<unsigned char>(image.at(2 * address))
                                          | (static_cast<unsigned char>(image.at(2 * address + 1)) << 8));
    }
};

// Lines 1 to 10; the macro's body lines (6 and 7) are where its code comes from.
const char* const snProgram = "K       equ     5\n"
                              "        org     0x10\n"
                              "start:  mov     a, #K\n"
                              "        nop\n"
                              "twice   macro\n"
                              "        nop\n"
                              "        nop\n"
                              "        endm\n"
                              "        twice\n"
                              "        jmp     start\n";

TEST_F(ProgramFixture, AssemblyBuildMapsAddressesLinesAndSymbols)
{
    ASSERT_TRUE(build("SN2", snProgram)) << frame.pane();
    const ProgramDatabase& program = driver.program;
    ASSERT_TRUE(program.valid);
    EXPECT_FALSE(program.cProgram);
    EXPECT_EQ(program.chip, workspace.currentChip);
    const std::int32_t main = program.fileIndex(workspace.sourceFiles.front());
    ASSERT_EQ(main, 0);

    const struct {
        std::uint32_t address;
        SourcePosition position;
    } lines[] = {{0x10, {main, 3}}, {0x11, {main, 4}}, {0x12, {main, 6}}, {0x13, {main, 7}}, {0x14, {main, 10}},
                 {0x0F, {}},        {0x15, {}}};
    for (const auto& c : lines)
        EXPECT_EQ(program.lineAt(c.address), c.position) << c.address;
    EXPECT_EQ(program.lineAt(0xFFFFFF), SourcePosition{});
    EXPECT_EQ(program.fileOf(program.lineAt(0x10)), workspace.sourceFiles.front());
    EXPECT_EQ(program.fileOf(SourcePosition{}), "");

    // A line of a file the list does not hold (a damaged debug file) maps
    // nowhere, for every front end alike.
    ProgramDatabase damaged = program;
    damaged.addressLines.at(0x10).file = 7;
    EXPECT_FALSE(damaged.lineAt(0x10).known());
    EXPECT_EQ(damaged.fileOf(SourcePosition{7, 3}), "");

    EXPECT_EQ(program.addressOf(main, 3), 0x10u);
    EXPECT_EQ(program.addressOf(main, 10), 0x14u);
    // The macro call takes its expansion's first word; its definition none.
    EXPECT_EQ(program.addressOf(main, 9), 0x12u);
    EXPECT_EQ(program.lineAt(0x12), (SourcePosition{main, 6}));
    EXPECT_FALSE(program.addressOf(main, 5).has_value());
    EXPECT_FALSE(program.addressOf(main + 1, 3).has_value());

    ASSERT_NE(program.findSymbol("k"), nullptr);
    EXPECT_EQ(program.findSymbol("k")->value, 5);
    ASSERT_NE(program.findSymbol("start"), nullptr);
    EXPECT_EQ(program.findSymbol("start")->value, 0x10);
    EXPECT_EQ(program.findSymbol("nothing"), nullptr);

    for (std::uint32_t address = 0x10; address <= 0x14; ++address)
        EXPECT_EQ(program.word(address), fileWord(address)) << address;
    EXPECT_EQ(program.word(0x10), 0x2D05);
    EXPECT_EQ(program.optionWords, driver.assembler->optionWords);
}

TEST_F(ProgramFixture, FamilyBuildMapsItsLinesAmongTheFill)
{
    ASSERT_TRUE(build("FAM", "        org 0x20\n"
                             "here:   mov a,@1\n"
                             "        jmp here\n"));
    const ProgramDatabase& program = driver.program;
    ASSERT_TRUE(program.valid);
    EXPECT_EQ(program.lineAt(0x20), (SourcePosition{0, 2}));
    EXPECT_EQ(program.lineAt(0x21), (SourcePosition{0, 3}));
    EXPECT_EQ(program.word(0x21), 0x1020);
    EXPECT_EQ(program.word(0x22), 0x3FFF);
}

// A call of a macro that puts no word takes no address: the next line's
// word is not the call's.
TEST_F(ProgramFixture, AMacroCallWithoutCodeHasNoAddress)
{
    ASSERT_TRUE(build("FAM", "none    macro\n"
                             "        endm\n"
                             "one     macro\n"
                             "        nop\n"
                             "        endm\n"
                             "        org 0x20\n"
                             "        none\n"
                             "        one\n"
                             "        jmp 0x20\n"))
        << frame.pane();
    const ProgramDatabase& program = driver.program;
    EXPECT_FALSE(program.addressOf(0, 7).has_value());
    EXPECT_EQ(program.addressOf(0, 8), 0x20u);
    EXPECT_EQ(program.addressOf(0, 9), 0x21u);
}

TEST_F(ProgramFixture, OutlivesTheAssemblersLinesAndEndsWithTheNextBuild)
{
    ASSERT_TRUE(build("SN2", snProgram));
    const ProgramDatabase kept = driver.program;

    // The next build reuses the assembler's line storage; the kept value
    // still answers for the first program.
    ASSERT_TRUE(build("SN2", "        org 0x40\n        nop\n"));
    EXPECT_EQ(kept.lineAt(0x14), (SourcePosition{0, 10}));
    EXPECT_EQ(kept.findSymbol("start")->value, 0x10);
    EXPECT_EQ(driver.program.lineAt(0x40), (SourcePosition{0, 2}));
    EXPECT_EQ(driver.program.lineAt(0x14), SourcePosition{});
    EXPECT_EQ(driver.program.findSymbol("start"), nullptr);

    // A failed build leaves no program.
    EXPECT_FALSE(build("SN2", "        bogus\n"));
    EXPECT_FALSE(driver.program.valid);
    EXPECT_TRUE(driver.program.image.empty());

    ASSERT_TRUE(build("SN2", snProgram));
    driver.releaseAssembler();
    EXPECT_FALSE(driver.program.valid);
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

// The general RAM the catalogue describes for a chip: from RamBase up to
// the first special register at or above it (else the end of the RAM).
std::pair<std::int32_t, std::int32_t> generalRam(const ChipRecord& chip)
{
    std::int32_t end = chip.RamSize;
    for (const auto& [name, record] : chip.Registers) {
        if (record.address >= chip.RamBase && record.address < end)
            end = record.address;
    }
    return {chip.RamBase, end};
}

// Every example keeps its data (variables, RAM bytes named with brackets,
// bits of RAM bytes, C variables) in the chip's general RAM, never on a
// special register that the debugger and the emulator treat as one.
TEST(Examples, KeepTheirDataInTheChipsGeneralRam)
{
    for (const auto& entry : std::filesystem::directory_iterator(test::binFolder() / "examples")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        TempFolder temp;
        std::filesystem::copy(entry.path(), temp / name, std::filesystem::copy_options::recursive);
        test::RecordingPrompt prompt;
        test::RecordingFrameSink frame;
        BuildDriver driver;
        ProjectWorkspace workspace;
        workspace.installFolder = test::binFolder().string();
        workspace.catalogue.load(test::binFolder());
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &driver;
        ASSERT_TRUE(openProject(workspace, driver, (temp / name / (name + ".mpj")).string()));
        ASSERT_TRUE(buildProject(workspace, driver)) << frame.pane();
        const ChipRecord& chip = *workspace.currentChip;
        const auto [first, end] = generalRam(chip);
        std::set<std::int32_t> registers;
        for (const auto& [registerName, record] : chip.Registers)
            registers.insert(record.address);
        const auto inGeneralRam = [&, first = first, end = end](const std::string& what, std::int32_t address) {
            EXPECT_TRUE(address >= first && address < end)
                << what << " at 0x" << std::hex << address << ", general RAM 0x" << first << " to 0x" << end - 1;
        };
        const ProgramDatabase& program = driver.program;
        if (program.cProgram) {
            for (const auto& [variable, section] : program.cVariables)
                inGeneralRam(variable, section.address);
            continue;
        }
        for (const auto& [variable, address] : driver.assembler->variables)
            inGeneralRam(variable, address);
        // The family assemblers' classes of a RAM byte and of a bit symbol.
        if (chip.Class == 41)
            continue;
        for (const auto& [symbol, record] : program.symbols) {
            if (record.symbolClass == 0x403 || (record.symbolClass == 0x404 && !registers.contains(record.value)))
                inGeneralRam(symbol, record.value);
        }
    }
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

// A built project moves between two install prefixes (another machine, or
// another install): the chip's include file is written relative to the
// install folder, and the project opens and builds from the other one.
TEST(Projects, MoveBetweenInstallPrefixes)
{
    TempFolder temp;
    for (const char* prefix : {"a", "b"}) {
        std::filesystem::create_directories(temp / prefix);
        for (const char* part : {"config", "include", "optioncode"})
            std::filesystem::copy(test::binFolder() / part, temp / prefix / part, std::filesystem::copy_options::recursive);
    }
    std::filesystem::copy(test::binFolder() / "examples" / "blink52", temp / "blink52", std::filesystem::copy_options::recursive);
    const std::string project = (temp / "blink52" / "blink52.mpj").string();
    for (const char* prefix : {"a", "b"}) {
        SCOPED_TRACE(prefix);
        test::RecordingPrompt prompt;
        test::RecordingFrameSink frame;
        BuildDriver driver;
        ProjectWorkspace workspace;
        workspace.installFolder = (temp / prefix).string();
        workspace.catalogue.load(workspace.installFolder);
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &driver;
        ASSERT_TRUE(openProject(workspace, driver, project));
        ASSERT_TRUE(buildProject(workspace, driver)) << frame.pane();
        EXPECT_EQ(workspace.headerFiles, std::vector<std::string>{(temp / prefix / "include" / "LU5201.ash").string()});
        const std::string saved = readFile(project);
        EXPECT_NE(saved.find("<H_File>include/LU5201.ash</H_File>"), std::string::npos) << saved;
        EXPECT_EQ(saved.find((temp / prefix).string() + "/include"), std::string::npos) << saved;
    }
}

} // namespace
} // namespace lumo
