/*
 * Runs whole C project builds through buildProject and checks what the message pane, the project
 * folder, the workspace and the driver hold afterwards. CProject supplies the pieces: open() fills
 * a workspace with a chip, a prompt, a frame and a driver, and addSource() queues files before the
 * build. One group of tests runs the real toolchain from the build tree. The other puts shell
 * scripts in place of the compiler, assembler, linker and dump tool, so that a test can fix their
 * output and read back their command lines from a shared log.
 */
#include "asm/common/TextUtil.h"
#include "builder/BuildDriver.h"
#include "builder/CToolchain.h"
#include "builder/ProcessRunner.h"
#include "support/RecordingPrompt.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A C project in a fresh folder, built against the tools of an install folder.
struct CProject {
    TempFolder project;
    test::RecordingPrompt prompt;
    test::RecordingFrameSink frame;
    BuildDriver driver;
    // Holds the addresses of prompt, frame and driver once open() has run, so a CProject must stay
    // where it is and not be copied or moved. Being declared last, the workspace is destroyed
    // first, before the objects it points to.
    ProjectWorkspace workspace;

    // The ASSERT macros leave just this function, which is why it returns void. The calling test
    // goes on after a failed open, though it is marked as failed.
    void open(const std::string& installFolder, const std::string& chip, const std::string& name = "proj")
    {
        workspace.installFolder = installFolder;
        // The catalogue has to be loaded before find() below can look up the chip.
        workspace.catalogue.load(installFolder);
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &driver;
        workspace.name = name;
        workspace.folder = project.path().string();
        workspace.filePath = (project / (name + ".mpj")).string();
        workspace.language = languageC;
        workspace.currentChip = workspace.catalogue.find(chip);
        ASSERT_NE(workspace.currentChip, nullptr) << chip;
        workspace.isOpen = 1;
        fs::create_directory(project / "obj");
        // Comes last because selectChip gets the workspace as a whole, with install folder, chip
        // and project folder already set.
        ASSERT_TRUE(driver.selectChip(workspace));
    }

    // The order of the calls is the order in which the build takes the files, and the extension
    // decides which tool gets them. The file on disk keeps the given case, while the build's
    // command lines use upper-case names.
    void addSource(const std::string& name, const std::string& text)
    {
        project.write(name, text);
        workspace.sourceFiles.push_back((project / name).string());
    }
};

// CProject stays free of GoogleTest's base class so that a test can also create one by itself,
// once per chip in a loop. As a fixture, it is made anew for each test.
struct CBuildFixture : ::testing::Test, CProject {};

// Builds with Lumo's C toolchain, which the build and the test set-up put
// into the build tree (real compiler, assembler, linker and dump).
struct ToolchainBuild : CBuildFixture {
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing compiler
        // gives this one message instead of a series of build errors.
        ASSERT_TRUE(fs::exists(test::binFolder() / "libexec/sdcc/bin/sdcc"))
            << "the C compiler is not installed; ./dev.sh test installs it";
    }
};

const char* const mainSource = R"(unsigned char count;
unsigned int total = 5;
__at(0x40) unsigned char flags;
extern unsigned char add(unsigned char a, unsigned char b);
extern void spin(void);

void main(void)
{
    unsigned char i;
    for (i = 0; i < 10; i++) {
        count = add(count, i);
        total += count;
    }
    flags = 1;
    spin();
    while (1)
        ;
}
)";

const char* const utilSource = R"(unsigned char add(unsigned char a, unsigned char b)
{
    return a + b;
}
)";

// The label carries a leading underscore because the C compiler puts one before C names: spin() in
// main.c links to _spin.
const char* const spinSource = R"(	global	_spin
SPIN_CODE	code
_spin:
	ret
	end
)";

