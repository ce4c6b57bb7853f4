// Conditional assembly and macros.
#include "SnHarness.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using Words = std::vector<std::uint16_t>;
using Errors = std::vector<std::string>;

Words immediates(SnBuild& build)
{
    Words words;
    for (const auto* line : build.context().listedLines) {
        if (line->kind == assembler::kindInstruction)
            words.push_back(static_cast<std::uint16_t>(line->code & 0xFF));
    }
    return words;
}

TEST(SnConditionals, SkippedRegionListsDirectivesButNotInstructions)
{
    SnBuild build;
    ASSERT_TRUE(build.run("  nop\n  if 0\n  mov a, #1\nx equ 5\n  title skipped\n  endif\n"));
    const std::string listing = build.listing();
    EXPECT_EQ(listing.find("mov a, #1"), std::string::npos);
    EXPECT_EQ(listing.find("if 0"), std::string::npos);
    EXPECT_NE(listing.find("     3  000001               title skipped\n"), std::string::npos) << listing;
    EXPECT_FALSE(build.context().symbols.contains("x"));
}

TEST(SnMacros, ParametersAndArguments)
{
    SnBuild build;
    ASSERT_TRUE(build.run("m macro x, y\n  mov a, #x ; [x] [y]\n  endm\n  m 5\n  m <7>, 2\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(immediates(build), (Words{5, 7}));
    // A parameter without an argument is replaced by nothing.
    EXPECT_NE(build.lineWith("  mov a, #5 ; [5] []\n"), nullptr);
    EXPECT_NE(build.lineWith("  mov a, #7 ; [7] [2]\n"), nullptr);
}

TEST(SnMacros, AmpersandJoinsAndBangQuotes)
{
    SnBuild build;
    ASSERT_TRUE(build.run("m macro x\n  mov a, #x&0\n  ; a!&b a!!b\nlbl!&x equ 1 ; x&y\n  endm\n  m 1\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(immediates(build), (Words{10}));
    EXPECT_NE(build.lineWith("mov a, #10"), nullptr);
    // Comments are copied unchanged; "!" keeps the next character.
    EXPECT_NE(build.lineWith("  ; a!&b a!!b"), nullptr);
    EXPECT_NE(build.lineWith("lbl&1 equ 1 ; 1&y"), nullptr);
}

TEST(SnMacros, OperatorCharactersOutsideComments)
{
    SnBuild build;
    EXPECT_FALSE(build.run("m macro\n a!&b a!!b\n endm\n  m\n"));
    EXPECT_NE(build.lineWith(" a&b a!b\n"), nullptr);
    EXPECT_EQ(build.errors(), (Errors{"2: Unknown Command !!!"}));
}

// A local name cannot be a label.
TEST(SnMacros, LocalNameAsALabel)
{
    SnBuild label;
    EXPECT_FALSE(label.run("m macro\n  local lp\nlp: nop\n  endm\n  m\n"));
    EXPECT_EQ(label.errors(), (Errors{"3: Syntax error happen !!!"}));
}

TEST(SnMacros, LabelWithoutLocalCanBeExpandedOnce)
{
    SnBuild build;
    EXPECT_FALSE(build.run("m macro\nlp: nop\n  endm\n  m\n  m\n  bogus\n"));
    EXPECT_EQ(build.errors(), (Errors{"2: The label 'lp' has been defined"}));
}

TEST(SnMacros, MacroWithoutName)
{
    SnBuild build;
    EXPECT_FALSE(build.run("  macro\n  endm\n"));
    EXPECT_EQ(build.errors(), (Errors{"1: Syntax error happen !!!"}));
}

TEST(SnMacros, ExpansionsThatGrowWithoutEndStopAtTheLineLimit)
{
    // Each macro calls the one before twice: 2^20 lines of nop.
    std::string source = "m0 macro\n  nop\n  endm\n";
    for (int i = 1; i <= 20; ++i)
        source += "m" + std::to_string(i) + " macro\n  m" + std::to_string(i - 1) + "\n  m" + std::to_string(i - 1) + "\n  endm\n";
    SnBuild build;
    build.context().lineLimit = 10000;
    EXPECT_FALSE(build.run(source + "  m20\n  bogus\n"));
    EXPECT_EQ(build.context().messages, (std::vector<std::string>{"Too many lines, stop compile !!!"}));
    EXPECT_LE(build.context().lines.size(), 10000u);
    // The pass stopped: the line after the call was never read.
    EXPECT_TRUE(build.errors().empty());
}

TEST(SnMacros, ListingShowsBodyAndExpandedInstructions)
{
    SnBuild build;
    ASSERT_TRUE(build.run("m macro\n  mov a, #1\n  endm\n  m\n"));
    EXPECT_EQ(build.listing(),
              "     1  000000             m macro\n"
              "     2  000000               mov a, #1\n"
              "     3  000000               endm\n"
              "     4  000000               m\n"
              "     5  000000   2D01(1)    mov a, #1\n"
              "\n");
}

} // namespace
} // namespace lumo::test
