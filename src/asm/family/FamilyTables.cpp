// The instruction tables of the four families. The core operations 0 to 43
// exist in every family with one template layout for the 14-bit cores
// (families 52 and 53) and one for the 16-bit cores (54 and 55); each family
// adds its own extras and leaves some out. Templates are hexadecimal.
#include "asm/family/Family.h"

#include <algorithm>

namespace lumo::assembler::family {

namespace {

using E = Encoding;
constexpr Form none = formNone, address = formAddress, reg = formRegister, rr = formMoveRR, ra = formRA,
               bit = formBit, ai = formAImmediate, ar = formAR;

struct CoreRow {
    std::int32_t number;
    std::string_view set1;
    std::string_view set2;
    Encoding encoding;
    std::vector<std::pair<Form, std::int64_t>> forms14;
    std::vector<std::pair<Form, std::int64_t>> forms16; // empty: not present
};

// clang-format off
const std::vector<CoreRow>& coreRows()
{
    static const std::vector<CoreRow> rows = {
        // no  set 1    set 2    encoding        families 52, 53                                families 54, 55
        {0,  "add",   "add",   E::Arithmetic, {{ra, 0x3F80}, {ai, 0x0600}, {ar, 0x3F00}}, {{ra, 0x1E00}, {ai, 0xF800}, {ar, 0x1C00}}},
        {1,  "and",   "and",   E::Arithmetic, {{ra, 0x3D80}, {ai, 0x0C00}, {ar, 0x3D00}}, {{ra, 0x1600}, {ai, 0xD000}, {ar, 0x1400}}},
        {2,  "bc",    "btc",   E::Bit,        {{bit, 0x2800}},                             {{bit, 0x4000}}},
        {3,  "bs",    "bts",   E::Bit,        {{bit, 0x2C00}},                             {{bit, 0x5000}}},
        {4,  "call",  "call",  E::Jump,       {{address, 0x1800}},                         {{address, 0x8000}}},
        {5,  "clr",   "clr",   E::Generic,    {{reg, 0x3980}},                             {{reg, 0x0600}}},
        {6,  "clra",  "clra",  E::Generic,    {{none, 0x3900}},                            {{none, 0x0400}}},
        {7,  "com",   "inv",   E::Generic,    {{reg, 0x3180}},                             {{reg, 0x2600}}},
        {8,  "coma",  "inva",  E::Generic,    {{reg, 0x3100}},                             {{reg, 0x2400}}},
        {9,  "contr", "ctr",   E::Generic,    {{none, 0x3824}},                            {{none, 0x0084}}},
        {10, "contw", "ctw",   E::Generic,    {{none, 0x3802}},                            {{none, 0x0002}}},
        {11, "daa",   "da",    E::Generic,    {{none, 0x3801}},                            {{none, 0x0001}}},
        {12, "dec",   "dec",   E::Generic,    {{reg, 0x3B80}},                             {{reg, 0x0E00}}},
        {13, "deca",  "deca",  E::Generic,    {{reg, 0x3B00}},                             {{reg, 0x0C00}}},
        {14, "disi",  "di",    E::Generic,    {{none, 0x3821}},                            {{none, 0x0081}}},
        {15, "djz",   "dj",    E::Generic,    {{reg, 0x3380}},                             {{reg, 0x2E00}}},
        {16, "djza",  "dja",   E::Generic,    {{reg, 0x3300}},                             {{reg, 0x2C00}}},
        {17, "eni",   "ei",    E::Generic,    {{none, 0x3820}},                            {{none, 0x0080}}},
        {18, "inc",   "inc",   E::Generic,    {{reg, 0x3280}},                             {{reg, 0x2A00}}},
        {19, "inca",  "inca",  E::Generic,    {{reg, 0x3200}},                             {{reg, 0x2800}}},
        {20, "int",   "sint",  E::Generic,    {{none, 0x0401}},                            {}},
        {21, "ior",   "ir",    E::IoPort,     {{reg, 0x3820}},                             {{reg, 0x0080}}},
        {22, "iow",   "iw",    E::IoPort,     {{reg, 0x3800}},                             {{reg, 0x0000}}},
        {23, "jbc",   "jbtc",  E::Bit,        {{bit, 0x2000}},                             {{bit, 0x6000}}},
        {24, "jbs",   "jbts",  E::Bit,        {{bit, 0x2400}},                             {{bit, 0x7000}}},
        {25, "jmp",   "jmp",   E::Jump,       {{address, 0x1000}},                         {{address, 0xA000}}},
        {26, "jz",    "ij",    E::Generic,    {{reg, 0x3780}},                             {{reg, 0x3E00}}},
        {27, "jza",   "ija",   E::Generic,    {{reg, 0x3700}},                             {{reg, 0x3C00}}},
        {28, "mov",   "mov",   E::Move,       {{rr, 0x3080}, {ra, 0x3880}, {ai, 0x0800}, {ar, 0x3000}},
                                              {{rr, 0x2200}, {ra, 0x0200}, {ai, 0xC000}, {ar, 0x2000}}},
        {29, "nop",   "nop",   E::Generic,    {{none, 0x3800}},                            {{none, 0x0000}}},
        {30, "or",    "or",    E::Arithmetic, {{ra, 0x3C80}, {ai, 0x0A00}, {ar, 0x3C00}}, {{ra, 0x1200}, {ai, 0xC800}, {ar, 0x1000}}},
        {31, "ret",   "ret",   E::Generic,    {{none, 0x3822}},                            {{none, 0x0082}}},
        {32, "reti",  "reti",  E::Generic,    {{none, 0x3823}},                            {{none, 0x0083}}},
        {33, "retl",  "retl",  E::Literal8,   {{address, 0x0000}},                         {{address, 0xE000}}},
        {34, "rlc",   "lcr",   E::Generic,    {{reg, 0x3580}},                             {{reg, 0x3600}}},
        {35, "rlca",  "lca",   E::Generic,    {{reg, 0x3500}},                             {{reg, 0x3400}}},
        {36, "rrc",   "rcr",   E::Generic,    {{reg, 0x3480}},                             {{reg, 0x3200}}},
        {37, "rrca",  "rca",   E::Generic,    {{reg, 0x3400}},                             {{reg, 0x3000}}},
        {38, "slep",  "sleep", E::Generic,    {{none, 0x3803}},                            {{none, 0x0003}}},
        {39, "sub",   "sub",   E::Arithmetic, {{ra, 0x3A80}, {ai, 0x0200}, {ar, 0x3A00}}, {{ra, 0x0A00}, {ai, 0xE800}, {ar, 0x0800}}},
        {40, "swap",  "swap",  E::Generic,    {{reg, 0x3680}},                             {{reg, 0x3A00}}},
        {41, "swapa", "swapa", E::Generic,    {{reg, 0x3600}},                             {{reg, 0x3800}}},
        {42, "wdtc",  "cwdt",  E::Generic,    {{none, 0x3804}},                            {{none, 0x0004}}},
        {43, "xor",   "xor",   E::Arithmetic, {{ra, 0x3E80}, {ai, 0x0E00}, {ar, 0x3E00}}, {{ra, 0x1A00}, {ai, 0xD800}, {ar, 0x1800}}},
    };
    return rows;
}

// Extras: the same name in both sets.
struct ExtraRow {
    std::int32_t number;
    std::string_view name;
    Encoding encoding;
    std::vector<std::pair<Form, std::int64_t>> forms;
    std::int32_t lengthFlag;
};

const std::vector<ExtraRow> family53Extras = {
    {44, "tab",   E::Generic,  {{none, 0x0100}}, 0},
    {45, "subj",  E::Generic,  {{none, 0x3808}}, 0},
    {46, "addc",  E::Generic,  {{reg, 0x3F40}}, 0},
    {47, "addcr", E::Generic,  {{reg, 0x3FC0}}, 0},
    {48, "subc",  E::Generic,  {{reg, 0x3A40}}, 0},
    {49, "subcr", E::Generic,  {{reg, 0x3AC0}}, 0},
    {50, "setr",  E::Generic,  {{reg, 0x39C0}}, 0},
    {51, "brk",   E::Literal8, {{address, 0x0400}}, 0},
};

const std::vector<ExtraRow> family54Extras = {
    {44, "bank",  E::Bank,      {{address, 0xF410}}, 0},
    {45, "lcall", E::LongJump,  {{address, 0xF4200000}}, 1},
    {46, "ljmp",  E::LongJump,  {{address, 0xF4300000}}, 1},
    {47, "tbrd",  E::TableRead, {{reg, 0xF600}}, 0},
};

const std::vector<ExtraRow> family55Extras = {
    {45, "tbrd",  E::TableRead,  {{reg, 0xF600}}, 0},
    {46, "das",   E::Generic,    {{none, 0x0101}}, 0},
    {47, "addc",  E::Arithmetic, {{ra, 0x1F00}, {ai, 0xF900}, {ar, 0x1D00}}, 0},
    {48, "subc",  E::Arithmetic, {{ra, 0x0B00}, {ai, 0xE900}, {ar, 0x0900}}, 0},
    {49, "setr",  E::Generic,    {{reg, 0x0700}}, 0},
};
// clang-format on

InstructionEntry make(std::string_view name, std::int32_t number, Encoding encoding,
                      const std::vector<std::pair<Form, std::int64_t>>& forms, std::int32_t lengthFlag)
{
    InstructionEntry entry;
    entry.mnemonic = name;
    entry.id = number;
    entry.encoding = static_cast<std::int32_t>(encoding);
    entry.lengthFlag = lengthFlag;
    for (const auto& [form, value] : forms)
        entry.forms[form] = value;
    return entry;
}

// One table: the core rows (14- or 16-bit layout) without `leftOut`, then
// the extras whose numbers are not left out.
InstructionTablePair makeTable(bool sixteenBit, std::vector<std::int32_t> leftOut, const std::vector<ExtraRow>& extras)
{
    const auto excluded = [&](std::int32_t number) {
        return std::find(leftOut.begin(), leftOut.end(), number) != leftOut.end();
    };
    InstructionTablePair pair;
    for (const CoreRow& row : coreRows()) {
        const auto& forms = sixteenBit ? row.forms16 : row.forms14;
        if (forms.empty() || excluded(row.number))
            continue;
        // Port reads and writes have a four-bit port field in the 16-bit cores.
        const Encoding encoding =
            row.encoding == E::IoPort && !sixteenBit ? E::Generic : row.encoding;
        pair.set1.push_back(make(row.set1, row.number, encoding, forms, 0));
        pair.set2.push_back(make(row.set2, row.number, encoding, forms, 0));
    }
    for (const ExtraRow& row : extras) {
        if (excluded(row.number))
            continue;
        pair.set1.push_back(make(row.name, row.number, row.encoding, row.forms, row.lengthFlag));
        pair.set2.push_back(make(row.name, row.number, row.encoding, row.forms, row.lengthFlag));
    }
    return pair;
}

std::size_t fourWords(std::int32_t) { return 4; }
std::size_t sixWords(std::int32_t) { return 6; }

} // namespace

const FamilyDescription& family52()
{
    static const FamilyDescription family = [] {
        FamilyDescription d;
        d.key = 52;
        d.name = "qzw410";
        d.tables = {makeTable(false, {}, {}), makeTable(false, {9, 10, 21, 22}, {})};
        d.tableFor = [](std::int32_t subClass) { return subClass == 10 ? 1 : 0; };
        d.blankWord = 0x3FFF;
        d.registerMask = 0x7F;
        d.oneRegisterMask = 0xFF;
        d.addressMask = 0x7FF;
        d.checksumFourDigits = true;
        d.oneKSubClasses = {7, 10};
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
        d.tables = {makeTable(false, {}, family53Extras), makeTable(false, {45, 46, 47, 48, 49, 50, 51}, family53Extras)};
        d.tableFor = [](std::int32_t subClass) { return subClass == 1 ? 0 : 1; };
        d.blankWord = 0x3FFF;
        d.registerMask = 0x7F;
        d.oneRegisterMask = 0xFF;
        d.addressMask = 0x7FF;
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
        d.tables = {makeTable(true, {}, family54Extras), makeTable(true, {45, 46}, family54Extras)};
        d.tableFor = [](std::int32_t subClass) { return subClass == 2 ? 1 : 0; };
        d.blankWord = 0xFFFF;
        d.registerMask = 0x3F;
        d.oneRegisterMask = 0x3F;
        d.addressMask = 0x3FF;
        d.twoWordInstructions = true;
        d.bitAtSeven = false;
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
        d.tables = {makeTable(true, {9, 10, 21, 22}, family55Extras)};
        d.tableFor = [](std::int32_t) { return 0; };
        d.blankWord = 0x0000;
        d.registerMask = 0xFF;
        d.oneRegisterMask = 0xFF;
        d.addressMask = 0x1FFF;
        d.twoWordInstructions = true;
        d.imageHoldsOptionArea = false;
        d.bitAtSeven = false;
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
