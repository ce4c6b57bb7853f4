// What both assembler designs share (conditionals and macros, and what a
// name is): one table of source -> errors and assembled immediates, run
// through each design.
#include "FamilyHarness.h"
#include "SnHarness.h"
#include "asm/common/Names.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumo::test {
namespace {

using Words = std::vector<std::uint16_t>;
using Errors = std::vector<std::string>;

struct Outcome {
    bool ok = false;
    Errors errors;
    Words immediates; // the low byte of each instruction assembled, in order
    std::map<std::string, std::int64_t> symbols;
    std::int64_t codeCounter = 0;
};

Words immediatesOf(assembler::AssemblerContext& context)
{
    Words words;
    for (const auto* line : context.listedLines) {
        if (line->kind == assembler::kindInstruction)
            words.push_back(static_cast<std::uint16_t>(line->code & 0xFF));
    }
    return words;
}

// `%` in the source is the design's immediate prefix: "mov a,%1" loads 1.
template <typename Build>
Outcome assemble(Build& build, std::string source, char immediate)
{
    for (char& c : source) {
        if (c == '%')
            c = immediate;
    }
    Outcome outcome;
    outcome.ok = build.run(source);
    outcome.errors = build.errors();
    outcome.immediates = immediatesOf(build.context());
    outcome.codeCounter = build.context().codeCounter;
    for (const auto& [name, symbol] : build.context().symbols)
        outcome.symbols[name] = symbol.value;
    return outcome;
}

enum class Design { sn, family };

Outcome assemble(Design design, const std::string& source)
{
    if (design == Design::sn) {
        SnBuild build;
        return assemble(build, source, '#');
    }
    FamilyBuild build(52, 1, 0x2000);
    return assemble(build, source, '@');
}

// Cases run through both designs unless `snOnly`: the sn design alone has
// elseif, the text comparisons (ifidn, ifdif, ifb and their variants),
// exitm, repeat and bracketed arguments; the family design reads those
// words as labels.
struct MachineryCase {
    const char* source;
    Errors errors;    // empty: the build succeeds
    Words immediates; // checked when the build succeeds
    std::optional<Errors> familyErrors = std::nullopt; // where the family's text differs
    bool snOnly = false;
};

const MachineryCase machineryCases[] = {
    // Conditionals.
    {"X equ 1\nif X\n mov a,%1\nelse\n mov a,%2\nendif\n", {}, {1}},
    {"if 0\n if 1\n mov a,%1\n else\n mov a,%2\n endif\n mov a,%3\nendif\n mov a,%4\n", {}, {4}},
    {"ife 0\n mov a,%1\nendif\nife 1\n mov a,%2\nendif\n", {}, {1}},
    {"x equ 1\nifdef x\n mov a,%1\nendif\nifndef y\n mov a,%2\nendif\nifndef x\n mov a,%3\nendif\n", {}, {1, 2}},
    {"endif\n mov a,%1\n", {}, {1}},
    {"if 0\n mov a,%1\n", {}, {}},
    {"else\n", {"1: Not need ELSE here !!!"}, {}},
    {"if\n", {"1: Invalid operand of null!"}, {}, Errors{"1: Syntax error"}},
    {"ife\n", {"1: Here need a value !!!"}, {}, Errors{"1: Syntax error"}},
    {"ifdef\n", {"1: Here need a value !!!"}, {}, Errors{"1: Syntax error"}},
    // A skipped region still computes its conditions.
    {"if 0\n if nothing\n endif\nendif\n", {"2: \"nothing\" is Undefine !!!"}, {},
     Errors{"2: Unknown symbol 'nothing'"}},
    {"if 0\n mov a,%1\nelseif 1\n mov a,%2\nendif\n mov a,%3\n", {}, {2, 3}, {}, true},
    {"if 1\n mov a,%1\nelseif 1\n mov a,%2\nelse\n mov a,%3\nendif\n", {}, {1}, {}, true},
    {"if 0\n mov a,%1\nelseif 0\n mov a,%2\nelseife 0\n mov a,%3\nelse\n mov a,%4\nendif\n", {}, {3}, {}, true},
    {"ifidn <a>,<a>\n mov a,%1\nendif\n", {}, {1}, {}, true},
    {"ifidn <a>, <a>\n mov a,%1\nendif\n", {}, {}, {}, true},
    {"ifidni <a>, <A>\n mov a,%1\nendif\n", {}, {1}, {}, true},
    {"ifdif <a>,<b>\n mov a,%1\nendif\n", {}, {1}, {}, true},
    {"ifdifi <a>,<A>\n mov a,%1\nelse\n mov a,%2\nendif\n", {}, {2}, {}, true},
    {"ifb <>\n mov a,%1\nendif\nifb\n mov a,%2\nendif\nifnb <>\n mov a,%3\nendif\nifb <x>\n mov a,%4\nendif\n",
     {},
     {1, 2, 3},
     {},
     true},
    {"elseif 1\n", {"1: Not need ELSEIF here !!!"}, {}, {}, true},
    {"ifidn <a>\n", {"1: Condition error, stop compile !!!"}, {}, {}, true},
    {"ifidn <a>,<b>,<c>\n", {"1: Not need char here !!!"}, {}, {}, true},
    {"ifidn a,<b>\n", {"1: Condition error, stop compile !!!"}, {}, {}, true},
    {"ifidn ab,cd\n", {"1: Condition error, stop compile !!!"}, {}, {}, true},
    // Macros.
    {"m macro x, y\n  mov a,%x\n  endm\n  m 5\n  m 7, 2\n", {}, {5, 7}},
    {"m macro x, y\n  nop\n  endm\n  m 1, 2, 3\n", {"4: Not need char here !!!"}, {}},
    {"  nop\nm macro\n  nop\n", {"2: Macro error, stop compile !!!"}, {}},
    {"m macro\nlp: nop\n  endm\n  m\n  m\n", {"2: The label 'lp' has been defined"}, {},
     Errors{"2: The label 'lp:' has been defined"}},
    {"m macro\n  local cnt\ncnt equ 3\n  mov a,%cnt\n  endm\n  m\n  m\n", {}, {3, 3}},
    {"outer macro\ninner macro\n  mov a,%9\n  endm\n  mov a,%8\n  endm\n  outer\n  inner\n", {}, {8, 9}},
    {"m macro x\n  mov a,%x\n  endm\n  m <7>\n", {}, {7}, {}, true},
    {"m macro x\n  mov a,%1\n  if x\n  exitm\n  endif\n  mov a,%2\n  endm\n  m 1\n  m 0\n", {}, {1, 1, 2}, {}, true},
    {"  repeat 3\n  mov a,%1\n  endm\n", {}, {1}, {}, true},
};

// What a name is, one rule for the assemblers, the analysis, the server
// and the editor; and the name a position of a line stands on.
TEST(SharedMachinery, NamesAndTheNameAtAPosition)
{
    for (const char c : std::string("aZ_$@"))
        EXPECT_TRUE(assembler::isNameStart(c)) << c;
    for (const char c : std::string("09?.#,: "))
        EXPECT_FALSE(assembler::isNameStart(c)) << c;
    EXPECT_TRUE(assembler::isNamePart('7'));
    EXPECT_FALSE(assembler::isNamePart('.'));

    const struct {
        const char* line;
        std::size_t offset;
        const char* name;
    } cases[] = {
        {"        mov a,@LIMIT", 16, "LIMIT"},  // inside the name
        {"        mov a,@LIMIT", 14, "LIMIT"},  // on the immediate's '@'
        {"        mov a,@LIMIT", 20, "LIMIT"},  // at the end of the line
        {"        mov COUNTER,a", 13, "COUNTER"},
        {"@@:     dj count", 0, "@@"},        // an anonymous label
        {"        jmp @@", 13, "@@"},
        {"        bts P6.1", 13, "P6"},          // a bit form: the register
        {"        bts P6.1", 15, ""},            // its bit number
        {"        mov a,0x06", 16, ""},          // a number
        {"count   db ?", 11, ""},
        {"        mov a,$x1", 15, "$x1"},
        {"        nop", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " @" + std::to_string(c.offset));
        const assembler::NameSpan span = assembler::nameAt(c.line, c.offset);
        EXPECT_EQ(span.text, c.name);
        if (!span.empty()) {
            EXPECT_EQ(std::string_view(c.line).substr(span.start, span.text.size()), span.text);
        }
    }
}

TEST(SharedMachinery, ConditionalsAndMacrosInBothDesigns)
{
    for (const MachineryCase& c : machineryCases) {
        for (const Design design : {Design::sn, Design::family}) {
            if (design == Design::family && c.snOnly)
                continue;
            const char* name = design == Design::sn ? "sn: " : "family: ";
            const Outcome outcome = assemble(design, c.source);
            const Errors& errors = design == Design::family && c.familyErrors ? *c.familyErrors : c.errors;
            EXPECT_EQ(outcome.errors, errors) << name << c.source;
            EXPECT_EQ(outcome.ok, errors.empty()) << name << c.source;
            if (errors.empty()) {
                EXPECT_EQ(outcome.immediates, c.immediates) << name << c.source;
            }
        }
    }
}

// Locals get a number per expansion; a macro calling itself stops at the
// nesting limit with one message, and an unterminated body stops the pass.
TEST(SharedMachinery, LocalsAndTheNestingLimitInBothDesigns)
{
    for (const Design design : {Design::sn, Design::family}) {
        const char* name = design == Design::sn ? "sn" : "family";
        const Outcome locals = assemble(design, "m macro\n  local cnt\ncnt equ 3\n  endm\n  m\n  m\n");
        EXPECT_EQ(locals.symbols.at("cnt??00000000"), 3) << name;
        EXPECT_EQ(locals.symbols.at("cnt??00000001"), 3) << name;
        const Outcome recursion = assemble(design, "r macro\n  nop\n  r\n  endm\n  r\n");
        ASSERT_FALSE(recursion.errors.empty()) << name;
        EXPECT_EQ(recursion.errors.back(), "3: Macro nesting deeper than 64 levels, stop compile !!!") << name;
        EXPECT_EQ(recursion.codeCounter, 64) << name;
        EXPECT_EQ(assemble(design, "  nop\nm macro\n  nop\n").codeCounter, 1) << name;
    }
}

} // namespace
} // namespace lumo::test