TEST_F(ToolchainBuild, TwoCFilesAndAnAssemblyFileBuildAnImage)
{
    open(test::binFolder().string(), "LU5207");
    addSource("main.c", mainSource);
    addSource("util.c", utilSource);
    addSource("spin.asm", spinSource);
    // Old outputs are matched without regard to case but by whole name: proj.HEX and Proj_1k.xbin
    // must go, while myproj.hex, which merely ends in the same letters, must stay.
    project.write("proj.HEX", "stale");
    project.write("Proj_1k.xbin", "stale");
    project.write("myproj.hex", "kept: another project's file");

    ASSERT_TRUE(buildProject(workspace, driver)) << frame.pane();
    const std::string pane = frame.pane();
    EXPECT_TRUE(pane.starts_with("Compile ")) << pane;
    EXPECT_TRUE(contains(pane, "& Linking ...\nROM Size Total :0x0800, Used :0x")) << pane;
    EXPECT_TRUE(contains(pane, "RAM Size Total :0x0080, Used :0x")) << pane;
    EXPECT_TRUE(contains(pane, "(2K) 0x")) << pane;
    EXPECT_TRUE(pane.ends_with("\"proj\" - 0 Error(s)   - 0 Warning(s)   -0 Message(s)\n"))
        << pane;
    // The first call the frame receives clears the execution marks, ahead of the build's text.
    EXPECT_EQ(frame.sent.front().call, test::RecordingFrameSink::Call::removeExecutionMarks);

    for (const char* object : {"obj/MAIN.o", "obj/UTIL.o", "obj/SPIN.o", "proj.xbin", "proj_1K.xbin", "proj.lst",
                               "proj.cofv"})
        EXPECT_TRUE(fs::exists(project / object)) << object;
    EXPECT_FALSE(fs::exists(project / "proj.HEX"));
    EXPECT_FALSE(fs::exists(project / "Proj_1k.xbin"));
    EXPECT_EQ(readFile(project / "myproj.hex"), "kept: another project's file");
    // The chip has 0x800 = 2048 words of ROM and a word takes two bytes, which gives 4096 bytes.
    // The _1K file covers 1024 words, so 2048 bytes.
    EXPECT_EQ(fs::file_size(project / "proj.xbin"), 4096u);
    EXPECT_EQ(fs::file_size(project / "proj_1K.xbin"), 2048u);
    EXPECT_EQ(workspace.listingFiles, (std::vector<std::string>{workspace.folder + "/proj.lst"}));

    // The debugger's tables: the C variables and the line records.
    ASSERT_EQ(workspace.cVariables.count("count"), 1u);
    EXPECT_EQ(workspace.cVariables.at("count").size, 1);
    EXPECT_TRUE(workspace.cVariables.at("count").isUserVariable);
    EXPECT_EQ(workspace.cVariables.at("flags").address, 0x40);
    // The line table is keyed by the upper-cased path, so a lookup with the path as written on
    // disk would find nothing.
    const std::string upperMain = assembler::toUpper(workspace.folder + "/main.c");
    ASSERT_EQ(driver.cDebugInfo.cFileLines.count(upperMain), 1u);
    const auto& lines = driver.cDebugInfo.cFileLines.at(upperMain);
    ASSERT_EQ(lines.count(11), 1u);
    EXPECT_EQ(lines.at(11)->function, "_main");
    // The leading tab is the separator from the listing's line marker, not the eight blanks of
    // indentation in mainSource.
    EXPECT_EQ(lines.at(11)->sourceText, "\tcount = add(count, i);");
    ASSERT_FALSE(lines.at(11)->code.empty());
    EXPECT_EQ(driver.cDebugInfo.cAddressLines.at(lines.at(11)->code.front().address), lines.at(11));

    // The program database holds the image the file got.
    const std::string image = readFile(project / "proj.xbin");
    ASSERT_TRUE(driver.program.valid);
    // The image in memory may be longer than the file, so the comparison below runs over the
    // file's length. This check keeps it from reading past the end.
    ASSERT_GE(driver.program.image.size(), image.size());
    // The cast matters where char is signed: a file byte 0xFF would otherwise compare as -1
    // against 255.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), driver.program.image.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    // The last command run is on record.
    EXPECT_EQ(readFile(project / "obj/Build.sh"), test::binFolder().string() + "/bin/kvvo " + workspace.folder +
                                                      "/proj.cof >" + workspace.folder + "/proj.cofv 2>&1\n");
}

