// The C toolchain's parts on their own: expressions, kvasm's reading of
// family assembly (the operand forms it picks and the errors it reports),
// objects as text, and the linker's placement rules and errors.
#include "ctoolchain/ChipMap.h"
#include "ctoolchain/Expression.h"
#include "ctoolchain/FamilySource.h"
#include "ctoolchain/LinkedProgram.h"
#include "ctoolchain/Linker.h"
#include "ctoolchain/ObjectModule.h"
#include "ctoolchain/Translator.h"

#include <gtest/gtest.h>

#include <map>

namespace lumo::ctoolchain {
namespace {

// These tests feed each stage of the toolchain from strings written in the test itself and compare
// what comes back with expected values or error texts. Most of them walk a table of cases and
// print the failing case's text. assemble() turns a piece of family source into an ObjectModule;
// module() builds on it for the linker tests, which need modules free of diagnostics, and
// chip5207() supplies the memory those links are placed in. The translator and the readers of a
// linked program are called directly, since they work from text alone.
TEST(Expression, ValuesAndErrors)
{
    const std::map<std::string, std::int64_t> names = {{"_table", 0x1234}, {"count", 7}};
    // An unknown name gives nullopt, which evaluate() must turn into an error; "undefined_name +
    // 1" relies on this.
    const NameLookup lookup = [&](std::string_view name) -> std::optional<std::int64_t> {
        const auto found = names.find(std::string(name));
        return found == names.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
    };
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The values pin down precedence as well as arithmetic. In "0x80 >> 7 & 1" the shift comes
    // first and gives 1; taking the & first would shift by 1 and give 0x40. "1 << 4 | 1" is 16 | 1
    // = 0x11, not 1 << 5. The radix forms add up as 31 + 10 + 3 = 0x2C, and low(_table+1) is the
    // low byte of 0x1235.
    const Case cases[] = {
        {"0x10 + 3 * 2", 0x16},      {"(0x10 + 3) * 2", 0x26},     {"high (_table + 0)", 0x12},
        {"low(_table+1)", 0x35},     {"HIGH(_table)", 0x12},        {"1 << 4 | 1", 0x11},
        {"0x80 >> 7 & 1", 1},        {"-count", -7},                {"~0 & 0xFF", 0xFF},
        {"H'1F' + D'10' + B'11'", 0x2C}, {"0FFh", 0xFF},            {"0b101", 5},
        {"count shl 1", 14},         {"10 % 4", 2},                 {"10 / 0", std::nullopt},
        {"undefined_name + 1", std::nullopt},                       {"(1 + 2", std::nullopt},
        {"0x1G", std::nullopt},
    };
    for (const Case& c : cases) {
        const Evaluation result = evaluate(c.text, lookup);
        EXPECT_EQ(result.value, c.value) << c.text << ": " << result.error;
        // Value and error exclude each other: a result has an error text exactly when it has no
        // value.
        EXPECT_EQ(result.error.empty(), c.value.has_value()) << c.text;
    }
    // Names come back in the order they appear, and the operators high and low are not among them.
    EXPECT_EQ(namesIn("high (_table + count) + low(x)"), (std::vector<std::string>{"_table", "count", "x"}));
    // Renaming has to work on whole tokens: low stays an operator, x and x1 are separate names,
    // and the x inside 0x10 belongs to a number.
    EXPECT_EQ(renameNames("low(x) + x1 + 0x10", [](std::string_view n) { return "m_" + std::string(n); }),
              "low(m_x) + m_x1 + 0x10");
}

// Assembles the text under the file name T.ASM, which the diagnostics then carry. The module is
// returned even when there were errors, so a caller must look at diagnostics before relying on it.
ObjectModule assemble(const std::string& text, std::vector<Diagnostic>& diagnostics, std::int32_t coreClass = 52,
                      std::int32_t subClass = 7)
{
    ObjectModule module;
    AssembleRequest request{"T.ASM", text, true, coreClass, subClass, {}};
    assembleFamilySource(request, module, diagnostics);
    return module;
}

// The operand forms kvasm takes, each to one instruction-set form.
TEST(FamilySource, OperandForms)
{
    struct Case {
        const char* line;
        const char* mnemonic;
        isa::Shape shape;
        std::vector<std::string> operands;
    };
    // The accumulator never appears among the operands; the shape carries it, so "mov 0x20,a"
    // leaves just the register. C stands for a register and a bit together (0x03.0), which is why
    // the single operand of "jbts C" becomes two.
    const Case cases[] = {
        {"mov a,@5", "mov", isa::Shape::accImm, {"5"}},
        {"mov 0x20,a", "mov", isa::Shape::regAcc, {"0x20"}},
        {"mov a,[0x20]", "mov", isa::Shape::accReg, {"0x20"}},
        {"mov count,count", "mov", isa::Shape::regReg, {"count"}},
        {"btc 3,2", "btc", isa::Shape::regBit, {"3", "2"}},
        {"jbts C", "jbts", isa::Shape::regBit, {"0x03", "0"}},
        {"jmp done", "jmp", isa::Shape::address, {"done"}},
        {"retl 0x41", "retl", isa::Shape::literal, {"0x41"}},
        {"djz count", "dj", isa::Shape::reg, {"count"}}, // a name of the previous set
        {"ret", "ret", isa::Shape::none, {}},
    };
    for (const Case& c : cases) {
        std::vector<Diagnostic> diagnostics;
        // The lines put in front define the names the cases use. The label done sits on the tested
        // line itself, so "jmp done" has a target without any further code.
        const ObjectModule module =
            assemble("C equ 0x03.0\ncount equ 0x20\nCODE code\ndone: " + std::string(c.line) + "\n", diagnostics);
        // Stops here on an error, because the checks below need a section with an instruction in
        // it. The message is built only on failure, so front() is not reached on an empty list.
        ASSERT_TRUE(diagnostics.empty()) << c.line << ": " << diagnostics.front().format();
        const Section& section = module.sections.back();
        // Searches by kind rather than taking the first item, so the test does not depend on what
        // else the section records, such as the label.
        const auto instruction = std::find_if(section.items.begin(), section.items.end(),
                                              [](const Item& item) { return item.kind == Item::Kind::instruction; });
        ASSERT_NE(instruction, section.items.end()) << c.line;
        EXPECT_EQ(instruction->name, c.mnemonic) << c.line;
        EXPECT_EQ(instruction->shape, c.shape) << c.line;
        EXPECT_EQ(instruction->operands, c.operands) << c.line;
    }
}

TEST(FamilySource, ErrorsNameTheirLine)
{
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"CODE code\n\tfrob a\n", 2, "unknown instruction or directive 'frob'"},
        {"CODE code\n\tmov 5,6\n", 2, "operands that 'mov' does not take"},
        {"CODE code\n\tnop\n\tjmp a\n", 3, "operands that 'jmp' does not take"},
        {"CODE code\n\tres 2\n", 2, "res in a code section"},
        {"DATA udata\n\tnop\n", 2, "an instruction in a data section"},
        {"\tinclude NOWHERE.ash\n", 1, "cannot open include file 'NOWHERE.ash'"},
        {"X equ 1\nX equ 2\n", 2, "'X' defined again"},
        {"CODE code\n\tmov a,@(1+\n", 2, "syntax error"},
    };
    for (const Case& c : cases) {
        std::vector<Diagnostic> diagnostics;
        assemble(c.text, diagnostics);
        // Exactly one diagnostic is wanted, so an error must not set off others after it. The
        // assertion also guards the indexing below.
        ASSERT_EQ(diagnostics.size(), 1u) << c.text;
        EXPECT_EQ(diagnostics[0].line, c.line) << c.text;
        EXPECT_NE(diagnostics[0].text.find(c.message), std::string::npos) << diagnostics[0].text;
        // The full form puts file and line first, for example "T.ASM:2: error: ".
        EXPECT_TRUE(diagnostics[0].format().starts_with("T.ASM:" + std::to_string(c.line) + ": error: "));
    }
}

