// The family assemblers (classes 52 to 55): encodings in both mnemonic sets,
// table choice by sub-class, operands, directives, macros, output.
#include "FamilyHarness.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using Errors = std::vector<std::string>;

struct EncodingCase {
    std::int32_t chipClass;
    std::int32_t subClass;
    bool previousSet;
    const char* line;
    // One entry per program word from address 0; ljmp and lcall of family 54 take two.
    std::vector<std::uint16_t> words;
};

TEST(FamilyEncoding, Instructions)
{
    // Operands are merged into the opcode's low bits. In family 52 a bit number sits above a 7-bit
    // register: "bs 0x05,7" is 0x2C00 | 7 << 7 | 0x05 = 0x2F85. Values too wide for the field are
    // cut without an error, so "retl 0x141" keeps only 0x41. The two expression rows pin
    // precedence: 2+3*4 is 14 (0x0E), while (2+3)*4 is 20 (0x14). Family 54's long jumps split the
    // address: 0x2C5 has low six bits 0x05 and upper part 0x0B, which moves to bit 9, giving
    // 0x1605.
    const EncodingCase cases[] = {
        // family 52, set 1
        {52, 1, true, "mov 0x21,a", {0x38A1}},
        {52, 1, true, "mov a,@0x5A", {0x085A}},
        {52, 1, true, "mov 0x21,0x21", {0x30A1}},
        {52, 1, true, "mov a,0x21", {0x3021}},
        {52, 1, true, "bs 0x05,7", {0x2F85}},
        {52, 1, true, "jmp 0x123", {0x1123}},
        {52, 1, true, "call 0xFFF", {0x1FFF}},
        {52, 1, true, "clr 0x80", {0x3980}},
        {52, 1, true, "contw", {0x3802}},
        {52, 1, true, "add a,0x10", {0x3F10}},
        {52, 1, true, "add 0x10,a", {0x3F90}},
        {52, 1, true, "xor a,@0xFF", {0x0EFF}},
        {52, 1, true, "retl 0x141", {0x0041}},
        {52, 1, true, "djz 0x20", {0x33A0}},
        {52, 1, true, "iow 5", {0x3805}},
        {52, 1, true, "slep", {0x3803}},
        {52, 1, true, "int", {0x0401}},
        {52, 1, true, "mov a,@2+3*4", {0x080E}},
        {52, 1, true, "mov a,@(2+3)*4", {0x0814}},
        // family 52, set 2
        {52, 1, false, "btc 0x10,3", {0x2990}},
        {52, 1, false, "ctw", {0x3802}},
        {52, 1, false, "sint", {0x0401}},
        {52, 1, false, "dj 0x20", {0x33A0}},
        // family 53: extended table for sub-class 1, basic otherwise
        {53, 1, true, "subj", {0x3808}},
        {53, 1, true, "brk 0x112", {0x0412}},
        {53, 1, true, "addc 0x20", {0x3F60}},
        {53, 1, true, "tab", {0x0100}},
        {53, 2, true, "tab", {0x0100}},
        {53, 1, false, "setr 0x11", {0x39D1}},
        // family 54
        {54, 1, true, "ljmp 0x2C5", {0xF430, 0x1605}},
        {54, 1, true, "lcall 0x100", {0xF420, 0x0800}},
        {54, 1, true, "bank 3", {0xF411}},
        {54, 1, true, "tbrd 0x112", {0xF612}},
        {54, 1, true, "ior 0x1F", {0x008F}},
        {54, 1, true, "bs 0x45,3", {0x5605}},
        {54, 1, true, "mov a,@0x12", {0xC012}},
        {54, 1, true, "jmp 0x3FF", {0xA3FF}},
        {54, 2, false, "jmp 0x10", {0xA010}},
        // family 55
        {55, 1, true, "jmp 0x1ABC", {0xBABC}},
        {55, 1, true, "add a,@0x80", {0xF880}},
        {55, 1, false, "bts 0x40,2", {0x5440}},
        {55, 1, true, "addc a,@1", {0xF901}},
        {55, 1, true, "subc 0x12,a", {0x0B12}},
        {55, 1, true, "das", {0x0101}},
        {55, 1, true, "setr 0x12", {0x0712}},
        {55, 1, true, "mov 0x80,a", {0x0280}},
    };
    for (const EncodingCase& c : cases) {
        // A ROM of 0x2000 words leaves room for the largest target in the table, 0x1ABC. A new
        // build per case starts the code counter at 0 again.
        FamilyBuild build(c.chipClass, c.subClass, 0x2000, c.previousSet);
        // The leading spaces keep the mnemonic out of the first column. A failed assembly ends the
        // whole test, as there would be no words to compare.
        ASSERT_TRUE(build.run(std::string("  ") + c.line + "\n")) << c.chipClass << " " << c.line << ": "
                                                                  << ::testing::PrintToString(build.errors());
        for (std::size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(build.word(i), c.words[i]) << c.chipClass << " " << c.line << " word " << i;
        // The counter catches extra words, which the loop over the expected ones would not notice.
        EXPECT_EQ(build.context().codeCounter, static_cast<std::int32_t>(c.words.size())) << c.line;
    }
}

struct MissingCase {
    std::int32_t chipClass;
    std::int32_t subClass;
    bool previousSet;
    const char* line;
};

// A mnemonic the selected table lacks is no keyword: the word is taken for a
// label without its colon.
TEST(FamilyEncoding, TableChoiceBySubClassAndSet)
{
    // Rows differ from accepted ones in a single choice: "contw" assembles for 52 with sub-class 1
    // but not 10, and "btc" belongs to set 2 of family 52, so it is absent when previousSet is
    // true.
    const MissingCase cases[] = {
        {52, 10, true, "contw"},   {52, 10, true, "iow 5"},  {52, 1, false, "bc 0x10,3"}, {52, 1, true, "btc 0x10,3"},
        {53, 2, true, "subj"},     {53, 2, true, "brk 1"},   {54, 2, true, "lcall 0x10"}, {54, 1, true, "int"},
        {55, 1, true, "contw"},    {55, 1, true, "int"},     {55, 1, true, "bank 1"},
    };
    for (const MissingCase& c : cases) {
        FamilyBuild build(c.chipClass, c.subClass, 0x400, c.previousSet);
        EXPECT_FALSE(build.run(std::string("  ") + c.line + "\n")) << c.line;
        // The whole list is compared, so a second error following from the first would fail the
        // case too.
        EXPECT_EQ(build.errors(), (Errors{"1: Add label failed !!!"})) << c.chipClass << " " << c.line;
    }
}

struct ErrorCase {
    std::int32_t chipClass;
    const char* source;
    // Each entry is the line number, a colon and the message, as FamilyBuild::errors builds them.
    // An empty list means that the source must assemble.
    Errors errors;
};

TEST(FamilyEncoding, OperandErrors)
{
    // Messages are compared character for character, including the double space in "Invalid
    // operand  of". The last two rows concern pages of 0x400 words in family 54. The page a jump
    // starts from is that of the address after it: a jmp at 0x3FF counts as page 1, because the
    // next word is at 0x400, so its target 0x10 in page 0 is refused.
    const ErrorCase cases[] = {
        {52, "  nop 5\n", {"1: Invalid operand  of 'nop'"}},
        {52, "  add 5\n", {"1: Invalid operand  of 'add'"}},
        {52, "  djz\n", {"1: Invalid operand  of 'djz'"}},
        {52, "  add a,a\n", {"1: Express error!"}},
        {52, "  add 1,2\n", {"1: Express error!"}},
        {52, "  jmp a\n", {"1: Syntax error happen !!!"}},
        {52, "  jmp nop\n", {"1: Syntax error happen !!!"}},
        {52, "  mov 0x21,0x22\n", {"1: MOV R,R symbol err!"}},
        {52, "  mov a,\n", {"1: Invalid operands"}},
        {52, "  mov ,a\n", {"1: Invalid operands"}},
        {52, "  mov a,1,2\n", {"1: Invalid operands"}},
        {52, "  mov a,@\n", {"1: Need a const here!"}},
        {52, "  mov a+1,5\n", {"1: Invalid operands"}},
        {52, "  jmp nowhere\n", {"1: Unknown symbol 'nowhere'"}},
        {52, "  jmp 1 high 2\n", {"1: Operator error!"}},
        {52, "  jmp 1/0\n", {"1: Divide by zero !!!"}},
        {52, "lbl: nop\n  inc lbl\n", {"2: Syntax error happen !!!"}},
        {52, "loop djz 0x10\n", {"1: Add label failed !!!"}},
        {52, "9x: nop\n", {"1: Syntax error happen !!!"}},
        {52, "a: nop\na: nop\n", {"2: The label 'a:' has been defined"}},
        {54, "  org 0x10\n  call 0x500\n", {"2: 'call' can not overstride page 0 to 1"}},
        {54, "  org 0x3FF\n  jmp 0x10\n", {"2: 'jmp' can not overstride page 1 to 0"}},
    };
    for (const ErrorCase& c : cases) {
        // 0x800 words give family 54 two pages, so target 0x500 exists and only the page rule can
        // reject it.
        FamilyBuild build(c.chipClass, 1, 0x800);
        EXPECT_FALSE(build.run(c.source)) << c.source;
        EXPECT_EQ(build.errors(), c.errors) << c.source;
    }
}

TEST(FamilyEncoding, PageRuleLetsLongJumpsCross)
{
    FamilyBuild build(54, 1, 0x800);
    // The first two instructions go from page 0 to page 1, which a plain call may not do. The last
    // call stays within page 1 and is accepted.
    ASSERT_TRUE(build.run("  org 0x10\n  ljmp 0x500\n  lcall 0x500\n  org 0x400\n  call 0x400\n"))
        << ::testing::PrintToString(build.errors());
    EXPECT_EQ(build.word(0x10), 0xF430);
    // Only the offset within the page is encoded: 0x400 becomes 0 in the low bits of 0x8000.
    EXPECT_EQ(build.word(0x400), 0x8000);
}

TEST(FamilyDirectives, SymbolsOfEveryKind)
{
    FamilyBuild build(52);
    // The form of the value decides the kind of symbol: a plain number, a register in brackets, a
    // bit after a dot, or text after a bracket that is not closed. The db lines take RAM cells and
    // no program words, so the first mov is at address 0.
    ASSERT_TRUE(build.run("five    equ 5\n"
                          "sum     equ five+3\n"
                          "port    equ [0x06]\n"
                          "flag    equ 0x10.3\n"
                          "mask    equ [0x20].2\n"
                          "text    equ [0x30\n"
                          "alias   == five\n"
                          "buf     db ?,?,?\n"
                          "byte1   db 1\n"
                          "        mov a,@sum\n"
                          "        bc flag\n"
                          "        bs mask\n"
                          "        mov port,a\n"
                          "        mov a,@alias\n"
                          "        mov a,buf\n"))
        << ::testing::PrintToString(build.errors());
    const auto& symbols = build.context().symbols;
    EXPECT_EQ(symbols.at("sum").value, 8);
    EXPECT_EQ(symbols.at("port").symbolClass, 0x403);
    EXPECT_EQ(symbols.at("flag").symbolClass, 0x404);
    EXPECT_EQ(symbols.at("flag").bit, 3);
    // A bit of a bracketed register is stored ready for the opcode: 2 << 7 | 0x20 is 0x120, and
    // "bs mask" adds it to 0x2C00 to give 0x2D20.
    EXPECT_EQ(symbols.at("mask").value, (2 << 7) | 0x20);
    EXPECT_EQ(symbols.at("text").symbolClass, 0x408);
    // RAM is handed out from 64. The three "?" of buf take 64 to 66, byte1 gets 67, and the next
    // free cell is 68.
    EXPECT_EQ(symbols.at("buf").value, 64);
    EXPECT_EQ(symbols.at("byte1").value, 67);
    EXPECT_EQ(build.context().ramNext, 68);
    EXPECT_EQ(build.word(0), 0x0808);
    // "bc flag" needs no second operand, because the symbol carries both register 0x10 and bit 3:
    // 0x2800 | 3 << 7 | 0x10.
    EXPECT_EQ(build.word(1), 0x2990);
    EXPECT_EQ(build.word(2), 0x2D20);
    EXPECT_EQ(build.word(3), 0x3886);
    EXPECT_EQ(build.word(4), 0x0805);
    EXPECT_EQ(build.word(5), 0x3040);
}

TEST(FamilyDirectives, DirectiveErrors)
{
    const ErrorCase cases[] = {
        {52, "X equ 5\nX equ 6\n", {"2: Redefined EQU"}},
        {52, "  equ 5\n", {"1: Unexpected symbol 'equ'"}},
        {52, "X equ\n", {"1: Need char here"}},
        {52, "X equ nothing\n", {"1: Undefined symbol in EQU directive"}},
        {52, "X equ 1.2.3\n", {"1: Syntax error"}},
        {52, "  org 10h\n  org 5\n", {"2: Invalid org offset"}},
        {52, "  org nothing\n", {"1: Syntax error"}},
        {52, "  nop\n  org\n  nop\n", {"3: The Code has overwrite from here, please check it !!!"}},
        {52, "  db\n", {"1: Syntax error"}},
        {52, "  db 1,x\n", {"1: Syntax error"}},
        {52, "  include\n", {"1: Need file name here !!!"}},
        {52, "  include \"defs.inc\n", {"1: File name error"}},
        {52, "  .section 'data'\n  nop\n", {"2: At .DATA area, only DS can be accessed !!!"}},
        {52, "  .section 'data' x\n", {"1: Unexpected symbol 'x'"}},
        {52, "  .section word\n", {"1: Syntax error"}},
        {52, "  .section bogus\n", {"1: Syntax error"}},
        {52, "  else\n", {"1: Not need ELSE here !!!"}},
        {53, "  dw\n", {"1: Here need a value !!!"}},
        {53, "  dw 1 2\n", {"1: Line is Unknow !!!"}},
        {53, "  dw nothing\n", {"1: \"nothing\" is Undefine !!!"}},
        {53, "  .section 'data'\n  dw 1\n", {"2: At .DATA area, only DS can be accessed !!!"}},
        {52, "  bogus word here\n", {"1: Add label failed !!!"}},
        {52, "x: y: nop\n", {}},
    };
    for (const ErrorCase& c : cases) {
        FamilyBuild build(c.chipClass);
        const bool built = build.run(c.source);
        // Tying the result to the list lets one table hold failing and succeeding sources.
        EXPECT_EQ(built, c.errors.empty()) << c.source;
        EXPECT_EQ(build.errors(), c.errors) << c.source;
    }
}

TEST(FamilyDirectives, IncludeByNameOrQuoted)
{
    FamilyBuild build(52);
    build.files["defs.inc"] = "FIVE equ 5\n  nop\n";
    build.files["more.inc"] = "SIX equ 6\n";
    // Both the quoted and the bare file name are accepted, as is a leading "#". The last include
    // names a file that is not in the map; the run still succeeds and reports it as a message
    // only.
    ASSERT_TRUE(build.run("  include \"defs.inc\"\n  #include more.inc\n  mov a,@FIVE+SIX\n  include missing.inc\n"))
        << ::testing::PrintToString(build.errors());
    // The nop inside defs.inc takes address 0, which puts the mov at 1. Its operand 5+6 is 0x0B,
    // so symbols from both include files are visible here.
    EXPECT_EQ(build.word(1), 0x080B);
    EXPECT_EQ(build.context().messages.front(), "Open file missing.inc failed, stop compile !!!");
}

TEST(FamilyDirectives, SectionsMoveBetweenCodeAndData)
{
    FamilyBuild build(52);
    ASSERT_TRUE(build.run("  .section 'data'\nvar: \n  .section common at 0x40 'code'\n  nop\n  .section byte 'code'\n  nop\n"))
        << ::testing::PrintToString(build.errors());
    // A label in the data section takes its address from the RAM counter, which starts at 64, and
    // not from the code counter.
    EXPECT_EQ(build.context().labels.at("var").address, 64);
    // Two nops give a counter of 2: neither "at 0x40" nor the return to a code section moves it.
    EXPECT_EQ(build.context().codeCounter, 2);
}

// Which branches assemble is in the shared table; skipped instructions are
// not in the listing.
TEST(FamilyConditionals, SkippedInstructionsAreNotListed)
{
    FamilyBuild build(52);
    ASSERT_TRUE(build.run("if 0\n  mov a,@3\nelse\n  mov a,@5\nendif\n")) << ::testing::PrintToString(build.errors());
    // The branch that is kept starts at address 0, so the skipped mov took up no program word.
    EXPECT_EQ(build.word(0), 0x0805);
    EXPECT_EQ(build.listing().find("mov a,@3"), std::string::npos);
}

TEST(FamilyMacros, ParametersLocalsAndLabels)
{
    FamilyBuild build(52);
    // Parameters are replaced inside longer words too, so their names must
    // not occur in the body's keywords.
    ASSERT_TRUE(build.run("m macro p, zz\n"
                          "  local cnt\n"
                          "cnt equ p\n"
                          "  mov a,@cnt\n"
                          "  mov a,@pp\n"
                          "@@:  djz 0x20\n"
                          "  endm\n"
                          "  m 1\n"
                          "  m 2, 3\n"))
        << ::testing::PrintToString(build.errors());
    // A local name gets a suffix that goes up by one with each expansion. Without it the second
    // "cnt equ" would redefine the first.
    EXPECT_EQ(build.context().symbols.at("cnt??00000000").value, 1);
    EXPECT_EQ(build.context().symbols.at("cnt??00000001").value, 2);
    // "pp" holds the parameter twice: every occurrence is replaced.
    EXPECT_EQ(build.word(1), 0x080B);
    // In the second call "pp" becomes the text 22, which is 0x16; in the first it became 11, or
    // 0x0B.
    EXPECT_EQ(build.word(4), 0x0816);
    // The anonymous label is numbered per expansion in the same way, so using the macro twice does
    // not define a label twice.
    EXPECT_TRUE(build.context().labels.contains("@@_00000000"));
    EXPECT_TRUE(build.context().labels.contains("@@_00000001"));
}

TEST(FamilyOutput, ReportOfFamily52)
{
    FamilyBuild build(52, 1, 0x400);
    // Set before the run, because the option words are printed in the report that the run
    // produces.
    build.context().optionWords = {0x1FFF, 0x3FFF, 0x1FFF, 0x3FFF};
    std::string source;
    for (int i = 0; i < 10; ++i)
        source += "  nop\n";
    ASSERT_TRUE(build.run(source));
    // 10 of 1024 words is 0.98 percent and prints as 0, while the 1014 free words print as 100.
    // The checksum is the low 16 bits of the sum over the full ROM: 0x23000 + 0xFD7C0A = 0xFFAC0A,
    // printed as 0xAC0A.
    EXPECT_EQ(build.context().messages,
              (std::vector<std::string>{"Chip has maximum program ROM size : 0x400 \n",
                                        "The program has used size : 0xA [0%] \n",
                                        "The program remain free size : 0x3F6 [100%] for use\n",
                                        // 10 x 3800 + 1014 x 3FFF
                                        "The file checksum is :0xAC0A",
                                        ", Option Code :0x1FFF 0x3FFF 0x1FFF 0x3FFF"}));
}

TEST(FamilyOutput, EmptyProgramIsBlankWords)
{
    // The value that fills unused program words depends on the class.
    const std::pair<std::int32_t, std::uint16_t> blanks[] = {{52, 0x3FFF}, {53, 0x3FFF}, {54, 0xFFFF}, {55, 0x0000}};
    for (const auto& [chipClass, blank] : blanks) {
        FamilyBuild build(chipClass, 1, 0x400);
        ASSERT_TRUE(build.run("; nothing\n"));
        // The file is read instead of calling word, which returns 0 outside the image and would
        // agree with family 55's blank value even if nothing were there.
        const std::string file = build.xbin();
        ASSERT_EQ(file.size(), 0x800u) << chipClass;
        for (std::size_t i = 0; i < file.size(); i += 2)
            ASSERT_EQ(static_cast<unsigned char>(file[i]) | (static_cast<unsigned char>(file[i + 1]) << 8), blank) << i;
        // The context's image holds the option area too, except in family 55.
        EXPECT_EQ(build.context().imageSize, chipClass == 55 ? 0x800 : 0x800 + 8) << chipClass;
    }
    FamilyBuild build(52, 1, 0x400);
    ASSERT_TRUE(build.run("\n"));
    // 0x400 x 0x3FFF is 0xFFFC00, of which the low 16 bits are printed.
    EXPECT_EQ(build.context().messages[3], "The file checksum is :0xFC00"); // 0x400 x 3FFF
}

// "name:" before a data directive keeps the line, in every family: before
// dw (class 53's program words) a label at the counter and the word placed;
// before db (the other classes' RAM) the name of the bytes, as "name db"
// names them. A name without its colon stays the directive's line name.
TEST(FamilyDirectives, ALabelledDataDirectiveKeepsItsLine)
{
    const struct {
        std::int32_t chipClass;
        const char* source;
        std::vector<std::pair<std::size_t, std::uint16_t>> words;
        std::vector<std::pair<const char*, std::int32_t>> labels;
        std::vector<std::pair<const char*, std::int32_t>> symbols;
    } cases[] = {
        {53,
         "        org 0x20\ntable:  dw 0x3401\n        dw 0x3402\nmain:   nop\n        jmp table\n",
         {{0x20, 0x3401}, {0x21, 0x3402}},
         {{"table", 0x20}, {"main", 0x22}},
         {}},
        {53, "K       equ 5\n        org 0x10\nfirst:  dw K\n", {{0x10, 5}}, {{"first", 0x10}}, {{"k", 5}}},
        {52, "buf:    db ?,?\nbyte1   db 1\n        mov a,buf\n", {{0, 0x3040}}, {}, {{"buf", 64}, {"byte1", 66}}},
        {54, "buf:    db ?\nnext    db ?\n", {}, {}, {{"buf", 64}, {"next", 65}}},
        {55, "buf:    db ?\nnext    db ?\n", {}, {}, {{"buf", 64}, {"next", 65}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Counters start afresh with each build, which is why buf is 64 in all three RAM cases.
        FamilyBuild build(c.chipClass);
        ASSERT_TRUE(build.run(c.source)) << ::testing::PrintToString(build.errors());
        for (const auto& [address, word] : c.words)
            EXPECT_EQ(build.word(address), word) << address;
        for (const auto& [name, address] : c.labels) {
            // Checked before at(), which would throw on a missing name and hide which one it was.
            ASSERT_TRUE(build.context().labels.contains(name)) << name;
            EXPECT_EQ(build.context().labels.at(name).address, address) << name;
        }
        for (const auto& [name, value] : c.symbols) {
            ASSERT_TRUE(build.context().symbols.contains(name)) << name;
            EXPECT_EQ(build.context().symbols.at(name).value, value) << name;
        }
    }
}

TEST(FamilyOutput, Family53ChecksumAndDataWords)
{
    // With a ROM of four words the dw lines fill it completely, so no blank words enter the
    // checksum. A plain 16-bit sum would be 4 x 0x3800 = 0xE000; the expected 0x0 shows that class
    // 53 computes it differently from family 52.
    FamilyBuild zero(53, 1, 4);
    ASSERT_TRUE(zero.run("  dw 0x3800\n  dw 0x3800\n  dw 0x3800\n  dw 0x3800\n"));
    EXPECT_EQ(zero.context().messages[3], "The file checksum is :0x0");

    FamilyBuild build(53, 1, 0x400);
    ASSERT_TRUE(build.run("  org 0x20\n  dw 0x1234\n  nop\n"));
    EXPECT_EQ(build.word(0x20), 0x1234);
    // The listing holds address, word and source text, with indentation removed. The org line
    // produces no word and has no entry.
    EXPECT_EQ(build.listing(), "0020    1234    dw 0x1234\n0021    3800    nop\n\n");
    // Data words are not counted as used code.
    EXPECT_EQ(build.context().codeWordCount, 1);
}

TEST(FamilyOutput, TwoWordInstructionsInImageAndListing)
{
    FamilyBuild build(54, 1, 0x400);
    ASSERT_TRUE(build.run("  org 5\n\tljmp 0x2C5\n  nop\n"));
    EXPECT_EQ(build.word(5), 0xF430);
    EXPECT_EQ(build.word(6), 0x1605);
    EXPECT_EQ(build.word(7), 0x0000);
    // The second word of ljmp has its own line with its own address and no source text. This also
    // confirms the nop at 7, whose word 0x0000 is what word returns for an absent address too.
    EXPECT_EQ(build.listing(), "0005    F430    ljmp 0x2C5\n0006    1605    \n0007    0000    nop\n\n");
    EXPECT_EQ(build.context().codeWordCount, 3);

    // The last address of a ROM of 0x10 words is 0xF, so the second word of ljmp would fall at
    // 0x10, past the end. The instruction is refused although its first word fits.
    FamilyBuild edge(54, 1, 0x10);
    EXPECT_FALSE(edge.run("  org 0xF\n  ljmp 0\n"));
    EXPECT_EQ(edge.errors(), (Errors{"2: The Code has overwrite from here, please check it !!!"}));
}

TEST(FamilyOutput, OneKImageAtExactly1024Words)
{
    // One word on either side of the limit: 1024 nops still fit a 1K image, 1025 do not.
    for (const int words : {1024, 1025}) {
        FamilyBuild build(52, 7, 2048);
        std::string source;
        for (int i = 0; i < words; ++i)
            source += "  nop\n";
        ASSERT_TRUE(build.run(source)) << ::testing::PrintToString(build.errors());
        const bool oneK = words == 1024;
        EXPECT_EQ(std::filesystem::exists(build.folder() / "main_1K.xbin"), oneK) << words;
        // The full image keeps its size in both cases, 2048 words of two bytes; the 1K file is
        // written in addition to it.
        EXPECT_EQ(std::filesystem::file_size(build.folder() / "main.xbin"), 4096u);
        if (oneK) {
            EXPECT_EQ(std::filesystem::file_size(build.folder() / "main_1K.xbin"), 2048u);
            // 1024 x 3800 + 1024 x 3FFF, and the first half alone.
            EXPECT_EQ(build.context().messages[3], "The file checksum is :0xFC00(2K) 0x0000(1K)");
        } else {
            // With one more nop, 1025 x 0x3800 ends in 0x3800 and 1023 x 0x3FFF in 0xBC01, which
            // add up to 0xF401. The line then has a single value without the size marks.
            EXPECT_EQ(build.context().messages[3], "The file checksum is :0xF401");
        }
    }
}

TEST(FamilyOutput, DebuggerTables)
{
    FamilyBuild build(55, 1, 0x400);
    build.files["inc.asm"] = "  nop\n";
    ASSERT_TRUE(build.run("  nop\n\n  include inc.asm\n  clra\n"));
    const auto& context = build.context();
    // find returns a pointer that is null when nothing is recorded, so it is checked before use.
    ASSERT_NE(context.addressLines.find(2), nullptr);
    EXPECT_EQ(context.addressLines.find(2)->lineNumber, 4);
    EXPECT_EQ(*context.fileLineAddresses.at((build.folder() / "main.asm").string()).find(4), 2);
    EXPECT_EQ(*context.fileLineAddresses.at((build.folder() / "inc.asm").string()).find(1), 1);
}

TEST(FamilySource, LongLinesAndUnopenableSources)
{
    FamilyBuild build(52);
    // A comment of 1500 characters is one line; the next keeps its number.
    EXPECT_FALSE(build.run(";" + std::string(1500, 'x') + "\n  nop\n  bogus\n"));
    EXPECT_EQ(build.errors(), (Errors{"3: Add label failed !!!"}));

    FamilyBuild missing(52);
    // This overload does not add a main.asm to the map, so the named source really is absent from
    // the folder.
    EXPECT_FALSE(missing.run(std::vector<std::string>{(missing.folder() / "gone.asm").string()}));
    // A source that cannot be opened has no line to attach an error to. The failure shows in the
    // result and in a single message, with no size report after it.
    EXPECT_TRUE(missing.errors().empty());
    EXPECT_EQ(missing.context().messages.size(), 1u);

    FamilyBuild cycle(52);
    cycle.files["self.inc"] = "  nop\n  include self.inc\n";
    EXPECT_FALSE(cycle.run("  include self.inc\n"));
    // The 2 is the line within self.inc, not within main.asm. The cycle is reported at the first
    // repeated include, so there is just one error.
    EXPECT_EQ(cycle.errors(), (Errors{"2: The file self.inc includes itself, stop compile !!!"}));
}

} // namespace
} // namespace lumo::test