// A plain TEST, since each chip needs a CProject of its own. It therefore repeats the compiler
// check that ToolchainBuild makes in SetUp.
TEST(Toolchain, EveryChipWithCSupportBuildsAProgram)
{
    ASSERT_TRUE(fs::exists(test::binFolder() / "libexec/sdcc/bin/sdcc"));
    ChipCatalogue catalogue;
    catalogue.load(test::binFolder().string());
    int chips = 0;
    for (const auto& [name, chip] : catalogue) {
        if (chip.Kvcc != 1)
            continue;
        ++chips;
        SCOPED_TRACE(chip.Name);
        CProject build;
        build.open(test::binFolder().string(), chip.Name);
        build.addSource("main.c", mainSource);
        build.addSource("util.c", utilSource);
        build.addSource("spin.asm", spinSource);
        EXPECT_TRUE(buildProject(build.workspace, build.driver)) << build.frame.pane();
        char romLine[64];
        std::snprintf(romLine, sizeof romLine, "ROM Size Total :0x%04X, Used :0x", chip.RomSize);
        EXPECT_TRUE(contains(build.frame.pane(), romLine)) << build.frame.pane();
        std::error_code error;
        // With an error_code, file_size returns the largest uintmax_t for a missing file instead
        // of throwing, so one failed chip doesn't end the loop. The expected size is two bytes per
        // ROM word, for instance 4096 for 0x800 words.
        EXPECT_EQ(fs::file_size(build.project / "proj.xbin", error), static_cast<std::uintmax_t>(2 * chip.RomSize));
    }
    // Without a lower bound the test would pass on an empty catalogue, where the loop body doesn't
    // run at all.
    EXPECT_GE(chips, 5);
}

// A warning alone makes buildProject return false and keeps the linker from running, even with an
// error count of 0. The value 300 doesn't fit an unsigned char and draws exactly one warning.
TEST_F(ToolchainBuild, CompilerWarningsStopBeforeTheLink)
{
    open(test::binFolder().string(), "LU5201");
    addSource("main.c", "unsigned char x = 300;\nvoid main(void) { }\n");
    EXPECT_FALSE(buildProject(workspace, driver));
    const std::string pane = frame.pane();
    EXPECT_TRUE(contains(pane, "\n" + assembler::toUpper(workspace.folder) + "/MAIN.C:1: WARNING 158:")) << pane;
    EXPECT_FALSE(contains(pane, "& Linking")) << pane;
    EXPECT_EQ(driver.warningCount, 1);
    EXPECT_EQ(driver.errorCount, 0);
    EXPECT_TRUE(pane.ends_with("\"proj\" - 0 Error(s)   - 1 Warning(s)   -0 Message(s)\n"))
        << pane;
    EXPECT_EQ(workspace.lastBuildOk, 0);
    EXPECT_TRUE(workspace.listingFiles.empty());
}

TEST_F(ToolchainBuild, SourceNamesAreNeverReadByAShell)
{
    open(test::binFolder().string(), "LU5201");
    addSource("a;touch pwned.c", "unsigned char x;\nvoid main(void) { x = 1; }\n");
    addSource("$(touch pwned2).asm", "\tcode\n\tnop\n\tend\n");
    EXPECT_TRUE(buildProject(workspace, driver)) << frame.pane();
    EXPECT_FALSE(fs::exists(project / "pwned"));
    EXPECT_FALSE(fs::exists(project / "pwned2"));
    // The semicolon, the blank and the parentheses survive in the object names, so each source
    // name reached its tool as a single argument. The stem is upper-cased, as for ordinary names.
    EXPECT_TRUE(fs::exists(project / "obj/A;TOUCH PWNED.o"));
    EXPECT_TRUE(fs::exists(project / "obj/$(TOUCH PWNED2).o"));
}

