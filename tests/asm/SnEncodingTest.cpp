// Instruction encoding of the sn-class assembler: one row per line of
// source, assembled alone at address 0.
#include "SnHarness.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

struct EncodingCase {
    const char* source;
    std::uint16_t code;
};

void expectEncodings(bool previousSet, std::initializer_list<EncodingCase> cases)
{
    for (const EncodingCase& c : cases) {
        SnBuild build;
        build.previousSet = previousSet;
        ASSERT_TRUE(build.run(std::string("here: nop\n") + c.source + "\n")) << c.source << ": "
                                                                             << ::testing::PrintToString(build.errors());
        EXPECT_EQ(build.imageWords(2)[1], c.code) << c.source;
    }
}

TEST(SnEncoding, PreviousInstructionSet)
{
    expectEncodings(true, {
        {"mov a, 0x20", 0x1E20},
        {"mov 0x20, a", 0x1F20},
        {"mov a, #5", 0x2D05},
        {"MOV A, #5", 0x2D05},
        {"b0mov 0x83, #0x12", 0x3312},
        {"bset 0x85.3", 0x4B85},
        {"b0bts1 0x80.7", 0x7F80},
        {"jmp 0x123", 0x8123},
        {"call 0x3FFF", 0xFFFF},
        {"jmp $", 0x8001},
        {"jmp here", 0x8000},
        {"nop", 0x0000},
        {"movc", 0x0D00},
        {"push", 0x0400},
        {"pop", 0x0500},
        {"ret", 0x0E00},
        {"reti", 0x0F00},
        {"cmprs a, #1", 0x0601},
        {"cmprs a, 0x30", 0x0730},
        {"swap 0x10", 0x1710},
        {"swapm 0x10", 0x2710},
        {"add 0x10, a", 0x1310},
        {"and a, #0FFh", 0x2AFF},
        {"xch a, 0x40", 0x2C40},
        {"incms 0x10", 0x1610},
        {"rrcm 0x30", 0x0930},
        {"mov a, 0x10+2", 0x1E12},
        {"mov a, # 5", 0x2D05},
        {"mov #1, a", 0x1F01},
        {"mov a, 0x1FF", 0x1EFF},     // cut to the field without a message
        {"mov a, #(2+3)*4", 0x2D14},
        {"b0add 0x7F, a", 0x037F},
    });
}

TEST(SnEncoding, CurrentInstructionSet)
{
    expectEncodings(false, {
        {"addc a, 0x10", 0x1010},
        {"jbts 0x86.7", 0x5F86},
        {"swap 0x10", 0x2710},
        {"swapa 0x10", 0x1710},
        {"movir 0x83, #0x12", 0x3312},
        {"dj 0x10", 0x2610},
        {"ij 0x10", 0x1610},
        {"exch a, 0x10", 0x2C10},
        {"btc 0x80.0", 0x4080},
        {"lcr 0x22", 0x0B22},
    });
}

TEST(SnEncoding, SetsDifferInTheirMnemonics)
{
    for (const char* mnemonic : {"b0add 0x10, a", "adc a, 0x10", "bset 0x80.1"}) {
        SnBuild build;
        build.previousSet = false;
        EXPECT_FALSE(build.run(std::string(mnemonic) + "\n"));
        EXPECT_EQ(build.errors(), (std::vector<std::string>{"1: Unknown Command !!!"})) << mnemonic;
    }
}

struct ErrorCase {
    const char* source;
    std::vector<std::string> errors;
};

TEST(SnEncoding, OperandErrors)
{
    const ErrorCase cases[] = {
        {"xch 0x10, a", {"2: Invalid address mode !!!"}},
        {"mov 0x10, #3", {"2: Invalid address mode !!!"}},
        {"bset 0x85", {"2: NO bit here !!!"}},
        {"incms 0x85.2", {"2: Can not be bit here !!!"}},
        {"incms here", {"2: Syntax error happen !!!"}},
        {"incms 0x10+1", {"2: Too many operands !!!"}},
        {"incms 0x10+", {"2: Syntax error happen !!!"}},
        {"ret 1", {"2: Syntax error happen !!!"}},
        {"mov a", {"2: Syntax error happen !!!"}},
        {"mov a,", {"2: Syntax error happen !!!"}},
        {"mov a, 1, 2", {"2: Syntax error happen !!!"}},
        {"mov , #1", {"2: Need char here !!!"}},
        {"mov 1 2 3", {"2: Too many operands !!!"}},
        {"mov 0x10, 5", {"2: Syntax error happen !!!"}},
        {"mov a, #", {"2: Express error!"}},
        {"mov 1, #, a", {"2: Syntax error happen !!!"}},
        {"jmp", {"2: Invalid operand of null!"}},
        {"jmp nowhere", {"2: \"nowhere\" is Undefine !!!"}},
        {"bset 0x80.8", {"2: The value mm.B, B value over range !!!"}},
        {"bset 0x80.", {"2: Here need a value !!!"}},
        {"bset .3", {"2: Here need a value !!!"}},
        {"bset 0x80.a", {"2: Here need a value !!!"}},
        {"bset 0x80.1.2", {"2: Not need char here !!!"}},
        // The undefined part is reported by the resolver and again by the
        // bit operand: the line is in the error list twice.
        {"bset nothing.3", {"2: \"nothing\" is Undefine !!!", "2: \"nothing\" is Undefine !!!"}},
        {"movc 1", {"2: Syntax error happen !!!"}},
    };
    for (const ErrorCase& c : cases) {
        SnBuild build;
        EXPECT_FALSE(build.run(std::string("here: nop\n") + c.source + "\n")) << c.source;
        EXPECT_EQ(build.errors(), c.errors) << c.source;
    }
}

TEST(SnEncoding, SymbolDefinedAsImmediate)
{
    SnBuild build;
    ASSERT_TRUE(build.run("k equ #7\nmov a, k\n")) << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.imageWords(1)[0], 0x2D07);

    SnBuild twice;
    EXPECT_FALSE(twice.run("k equ #7\nmov a, #k\n"));
    EXPECT_EQ(twice.errors(), (std::vector<std::string>{"2: Syntax error happen !!!"}));
}

TEST(SnEncoding, BitSymbolsAndForwardJumps)
{
    SnBuild build;
    ASSERT_TRUE(build.run("flag equ 0x80.3\n"
                          "  bset flag\n"
                          "  jmp later\n"
                          "  nop\n"
                          "later: ret\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.imageWords(3), (std::vector<std::uint16_t>{0x4B80, 0x8003, 0x0000}));
    ASSERT_TRUE(build.context().bitSymbols.contains("flag"));
    EXPECT_EQ(build.context().bitSymbols.at("flag"), (std::pair<std::int32_t, std::int32_t>{0x80, 3}));
    EXPECT_EQ(build.context().symbols.at("flag").symbolClass, 0x4000004);
    EXPECT_EQ(build.context().symbols.at("flag").value, 0x30080);
}

} // namespace
} // namespace lumo::test
