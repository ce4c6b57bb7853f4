// The four families' descriptions and their operator and directive tables.
// The instructions themselves are the rows of the instruction set.
#include "asm/family/Family.h"

#include <map>
#include <mutex>

namespace lumo::assembler::family {

// Classifies each instruction for listing or encoding by the operand shapes its forms have, and
// supplies the lookup tables that differ between families. instructionTable runs every operation
// of an instruction set through encodingOf once and keeps the resulting list for later calls. The
// family functions each return one shared description, and directiveTable reads a flag in that
// description to choose between two directive lists. The tables are function-local statics that
// callers receive by const reference, and the instruction lists are filled under a lock. In
// encodingOf the first matching test wins, so an operation with both a literal and a port form
// counts as Literal.
Encoding encodingOf(const isa::Operation& operation)
{
    using isa::Shape;
    // The address test comes first and is the one test here that looks at the word count: a
    // two-word form gives LongJump, a form of another length gives Jump.
    if (const isa::Form* address = operation.form(Shape::address))
        return address->words == 2 ? Encoding::LongJump : Encoding::Jump;
    if (operation.has(Shape::literal))
        return Encoding::Literal;
    if (operation.op == isa::Op::tableRead)
        return Encoding::TableRead;
    if (operation.has(Shape::port))
        return Encoding::IoPort;
    if (operation.has(Shape::regBit))
        return Encoding::Bit;
    if (operation.has(Shape::regReg))
        return Encoding::Move;
    if (operation.has(Shape::accImm) || operation.has(Shape::accReg) || operation.has(Shape::regAcc))
        return Encoding::Arithmetic;
    return Encoding::Generic;
}

bool isTwoWord(const InstructionEntry& entry)
{
    // Judges by the first form alone, so an operation whose second form has two words but whose
    // first has one gives false. The null and empty tests must stay ahead of front().
    return entry.operation != nullptr && !entry.operation->forms.empty() && entry.operation->forms.front().words == 2;
}

const std::vector<InstructionEntry>& instructionTable(std::int32_t familyKey, std::int32_t subClass, bool previousSet)
{
    // One list per table and set, made on first use and kept: lines point
    // into them.
    static std::mutex mutex;
    static std::map<std::pair<const isa::InstructionSet*, bool>, std::vector<InstructionEntry>> tables;
    // The set pointer is the key, not the two numbers, so different sub-classes that resolve to
    // the same set share one list. The previousSet flag still separates them, because it changes
    // the mnemonics.
    const isa::InstructionSet* set = isa::instructionSet(familyKey, subClass);
    // Held until return, so a second thread asking for the same list waits until the first has
    // filled it.
    const std::lock_guard lock(mutex);
    // Inserts an empty vector when the key is absent and reports that in added. Map nodes do not
    // move on later insertions, so the returned reference stays valid after the lock is released.
    auto [found, added] = tables.try_emplace({set, previousSet});
    if (added) {
        for (const isa::Operation& operation : set->operations())
            found->second.push_back(
                {operation.mnemonic(previousSet), &operation, static_cast<std::int32_t>(encodingOf(operation))});
    }
    return found->second;
}

namespace {

std::size_t fourWords(std::int32_t) { return 4; }
std::size_t sixWords(std::int32_t) { return 6; }

} // namespace

const FamilyDescription& family52()
{
    // The lambda runs once, on the first call, and the finished object is const from then on.
    // Fields not assigned here keep the defaults of FamilyDescription.
    static const FamilyDescription family = [] {
        FamilyDescription d;
        d.key = 52;
        d.name = "qzw410";
        d.blankWord = 0x3FFF;
        d.checksumFourDigits = true;
        d.oneKSubClasses = {7, 10};
        // Sub-class 8 gives 6, while 7 and 10 give 4 like the rest. The explicit return type turns
        // the int literals into std::size_t.
        d.optionWordsShown = [](std::int32_t subClass) -> std::size_t { return subClass == 8 ? 6 : 4; };
        return d;
    }();
    return family;
}

const FamilyDescription& family53()
{
    static const FamilyDescription family = [] {
        FamilyDescription d;
        d.key = 53;
        d.name = "pv3610";
        d.blankWord = 0x3FFF;
        // Makes directiveTable return the list in which "dw" takes the place of "db".
        d.dataDirectiveIsDw = true;
        d.checksumXor = 0x3800;
        d.optionWordsShown = fourWords;
        return d;
    }();
    return family;
}

const FamilyDescription& family54()
{
    static const FamilyDescription family = [] {
        FamilyDescription d;
        d.key = 54;
        d.name = "pv3720";
        d.blankWord = 0xFFFF;
        d.twoWordInstructions = true;
        d.pageRule = true;
        d.optionWordsShown = sixWords;
        return d;
    }();
    return family;
}

const FamilyDescription& family55()
{
    static const FamilyDescription family = [] {
        FamilyDescription d;
        d.key = 55;
        d.name = "qz5501";
        d.blankWord = 0x0000;
        d.twoWordInstructions = true;
        d.imageHoldsOptionArea = false;
        d.optionWordsShown = sixWords;
        return d;
    }();
    return family;
}

const std::vector<OperatorEntry>& operatorTable()
{
    // A smaller precedence binds tighter. Operators that compute no value
    // carry codes the evaluator refuses.
    constexpr std::int32_t noValue = 0x2000080;
    // By these numbers "2 + 3 * 4" groups as 2 + (3 * 4), since 3 is tighter than 4. A refused
    // code is an offset from noValue: "low" is 0x2000080 + 7 = 0x2000087.
    static const std::vector<OperatorEntry> table = {
        {"(", 10, 0x2000001},    {")", 10, 0x2000002},    {"low", 2, noValue + 7}, {"mid", 2, noValue + 8},
        {"high", 2, noValue + 9}, {"offset", 2, noValue + 10}, {"bank", 2, noValue + 11}, {"*", 3, 0x2000013},
        {"/", 3, 0x2000014},     {"%", 3, 0x2000015},     {"shl", 3, noValue + 12}, {"shr", 3, noValue + 13},
        {"+", 4, 0x2000011},     {"-", 4, 0x2000012},     {">", 5, 0x2000016},     {">=", 5, 0x2000017},
        {"<", 5, 0x2000018},     {"<=", 5, 0x2000019},    {"==", 6, noValue + 26}, {"!=", 6, noValue + 27},
        {"!", 7, noValue + 30},  {"&", 8, 0x200001C},     {"|", 9, 0x200001D},     {"^", 9, 0x200001F},
    };
    return table;
}

const std::vector<DirectiveEntry>& directiveTable(const FamilyDescription& family)
{
    using O = DirectiveOperation;
    const auto entry = [](std::string_view name, O operation) {
        return DirectiveEntry{name, static_cast<std::int32_t>(operation)};
    };
    // Rows marked NoEffect are still directive names and keep their own entries. "==" is listed
    // here as Equ and also in operatorTable as a comparison, so the two tables overlap on that
    // text.
    static const std::vector<DirectiveEntry> withDb = {
        entry("if", O::If), entry("ife", O::Ife), entry("ifdef", O::Ifdef), entry("ifndef", O::Ifndef),
        entry("else", O::Else), entry("endif", O::Endif), entry("include", O::Include), entry("#include", O::Include),
        entry("#define", O::NoEffect), entry("page", O::NoEffect), entry(".list", O::NoEffect),
        entry(".nolist", O::NoEffect), entry(".listmacro", O::NoEffect), entry(".nolistmacro", O::NoEffect),
        entry(".listinclude", O::NoEffect), entry(".nolistinclude", O::NoEffect), entry("message", O::NoEffect),
        entry("errmessage", O::NoEffect), entry(".section", O::Section), entry("rombank", O::NoEffect),
        entry("rambank", O::NoEffect), entry("end", O::NoEffect), entry("org", O::Org), entry("public", O::NoEffect),
        entry("extern", O::NoEffect), entry("proc", O::NoEffect), entry("endp", O::NoEffect), entry("db", O::Db),
        entry("dbit", O::NoEffect), entry("label", O::NoEffect), entry("equ", O::Equ), entry("==", O::Equ),
        entry("macro", O::Macro), entry("endm", O::Endm), entry("local", O::Local),
    };
    // Copies withDb, which therefore has to be initialised first, and swaps one row in place so
    // that the order of the rest is unchanged. Both lists are built on the first call, whichever
    // family asks.
    static const std::vector<DirectiveEntry> withDw = [] {
        std::vector<DirectiveEntry> table = withDb;
        for (DirectiveEntry& row : table) {
            if (row.name == "db")
                row = DirectiveEntry{"dw", static_cast<std::int32_t>(O::Dw)};
        }
        return table;
    }();
    return family.dataDirectiveIsDw ? withDw : withDb;
}

} // namespace lumo::assembler::family
