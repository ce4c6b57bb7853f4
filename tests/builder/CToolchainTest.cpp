/*
 * Checks, as plain values, the commands that the C build hands to its tools and the reading of
 * what those tools print. The build steps follow one another: a source path is classified,
 * compiled or assembled into an object under the project's obj folder, and the objects are then
 * gathered into one link command and a convert command. No tool is started here, so argument lists
 * are compared whole, and a changed order fails just as a missing option does. The later tests
 * feed made-up tool output to the message reader and check its counts together with the text it
 * passes on.
 */
#include "builder/CToolchain.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// The four values come back in the expected commands: the first prefixes the tool and include
// paths, the second holds the obj folder, the third names the link output and blink.cof, and the
// fourth gives the -p option and the .lkr and .lib names.
const CBuildSetting setting{"/opt/lumo", "/home/ann/blink", "blink", "LU5201"};

TEST(CToolchain, CompileCommandOfACSource)
{
    const ToolCommand command = compileCommand(setting, SourceKind::C, "/home/ann/blink/obj/MAIN.o",
                                               "/HOME/ANN/BLINK/MAIN.C");
    EXPECT_EQ(command.program, "/opt/lumo/bin/kvcc");
    EXPECT_EQ(command.arguments,
              (std::vector<std::string>{"-V", "--verbose", "--use-non-free", "-mqz", "-pLU5201", "-Wa",
                                        "-I/opt/lumo/include", "-I/opt/lumo/header", "-o",
                                        "/home/ann/blink/obj/MAIN.o", "--std-c99", "--i-code-in-asm", "-c",
                                        "/HOME/ANN/BLINK/MAIN.C"}));
}

TEST(CToolchain, CompileCommandOfAnAssemblySource)
{
    const ToolCommand command = compileCommand(setting, SourceKind::Assembly, "/home/ann/blink/obj/UTIL.o",
                                               "/HOME/ANN/BLINK/UTIL.ASM");
    EXPECT_EQ(command.program, "/opt/lumo/bin/kvasm");
    // "-r" and "dec" are two separate arguments. Unlike the C compile, this command takes only the
    // include folder, not the header folder.
    EXPECT_EQ(command.arguments,
              (std::vector<std::string>{"-pLU5201", "-i", "-c", "-r", "dec", "-I/opt/lumo/include", "-o",
                                        "/home/ann/blink/obj/UTIL.o", "/HOME/ANN/BLINK/UTIL.ASM"}));
}

TEST(CToolchain, SourceKindsAndObjectStems)
{
    struct Case {
        const char* path;
        // Libraries and objects have nothing to compile, so they are Other here, while the link
        // kind still tells them apart.
        SourceKind compile;
        SourceKind link;
        // Upper-cased file name with its dot kept, ready for an object extension; nullptr marks
        // the paths whose stem is not checked.
        const char* stem;
    };
    const Case cases[] = {
        {"/p/main.c", SourceKind::C, SourceKind::C, "MAIN."},
        {"/p/MAIN.C", SourceKind::C, SourceKind::C, "MAIN."},
        {"/p/util.asm", SourceKind::Assembly, SourceKind::Assembly, "UTIL."},
        // ".ASM" is looked for first; ".C" anywhere in the path counts.
        {"/p/calc.asm", SourceKind::Assembly, SourceKind::Assembly, "CALC."},
        {"/p/libx.a", SourceKind::Other, SourceKind::Library, nullptr},
        {"/p/start.o", SourceKind::Other, SourceKind::Object, nullptr},
        {"/p/notes.txt", SourceKind::Other, SourceKind::Other, nullptr},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path);
        EXPECT_EQ(compileKind(item.path), item.compile);
        EXPECT_EQ(linkKind(item.path), item.link);
        if (item.stem != nullptr) {
            EXPECT_EQ(objectStem(item.path, item.compile), item.stem);
        }
    }
}

TEST(CToolchain, LinkCommandListsEveryObjectThenScriptAndLibrary)
{
    const std::vector<std::string> sources = {"/home/ann/blink/MAIN.C", "/home/ann/blink/UTIL.ASM",
                                              "/home/ann/blink/LIBX.A", "/home/ann/blink/start.o",
                                              "/home/ann/blink/readme.txt"};
    // Compiled sources map to the obj folder, the library and the ready-made object lose their
    // folder, and readme.txt drops out. Stems become upper case and extensions lower case: LIBX.A
    // gives LIBX.a and start.o gives START.o.
    const std::vector<std::string> objects = linkObjects(setting, sources);
    EXPECT_EQ(objects, (std::vector<std::string>{"/home/ann/blink/obj/MAIN.o", "/home/ann/blink/obj/UTIL.o",
                                                 "LIBX.a", "START.o"}));
    const ToolCommand command = linkCommand(setting, objects, true);
    EXPECT_EQ(command.program, "/opt/lumo/bin/kvlink");
    EXPECT_EQ(command.arguments,
              (std::vector<std::string>{"-m", "-c", "/home/ann/blink/obj/MAIN.o", "/home/ann/blink/obj/UTIL.o",
                                        "LIBX.a", "START.o", "-o", "blink", "-s", "/opt/lumo/lkr/LU5201.lkr",
                                        "/opt/lumo/lib/LU5201.lib"}));
    // No sources: an empty object list.
    EXPECT_EQ(linkCommand(setting, {}, true).arguments,
              (std::vector<std::string>{"-m", "-c", "-o", "blink", "-s", "/opt/lumo/lkr/LU5201.lkr",
                                        "/opt/lumo/lib/LU5201.lib"}));
    EXPECT_EQ(convertCommand(setting).arguments, (std::vector<std::string>{"/home/ann/blink/blink.cof"}));
}