TEST(ObjectModule, WrittenAndReadBack)
{
    std::vector<Diagnostic> diagnostics;
    // One module with a bit of everything: exported and imported names, a constant, reserved
    // bytes, initialised bytes with an expression still to be resolved, and code at a fixed
    // address. The comment on the mov line holds a tab, the character that also separates the
    // fields in the record refused at the end of this test.
    const ObjectModule module = assemble("\tglobal _f\n\textern _g\nK equ 3\n"
                                         "DATA udata\nv res 2\nINIT idata\nw db 1, low(_f)\n"
                                         "CODE code 0x10\n_f:\tmov a,@K\t; with\ttabs\n\tcall _g\n\tdw 0x3FFF\n",
                                         diagnostics);
    ASSERT_TRUE(diagnostics.empty());
    ObjectModule read;
    std::string error;
    ASSERT_TRUE(readObject(writeObject(module), read, error)) << error;
    // Compares the two written texts, so whatever the first writing recorded must survive reading.
    // The checks after it look at fields of the module that was read.
    EXPECT_EQ(writeObject(read), writeObject(module));
    EXPECT_EQ(read.globals, std::vector<std::string>{"_f"});
    EXPECT_EQ(read.sections.back().address, 0x10);
    EXPECT_FALSE(readObject("not an object\n", read, error));
    EXPECT_FALSE(readObject("lumo-object 1\nI\t1\tmov\n", read, error));
}

