// Reading and scanning lines, labels and symbols.
#include "SnHarness.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using assembler::SourceLine;

struct ScanCase {
    const char* text;
    std::int32_t kind;
    const char* lineName;
    const char* operands;
    std::vector<std::string> labels;
};

TEST(SnSource, LineScanning)
{
    const ScanCase cases[] = {
        {"  ; only a comment", 0, "", "", {}},
        {"/* closed */", 0, "", "", {}},
        {"x: ; note", 0, "", "", {"x"}},
        {"MOV A, 5", 3, "", "A, 5", {}},
        {"count equ 5", 2, "count", "5", {}},
        {"lab mov a, 5", 3, "lab", "a, 5", {}},
        {"mov a, 5 /* c */ , 6", 3, "", "a, 5 ", {}},
        {"a: b : nop ; done", 3, "", "", {"a", "b"}},
        {"mov\ta,#1//rest", 3, "", "a,#1", {}},
        {"foo", 5, "foo", "", {}},
        {"foo bar", 5, "foo", "", {}},
        {"", 0, "", "", {}},
        {"nop;x", 3, "", "", {}},
    };
    for (const ScanCase& c : cases) {
        SnBuild build;
        build.run(std::string(c.text) + "\n");
        const SourceLine& line = build.context().lines.front();
        EXPECT_EQ(line.kind, c.kind) << c.text;
        EXPECT_EQ(line.lineName, c.lineName) << c.text;
        EXPECT_EQ(line.operands(), c.operands) << c.text;
        EXPECT_EQ(line.labelNames, c.labels) << c.text;
    }
}

TEST(SnSource, UnclassifiedLinesAreUnknownCommands)
{
    SnBuild build;
    EXPECT_FALSE(build.run("foo\nfoo bar\n  nop\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"1: Unknown Command !!!", "2: Unknown Command !!!"}));
}

TEST(SnSource, MacroNamedLikeAnInstructionIsNeverReached)
{
    // "Mov macro" is a mov instruction with the operand "macro".
    SnBuild build;
    EXPECT_FALSE(build.run("Mov macro\n  nop\n  endm\n  mov a, 5\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"1: Syntax error happen !!!"}));
    EXPECT_TRUE(build.context().macros.empty());
    EXPECT_EQ(build.lineWith("mov a, 5")->code, 0x1E05);
}

TEST(SnSource, BlockCommentsSpanLines)
{
    SnBuild build;
    ASSERT_TRUE(build.run("  nop /* starts here\n  mov a, 1 still comment\n  end */ mov a, 2\n  mov a, 3\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.context().codeCounter, 3);
    EXPECT_EQ(build.imageWords(3), (std::vector<std::uint16_t>{0x0000, 0x1E02, 0x1E03}));
}

TEST(SnSource, LongLinesKeepTheirNumber)
{
    // 1500 characters of comment: one line, numbered as the file has it.
    const std::string longComment = ";" + std::string(1499, 'x');
    SnBuild build;
    EXPECT_FALSE(build.run(longComment + "\n  nop\n  bogus\n"));
    ASSERT_EQ(build.context().lines.size(), 3u);
    EXPECT_EQ(build.context().lines[0].text.size(), 1501u);
    EXPECT_EQ(build.context().lines[1].lineNumber, 2);
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"3: Unknown Command !!!"}));
}

TEST(SnSource, CarriageReturnLineFeedReadsAsLineFeed)
{
    SnBuild build;
    ASSERT_TRUE(build.run("start: mov a, #1\r\n  nop\r\n"));
    EXPECT_EQ(build.context().lines[0].text, "start: mov a, #1\n");
    EXPECT_EQ(build.imageWords(2), (std::vector<std::uint16_t>{0x2D01, 0x0000}));
}

TEST(SnSource, EightBitTextIsOrdinaryCharacters)
{
    // GBK bytes in a comment and in a symbol name.
    SnBuild build;
    ASSERT_TRUE(build.run("\xD6\xD0\xCE\xC4 equ 3 ; \xD7\xA2\xCA\xCD\n  mov a, \xD6\xD0\xCE\xC4\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.imageWords(1)[0], 0x1E03);
    EXPECT_NE(build.listing().find("\xD7\xA2\xCA\xCD"), std::string::npos);
}

TEST(SnLabels, DuplicateLabelStopsThePass)
{
    SnBuild build;
    EXPECT_FALSE(build.run("Loop: nop\nloop: nop\n  bogus line\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"2: The label 'loop' has been defined"}));
    EXPECT_EQ(build.context().lines.size(), 2u);
}

TEST(SnLabels, NamesAndTheirRules)
{
    SnBuild build;
    EXPECT_FALSE(build.run("$tmp: nop\n9lives: nop\n_ok@1: nop\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"2: Syntax error happen !!!"}));
    EXPECT_TRUE(build.context().labels.contains("$tmp"));
    EXPECT_TRUE(build.context().labels.contains("_ok@1"));
    EXPECT_FALSE(build.context().labels.contains("9lives"));
    // The line with the bad label is still assembled.
    EXPECT_EQ(build.context().codeCounter, 3);
}

TEST(SnLabels, AnonymousLabels)
{
    SnBuild build;
    ASSERT_TRUE(build.run("@@: nop\n"        // 0: @@_00000000
                          "  nop\n"          // 1
                          "@@: jmp @b\n"     // 2: @@_00000001, @b = 0
                          "  jmp @f\n"       // 3: @f = 4
                          "@@: jmp @b\n"     // 4: @@_00000002, @b = 2
                          "  jmp @b\n"))     // 5: @b = 4
        << ::testing::PrintToString(build.errors());
    for (const char* name : {"@@_00000000", "@@_00000001", "@@_00000002"})
        EXPECT_TRUE(build.context().labels.contains(name)) << name;
    EXPECT_EQ(build.imageWords(6), (std::vector<std::uint16_t>{0x0000, 0x0000, 0x8000, 0x8004, 0x8002, 0x8004}));
    EXPECT_EQ(build.context().anonymousLabelCount, 3);
}

TEST(SnLabels, LabelOnSkippedLineIsDefinedWithoutMovingTheCounter)
{
    SnBuild build;
    ASSERT_TRUE(build.run("  nop\n  if 0\nskipped: nop\n  endif\n  jmp skipped\n"));
    EXPECT_EQ(build.context().labels.at("skipped").address, 1);
    EXPECT_EQ(build.context().codeCounter, 2);
    EXPECT_EQ(build.imageWords(2), (std::vector<std::uint16_t>{0x0000, 0x8001}));
}

TEST(SnLabels, DuplicateSymbolKeepsTheFirstValue)
{
    SnBuild build;
    EXPECT_FALSE(build.run("count equ 3\ncount equ 4\nCOUNT = 5\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"2: The Symbol 'count' has been defined",
                                                        "3: The Symbol 'COUNT' has been defined"}));
    EXPECT_EQ(build.context().symbols.at("count").value, 3);
}

TEST(SnLabels, LabelWinsOverSymbolOfTheSameName)
{
    SnBuild build;
    ASSERT_TRUE(build.run("  nop\ntwo: nop\ntwo equ 9\n  jmp two\n"));
    EXPECT_EQ(build.imageWords(3)[2], 0x8001);
}

TEST(SnLabels, EquWithoutNameIsASyntaxError)
{
    SnBuild build;
    EXPECT_FALSE(build.run("  equ 5\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"1: Syntax error happen !!!"}));
}

} // namespace
} // namespace lumo::test
