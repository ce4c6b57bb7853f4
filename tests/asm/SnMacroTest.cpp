// Conditional assembly and macros.
#include "SnHarness.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using Words = std::vector<std::uint16_t>;
using Errors = std::vector<std::string>;

struct ConditionCase {
    const char* source;
    Words words; // the immediates of the "mov a, #N" lines assembled
};

Words immediates(SnBuild& build)
{
    Words words;
    for (const auto* line : build.context().listedLines) {
        if (line->kind == assembler::kindInstruction)
            words.push_back(static_cast<std::uint16_t>(line->code & 0xFF));
    }
    return words;
}

TEST(SnConditionals, BranchesTaken)
{
    const ConditionCase cases[] = {
        {"if 0\n mov a,#1\nelseif 1\n mov a,#2\nendif\n mov a,#3\n", {2, 3}},
        {"if 1\n mov a,#1\nelseif 1\n mov a,#2\nelse\n mov a,#3\nendif\n", {1}},
        {"if 0\n mov a,#1\nelse\n mov a,#2\nendif\n", {2}},
        {"if 0\n if 1\n mov a,#1\n else\n mov a,#2\n endif\n mov a,#3\nendif\n mov a,#4\n", {4}},
        {"ife 0\n mov a,#1\nendif\n", {1}},
        {"x equ 1\nifdef x\n mov a,#1\nendif\nifndef y\n mov a,#2\nendif\n", {1, 2}},
        {"lbl: nop\nifdef lbl\n mov a,#1\nendif\n", {}},
        {"ifidn <a>,<a>\n mov a,#1\nendif\n", {1}},
        {"ifidn <a>, <a>\n mov a,#1\nendif\n", {}},
        {"ifidni <a>, <A>\n mov a,#1\nendif\n", {1}},
        {"ifdif <a>,<b>\n mov a,#1\nendif\n", {1}},
        {"ifdifi <a>,<A>\n mov a,#1\nelse\n mov a,#2\nendif\n", {2}},
        {"ifb <>\n mov a,#1\nendif\nifb\n mov a,#2\nendif\nifnb <>\n mov a,#3\nendif\nifb <x>\n mov a,#4\nendif\n",
         {1, 2, 3}},
        {"if 0\n mov a,#1\nelseif 0\n mov a,#2\nelseife 0\n mov a,#3\nelse\n mov a,#4\nendif\n", {3}},
        {"endif\n mov a,#1\n", {1}},
        {"if 0\n mov a,#1\n", {}},
    };
    for (const ConditionCase& c : cases) {
        SnBuild build;
        ASSERT_TRUE(build.run(c.source)) << c.source << ::testing::PrintToString(build.errors());
        Words words = immediates(build);
        if (std::string(c.source).starts_with("lbl"))
            words.erase(words.begin());
        EXPECT_EQ(words, c.words) << c.source;
    }
}

TEST(SnConditionals, Errors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"else", "Not need ELSE here !!!"},
        {"elseif 1", "Not need ELSEIF here !!!"},
        {"if", "Invalid operand of null!"},
        {"ife", "Here need a value !!!"},
        {"ifdef", "Here need a value !!!"},
        {"ifidn <a>", "Condition error, stop compile !!!"},
        {"ifidn <a>,<b>,<c>", "Not need char here !!!"},
        {"ifidn a,<b>", "Condition error, stop compile !!!"},
        {"ifidn ab,cd", "Condition error, stop compile !!!"},
    };
    for (const auto& [source, error] : cases) {
        SnBuild build;
        EXPECT_FALSE(build.run(std::string(source) + "\n")) << source;
        EXPECT_EQ(build.errors(), (Errors{std::string("1: ") + error})) << source;
    }
}

TEST(SnConditionals, ConditionsAreComputedInSkippedRegions)
{
    SnBuild build;
    EXPECT_FALSE(build.run("if 0\n if nothing\n endif\nendif\n"));
    EXPECT_EQ(build.errors(), (Errors{"2: \"nothing\" is Undefine !!!"}));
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

TEST(SnMacros, TooManyArguments)
{
    SnBuild build;
    EXPECT_FALSE(build.run("m macro x, y\n  nop\n  endm\n  m 1, 2, 3\n"));
    EXPECT_EQ(build.errors(), (Errors{"4: Not need char here !!!"}));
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

TEST(SnMacros, LocalNames)
{
    SnBuild build;
    ASSERT_TRUE(build.run("m macro\n  local cnt\ncnt equ 3\n  mov a, #cnt\n  endm\n  m\n  m\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.context().symbols.at("cnt??00000000").value, 3);
    EXPECT_EQ(build.context().symbols.at("cnt??00000001").value, 3);
    EXPECT_EQ(immediates(build), (Words{3, 3}));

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

TEST(SnMacros, UnterminatedBodyIsAnError)
{
    SnBuild build;
    EXPECT_FALSE(build.run("  nop\nm macro\n  nop\n"));
    EXPECT_EQ(build.errors(), (Errors{"2: Macro error, stop compile !!!"}));
    EXPECT_EQ(build.context().codeCounter, 1);
}

TEST(SnMacros, MacroWithoutName)
{
    SnBuild build;
    EXPECT_FALSE(build.run("  macro\n  endm\n"));
    EXPECT_EQ(build.errors(), (Errors{"1: Syntax error happen !!!"}));
}

TEST(SnMacros, ExitmEndsTheExpansionUnlessSkipped)
{
    SnBuild build;
    ASSERT_TRUE(build.run("m macro x\n  mov a, #1\n  if x\n  exitm\n  endif\n  mov a, #2\n  endm\n  m 1\n  m 0\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(immediates(build), (Words{1, 1, 2}));
}

TEST(SnMacros, NestedDefinitionInsideABody)
{
    SnBuild build;
    ASSERT_TRUE(build.run("outer macro\ninner macro\n  mov a, #9\n  endm\n  mov a, #8\n  endm\n  outer\n  inner\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(immediates(build), (Words{8, 9}));
}

TEST(SnMacros, RepeatOutsideAMacroAssemblesOnce)
{
    SnBuild build;
    ASSERT_TRUE(build.run("  repeat 3\n  mov a, #1\n  endm\n"));
    EXPECT_EQ(immediates(build), (Words{1}));
}

TEST(SnMacros, RecursionStopsAtTheNestingLimit)
{
    SnBuild build;
    EXPECT_FALSE(build.run("r macro\n  nop\n  r\n  endm\n  r\n"));
    ASSERT_FALSE(build.errors().empty());
    EXPECT_EQ(build.errors().back(), "3: Macro nesting deeper than 64 levels, stop compile !!!");
    EXPECT_EQ(build.context().codeCounter, 64);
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