// An install folder whose four tools are small scripts written by the test:
// each logs its command line, then does what the test asks of it.
// A tool run as the scripted tools log it: ">NAME", then one argument a line.
std::string logOf(const ToolCommand& command)
{
    // Reduced to the bare file name because the scripts log just that, while command.program may
    // hold a path. This text must stay in step with the script header written by tool_.
    std::string text = ">" + fs::path(command.program).filename().string() + "\n";
    for (const std::string& argument : command.arguments)
        text += argument + "\n";
    return text;
}

struct ScriptedBuild : CBuildFixture {
    TempFolder install;

    void SetUp() override
    {
        // The chip data and option codes are the real ones; just the tools and the linker script
        // are made up. The script exists for LU5201 alone, so tests on this fixture open that
        // chip.
        fs::create_directory_symlink(test::binFolder() / "config", install / "config");
        fs::create_directory_symlink(test::binFolder() / "optioncode", install / "optioncode");
        fs::create_directories(install / "bin");
        fs::create_directories(install / "lkr");
        install.write("lkr/LU5201.lkr", "");
        for (const char* tool : {"kvcc", "kvasm", "kvlink", "kvvo"})
            tool_(tool, "");
    }

    // The tool logs "NAME ARG..." (one argument a line) to the log, then
    // runs `body` in the project folder.
    void tool_(const std::string& name, const std::string& body)
    {
        // The arguments go one to a line, so blanks inside an argument can't blur where it ends.
        // The log is appended to, so it collects the calls of successive tools and builds in the
        // order they ran.
        const fs::path path = install.write("bin/" + name, "#!/bin/sh\n{ echo '>" + name +
                                                                "'; printf '%s\\n' \"$@\"; } >> '" +
                                                                (install / "log").string() + "'\n" + body + "\n");
        // A freshly written file has no execute permission, and the tool could not be started
        // without it.
        fs::permissions(path, fs::perms::owner_all);
    }

    // A missing log means that no tool has run, which reads as an empty string.
    std::string log() const { return fs::exists(install / "log") ? readFile(install / "log") : std::string(); }

    // A linker that leaves the given files behind.
    void linker(const std::string& hex, const std::string& listing, const std::string& dump)
    {
        project.write("hex.fixture", hex);
        project.write("lst.fixture", listing);
        tool_("kvlink", "cp hex.fixture proj.hex\n" +
                            std::string(listing.empty() ? "" : "cp lst.fixture proj.lst\n"));
        project.write("dump.fixture", dump);
        tool_("kvvo", dump.empty() ? "" : "cat dump.fixture");
    }
};

// The smallest pair that yields debug information: the listing ties section UD_main_0 to the
// variable count, and the dump gives that section address 0x20 and size 1. That single byte is the
// RAM use shown in the summary.
const char* const smallListing = ";\t.file\t\"/X/MAIN.C\"\n"
                                 "; global definitions\n"
                                 "UD_main_0\tudata\n"
                                 "_count\tres\t1\n"
                                 "; initialized data\n";
const char* const smallDump = "Section Header\nName UD_main_0\nAddress 0x20\nSize of Section 1\n";