// Both ends of a range belong to it: RAM from 0x10 to 0x4F is 64 bytes, which is why the 70-byte
// section in ErrorsOfALink cannot fit.
ChipMap chip5207()
{
    ChipMap map;
    map.name = "LU5207";
    map.coreClass = 52;
    map.subClass = 7;
    map.romLast = 0x7FF;
    map.ramFirst = 0x10;
    map.ramLast = 0x4F;
    return map;
}

// Assembles a source that is expected to have no errors. It uses EXPECT because gtest's fatal
// ASSERT macros cannot be used in a function that returns a value. The name goes into source so
// that linker messages can tell modules apart, as in "defined in A as well".
ObjectModule module(const std::string& name, const std::string& text)
{
    std::vector<Diagnostic> diagnostics;
    ObjectModule result = assemble(text, diagnostics);
    EXPECT_TRUE(diagnostics.empty()) << name << ": " << (diagnostics.empty() ? "" : diagnostics[0].format());
    result.source = name;
    return result;
}

TEST(Linker, ErrorsOfALink)
{
    // main calls _helper without defining it. The first case leaves it that way; the others add a
    // module that defines it, so that the error under test is not hidden behind an undefined
    // symbol.
    const ObjectModule main = module("MAIN", "\tglobal _main\n\textern _helper\nCODE code\n_main:\tcall _helper\n\tjmp _main\n");
    struct Case {
        const char* what;
        std::vector<ObjectModule> objects;
        const char* message;
    };
    const Case cases[] = {
        {"an undefined name", {main}, "undefined symbol '_helper'"},
        {"a name defined twice",
         {main, module("A", "\tglobal _helper\nC1 code\n_helper:\tret\n"), module("B", "\tglobal _helper\nC2 code\n_helper:\tret\n")},
         "'_helper' is defined in A as well"},
        {"too much RAM",
         {main, module("A", "\tglobal _helper\nD udata\nbig res 70\nC1 code\n_helper:\tret\n")},
         "not enough RAM: 70 more byte(s) needed in 0x10-0x4F"},
        {"code at the same place",
         {main, module("A", "\tglobal _helper\nV code 0x8\n_helper:\tret\nW code 0x8\n\tnop\n")},
         "overlaps other code at 0x0008"},
        {"a register beyond the field",
         {main, module("A", "\tglobal _helper\nC1 code\n_helper:\tmov 0x80,a\n\tret\n")},
         "register 0x0080 out of range"},
    };
    for (const Case& c : cases) {
        // The library is empty, so nothing but the listed objects can supply a name.
        LinkRequest request{chip5207(), c.objects, {}};
        LinkResult result;
        EXPECT_FALSE(link(request, result)) << c.what;
        ASSERT_FALSE(result.errors.empty()) << c.what;
        // Looks at the first error alone; a link may report more after it.
        EXPECT_NE(result.errors.front().text.find(c.message), std::string::npos)
            << c.what << ": " << result.errors.front().format();
    }
}

// An immediate takes the low byte of a wider value, as the compiler means
// it for a code address (the page goes in a high() of its own).
TEST(Linker, AnImmediateKeepsTheLowByteOfACodeAddress)
{
    // TABLE is fixed at 0x150, so the address does not fit in one byte: its low byte is 0x50 and
    // its high byte 0x01. The first mov must accept the whole address and keep 0x50, without a
    // range error.
    const ObjectModule main = module("MAIN", "\tglobal _main\nCODE code\n_main:\tmov a,@(_table + 0)\n\tmov a,@high(_table)\n"
                                             "\tjmp _main\nTABLE code 0x150\n_table:\tretl 7\n");
    LinkRequest request{chip5207(), {main}, {}};
    LinkResult result;
    ASSERT_TRUE(link(request, result)) << result.errors.front().format();
    // CODE has no fixed address, so the test takes the place of _main from the symbols instead of
    // assuming it.
    const std::int64_t at = result.symbols.at("_main");
    EXPECT_EQ(result.words[static_cast<std::size_t>(at)], 0x0850);     // mov a,@0x50
    EXPECT_EQ(result.words[static_cast<std::size_t>(at) + 1], 0x0801); // mov a,@0x01
}

