// Drives the real `lumo` executable as a script or a user would.
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>

#include <fstream>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

namespace lumo {
namespace {

using test::ProcessResult;
using test::readFile;
using test::TempFolder;

TEST(LumoChips, ListsEveryChipWithClassAndSubclass)
{
    const ProcessResult result = test::runLumo({"chips"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> rows = test::splitLines(result.out);
    // The count covers the whole bundled catalogue, so adding or removing a chip record means
    // changing it here and in the JSON test below.
    ASSERT_EQ(rows.size(), 18u);
    // The first 18 characters pin the order of the rows and the column widths: the name is padded
    // to 11 characters and the class to 7.
    EXPECT_EQ(rows.front().substr(0, 18), "LU4101     41.1   ");
    // Subclass 10 has two digits, so this row also shows that the class column keeps its width:
    // "52.10" is followed by two spaces where "41.1" has three.
    EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                           [](const std::string& row) { return row.starts_with("LU5210     52.10  -"); }),
              rows.end());
    EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                           [](const std::string& row) { return row.starts_with("LU5501     55.1   C"); }),
              rows.end());
}

TEST(LumoChips, JsonHoldsEveryFieldOfTheRecords)
{
    const ProcessResult result = test::runLumo({"chips", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto chips = nlohmann::json::parse(result.out);
    ASSERT_EQ(chips.size(), 18u);
    const auto& first = chips[0];
    // The keys are checked on the first record alone; the values below are samples from that same
    // record.
    for (const char* key : {"Name", "Index", "Class", "SubClass", "Type", "Kvcc", "InstructionWidth", "RomSize",
                            "RamBase", "RamSize", "OptionSize", "EepromSize", "Package", "Vdd", "Vpp",
                            "Description", "Registers", "Options"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(first["Name"], "LU4101");
    EXPECT_EQ(first["Class"], 41);
    // Registers are an array of objects with a name field, not an object keyed by name, so the
    // entry has to be searched for.
    const auto& status = *std::find_if(first["Registers"].begin(), first["Registers"].end(),
                                       [](const auto& r) { return r["name"] == "STATUS"; });
    EXPECT_EQ(status["address"], 0x86);
    EXPECT_TRUE(status.contains("position"));
    EXPECT_FALSE(status["bits"].empty());
    const auto& watchdog = *std::find_if(first["Options"].begin(), first["Options"].end(),
                                         [](const auto& o) { return o["name"] == "看门狗"; });
    // The record keeps the catalogue's full text with both languages, while a project stores the
    // short form: the LU5201 project below shows "使能" for the option of this name.
    EXPECT_EQ(watchdog["default"], "使能-Enable");
    EXPECT_EQ(watchdog["choices"].size(), 3u);
}

// A project path in a temporary folder of its own. Nothing is created at the path until a test
// runs "lumo new", which also has to make the folder "p". The member temp must stay declared
// before file, whose initializer uses it.
struct Project {
    TempFolder temp;
    std::filesystem::path file = temp / "p" / "p.mpj";

    // Reads the project back through a separate process, so the result is what was saved to disk
    // and not state kept by an earlier command. The exit code is checked with EXPECT because the
    // ASSERT macros need a function that returns void.
    nlohmann::json show() const
    {
        const ProcessResult result = test::runLumo({"show", file.string(), "--json"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return nlohmann::json::parse(result.out);
    }
};

TEST(LumoProject, NewAddShowRoundTripThroughTheFile)
{
    Project project;
    ProcessResult result = test::runLumo({"new", project.file.string(), "--chip", "LU5201"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The folder for object files is made together with the project, before any build.
    EXPECT_TRUE(std::filesystem::is_directory(project.temp / "p" / "obj"));

    const std::string source = project.temp.write("p/main.asm", "  nop\n").string();
    const std::string other = project.temp.write("p/other.asm", "  nop\n").string();
    // A relative path is taken from the current folder.
    result = test::runLumo({"add", project.file.string(), "main.asm", other, "main.asm"}, project.temp / "p");
    // main.asm was given twice and both entries are kept, which the remove step below relies on.
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto shown = project.show();
    EXPECT_EQ(shown["name"], "p");
    EXPECT_EQ(shown["folder"], (project.temp / "p").string());
    EXPECT_EQ(shown["Chip"], "LU5201");
    // Language 1 is assembly and 2 is C, as the text form of "show" and the C project test
    // confirm.
    EXPECT_EQ(shown["language"], 1);
    EXPECT_EQ(shown["previousInstructionSet"], 0);
    // The relative "main.asm" is stored as the absolute path, so it equals source. The order is
    // the order of the arguments.
    EXPECT_EQ(shown["sourceFiles"], nlohmann::json::array({source, other, source}));
    // No option was set on the command line, so this value comes from the chip's defaults.
    EXPECT_EQ(shown["optionValues"]["看门狗"], "使能");
    EXPECT_EQ(shown["optionValues"].size(), 15u);

    result = test::runLumo({"remove", project.file.string(), source});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // One remove drops one entry, the first match: {source, other, source} becomes {other,
    // source}. Dropping the last match would leave {source, other}.
    EXPECT_EQ(project.show()["sourceFiles"], nlohmann::json::array({other, source}));

    // The plain text form is for people, so two of its lines are checked and the rest may change
    // freely.
    const ProcessResult text = test::runLumo({"show", project.file.string()});
    EXPECT_NE(text.out.find("Chip: LU5201 (52.1)\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Language: assembly (1)\n"), std::string::npos) << text.out;
}

TEST(LumoProject, CProjectKeepsHeadersApart)
{
    Project project;
    // The two flags show up below as language 2 and previousInstructionSet 1; without them the
    // assembly project above has 1 and 0.
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "LU5501", "--c", "--previous-set"}).exitCode, 0);
    const std::string source = project.temp.write("p/main.c", "int main(void){}\n").string();
    const std::string header = project.temp.write("p/io.h", "\n").string();
    const std::string definitions = project.temp.write("p/chip.ash", "\n").string();
    // One "add" takes all three files and sorts them by extension: .c goes to the sources, .h and
    // .ash to the headers.
    ASSERT_EQ(test::runLumo({"add", project.file.string(), source, header, definitions}).exitCode, 0);
    const auto shown = project.show();
    EXPECT_EQ(shown["language"], 2);
    EXPECT_EQ(shown["previousInstructionSet"], 1);
    EXPECT_EQ(shown["sourceFiles"], nlohmann::json::array({source}));
    EXPECT_EQ(shown["headerFiles"], nlohmann::json::array({header, definitions}));

    // "remove" takes no hint about the list; it has to find the path among the headers as well as
    // among the sources.
    ASSERT_EQ(test::runLumo({"remove", project.file.string(), header}).exitCode, 0);
    EXPECT_EQ(project.show()["headerFiles"], nlohmann::json::array({definitions}));
}

TEST(LumoProject, NameWithoutExtensionGetsMpj)
{
    TempFolder temp;
    const ProcessResult result = test::runLumo({"new", (temp / "q").string(), "--chip", "LU4101"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The name was given as "q", so the extension is added by the command and not by the caller.
    EXPECT_TRUE(std::filesystem::exists(temp / "q.mpj"));
}

// A command line that must be refused, with a fragment of the text expected on the error stream.
struct RefusalCase {
    std::vector<std::string> arguments;
    const char* errorText;
};

TEST(LumoProject, RefusedRequestsChangeNothing)
{
    Project project;
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "LU4101"}).exitCode, 0);
    // Taken after the project is made, so that the comparison at the end covers every refused
    // command in between.
    const std::string before = readFile(project.file);
    const std::string path = project.file.string();
    // Each row is meant to fail for one reason alone: the C row names a chip that exists and a
    // path that is free, so that what remains to refuse is the pairing of LU4101 with --c.
    const RefusalCase cases[] = {
        {{"new", path, "--chip", "LU4101"}, "already exists"},
        {{"new", (project.temp / "x.mpj").string(), "--chip", "NOSUCH"}, "no chip named 'NOSUCH'"},
        {{"new", (project.temp / "x.mpj").string(), "--chip", "LU4101", "--c"}, "not supported by the C toolchain"},
        {{"new", (project.temp / "x.mpj").string()}, "needs --chip"},
        {{"add", path, (project.temp / "missing.asm").string()}, "no such file"},
        {{"remove", path, (project.temp / "never-added.asm").string()}, "not in the project"},
        {{"show", path, "--bogus"}, "unknown option --bogus"},
        {{"frobnicate"}, "unknown command"},
        {{}, "Usage: lumo"},
    };
    for (const RefusalCase& c : cases) {
        const ProcessResult result = test::runLumo(c.arguments);
        // Exit code 2 stands for a wrong request; failures of the work itself give 1, as the save
        // and build tests show.
        EXPECT_EQ(result.exitCode, 2) << c.errorText;
        EXPECT_NE(result.err.find(c.errorText), std::string::npos) << result.err;
    }
    // The rows that name the existing project must leave its bytes alone, and the refused "new"
    // rows must not leave a half-made x.mpj behind.
    EXPECT_EQ(readFile(project.file), before);
    EXPECT_FALSE(std::filesystem::exists(project.temp / "x.mpj"));

    // --force replaces an existing project.
    EXPECT_EQ(test::runLumo({"new", path, "--chip", "LU5207", "--force"}).exitCode, 0);
    // The chip differs from the LU4101 of the first project, so a "new" that succeeded without
    // writing would be noticed.
    EXPECT_EQ(project.show()["Chip"], "LU5207");
}

// A project file that cannot be opened, with the two parts of the text it must produce.
struct BadFileCase {
    const char* content; // none: a folder of the project's name
    const char* message;
    const char* reason;
};

// The window's message, then the file and the reason on the next line.
TEST(LumoProject, UnreadableProjectsPrintTheMessageAndExit2)
{
    // The rows follow the stages of loading: text that is no XML, XML without a root element, a
    // well-formed project whose chip cannot be found, a document refused for what it declares, and
    // a path that is a folder.
    const BadFileCase cases[] = {
        {"not xml at all", "Failed to open project file", "the file is not a well-formed XML document"},
        {"<?xml version=\"1.0\"?><!-- no root -->", "Invalid project file format, no ROOT found!!!",
         "the document has no root element"},
        {"<Project><Name>a</Name><Path>/a</Path><Chip>LU9999</Chip></Project>", "Unsupport chip",
         "the chip \"LU9999\" is not in the catalogue"},
        {"<Project><Name>a</Name><Path>/a</Path></Project>", "Unsupport chip", "the chip \"\" is not in the catalogue"},
        {"<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Project>&x;</Project>",
         "Failed to open project file", "the document declares an external entity, which is refused"},
        {nullptr, "Failed to open project file", "it is a folder"},
    };
    for (const BadFileCase& c : cases) {
        // A fresh folder for each row, because the last one needs a directory where the others
        // have a file.
        TempFolder temp;
        std::filesystem::path file = temp / "bad.mpj";
        if (c.content != nullptr)
            temp.write("bad.mpj", c.content);
        else
            std::filesystem::create_directory(file);
        // The whole error text is compared, so its layout counts too: the message, then two
        // spaces, the file, a colon and the reason on the next line.
        const std::string expected =
            std::string("message: ") + c.message + "\n  " + file.string() + ": " + c.reason + "\n";
        // All three commands load the project before doing their own work, so a bad file must give
        // the same answer from each of them.
        for (const char* command : {"show", "add", "remove"}) {
            std::vector<std::string> arguments = {command, file.string()};
            // "add" and "remove" also need a file to work on. It really exists, since a missing
            // one would make "add" complain about that instead of about the project.
            if (std::string(command) != "show")
                arguments.push_back(temp.write("x.asm", "").string());
            const ProcessResult result = test::runLumo(arguments);
            EXPECT_EQ(result.exitCode, 2) << command << ": " << c.reason;
            EXPECT_EQ(result.err, expected) << command;
            EXPECT_EQ(result.out, "") << command;
        }
        // A project that could not be read must not be rewritten either. The folder row has no
        // text to compare.
        if (c.content != nullptr) {
            EXPECT_EQ(readFile(file), c.content);
        }
    }
    TempFolder temp;
    // A path with nothing at it shares the message of an unreadable file and differs in the
    // reason.
    const ProcessResult missing = test::runLumo({"show", (temp / "none.mpj").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "message: Failed to open project file\n  " + (temp / "none.mpj").string()
                               + ": the file does not exist\n");
}

// A change that cannot be saved is not reported as made: the window's
// message, the file and the reason, exit 1, the file as it was. The save
// is blocked by a folder where its temporary file goes, and (for a user
// the system holds to permissions) by a read-only folder.
TEST(LumoProject, ChangesThatCannotBeSavedFail)
{
    Project project;
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "LU5201"}).exitCode, 0);
    // The source exists and lies outside the project's folder, so the refusal of "add" can come
    // from the save alone.
    const std::filesystem::path source = project.temp.write("main.asm", "  nop\n");
    const std::filesystem::path folder = project.file.parent_path();
    const std::string before = readFile(project.file);
    // Two commands that change the project in different ways, one an option and one the file list,
    // and both end in a save.
    const std::vector<std::string> commands[] = {
        {"options", project.file.string(), "--set", "RTC=使能"},
        {"add", project.file.string(), source.string()},
    };
    // Runs both commands against the blocked folder and expects exit code 1, the given reason, and
    // the project file byte for byte as before.
    const auto refused = [&](const std::string& reason) {
        for (const auto& arguments : commands) {
            const ProcessResult result = test::runLumo(arguments);
            EXPECT_EQ(result.exitCode, 1) << arguments[0] << ": " << result.err;
            EXPECT_NE(result.err.find("message: 保存工程文件失败\n  " + project.file.string() + ": " + reason + "\n"),
                      std::string::npos)
                << arguments[0] << ": " << result.err;
            EXPECT_EQ(readFile(project.file), before);
        }
    };
    // The save writes to "p.mpj.saving" first. A directory of that name makes opening it for
    // writing fail, which gives the system's reason "Is a directory".
    std::filesystem::create_directory(folder / "p.mpj.saving");
    refused("Is a directory");
    // The obstacle must go before the next step, or the read-only folder would not be the sole
    // cause of the failure.
    std::filesystem::remove(folder / "p.mpj.saving");
    // Root may write whatever the permission bits say, so for root the save would succeed and the
    // expectation would be wrong.
    if (::geteuid() != 0) {
        // Without write permission on the folder no new file can be made in it, even though the
        // project file itself is still writable.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
        refused("its folder cannot be written (Permission denied)");
        // Write permission has to come back, for the save below and for the temporary folder to be
        // deletable.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    // Saved once the folder takes it.
    EXPECT_EQ(test::runLumo({"options", project.file.string(), "--set", "RTC=使能"}).exitCode, 0);
    // The same option change that was refused above now reaches the file, which shows that the
    // refusals came from the folder and not from the arguments.
    EXPECT_NE(readFile(project.file), before);
}

// Inputs a newcomer gets wrong: each names the thing and the reason, with
// the exit code of its kind (2: the request, 1: the work failed).
TEST(LumoBadInput, EachSaysWhatAndWhy)
{
    Project project;
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "lu5201"}).exitCode, 0);
    // The catalogue's spelling is stored, whatever the case given.
    EXPECT_EQ(project.show()["Chip"], "LU5201");
    const std::filesystem::path empty = project.temp.write("empty.QZC", "");
    // Sixteen 0xFF bytes are eight program words, so the listing of a valid image starts with
    // address 0000 and the word FFFF.
    const std::filesystem::path image = project.temp.write("image.xbin", std::string(16, '\xFF'));
    const std::string missing = (project.temp / "missing.QZC").string();
    // The expected output and error are fragments to search for, not whole texts. The failed
    // "update" reports on standard output, unlike the refused requests, which report on the error
    // stream.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        {{"add", project.file.string(), project.temp.path().string()}, 2, "",
         "lumo add: " + project.temp.path().string() + " is a directory, not a source file"},
        {{"update", missing, "--emulator", "virtual"}, 2, "", "lumo update: no such file: " + missing},
        {{"update", empty.string(), "--emulator", "virtual"}, 1,
         "message: 打开固件文件失败\n  " + empty.string() + ": the firmware file is empty\nfailed\n", ""},
        {{"disasm", image.string()}, 2, "", "an image needs --chip NAME"},
        {{"disasm", image.string(), "--chip", "lu5201"}, 0, "0000  FFFF", ""},
    };
    for (const auto& c : cases) {
        const ProcessResult result = test::runLumo(c.arguments);
        // "update" shows both codes: a path with no file is a wrong request and gives 2, while a
        // file that exists but is empty gives 1.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << ' ' << c.arguments[1] << ": " << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << c.arguments[0] << ": " << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << c.arguments[0] << ": " << result.err;
    }
}