TEST(CToolchain, CommandLineRecordQuotesWhatAShellWouldRead)
{
    const ToolCommand command{"/opt/lumo/bin/kvcc", {"-c", "/p/a;rm -rf ~.C", "/p/$(touch x).C", "it's"}};
    // Plain words such as -c stay bare. A single quote inside a word closes the quoting, is
    // escaped, and opens it again, so it's is written 'it'\''s'.
    EXPECT_EQ(command.commandLine(), "/opt/lumo/bin/kvcc -c '/p/a;rm -rf ~.C' '/p/$(touch x).C' 'it'\\''s'");
}

struct MessageCase {
    const char* output;
    std::int32_t errors;
    std::int32_t warnings;
    std::int32_t messages;
    // All text passed to the callback, joined. A counted line arrives in upper case with a line
    // feed before and after it and without its carriage return; an uncounted line adds nothing.
    const char* shown;
};

TEST(CToolchain, ToolMessagesAreCountedOnceAndShownUpperCased)
{
    const MessageCase cases[] = {
        {"main.c:12: warning 85: unreferenced function argument : 'x'\n", 0, 1, 0,
         "\nMAIN.C:12: WARNING 85: UNREFERENCED FUNCTION ARGUMENT : 'X'\n"},
        {"util.asm:3:Error[113] Symbol not previously defined (q).\n", 1, 0, 0,
         "\nUTIL.ASM:3:ERROR[113] SYMBOL NOT PREVIOUSLY DEFINED (Q).\n"},
        // A line with both words counts as a warning only.
        {"error: treated as warning\n", 0, 1, 0, "\nERROR: TREATED AS WARNING\n"},
        {"main.asm:9:Message[312] Page selection not needed\r\n", 0, 0, 1,
         "\nMAIN.ASM:9:MESSAGE[312] PAGE SELECTION NOT NEEDED\n"},
        {"sdcc: Calling preprocessor...\n", 0, 0, 0, ""},
        // The last line has no line feed: it is not read.
        {"ok\nfatal error", 0, 0, 0, ""},
        {"", 0, 0, 0, ""},
    };
    for (const MessageCase& item : cases) {
        SCOPED_TRACE(item.output);
        ToolMessageCounts counts;
        std::string shown;
        readToolMessages(item.output, counts, [&](const std::string& text) { shown += text; });
        EXPECT_EQ(counts.errors, item.errors);
        EXPECT_EQ(counts.warnings, item.warnings);
        EXPECT_EQ(counts.messages, item.messages);
        EXPECT_EQ(shown, item.shown);
    }
}

TEST(CToolchain, ToolMessagesOfAnyLength)
{
    const std::string longLine = std::string(200'000, 'x') + " warning\n";
    // Starting at two errors shows that the reader adds to the caller's counts rather than
    // resetting them, so one total can run over several tools.
    ToolMessageCounts counts{2, 0, 0};
    std::string shown;
    readToolMessages(longLine + longLine, counts, [&](const std::string& text) { shown += text; });
    EXPECT_EQ(counts.warnings, 2);
    EXPECT_EQ(counts.errors, 2);
    // Each line has 200,000 + 9 = 200,009 characters and gains one leading line feed, so two lines
    // show 400,020.
    EXPECT_EQ(shown.size(), 2 * (longLine.size() + 1));
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

TEST(ToolMessages, UpperCasedLikeADoubleByteLocale)
{
    // 錯誤 warning: 說明 in code page 936: the trail bytes 0x7E ('~') of 錯
    // and 0x66 ('f') of 說 stay as they are.
    const std::string line = "\xE5\x7E\xD5\x60 warning: \xD5\x66\xC3\xF7";
    // Changing case byte by byte would turn the trail byte 0x66 into 0x46 and so make a different
    // character; only single-byte letters may change.
    EXPECT_EQ(upperCaseDoubleByte(line), "\xE5\x7E\xD5\x60 WARNING: \xD5\x66\xC3\xF7");
    EXPECT_EQ(upperCaseDoubleByte("main.c(3): error: x"), "MAIN.C(3): ERROR: X");
    // A lead byte at the end of the line has no trail byte.
    EXPECT_EQ(upperCaseDoubleByte("a\xB9"), "A\xB9");
}

} // namespace
} // namespace lumo
