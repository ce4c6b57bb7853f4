// Operand expressions: precedence, operand kinds and their errors.
#include "SnHarness.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

struct ValueCase {
    const char* expression;
    std::int32_t value;
};

// The value of an expression as the K field of a jmp (14 bits).
TEST(SnExpression, OperatorsAndPrecedence)
{
    const ValueCase cases[] = {
        {"2+3*4", 14},    {"(2+3)*4", 20},  {"10-4-3", 3},    {"7/2", 3},        {"0-7/2", -3},
        {"1<<4", 16},     {"256>>4", 16},   {"5>3", 1},       {"2>=3", 0},       {"3>=3", 1},
        {"1<2", 1},       {"3<=2", 0},      {"7%3", 1},       {"0-7%3", -1},     {"6&3", 2},
        {"6|3", 7},       {"6^3", 5},       {"1&&3", 1},      {"4||1", 5},       {"1+2*3-4/2", 5},
        {"2*(3+4)*2", 28}, {"1000h", 0x1000}, {"1010b", 10},  {"ffh", 0xFF},     {"0x10 + 0x20", 0x30},
        {"1<<33", 2},     {"(0-16)>>2", -4}, {"2+3>4", 1},    {"1|2&3", 3},      {"7", 7},
    };
    for (const ValueCase& c : cases) {
        SnBuild build;
        ASSERT_TRUE(build.run(std::string("jmp ") + c.expression + "\n"))
            << c.expression << ": " << ::testing::PrintToString(build.errors());
        EXPECT_EQ(build.imageWords(1)[0], 0x8000 | (c.value & 0x3FFF)) << c.expression;
    }
}

struct ExpressionErrorCase {
    const char* expression;
    const char* error;
};

TEST(SnExpression, Errors)
{
    const ExpressionErrorCase cases[] = {
        {"3!=4", "Express error!"},
        {"1+2)", "operator error!"},
        {"1)", "Express error!"},
        {"(1", "Express error!"},
        {"-7", "Express error!"},
        {"!1", "Express error!"},
        {"1 2", "Express error!"},
        {"1+", "Express error!"},
        {"1/0", "Divide by zero !!!"},
        {"5%(2-2)", "Divide by zero !!!"},
        {"a==b", "\"a==b\" is Undefine !!!"},
        {"1~2", "Unsupported Symbols!"},
        {"@b", "Need @@: but lost !!!"},
        {"@f", "Need @@: but lost !!!"},
        {"nolabel$H", "Label \"nolabel\" not found !!!"},
        {"nosym[1]", "Symbol \"nosym\" not found !!!"},
    };
    for (const ExpressionErrorCase& c : cases) {
        SnBuild build;
        EXPECT_FALSE(build.run(std::string("jmp ") + c.expression + "\n")) << c.expression;
        EXPECT_EQ(build.errors(), (std::vector<std::string>{std::string("1: ") + c.error})) << c.expression;
    }
}

TEST(SnExpression, DivisionOfTheSmallestValueByMinusOneWraps)
{
    SnBuild build;
    ASSERT_TRUE(build.run("big equ 0x80000000\nq equ big/ffffffffh\nr equ big%0xFFFFFFFF\n"));
    EXPECT_EQ(build.context().symbols.at("q").value, static_cast<std::int32_t>(0x80000000));
    EXPECT_EQ(build.context().symbols.at("r").value, 0);
}

TEST(SnExpression, LabelBytesAndSpecialOperands)
{
    SnBuild build;
    ASSERT_TRUE(build.run(".data\n"
                          "  org 0x012345\n"
                          "start:\n"
                          ".code\n"
                          "hi equ start$H\n"
                          "mid equ start$m\n"
                          "lo equ #start$L\n"
                          "tbl equ 0x20\n"
                          "  mov a, tbl[3]\n"
                          "  mov a, #start$L\n"
                          "  jmp $\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.context().symbols.at("hi").value, 0x01);
    EXPECT_EQ(build.context().symbols.at("mid").value, 0x23);
    EXPECT_EQ(build.context().symbols.at("lo").value, 0x45);
    EXPECT_EQ(build.imageWords(3), (std::vector<std::uint16_t>{0x1E23, 0x2D45, 0x8002}));
}

TEST(SnExpression, IndexedSymbolNeedsANumber)
{
    SnBuild build;
    EXPECT_FALSE(build.run("tbl equ 0x20\nmov a, tbl[x]\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"2: Invalid offset value !!!"}));
}

TEST(SnExpression, BitOperandValue)
{
    SnBuild build;
    ASSERT_TRUE(build.run("b equ 0x80.3\n"));
    EXPECT_EQ(build.context().symbols.at("b").value, 0x30080);

    SnBuild range;
    EXPECT_FALSE(range.run("b equ 0x80.8\nc equ 0x80.\n"));
    EXPECT_EQ(range.errors(), (std::vector<std::string>{"1: The value mm.B, B value over range !!!",
                                                        "2: Here need a value !!!"}));
}

TEST(SnExpression, ForwardReferencesWorkOnlyInInstructions)
{
    SnBuild build;
    EXPECT_FALSE(build.run("  org fwd\n  jmp fwd\nfwd: nop\n"));
    EXPECT_EQ(build.errors(), (std::vector<std::string>{"1: \"fwd\" is Undefine !!!"}));

    SnBuild symbol;
    EXPECT_FALSE(symbol.run("x equ y\ny equ 1\n"));
    EXPECT_EQ(symbol.errors(), (std::vector<std::string>{"1: \"y\" is Undefine !!!"}));
}

TEST(SnExpression, SymbolDefinitionPrecheck)
{
    const ExpressionErrorCase cases[] = {
        {"(1+2)", "Express error!"},
        {"1+(2)", "Express error!"},
        {"-1", "Express error!"},
        {"1++2", "Express error!"},
        {"", "Here need a value !!!"},
    };
    for (const ExpressionErrorCase& c : cases) {
        SnBuild build;
        EXPECT_FALSE(build.run(std::string("x equ ") + c.expression + "\n")) << c.expression;
        EXPECT_EQ(build.errors(), (std::vector<std::string>{std::string("1: ") + c.error})) << c.expression;
    }
}

} // namespace
} // namespace lumo::test
