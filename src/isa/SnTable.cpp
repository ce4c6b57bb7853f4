// The sn-class core (class 41): 16-bit words, one table for every
// sub-class. Operations 3 to 7 and 9 have names in the previous set only,
// and "swap" names operation 39 in the previous set but 40 in the current.
#include "isa/TableRows.h"

namespace lumo::isa::rows {

namespace {

// M: an 8-bit RAM address; b: a bit number; I: an 8-bit immediate; K: a
// 14-bit code address. M,#I (b0mov) keeps only M's low three bits.
const OperandField M = field(0, 8);
const OperandField b = field(8, 3);
const OperandField I = field(0, 8);
const OperandField K = field(0, 14);
const OperandField M3 = field(8, 3);

// bts0 and bts1 skip like b0bts0 and b0bts1, and incs and decs like incms
// and decms (the trailing s is the skip), but the listing shows them as
// one-cycle instructions.
constexpr Timing skipListedAsOne{1, true, ListedCycles::one};

using S = Shape;

// clang-format off
std::vector<Operation> snRows()
{
    return {
        //        operation                   id  previous  current  cycles            forms
        operation(Op::addWithCarry,            0, "adc",    "addc",  one,       {form(S::accReg, 0x1000, {M}), form(S::regAcc, 0x1100, {M})}),
        operation(Op::add,                     1, "add",    "add",   one,       {form(S::accReg, 0x1200, {M}), form(S::regAcc, 0x1300, {M}), form(S::accImm, 0x1400, {I})}),
        operation(Op::logicalAnd,              2, "and",    "and",   one,       {form(S::accReg, 0x2800, {M}), form(S::regAcc, 0x2900, {M}), form(S::accImm, 0x2A00, {I})}),
        operation(Op::addBank0,                3, "b0add",  "",      one,       {form(S::regAcc, 0x0300, {M})}),
        operation(Op::bitClearBank0,           4, "b0bclr", "",      one,       {form(S::regBit, 0x6000, {M, b})}),
        operation(Op::bitSetBank0,             5, "b0bset", "",      one,       {form(S::regBit, 0x6800, {M, b})}),
        operation(Op::bitTestSkipClearBank0,   6, "b0bts0", "",      oneOrSkip, {form(S::regBit, 0x7000, {M, b})}),
        operation(Op::bitTestSkipSetBank0,     7, "b0bts1", "",      oneOrSkip, {form(S::regBit, 0x7800, {M, b})}),
        operation(Op::moveBank0,               8, "b0mov",  "movir", one,       {form(S::accReg, 0x2E00, {M}), form(S::regAcc, 0x2F00, {M}), form(S::regImm, 0x3000, {M3, I})}),
        operation(Op::exchangeBank0,           9, "b0xch",  "",      one,       {form(S::accReg, 0x0200, {M})}),
        operation(Op::bitClear,               10, "bclr",   "btc",   one,       {form(S::regBit, 0x4000, {M, b})}),
        operation(Op::bitSet,                 11, "bset",   "bts",   one,       {form(S::regBit, 0x4800, {M, b})}),
        operation(Op::bitTestSkipClear,       12, "bts0",   "jbtc",  skipListedAsOne, {form(S::regBit, 0x5000, {M, b})}),
        operation(Op::bitTestSkipSet,         13, "bts1",   "jbts",  skipListedAsOne, {form(S::regBit, 0x5800, {M, b})}),
        operation(Op::call,                   14, "call",   "call",  two,       {form(S::address, 0xC000, {K})}),
        operation(Op::clear,                  15, "clr",    "clr",   one,       {form(S::reg, 0x2B00, {M})}),
        operation(Op::compareSkip,            16, "cmprs",  "cmprj", oneOrSkip, {form(S::accReg, 0x0700, {M}), form(S::accImm, 0x0600, {I})}),
        operation(Op::decrementSkipZero,      18, "decms",  "dj",    oneOrSkip, {form(S::reg, 0x2600, {M})}),
        operation(Op::decrementToAccumulatorSkipZero, 19, "decs", "dja", skipListedAsOne, {form(S::reg, 0x2500, {M})}),
        operation(Op::incrementSkipZero,      20, "incms",  "ij",    oneOrSkip, {form(S::reg, 0x1600, {M})}),
        operation(Op::incrementToAccumulatorSkipZero, 21, "incs", "ija", skipListedAsOne, {form(S::reg, 0x1500, {M})}),
        operation(Op::jump,                   22, "jmp",    "jmp",   two,       {form(S::address, 0x8000, {K})}),
        operation(Op::move,                   23, "mov",    "mov",   one,       {form(S::accReg, 0x1E00, {M}), form(S::regAcc, 0x1F00, {M}), form(S::accImm, 0x2D00, {I})}),
        operation(Op::moveFromCode,           24, "movc",   "movc",  two,       {form(S::none, 0x0D00, {})}),
        operation(Op::noOperation,            26, "nop",    "nop",   one,       {form(S::none, 0x0000, {})}),
        operation(Op::logicalOr,              27, "or",     "or",    one,       {form(S::accReg, 0x1800, {M}), form(S::regAcc, 0x1900, {M}), form(S::accImm, 0x1A00, {I})}),
        operation(Op::pop,                    28, "pop",    "pop",   one,       {form(S::none, 0x0500, {})}),
        operation(Op::push,                   29, "push",   "push",  one,       {form(S::none, 0x0400, {})}),
        operation(Op::returnFromCall,         30, "ret",    "ret",   two,       {form(S::none, 0x0E00, {})}),
        operation(Op::returnFromInterrupt,    31, "reti",   "reti",  two,       {form(S::none, 0x0F00, {})}),
        operation(Op::rotateLeftToAccumulator,  33, "rlc",  "lca",   one,       {form(S::reg, 0x0A00, {M})}),
        operation(Op::rotateLeft,             34, "rlcm",   "lcr",   one,       {form(S::reg, 0x0B00, {M})}),
        operation(Op::rotateRightToAccumulator, 35, "rrc",  "rca",   one,       {form(S::reg, 0x0800, {M})}),
        operation(Op::rotateRight,            36, "rrcm",   "rcr",   one,       {form(S::reg, 0x0900, {M})}),
        operation(Op::subtractWithCarry,      37, "sbc",    "subc",  one,       {form(S::accReg, 0x2000, {M}), form(S::regAcc, 0x2100, {M})}),
        operation(Op::subtract,               38, "sub",    "sub",   one,       {form(S::accReg, 0x2200, {M}), form(S::regAcc, 0x2300, {M}), form(S::accImm, 0x2400, {I})}),
        operation(Op::swapNibblesToAccumulator, 39, "swap", "swapa", one,       {form(S::reg, 0x1700, {M})}),
        operation(Op::swapNibbles,            40, "swapm",  "swap",  one,       {form(S::reg, 0x2700, {M})}),
        operation(Op::exchange,               41, "xch",    "exch",  one,       {form(S::accReg, 0x2C00, {M})}),
        operation(Op::logicalXor,             42, "xor",    "xor",   one,       {form(S::accReg, 0x1B00, {M}), form(S::regAcc, 0x1C00, {M}), form(S::accImm, 0x1D00, {I})}),
    };
}
// clang-format on

} // namespace

const InstructionSet& snSet()
{
    static const InstructionSet set(41, "sn", 16, snRows());
    return set;
}

} // namespace lumo::isa::rows
