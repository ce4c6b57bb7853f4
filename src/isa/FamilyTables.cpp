// The family cores, classes 52 to 55. The core operations 0 to 43 have one
// template layout in the 14-bit cores (classes 52 and 53) and one in the
// 16-bit cores (54 and 55); each class adds its own extras and leaves some
// out, and some sub-classes take a smaller table. Templates are hexadecimal.
//
// Operand fields follow the class's widths (`ClassFields`); a cell names a
// field of its own only where it differs. Cycles: one, two for every
// instruction that changes the program counter or reads the code; the
// decrement, increment and bit-test skips take one more when they skip.
#include "isa/TableRows.h"

#include <algorithm>
#include <map>
#include <optional>

namespace lumo::isa::rows {

namespace {

using S = Shape;

// The widths of one class's operand fields.
struct ClassFields {
    OperandField reg;          // two-operand forms, mov R,R, the bit forms' register
    OperandField oneReg;       // one-register forms
    OperandField address;      // call, jmp
    OperandField bit;          // the bit number of the bit forms
    OperandField byte = field(0, 8);
};

// A form cell of a row: shape, template and, where it differs from the
// class's, the operand field.
struct Cell {
    Shape shape;
    std::uint32_t templateCode;
    std::optional<OperandField> own = std::nullopt;
    std::uint8_t words = 1;
};

struct CoreRow {
    std::int32_t number;
    Op op;
    std::string_view set1;
    std::string_view set2;
    Timing timing;
    std::vector<Cell> cells14;
    std::vector<Cell> cells16; // empty: not in the 16-bit cores
};

// 14-bit cores: ior's port field stops below the template's bit 5 (the
// assembler still ORs in eight bits, as for every one-register operand).
const OperandField port14 = field(0, 5, 8);
// 16-bit cores: ports are four bits.
const OperandField port16 = field(0, 4);

// clang-format off
const std::vector<CoreRow>& coreRows()
{
    static const std::vector<CoreRow> table = {
        // no op                                    set 1    set 2    timing      classes 52, 53                                                 classes 54, 55
        {0,  Op::add,                            "add",   "add",   one,       {{S::regAcc, 0x3F80}, {S::accImm, 0x0600}, {S::accReg, 0x3F00}}, {{S::regAcc, 0x1E00}, {S::accImm, 0xF800}, {S::accReg, 0x1C00}}},
        {1,  Op::logicalAnd,                     "and",   "and",   one,       {{S::regAcc, 0x3D80}, {S::accImm, 0x0C00}, {S::accReg, 0x3D00}}, {{S::regAcc, 0x1600}, {S::accImm, 0xD000}, {S::accReg, 0x1400}}},
        {2,  Op::bitClear,                       "bc",    "btc",   one,       {{S::regBit, 0x2800}},                                           {{S::regBit, 0x4000}}},
        {3,  Op::bitSet,                         "bs",    "bts",   one,       {{S::regBit, 0x2C00}},                                           {{S::regBit, 0x5000}}},
        {4,  Op::call,                           "call",  "call",  two,       {{S::address, 0x1800}},                                          {{S::address, 0x8000}}},
        {5,  Op::clear,                          "clr",   "clr",   one,       {{S::reg, 0x3980}},                                              {{S::reg, 0x0600}}},
        {6,  Op::clearAccumulator,               "clra",  "clra",  one,       {{S::none, 0x3900}},                                             {{S::none, 0x0400}}},
        {7,  Op::complement,                     "com",   "inv",   one,       {{S::reg, 0x3180}},                                              {{S::reg, 0x2600}}},
        {8,  Op::complementToAccumulator,        "coma",  "inva",  one,       {{S::reg, 0x3100}},                                              {{S::reg, 0x2400}}},
        {9,  Op::readControl,                    "contr", "ctr",   one,       {{S::none, 0x3824}},                                             {{S::none, 0x0084}}},
        {10, Op::writeControl,                   "contw", "ctw",   one,       {{S::none, 0x3802}},                                             {{S::none, 0x0002}}},
        {11, Op::decimalAdjust,                  "daa",   "da",    one,       {{S::none, 0x3801}},                                             {{S::none, 0x0001}}},
        {12, Op::decrement,                      "dec",   "dec",   one,       {{S::reg, 0x3B80}},                                              {{S::reg, 0x0E00}}},
        {13, Op::decrementToAccumulator,         "deca",  "deca",  one,       {{S::reg, 0x3B00}},                                              {{S::reg, 0x0C00}}},
        {14, Op::disableInterrupts,              "disi",  "di",    one,       {{S::none, 0x3821}},                                             {{S::none, 0x0081}}},
        {15, Op::decrementSkipZero,              "djz",   "dj",    oneOrSkip, {{S::reg, 0x3380}},                                              {{S::reg, 0x2E00}}},
        {16, Op::decrementToAccumulatorSkipZero, "djza",  "dja",   oneOrSkip, {{S::reg, 0x3300}},                                              {{S::reg, 0x2C00}}},
        {17, Op::enableInterrupts,               "eni",   "ei",    one,       {{S::none, 0x3820}},                                             {{S::none, 0x0080}}},
        {18, Op::increment,                      "inc",   "inc",   one,       {{S::reg, 0x3280}},                                              {{S::reg, 0x2A00}}},
        {19, Op::incrementToAccumulator,         "inca",  "inca",  one,       {{S::reg, 0x3200}},                                              {{S::reg, 0x2800}}},
        {20, Op::softwareInterrupt,              "int",   "sint",  two,       {{S::none, 0x0401}},                                             {}},
        {21, Op::readPort,                       "ior",   "ir",    one,       {{S::reg, 0x3820, port14}},                                      {{S::port, 0x0080, port16}}},
        {22, Op::writePort,                      "iow",   "iw",    one,       {{S::reg, 0x3800}},                                              {{S::port, 0x0000, port16}}},
        {23, Op::bitTestSkipClear,               "jbc",   "jbtc",  oneOrSkip, {{S::regBit, 0x2000}},                                           {{S::regBit, 0x6000}}},
        {24, Op::bitTestSkipSet,                 "jbs",   "jbts",  oneOrSkip, {{S::regBit, 0x2400}},                                           {{S::regBit, 0x7000}}},
        {25, Op::jump,                           "jmp",   "jmp",   two,       {{S::address, 0x1000}},                                          {{S::address, 0xA000}}},
        {26, Op::incrementSkipZero,              "jz",    "ij",    oneOrSkip, {{S::reg, 0x3780}},                                              {{S::reg, 0x3E00}}},
        {27, Op::incrementToAccumulatorSkipZero, "jza",   "ija",   oneOrSkip, {{S::reg, 0x3700}},                                              {{S::reg, 0x3C00}}},
        {28, Op::move,                           "mov",   "mov",   one,       {{S::regReg, 0x3080}, {S::regAcc, 0x3880}, {S::accImm, 0x0800}, {S::accReg, 0x3000}},
                                                                              {{S::regReg, 0x2200}, {S::regAcc, 0x0200}, {S::accImm, 0xC000}, {S::accReg, 0x2000}}},
        {29, Op::noOperation,                    "nop",   "nop",   one,       {{S::none, 0x3800}},                                             {{S::none, 0x0000}}},
        {30, Op::logicalOr,                      "or",    "or",    one,       {{S::regAcc, 0x3C80}, {S::accImm, 0x0A00}, {S::accReg, 0x3C00}}, {{S::regAcc, 0x1200}, {S::accImm, 0xC800}, {S::accReg, 0x1000}}},
        {31, Op::returnFromCall,                 "ret",   "ret",   two,       {{S::none, 0x3822}},                                             {{S::none, 0x0082}}},
        {32, Op::returnFromInterrupt,            "reti",  "reti",  two,       {{S::none, 0x3823}},                                             {{S::none, 0x0083}}},
        {33, Op::returnWithLiteral,              "retl",  "retl",  two,       {{S::literal, 0x0000}},                                          {{S::literal, 0xE000}}},
        {34, Op::rotateLeft,                     "rlc",   "lcr",   one,       {{S::reg, 0x3580}},                                              {{S::reg, 0x3600}}},
        {35, Op::rotateLeftToAccumulator,        "rlca",  "lca",   one,       {{S::reg, 0x3500}},                                              {{S::reg, 0x3400}}},
        {36, Op::rotateRight,                    "rrc",   "rcr",   one,       {{S::reg, 0x3480}},                                              {{S::reg, 0x3200}}},
        {37, Op::rotateRightToAccumulator,       "rrca",  "rca",   one,       {{S::reg, 0x3400}},                                              {{S::reg, 0x3000}}},
        {38, Op::sleep,                          "slep",  "sleep", one,       {{S::none, 0x3803}},                                             {{S::none, 0x0003}}},
        {39, Op::subtract,                       "sub",   "sub",   one,       {{S::regAcc, 0x3A80}, {S::accImm, 0x0200}, {S::accReg, 0x3A00}}, {{S::regAcc, 0x0A00}, {S::accImm, 0xE800}, {S::accReg, 0x0800}}},
        {40, Op::swapNibbles,                    "swap",  "swap",  one,       {{S::reg, 0x3680}},                                              {{S::reg, 0x3A00}}},
        {41, Op::swapNibblesToAccumulator,       "swapa", "swapa", one,       {{S::reg, 0x3600}},                                              {{S::reg, 0x3800}}},
        {42, Op::clearWatchdog,                  "wdtc",  "cwdt",  one,       {{S::none, 0x3804}},                                             {{S::none, 0x0004}}},
        {43, Op::logicalXor,                     "xor",   "xor",   one,       {{S::regAcc, 0x3E80}, {S::accImm, 0x0E00}, {S::accReg, 0x3E00}}, {{S::regAcc, 0x1A00}, {S::accImm, 0xD800}, {S::accReg, 0x1800}}},
    };
    return table;
}

// Extras: the same name in both sets.
struct ExtraRow {
    std::int32_t number;
    Op op;
    std::string_view name;
    Timing timing;
    std::vector<Cell> cells;
};

// Class 53's register extras sit on templates with bit 6 set: their field
// has six bits (the assembler still ORs in eight).
const OperandField reg53Extra = field(0, 6, 8);

const std::vector<ExtraRow>& extras53()
{
    static const std::vector<ExtraRow> table = {
        {44, Op::tableLookup,                 "tab",   two, {{S::none, 0x0100}}},
        {45, Op::subroutineJump,              "subj",  two, {{S::none, 0x3808}}},
        {46, Op::addWithCarry,                "addc",  one, {{S::reg, 0x3F40, reg53Extra}}},
        {47, Op::addWithCarryToRegister,      "addcr", one, {{S::reg, 0x3FC0, reg53Extra}}},
        {48, Op::subtractWithCarry,           "subc",  one, {{S::reg, 0x3A40, reg53Extra}}},
        {49, Op::subtractWithCarryToRegister, "subcr", one, {{S::reg, 0x3AC0, reg53Extra}}},
        {50, Op::setRegister,                 "setr",  one, {{S::reg, 0x39C0, reg53Extra}}},
        {51, Op::breakpoint,                  "brk",   one, {{S::literal, 0x0400}}},
    };
    return table;
}

// lcall and ljmp: the first word is the template, the second carries the
// target's bits 0 to 5 in bits 0 to 5 and its bits 6 to 10 in bits 9 to 13.
const OperandField longAddress = splitField(0, 6, 9, 5);

const std::vector<ExtraRow>& extras54()
{
    static const std::vector<ExtraRow> table = {
        {44, Op::selectBank, "bank",  one, {{S::literal, 0xF410, field(0, 1)}}},
        {45, Op::longCall,   "lcall", two, {{S::address, 0xF4200000, longAddress, 2}}},
        {46, Op::longJump,   "ljmp",  two, {{S::address, 0xF4300000, longAddress, 2}}},
        {47, Op::tableRead,  "tbrd",  two, {{S::reg, 0xF600, field(0, 8)}}},
    };
    return table;
}

const std::vector<ExtraRow>& extras55()
{
    static const std::vector<ExtraRow> table = {
        {45, Op::tableRead,             "tbrd", two, {{S::reg, 0xF600, field(0, 8)}}},
        {46, Op::decimalAdjustSubtract, "das",  one, {{S::none, 0x0101}}},
        {47, Op::addWithCarry,          "addc", one, {{S::regAcc, 0x1F00}, {S::accImm, 0xF900}, {S::accReg, 0x1D00}}},
        {48, Op::subtractWithCarry,     "subc", one, {{S::regAcc, 0x0B00}, {S::accImm, 0xE900}, {S::accReg, 0x0900}}},
        {49, Op::setRegister,           "setr", one, {{S::reg, 0x0700}}},
    };
    return table;
}
// clang-format on

Form makeForm(const Cell& cell, const ClassFields& fields)
{
    const auto pick = [&](const OperandField& standard) { return cell.own.value_or(standard); };
    switch (cell.shape) {
    case S::none: return form(cell.shape, cell.templateCode, {}, cell.words);
    case S::reg: return form(cell.shape, cell.templateCode, {pick(fields.oneReg)}, cell.words);
    case S::regBit: return form(cell.shape, cell.templateCode, {pick(fields.reg), fields.bit}, cell.words);
    case S::accReg:
    case S::regAcc:
    case S::regReg: return form(cell.shape, cell.templateCode, {pick(fields.reg)}, cell.words);
    case S::accImm:
    case S::literal: return form(cell.shape, cell.templateCode, {pick(fields.byte)}, cell.words);
    case S::address: return form(cell.shape, cell.templateCode, {pick(fields.address)}, cell.words);
    case S::port:
    case S::regImm: return form(cell.shape, cell.templateCode, {pick(fields.byte)}, cell.words);
    }
    return {};
}

std::vector<Form> makeForms(const std::vector<Cell>& cells, const ClassFields& fields)
{
    std::vector<Form> forms;
    for (const Cell& cell : cells)
        forms.push_back(makeForm(cell, fields));
    return forms;
}

// One class's table: the core rows in its word size without `leftOut`,
// then the extras whose numbers are not left out.
std::vector<Operation> classRows(bool sixteenBit, const ClassFields& fields, const std::vector<ExtraRow>& extras,
                                 std::initializer_list<std::int32_t> leftOut)
{
    const auto excluded = [&](std::int32_t number) {
        return std::find(leftOut.begin(), leftOut.end(), number) != leftOut.end();
    };
    std::vector<Operation> rows;
    for (const CoreRow& row : coreRows()) {
        const std::vector<Cell>& cells = sixteenBit ? row.cells16 : row.cells14;
        if (cells.empty() || excluded(row.number))
            continue;
        rows.push_back(operation(row.op, row.number, row.set1, row.set2, row.timing, makeForms(cells, fields)));
    }
    for (const ExtraRow& row : extras) {
        if (!excluded(row.number))
            rows.push_back(operation(row.op, row.number, row.name, row.name, row.timing, makeForms(row.cells, fields)));
    }
    return rows;
}

// Classes 52 and 53: 7-bit registers (the one-register forms keep eight
// bits, the eighth falling on the template's bit 7), bit number at bit 7,
// 11-bit code addresses.
const ClassFields fields14{field(0, 7), field(0, 7, 8), field(0, 11), field(7, 3)};
// Class 54: 6-bit registers, 10-bit code addresses (pages of 1K words).
const ClassFields fields54{field(0, 6), field(0, 6), field(0, 10), field(9, 3)};
// Class 55: 8-bit registers, 13-bit code addresses.
const ClassFields fields55{field(0, 8), field(0, 8), field(0, 13), field(9, 3)};

const std::vector<ExtraRow> noExtras;

// Operations some tables leave out, by number: the control register and
// port instructions (contr, contw, ior, iow), class 53's extended extras,
// class 54's long jumps.
constexpr std::initializer_list<std::int32_t> controlAndPorts = {9, 10, 21, 22};
constexpr std::initializer_list<std::int32_t> extended53 = {45, 46, 47, 48, 49, 50, 51};
constexpr std::initializer_list<std::int32_t> longJumps54 = {45, 46};

const InstructionSet& set52Full()
{
    static const InstructionSet set(52, "full", 14, classRows(false, fields14, noExtras, {}));
    return set;
}
const InstructionSet& set52Reduced()
{
    static const InstructionSet set(52, "reduced", 14, classRows(false, fields14, noExtras, controlAndPorts));
    return set;
}
const InstructionSet& set53Extended()
{
    static const InstructionSet set(53, "extended", 14, classRows(false, fields14, extras53(), {}));
    return set;
}
const InstructionSet& set53Basic()
{
    static const InstructionSet set(53, "basic", 14, classRows(false, fields14, extras53(), extended53));
    return set;
}
const InstructionSet& set54Long()
{
    static const InstructionSet set(54, "long jumps", 16, classRows(true, fields54, extras54(), {}));
    return set;
}
const InstructionSet& set54Short()
{
    static const InstructionSet set(54, "no long jumps", 16, classRows(true, fields54, extras54(), longJumps54));
    return set;
}
const InstructionSet& set55()
{
    static const InstructionSet set(55, "full", 16, classRows(true, fields55, extras55(), controlAndPorts));
    return set;
}

} // namespace

const InstructionSet& familySet(std::int32_t coreClass, std::int32_t subClass)
{
    switch (coreClass) {
    case 52: return subClass == 10 ? set52Reduced() : set52Full();
    case 53: return subClass == 1 ? set53Extended() : set53Basic();
    case 54: return subClass == 2 ? set54Short() : set54Long();
    default: return set55();
    }
}

std::vector<const InstructionSet*> familySets()
{
    return {&set52Full(), &set52Reduced(), &set53Extended(), &set53Basic(), &set54Long(), &set54Short(), &set55()};
}

} // namespace lumo::isa::rows

namespace lumo::isa {

const InstructionSet* instructionSet(std::int32_t coreClass, std::int32_t subClass)
{
    switch (coreClass) {
    case 41: return &rows::snSet();
    case 52:
    case 53:
    case 54:
    case 55: return &rows::familySet(coreClass, subClass);
    default: return nullptr;
    }
}

std::vector<const InstructionSet*> allInstructionSets()
{
    std::vector<const InstructionSet*> sets{&rows::snSet()};
    for (const InstructionSet* set : rows::familySets())
        sets.push_back(set);
    return sets;
}

} // namespace lumo::isa