TEST_F(ScriptedBuild, CommandLinesInOrder)
{
    open(install.path().string(), "LU5201");
    addSource("MAIN.C", "");
    addSource("util.asm", "");
    addSource("LIBX.A", "");
    addSource("notes.txt", "");
    // The record puts two bytes at byte address 0x7FE, which is word 0x3FF, the last of 0x400.
    // Used therefore reads 0x0400 although the file holds one word: the count runs up to the
    // highest word written.
    linker(":0207FE00AB1235\n:00000001FF\n", smallListing, smallDump);
    ASSERT_TRUE(buildProject(workspace, driver)) << frame.pane();
    const std::string folder = workspace.folder;
    const std::string tools = install.path().string();
    // The tools run in this order with the command lines the toolchain's
    // functions compose (their own tests spell the arguments out).
    const CBuildSetting setting{tools, folder, "proj", "LU5201"};
    const std::string upperFolder = assembler::toUpper(folder);
    // The C and assembly files are compiled in project order. LIBX.A skips that step and is handed
    // to the linker as LIBX.a, and notes.txt appears nowhere.
    EXPECT_EQ(log(), logOf(compileCommand(setting, SourceKind::C, folder + "/obj/MAIN.o", upperFolder + "/MAIN.C")) +
                         logOf(compileCommand(setting, SourceKind::Assembly, folder + "/obj/UTIL.o",
                                              upperFolder + "/UTIL.ASM")) +
                         logOf(linkCommand(setting, {folder + "/obj/MAIN.o", folder + "/obj/UTIL.o", "LIBX.a"}, true)) +
                         logOf(convertCommand(setting)));
    // RAM use is 1 byte of 128, or 0.78%, which is shown as 0%, with the free share as 100%.
    EXPECT_EQ(frame.pane(), "Compile & Linking ...\n"
                            "ROM Size Total :0x0400, Used :0x0400 [100%], Free :0x0000 [0%]\n"
                            "RAM Size Total :0x0080, Used :0x0001 [0%], Free :0x007F [100%]\n"
                            // LU5201's default choices, as `lumo options` prints them for a new project.
                            "The file checksum is :0xCEAC, Option Code :0x1FFF 0x23F7 0x0BFF 0x39FF\n"
                            "\"proj\" - 0 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
}

TEST_F(ScriptedBuild, NoSourcesLinkAnEmptyObjectList)
{
    open(install.path().string(), "LU5201");
    linker(":00000001FF\n", smallListing, smallDump);
    EXPECT_TRUE(buildProject(workspace, driver)) << frame.pane();
    const std::string tools = install.path().string();
    // Cut before the dump tool's entry. As the rest equals the link command alone, neither
    // compiler nor assembler was called.
    EXPECT_EQ(log().substr(0, log().find(">kvvo")),
              logOf(linkCommand(CBuildSetting{tools, workspace.folder, "proj", "LU5201"}, {}, true)));
}

TEST_F(ScriptedBuild, MissingLinkerScript)
{
    fs::remove(install / "lkr/LU5201.lkr");
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    EXPECT_FALSE(buildProject(workspace, driver));
    // The compile step passes, then the absent script stops the link and counts as one error.
    EXPECT_EQ(frame.pane(), "Compile & Linking ...\n" + install.path().string() +
                                "/lkr/LU5201.lkr: No such file or directory!\n"
                                "\"proj\" - 1 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
}

TEST_F(ScriptedBuild, ToolOutputIsScannedAndCounted)
{
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    addSource("util.c", "");
    // The script itself ends successfully, so the errors come from scanning the text. Two complete
    // lines contain the word "error", the note included, and both sources are still compiled: 2
    // lines times 2 files gives 4.
    tool_("kvcc", "echo 'main.c:3: error 20: Undefined identifier'\necho 'note: an error is named in the last line'\nprintf 'error without line feed'");
    EXPECT_FALSE(buildProject(workspace, driver));
    // The unterminated last line of each output is not read.
    EXPECT_EQ(frame.pane(), "Compile \nMAIN.C:3: ERROR 20: UNDEFINED IDENTIFIER\n"
                            "\nNOTE: AN ERROR IS NAMED IN THE LAST LINE\n"
                            "\nMAIN.C:3: ERROR 20: UNDEFINED IDENTIFIER\n"
                            "\nNOTE: AN ERROR IS NAMED IN THE LAST LINE\n"
                            "\"proj\" - 4 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
    // The .err file keeps the output as the tool wrote it, in its own case and with the
    // unterminated last line that the pane leaves out.
    EXPECT_EQ(readFile(project / "obj/MAIN.err"),
              "main.c:3: error 20: Undefined identifier\nnote: an error is named in the last line\n"
              "error without line feed");
}

TEST_F(ScriptedBuild, AToolThatCannotStart)
{
    fs::remove(install / "bin/kvcc");
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    linker(":00000001FF\n", smallListing, smallDump);
    // The result is left unchecked; what counts is that the user gets one message and the build
    // still goes on to the link.
    buildProject(workspace, driver);
    EXPECT_EQ(prompt.messageTexts(), (std::vector<std::string>{"Can't Launch Assembler"}));
    EXPECT_TRUE(contains(frame.pane(), "& Linking")) << frame.pane();
}

TEST_F(ScriptedBuild, MissingDebugInformationFailsTheImage)
{
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    // The HEX data is usable, but the empty listing means there is no proj.lst. That alone makes
    // the image fail, and no proj.xbin is left.
    linker(":0400000000280130A3\n:00000001FF\n", "", smallDump);
    EXPECT_FALSE(buildProject(workspace, driver));
    EXPECT_EQ(frame.pane(), "Fail to generate xbin file!\n\"proj\" - 1 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
    EXPECT_FALSE(fs::exists(project / "proj.xbin"));
    EXPECT_EQ(workspace.lastBuildOk, 0);
}

TEST_F(ScriptedBuild, HexDataBeyondTheRomIsRefused)
{
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    // Byte address 0x800 is word 0x400, the first one past a ROM of words 0 to 0x3FF. The data
    // bytes are zero, yet the record is refused for its address.
    linker(":020800000000F6\n:00000001FF\n", smallListing, smallDump);
    EXPECT_FALSE(buildProject(workspace, driver));
    EXPECT_EQ(frame.pane(), "Fail to generate xbin file!\n"
                            "The HEX file holds data at word 0x400, beyond the chip's ROM of 0x400 words!\n"
                            "\"proj\" - 1 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
    EXPECT_FALSE(fs::exists(project / "proj.xbin"));
}

TEST_F(ScriptedBuild, AMissingHexFileFailsTheImage)
{
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    // The default kvlink script succeeds without writing proj.hex, so the failure shows up when
    // the image is made, not at the link.
    EXPECT_FALSE(buildProject(workspace, driver));
    EXPECT_EQ(frame.pane(), "Fail to generate xbin file!\n\"proj\" - 1 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
}

TEST_F(ScriptedBuild, StopBuildEndsTheRunningTool)
{
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    addSource("util.c", "");
    // Sleeps far longer than the test should take, so the compile is still running when the stop
    // arrives.
    tool_("kvcc", "sleep 30");
    // Stopped once the first compile runs.
    std::thread stopper([&] {
        // buildProject blocks the test's own thread, so the stop has to come from a second one.
        // The log entry proves that the tool has started. EXPECT rather than ASSERT lets stopBuild
        // run even if the wait fails.
        EXPECT_TRUE(test::waitFor([&] { return log().starts_with(">kvcc"); }));
        driver.stopBuild();
    });
    EXPECT_FALSE(buildProject(workspace, driver));
    // The thread must be joined before its object is destroyed, or the program would terminate.
    stopper.join();
    EXPECT_EQ(frame.pane(), "Compile Build stopped.\n\"proj\" - 0 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
    // Only the first compile ran.
    EXPECT_EQ(log().find(">kvcc", 1), std::string::npos);
    // The next build runs again.
    tool_("kvcc", "");
    // Needed for the second build to succeed, since the default linker script leaves no HEX file.
    linker(":00000001FF\n", smallListing, smallDump);
    EXPECT_TRUE(buildProject(workspace, driver)) << frame.pane();
}

TEST_F(ScriptedBuild, AnUnwritableObjectFolderFailsTheCompileSilently)
{
    open(install.path().string(), "LU5201");
    addSource("main.c", "");
    // Has to follow open(), which creates the obj folder. A plain file of that name then keeps the
    // build from putting anything into it.
    fs::remove_all(project / "obj");
    project.write("obj", "a file where the folder should be");
    EXPECT_FALSE(buildProject(workspace, driver));
    // Both counts stay at 0 although the build failed, so a caller has to go by the result of
    // buildProject. The empty log below shows that the compiler wasn't even started.
    EXPECT_EQ(frame.pane(), "Compile \"proj\" - 0 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
    EXPECT_EQ(log(), "");
}

} // namespace
} // namespace lumo