// A build whose image cannot be written: the window's message, then the
// file and why.
TEST(LumoBadInput, AnImageThatCannotBeWrittenIsNamed)
{
    // The example is built in a copy, because a build writes beside the project and would change
    // the bundled files. Without the recursive option, copy takes the files directly in the folder
    // and not the content of subfolders.
    TempFolder temp;
    std::filesystem::copy(test::binFolder() / "examples" / "blink52", temp / "blink52");
    // A directory in the place of the image lets assembling succeed and makes the writing step
    // fail.
    std::filesystem::create_directory(temp / "blink52" / "blink52.xbin");
    const ProcessResult result = test::runLumo({"build", (temp / "blink52" / "blink52.mpj").string()});
    EXPECT_EQ(result.exitCode, 1);
    // Compile output comes first, so the message is looked for at the end. A build reports on
    // standard output, not on the error stream.
    EXPECT_TRUE(result.out.ends_with("打开二进制文件失败\n  " + (temp / "blink52" / "blink52.xbin").string()
                                     + ": a folder has its name\n"))
        << result.out;
}

// The window's program without a display: one line that says so and
// names the command-line tool, exit 2, instead of the window system's abort.
TEST(LumoIde, WithoutADisplaySaysSo)
{
    const std::filesystem::path ide = test::binFolder() / "lumo-ide";
    // The window program is an optional part of the build, so its absence skips the test rather
    // than failing it.
    if (!std::filesystem::exists(ide))
        GTEST_SKIP() << "built without the window";
    // env -u removes the variables for this one process, so the result is the same on a desktop
    // and on a headless machine. QT_QPA_PLATFORM goes too, since it could pick a Qt platform that
    // needs no display.
    const ProcessResult result = test::runProcess(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", ide.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "lumo-ide: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
                          "lumo is the command-line tool, which needs none: see lumo --help\n");
    // --version must be answered before the display is looked for, with exit code 0 instead of the
    // refusal above.
    const ProcessResult version =
        test::runProcess("/usr/bin/env", {"-u", "DISPLAY", "-u", "QT_QPA_PLATFORM", ide.string(), "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.starts_with("lumo-ide ")) << version.out;
}

TEST(LumoProject, MovedFolderIsRelocatedOnOpenAndSavedAtOnce)
{
    TempFolder temp;
    // The project is called proj while the folder is later renamed, so the new location cannot be
    // derived from the project's name.
    const auto original = temp / "before" / "proj";
    const auto file = original / "proj.mpj";
    ASSERT_EQ(test::runLumo({"new", file.string(), "--chip", "LU5301"}).exitCode, 0);
    const std::string source = temp.write("before/proj/src/main.asm", "nop\n").string();
    // This file lies outside the project's folder and does not move with it, so its path must
    // survive unchanged.
    const std::string outside = temp.write("shared/lib.asm", "nop\n").string();
    ASSERT_EQ(test::runLumo({"add", file.string(), source, outside}).exitCode, 0);

    const auto moved = temp / "after" / "renamed";
    // rename needs the target's parent to exist, so "after" is made here and "renamed" is left for
    // the move itself.
    std::filesystem::create_directories(moved.parent_path());
    std::filesystem::rename(original, moved);
    const auto movedFile = moved / "proj.mpj";
    // Makes sure that the file still holds the old absolute path after the move; otherwise the
    // checks below would pass without any relocation.
    ASSERT_NE(readFile(movedFile).find(original.string()), std::string::npos);

    const ProcessResult result = test::runLumo({"show", movedFile.string(), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto shown = nlohmann::json::parse(result.out);
    EXPECT_EQ(shown["folder"], moved.string());
    // The part below the project's folder is kept: before/proj/src/main.asm becomes
    // after/renamed/src/main.asm. The shared file keeps its path.
    EXPECT_EQ(shown["sourceFiles"], nlohmann::json::array({(moved / "src/main.asm").string(), outside}));

    // Read straight from disk: "show" sounds like a reading command, yet here it has to write the
    // new paths back.
    const std::string saved = readFile(movedFile);
    EXPECT_EQ(saved.find(original.string()), std::string::npos);
    EXPECT_NE(saved.find("<Path>" + moved.string() + "</Path>"), std::string::npos);
}

TEST(LumoHelp, EveryCommandDescribesItself)
{
    // A new command has to be added to this list by hand to be covered.
    for (const char* command : {"chips", "new", "add", "remove", "show", "build", "options", "disasm", "update", "debug"}) {
        const ProcessResult result = test::runLumo({command, "--help"});
        EXPECT_EQ(result.exitCode, 0) << command;
        // The usage line must name the command itself, so a general help text printed for each
        // command would fail.
        EXPECT_TRUE(result.out.starts_with(std::string("Usage: lumo ") + command)) << result.out;
    }
    const ProcessResult overview = test::runLumo({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_NE(overview.out.find("lumo show PROJECT.mpj [--json]"), std::string::npos);

    // One line: the program, the version from the build, maybe the revision.
    const ProcessResult version = test::runLumo({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // regex_match compares the whole output, so a second line or a missing line feed fails. Both
    // "lumo 1.2.3" and "lumo 1.2.3 (git 0a1b2c3)" fit.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("lumo [0-9]+\\.[0-9]+\\.[0-9]+( \\(git [0-9a-f]+\\))?\n")))
        << version.out;
}

TEST(LumoBuild, TwoErrorsPrintThePaneAndFail)
{
    Project project;
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "LU4102"}).exitCode, 0);
    const std::string source = project.temp.write("p/main.asm", "  nop\n  bogus\n  nop\n  jmp nowhere\n").string();
    ASSERT_EQ(test::runLumo({"add", project.file.string(), source}).exitCode, 0);
    // A listing recorded by an earlier build is dropped by a failed one.
    std::string withListing = readFile(project.file);
    // 11 is the length of "</FileList>", which is replaced by itself followed by a listing
    // section, so the document stays well formed.
    withListing.replace(withListing.find("</FileList>"), 11,
                        "</FileList>\n  <List_FileList>\n    <List_File>old.lst</List_File>\n  </List_FileList>");
    project.temp.write("p/p.mpj", withListing);

    const ProcessResult result = test::runLumo({"build", project.file.string()});
    EXPECT_EQ(result.exitCode, 1);
    // The whole output is compared: the count of errors comes before the errors, and each one
    // starts with the source path and its line in brackets.
    EXPECT_EQ(result.out, "Compile ...\n"
                          "Fail To Compile,Totally 2 Errors!\n" +
                              source + "(2): Unknown Command !!!\n" + source + "(4): \"nowhere\" is Undefine !!!\n");
    // The project file is saved on failure too, since the old listing entry has to disappear from
    // disk.
    EXPECT_EQ(readFile(project.file).find("List_FileList"), std::string::npos);
}

TEST(LumoBuild, SuccessfulBuildWritesImageAndListing)
{
    Project project;
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "LU4102"}).exitCode, 0);
    // The chip line produces no code and "bts P00" produces one word, so the numbers below are
    // easy to follow by hand.
    const std::string source = project.temp.write("p/main.asm", "  chip LU4102\n  bts P00\n").string();
    ASSERT_EQ(test::runLumo({"add", project.file.string(), source}).exitCode, 0);
    const ProcessResult result = test::runLumo({"build", project.file.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    // One word of 0x800 is used and 0x7FF remain. The percentages are rounded: 1 of 2048 shows as
    // 0% and 2047 of 2048, about 99.95%, as 100%. With a single word in the program, the checksum
    // equals that word, 0x48D0.
    EXPECT_EQ(result.out, "Compile ...\n"
                          "Chip has maximum program ROM size : 0x800 \n"
                          "The program has used size : 0x1 [0%] \n"
                          "The program remain free size : 0x7FF [100%] for use\n"
                          "The file checksum is :0x48D0, Option Code :0xB50B 0xFFFF 0x5CFF\n");
    // The image always spans the full ROM here, not just the used word: 0x800 program words and 3
    // option words at two bytes each make 4102 bytes. The 3 matches the option words in the
    // report.
    EXPECT_EQ(std::filesystem::file_size(project.temp / "p" / "p.xbin"), 2u * (0x800 + 3));
    // The chip line is listed at address 0 without a code word, so the next line has address 0 as
    // well.
    EXPECT_EQ(readFile(project.temp / "p" / "p.lst"), "     1  000000               chip LU4102\n"
                                                      "     2  000000   48D0(1)    bts P00\n"
                                                      "\n");
    const auto shown = project.show();
    EXPECT_EQ(shown["listingFiles"].size(), 0u); // not read back from the file
    // The listing is recorded in the file even though "show" reports none, so the file has to be
    // read directly.
    EXPECT_NE(readFile(project.file).find("<List_File>" + (project.temp / "p" / "p.lst").string()), std::string::npos);
}

TEST(LumoBuild, ReportShowsTheOptionWordsOfTheProjectsChoices)
{
    // The settings go to "new", which accepts --set just as "options" does, and the code is the
    // end of the build's last line.
    struct Case {
        const char* chip;
        std::vector<std::string> settings;
        const char* optionCode;
    };
    // The two LU4101 rows differ in the first word alone: 0xB50B becomes 0xF509, with bit 14 set
    // and bit 1 cleared. LU4103 reports four words where LU4101 has three.
    const Case cases[] = {
        {"LU4101", {}, ", Option Code :0xB50B 0xFFFF 0x5CFF"},
        {"LU4101", {"--set", "代码加密=使能", "--set", "封装脚位=14 pin"}, ", Option Code :0xF509 0xFFFF 0x5CFF"},
        {"LU4103", {}, ", Option Code :0xF50B 0xFFFF 0xBC7F 0xFFFE"},
    };
    for (const Case& c : cases) {
        // A new project for each row, because "new" refuses a path that is already taken.
        Project project;
        std::vector<std::string> arguments = {"new", project.file.string(), "--chip", c.chip};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        ASSERT_EQ(test::runLumo(arguments).exitCode, 0) << c.chip;
        const std::string source = project.temp.write("p/main.asm", "  nop\n").string();
        ASSERT_EQ(test::runLumo({"add", project.file.string(), source}).exitCode, 0);
        const ProcessResult result = test::runLumo({"build", project.file.string()});
        ASSERT_EQ(result.exitCode, 0) << result.out;
        // The last line ends with a line feed on the command line.
        EXPECT_TRUE(result.out.ends_with(std::string(c.optionCode) + "\n")) << result.out;
    }
}

TEST(LumoOptions, PrintsAndSetsOptionsWithTheirDependents)
{
    Project project;
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "LU5201", "--set", "RTC=使能"}).exitCode, 0);
    ProcessResult result = test::runLumo({"options", project.file.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("RTC = 使能\n"), std::string::npos) << result.out;
    // Words and bytes show the same data. The bytes are low byte first, so 0x1FFF appears as FF
    // 1F, and the four words are followed by four times FF 3F to fill 16 bytes.
    EXPECT_NE(result.out.find("Option words: 0x1FFF 0x23F7 0x0BFF 0x31FF\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Option bytes: FF 1F F7 23 FF 0B FF 31 FF 3F FF 3F FF 3F FF 3F\n"), std::string::npos)
        << result.out;

    // A crystal oscillator turns the RTC off, as the option grid does.
    result = test::runLumo({"options", project.file.string(), "--set", "振荡模式=LXT模式", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    // Collected by name so that the checks do not depend on the order of the options in the
    // output.
    std::map<std::string, std::string> values;
    for (const auto& option : json["options"])
        values[option["name"]] = option["value"];
    EXPECT_EQ(values["振荡模式"], "LXT模式");
    // RTC was switched on when the project was made and is not mentioned in this command, so the
    // change can come from the oscillator setting alone.
    EXPECT_EQ(values["RTC"], "禁止");
    EXPECT_EQ(json["optionWords"].size(), 4u);
    EXPECT_EQ(json["optionBytes"].size(), 16u);
    // A second process reads the project again, which shows that the dependent change was saved
    // and not just printed.
    EXPECT_EQ(project.show()["optionValues"]["RTC"], "禁止");
}

TEST(LumoOptions, UnknownNamesAndValuesAreRefusedAndNothingIsSaved)
{
    Project project;
    ASSERT_EQ(test::runLumo({"new", project.file.string(), "--chip", "LU5201"}).exitCode, 0);
    const std::string before = readFile(project.file);
    // The last row puts a valid setting before an unknown one. Saving each setting as it is read
    // would keep the first, so all of them must be accepted before the file is written.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--set", "没有=x"}, "the chip LU5201 has no option '没有'"},
        {{"--set", "看门狗=maybe"}, "'maybe' is not a choice of the option '看门狗' (choices: 使能, 禁止)"},
        {{"--set", "看门狗"}, "--set needs NAME=VALUE"},
        {{"--set", "看门狗=禁止", "--set", "nope=1"}, "has no option 'nope'"},
    };
    for (const auto& [settings, error] : cases) {
        std::vector<std::string> arguments = {"options", project.file.string()};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        const ProcessResult result = test::runLumo(arguments);
        EXPECT_EQ(result.exitCode, 2) << error;
        EXPECT_NE(result.err.find(error), std::string::npos) << result.err;
    }
    // One comparison after the loop covers all rows, because no refused command may have written
    // anything.
    EXPECT_EQ(readFile(project.file), before);
}

TEST(LumoBuild, ChipClassWithoutAssemblerIsRefusedByNew)
{
    // An installation of our own whose catalogue holds a chip of an unknown class.
    TempFolder install;
    // The copied program is started from the new folder, so it finds the config folder beside it
    // instead of the bundled catalogue.
    std::filesystem::copy_file(test::binFolder() / "lumo", install / "lumo");
    install.write("config/ODD.xml", "<ODD><Name>ODD</Name><Class>99</Class><SubClass>1</SubClass></ODD>");
    const ProcessResult result = test::runProcess(install / "lumo", {"new", (install / "x.mpj").string(), "--chip", "ODD"});
    // The chip is in the catalogue, so the request is well formed and the code is 1. A name that
    // is not in the catalogue gives 2.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "message: 当前编译器不支持此MCU类型\n");
    // The class must be checked before anything is written, or a project that cannot be built
    // would remain.
    EXPECT_FALSE(std::filesystem::exists(install / "x.mpj"));
}

TEST(LumoExample, BundledExampleBuilds)
{
    TempFolder temp;
    // Built in a copy, since the image and the listing are written beside the project file.
    std::filesystem::copy(test::binFolder() / "examples" / "blink41", temp / "blink41");
    const ProcessResult result = test::runLumo({"build", (temp / "blink41" / "blink41.mpj").string()});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(result.out.starts_with("Compile ...\nChip has maximum program ROM size : 0x800 \n")) << result.out;
    // The checksum's value is left open, so the example's source may change without breaking the
    // test.
    EXPECT_NE(result.out.find("The file checksum is :0x"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(temp / "blink41" / "blink41.xbin"));
    EXPECT_TRUE(std::filesystem::exists(temp / "blink41" / "blink41.lst"));
}

TEST(LumoExample, EveryFamilyExampleBuilds)
{
    struct Example {
        const char* name;
        const char* romLine;
        std::size_t optionWords;
        bool oneK;
    };
    // One example per remaining chip family. The ROM line tells whether the right chip was used,
    // and the number of option words differs between families.
    const Example examples[] = {
        {"blink52", "Chip has maximum program ROM size : 0x400 \n", 4, false},
        {"table53", "Chip has maximum program ROM size : 0x800 \n", 4, false},
        {"pages54", "Chip has maximum program ROM size : 0x800 \n", 6, false},
        {"timer55", "Chip has maximum program ROM size : 0x1000 \n", 6, false},
    };
    for (const Example& example : examples) {
        TempFolder temp;
        std::filesystem::copy(test::binFolder() / "examples" / example.name, temp / example.name);
        // Each example's folder, project file and outputs share one name, so a new row needs no
        // paths of its own.
        const auto project = temp / example.name / (std::string(example.name) + ".mpj");
        const ProcessResult result = test::runLumo({"build", project.string()});
        ASSERT_EQ(result.exitCode, 0) << example.name << "\n" << result.out;
        EXPECT_TRUE(result.out.starts_with(std::string("Compile ...\n") + example.romLine)) << result.out;
        const auto option = result.out.find(", Option Code :");
        ASSERT_NE(option, std::string::npos) << result.out;
        const std::string words = result.out.substr(option);
        // Each word is printed as 0x with upper-case digits, and the text from ", Option Code :"
        // on has no other x, so counting that letter counts the words.
        EXPECT_EQ(static_cast<std::size_t>(std::count(words.begin(), words.end(), 'x')), example.optionWords) << words;
        EXPECT_TRUE(std::filesystem::exists(temp / example.name / (std::string(example.name) + ".xbin")));
        EXPECT_TRUE(std::filesystem::exists(temp / example.name / (std::string(example.name) + ".lst")));
        // The chip definition file counts as a header of the project.
        EXPECT_NE(readFile(project).find(".ash</H_File>"), std::string::npos) << example.name;
    }
}

TEST(LumoExample, CExampleBuildsWithTheToolchain)
{
    // A missing compiler fails the test instead of skipping it, and the message tells how to
    // install it.
    ASSERT_TRUE(std::filesystem::exists(test::binFolder() / "libexec" / "sdcc" / "bin" / "sdcc"))
        << "the C compiler is not installed; ./dev.sh test installs it";
    TempFolder temp;
    std::filesystem::copy(test::binFolder() / "examples" / "counterc", temp / "counterc");
    const auto project = temp / "counterc" / "counterc.mpj";
    const ProcessResult result = test::runLumo({"build", project.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with("Compile ")) << result.out;
    EXPECT_NE(result.out.find("& Linking ...\nROM Size Total :0x0800, Used :0x"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nRAM Size Total :0x0080, Used :0x"), std::string::npos) << result.out;
    // LU5207 programs of at most 1K words also get the 1K image.
    EXPECT_NE(result.out.find("\nThe file checksum is :0x"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(1K), Option Code :0x"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"counterc\" - 0 Error(s)   - 0 Warning(s)   -"), std::string::npos) << result.out;
    // Object files carry the source's name in upper case. DELAY.o comes from the assembly source,
    // so both kinds of source pass through one build.
    for (const char* file : {"counterc.xbin", "counterc_1K.xbin", "counterc.lst", "obj/MAIN.o", "obj/UTIL.o",
                             "obj/DELAY.o"})
        EXPECT_TRUE(std::filesystem::exists(temp / "counterc" / file)) << file;
    EXPECT_NE(readFile(project).find("<List_File>" + (temp / "counterc" / "counterc.lst").string()),
              std::string::npos);
    // compile_commands.json for a C language server: the C sources (not the
    // assembly one) with the toolchain's include folders.
    const nlohmann::json commands = nlohmann::json::parse(readFile(temp / "counterc" / "compile_commands.json"));
    // Three objects were built but two entries are expected, because the assembly source is left
    // out.
    ASSERT_EQ(commands.size(), 2u) << commands.dump();
    for (const nlohmann::json& entry : commands) {
        EXPECT_EQ(entry["directory"], (temp / "counterc").string());
        const auto& arguments = entry["arguments"];
        // The source file comes last on the command line, after all options.
        EXPECT_EQ(arguments.back(), entry["file"]);
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-I" + (test::binFolder() / "include").string()),
                  arguments.end()) << entry.dump();
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "-std=c99"), arguments.end()) << entry.dump();
    }
    // The entries are compared by position, so their order matters: main.c before util.c.
    EXPECT_EQ(commands[0]["file"], (temp / "counterc" / "main.c").string());
    EXPECT_EQ(commands[1]["file"], (temp / "counterc" / "util.c").string());

    // A failed C build exits 1 with the summary line.
    std::ofstream(temp / "counterc" / "util.c") << "unsigned char step(unsigned char v, unsigned char a) { return v +; }\n";
    // The stream that wrote the broken source was a temporary, closed at the end of its statement,
    // so the text is on disk before the build starts.
    const ProcessResult failed = test::runLumo({"build", project.string()});
    EXPECT_EQ(failed.exitCode, 1) << failed.out;
    EXPECT_NE(failed.out.find("ERROR"), std::string::npos) << failed.out;
    // The link step must not be reached when a source fails to compile.
    EXPECT_EQ(failed.out.find("& Linking"), std::string::npos) << failed.out;
    // The first build left an image here. A failed build has to delete it, or an outdated program
    // could be taken for the new one.
    EXPECT_FALSE(std::filesystem::exists(temp / "counterc" / "counterc.xbin"));
}

TEST(LumoBuild, AnInterruptEndsTheRunningToolAndFailsTheBuild)
{
    // An install folder of its own: a copy of lumo, the catalogue, and a
    // compiler that records its process id and waits.
    TempFolder install;
    TempFolder project;
    namespace fs = std::filesystem;
    fs::copy_file(test::binFolder() / "lumo", install / "lumo");
    fs::create_directory_symlink(test::binFolder() / "config", install / "config");
    fs::create_directory_symlink(test::binFolder() / "optioncode", install / "optioncode");
    // The script writes its process id and then replaces itself with sleep. exec keeps the id, so
    // tool.pid names the very process that must be gone at the end.
    const fs::path compiler =
        install.write("bin/kvcc", "#!/bin/sh\necho $$ > '" + (project / "tool.pid").string() + "'\nexec sleep 30\n");
    // A freshly written file is not executable, and the build could not start it without this.
    fs::permissions(compiler, fs::perms::owner_all);
    const auto mpj = (project / "p.mpj").string();
    ASSERT_EQ(test::runProcess(install / "lumo", {"new", mpj, "--chip", "LU5201", "--c"}).exitCode, 0);
    project.write("main.c", "void main(void) { }\n");
    ASSERT_EQ(test::runProcess(install / "lumo", {"add", mpj, (project / "main.c").string()}).exitCode, 0);

    // Forked by hand because the test needs the id of the running build to send it a signal
    // midway.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int output = open((project / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard output goes to a file, so the parent can read it after the build ends without
        // having to drain a pipe.
        dup2(output, 1);
        const std::string program = (install / "lumo").string();
        execl(program.c_str(), program.c_str(), "build", mpj.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit keeps the forked copy from running the test program's
        // own cleanup and from going on with the test.
        _exit(127);
    }
    // Waits until the compiler has started, for at most 500 times 10 ms, about 5 seconds.
    // Signalling earlier could hit the build before it has a tool to stop.
    for (int wait = 0; wait < 500 && !fs::exists(project / "tool.pid"); ++wait)
        usleep(10'000);
    // The file exists as soon as the shell opens it, so a short pause lets the id be written and
    // sleep take over.
    usleep(100'000);
    // The signal goes to lumo alone, not to a process group as Ctrl+C in a terminal does. If the
    // compiler ends, it is because lumo ended it.
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The build has to handle the interrupt and exit in the normal way; death by the signal would
    // fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // An interrupted build still prints its summary line, and the stop is not counted as an error
    // although the exit code is 1.
    EXPECT_EQ(readFile(project / "out.txt"),
              "Compile Build stopped.\n\"p\" - 0 Error(s)   - 0 Warning(s)   -0 Message(s)\n");
    const pid_t tool = std::stoi(readFile(project / "tool.pid"));
    // Signal 0 delivers nothing and just asks whether the process exists, so a non-zero result
    // means that it is gone. The sleep of 30 seconds is far longer than the test, so it cannot
    // have ended by itself.
    EXPECT_NE(kill(tool, 0), 0) << "the compiler outlived the build";
}

TEST(LumoExample, BundledExampleOpens)
{
    TempFolder temp;
    std::filesystem::copy(test::binFolder() / "examples" / "blink41", temp / "blink41");
    const ProcessResult result = test::runLumo({"show", (temp / "blink41" / "blink41.mpj").string(), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto shown = nlohmann::json::parse(result.out);
    EXPECT_EQ(shown["Chip"], "LU4101");
    // The source is reported inside the copied folder, so a bundled project can be opened from
    // wherever it is placed.
    EXPECT_EQ(shown["sourceFiles"], nlohmann::json::array({(temp / "blink41" / "main.asm").string()}));
}

} // namespace
} // namespace lumo