// Library members come in when needed; the working bytes of two modules
// that never run at once share RAM, those of a caller and its callee do not.
TEST(Linker, LibraryMembersAndSharedWorkingBytes)
{
    // The calls form a small tree: main calls A and then B, and A calls C. main does not name _c,
    // so C can come in only because A, itself a library member, needs it.
    const ObjectModule main = module("MAIN", "\tglobal _main\n\textern _a, _b\nUDL_main udata\nm res 2\n"
                                             "CODE code\n_main:\tcall _a\n\tcall _b\n\tjmp _main\n");
    const std::vector<ObjectModule> library = {
        module("A", "\tglobal _a\n\textern _c\nUDL_a udata\nx res 3\nCA code\n_a:\tcall _c\n\tret\n"),
        module("B", "\tglobal _b\nUDL_b udata\ny res 4\nCB code\n_b:\tret\n"),
        module("C", "\tglobal _c\nUDL_c udata\nz res 1\nCC code\n_c:\tret\n"),
        module("UNUSED", "\tglobal _unused\nUDL_u udata\nu res 9\nCU code\n_unused:\tret\n"),
    };
    LinkRequest request{chip5207(), {main}, library};
    LinkResult result;
    ASSERT_TRUE(link(request, result)) << result.errors.front().format();
    // Start address and size of each data section by name; code sections are left out because
    // their addresses count in another memory.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> ram;
    for (const PlacedSection& section : result.sections) {
        if (section.kind != SectionKind::code)
            ram[section.name] = {section.address, section.size};
    }
    EXPECT_FALSE(ram.contains("UDL_u")) << "a member nobody needs is not linked";
    // Two ranges overlap when each starts before the other ends. The ends are exclusive, so
    // neighbours do not count: 2 bytes at 0x10 and 3 bytes at 0x12 are apart.
    const auto overlap = [&](const char* a, const char* b) {
        return ram[a].first < ram[b].first + ram[b].second && ram[b].first < ram[a].first + ram[a].second;
    };
    // B's 4 bytes lie over A's 3 and C's 1 together, so B must overlap both of them, while A and C
    // stay apart because C runs before A has returned.
    EXPECT_TRUE(overlap("UDL_b", "UDL_a")) << "A and B never run at once";
    EXPECT_TRUE(overlap("UDL_b", "UDL_c"));
    EXPECT_FALSE(overlap("UDL_a", "UDL_c")) << "A calls C";
    EXPECT_FALSE(overlap("UDL_main", "UDL_a"));
    EXPECT_FALSE(overlap("UDL_main", "UDL_b"));
    // main's 2 bytes plus the deeper need of its two branches: A with C takes 3 + 1, B takes 4.
    // Without sharing it would be 2 + 3 + 1 + 4 = 10.
    EXPECT_EQ(result.ramBytesUsed, 2 + 4);
}

TEST(Translator, CompilerInstructionsBecomeFamilyInstructions)
{
    struct Case {
        const char* compiler;
        const char* family; // the translated line's text up to its comment
    };
    // The destination letter decides the form: MOVF with W loads the accumulator, while with F it
    // becomes a move of the register onto itself. A write to PCL is a computed jump and turns into
    // a jump to __pcljmp.
    const Case cases[] = {
        {"\tMOVLW\t0x05", "\tmov\ta,@0x05"},
        {"\tMOVWF\tr0x1001", "\tmov\tr0x1001,a"},
        {"\tMOVF\t_x,W", "\tmov\ta,_x"},
        {"\tMOVF\t_x,F", "\tmov\t_x,_x"},
        {"\tSUBWF\t_x,W", "\tsub\ta,_x"},
        {"\tDECFSZ\t_x,F", "\tdj\t_x"},
        {"\tRLF\t_x,W", "\tlca\t_x"},
        {"\tBTFSS\tSTATUS,2", "\tjbts\tSTATUS,2"},
        {"\tRETLW\t0x41", "\tretl\t0x41"},
        {"\tGOTO\t_00105_DS_", "\tjmp\t_00105_DS_"},
        {"\tMOVWF\tPCL", "\tjmp\t__pcljmp"},
        {"\tmov\ta,@5", "\tmov\ta,@5"}, // the family's own, from inline assembly
    };
    for (const Case& c : cases) {
        const TranslationResult result = translateCompilerAssembly(std::string(c.compiler) + "\n", 52, 7);
        ASSERT_TRUE(result.errors.empty()) << c.compiler;
        // A search rather than a comparison, because the translated text holds more than the
        // instruction, such as a trailing comment.
        EXPECT_NE(result.text.find(std::string(c.family)), std::string::npos) << c.compiler << "\n" << result.text;
    }
    // Bank and page selection go; a bit test that only guarded one goes too.
    const TranslationResult banks =
        translateCompilerAssembly("\tBANKSEL\t_x\n\tBCF\tSTATUS,7\n\tBTFSC\tr0x1001,0\n\tBSF\tSTATUS,7\n\tMOVF\tINDF,W\n", 52, 7);
    EXPECT_EQ(banks.text.find("\tbts\t"), std::string::npos) << banks.text;
    EXPECT_EQ(banks.text.find("\n\tjbtc"), std::string::npos) << banks.text;
    EXPECT_NE(banks.text.find("\tmov\ta,INDF"), std::string::npos);
    // The interrupt routine moves to the families' vector; a function's
    // entry is marked for the debugger's line table.
    const TranslationResult vector =
        translateCompilerAssembly("c_interrupt\tcode\t0x0004\n_isr:\n; 0 exit points\n\tRETFIE\n", 52, 7);
    EXPECT_NE(vector.text.find("c_interrupt\tcode\t0x0008"), std::string::npos) << vector.text;
    EXPECT_NE(vector.text.find("_isr:\t;Function start"), std::string::npos) << vector.text;
    // What the core cannot do is an error, not a guess.
    EXPECT_FALSE(translateCompilerAssembly("\tADDWF\tPCL,F\n", 52, 7).errors.empty());
    // Arguments to a call through a pointer would be lost: refused on the
    // C line; a call by name with arguments, or a pointer call without, is fine.
    const TranslationResult pointerCall = translateCompilerAssembly(
        ";;[ICODE] main.c:16: \tsend 0x64 {unsigned-char literal}{argreg = 1}\n"
        ";;[ICODE] main.c:16: \tiTemp7 [k14]{unsigned-char fixed} = pcall iTemp6 [k11]\n"
        ";;[ICODE] main.c:17: \tsend 0x64 {unsigned-char literal}{argreg = 1}\n"
        ";;[ICODE] main.c:17: \tiTemp8 [k15]{unsigned-char fixed} = call _f [k12]\n"
        ";;[ICODE] main.c:18: \tiTemp9 [k16]{unsigned-char fixed} = pcall iTemp6 [k11]\n",
        52, 7);
    ASSERT_EQ(pointerCall.sourceErrors.size(), 1u);
    EXPECT_EQ(pointerCall.sourceErrors[0], std::make_pair(16, std::string(pointerCallArguments)));
}

// What runs a linked program reads back: a record past the image, a record
// of another type and a damaged record leave the image as it was.
TEST(LinkedProgram, HexWordsAndDebugSymbols)
{
    // Record addresses count bytes and each word takes two, low byte first: address 0x0008 is word
    // 4, and the bytes 34 12 there make 0x1234. Address 0x1000 is word 0x800 in the same way.
    const std::string hex = ":040000000A28FF3FAE\n"  // words 0 and 1
                            ":02000400000000\n"      // an extended address record: not data
                            ":020008003412B8\n"      // word 4
                            ":02000A00ZZ12B8\n"      // damaged
                            ":02100000FFFFF0\n"      // word 0x800: past a 16-word image
                            ":00000001FF\n";
    // The image always has the size asked for, here 16 words, whatever the records cover.
    const std::vector<std::uint16_t> words = hexWords(hex, 16);
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[0], 0x280A);
    EXPECT_EQ(words[1], 0x3FFF);
    EXPECT_EQ(words[4], 0x1234);
    // Word 5 is where the damaged record points (byte address 0x0A); it still holds 0x3FFF, the
    // value of a word that no record has filled.
    EXPECT_EQ(words[5], 0x3FFF);

    // Only symbol lines with a whole number count: the source line, the one without a value and
    // the one with "x" are passed over. Negative values are kept, and the last line needs no line
    // end.
    const auto symbols = debugSymbols("source\tmain.c\nsymbol\t_main\t16\nsymbol\t_count\t64\nsymbol\tbroken\n"
                                      "symbol\t_bad\tx\r\nsymbol\t_last\t-1");
    EXPECT_EQ(symbols, (std::map<std::string, std::int64_t>{{"_main", 16}, {"_count", 64}, {"_last", -1}}));
}

} // namespace
} // namespace lumo::ctoolchain
