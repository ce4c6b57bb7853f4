// The sn-class mnemonic tables. Both tables use the same operation ids; the
// forms are the base code words of F0..F7 (-1: the form does not exist):
//   F0 none   F1 M   F2 M.b   F3 a,M   F4 M,a   F5 a,#I   F6 M,#I   F7 K
#include "asm/sn/SnAssembler.h"

namespace lumo::assembler::sn {

namespace {

constexpr std::int32_t no = -1;
constexpr std::int32_t one = 0;     // "(1)"
constexpr std::int32_t two = 1;     // "(2)"
constexpr std::int32_t skip = 2;    // "(1+S)"

} // namespace

const std::vector<InstructionEntry>& previousInstructionTable()
{
    static const std::vector<InstructionEntry> table = {
        //  mnemonic   id  cycles  F0      F1      F2      F3      F4      F5      F6      F7
        {"adc",     0, one,  {no,     no,     no,     0x1000, 0x1100, no,     no,     no}},
        {"add",     1, one,  {no,     no,     no,     0x1200, 0x1300, 0x1400, no,     no}},
        {"and",     2, one,  {no,     no,     no,     0x2800, 0x2900, 0x2A00, no,     no}},
        {"b0add",   3, one,  {no,     no,     no,     no,     0x0300, no,     no,     no}},
        {"b0bclr",  4, one,  {no,     no,     0x6000, no,     no,     no,     no,     no}},
        {"b0bset",  5, one,  {no,     no,     0x6800, no,     no,     no,     no,     no}},
        {"b0bts0",  6, skip, {no,     no,     0x7000, no,     no,     no,     no,     no}},
        {"b0bts1",  7, skip, {no,     no,     0x7800, no,     no,     no,     no,     no}},
        {"b0mov",   8, one,  {no,     no,     no,     0x2E00, 0x2F00, no,     0x3000, no}},
        {"b0xch",   9, one,  {no,     no,     no,     0x0200, no,     no,     no,     no}},
        {"bclr",   10, one,  {no,     no,     0x4000, no,     no,     no,     no,     no}},
        {"bset",   11, one,  {no,     no,     0x4800, no,     no,     no,     no,     no}},
        {"bts0",   12, one,  {no,     no,     0x5000, no,     no,     no,     no,     no}},
        {"bts1",   13, one,  {no,     no,     0x5800, no,     no,     no,     no,     no}},
        {"call",   14, two,  {no,     no,     no,     no,     no,     no,     no,     0xC000}},
        {"clr",    15, one,  {no,     0x2B00, no,     no,     no,     no,     no,     no}},
        {"cmprs",  16, skip, {no,     no,     no,     0x0700, no,     0x0600, no,     no}},
        {"decms",  18, skip, {no,     0x2600, no,     no,     no,     no,     no,     no}},
        {"decs",   19, one,  {no,     0x2500, no,     no,     no,     no,     no,     no}},
        {"incms",  20, skip, {no,     0x1600, no,     no,     no,     no,     no,     no}},
        {"incs",   21, one,  {no,     0x1500, no,     no,     no,     no,     no,     no}},
        {"jmp",    22, two,  {no,     no,     no,     no,     no,     no,     no,     0x8000}},
        {"mov",    23, one,  {no,     no,     no,     0x1E00, 0x1F00, 0x2D00, no,     no}},
        {"movc",   24, two,  {0x0D00, no,     no,     no,     no,     no,     no,     no}},
        {"nop",    26, one,  {0x0000, no,     no,     no,     no,     no,     no,     no}},
        {"or",     27, one,  {no,     no,     no,     0x1800, 0x1900, 0x1A00, no,     no}},
        {"pop",    28, one,  {0x0500, no,     no,     no,     no,     no,     no,     no}},
        {"push",   29, one,  {0x0400, no,     no,     no,     no,     no,     no,     no}},
        {"ret",    30, two,  {0x0E00, no,     no,     no,     no,     no,     no,     no}},
        {"reti",   31, two,  {0x0F00, no,     no,     no,     no,     no,     no,     no}},
        {"rlc",    33, one,  {no,     0x0A00, no,     no,     no,     no,     no,     no}},
        {"rlcm",   34, one,  {no,     0x0B00, no,     no,     no,     no,     no,     no}},
        {"rrc",    35, one,  {no,     0x0800, no,     no,     no,     no,     no,     no}},
        {"rrcm",   36, one,  {no,     0x0900, no,     no,     no,     no,     no,     no}},
        {"sbc",    37, one,  {no,     no,     no,     0x2000, 0x2100, no,     no,     no}},
        {"sub",    38, one,  {no,     no,     no,     0x2200, 0x2300, 0x2400, no,     no}},
        {"swap",   39, one,  {no,     0x1700, no,     no,     no,     no,     no,     no}},
        {"swapm",  40, one,  {no,     0x2700, no,     no,     no,     no,     no,     no}},
        {"xch",    41, one,  {no,     no,     no,     0x2C00, no,     no,     no,     no}},
        {"xor",    42, one,  {no,     no,     no,     0x1B00, 0x1C00, 0x1D00, no,     no}},
    };
    return table;
}

const std::vector<InstructionEntry>& currentInstructionTable()
{
    static const std::vector<InstructionEntry> table = {
        //  mnemonic   id  cycles  F0      F1      F2      F3      F4      F5      F6      F7
        {"addc",    0, one,  {no,     no,     no,     0x1000, 0x1100, no,     no,     no}},
        {"add",     1, one,  {no,     no,     no,     0x1200, 0x1300, 0x1400, no,     no}},
        {"and",     2, one,  {no,     no,     no,     0x2800, 0x2900, 0x2A00, no,     no}},
        {"movir",   8, one,  {no,     no,     no,     0x2E00, 0x2F00, no,     0x3000, no}},
        {"btc",    10, one,  {no,     no,     0x4000, no,     no,     no,     no,     no}},
        {"bts",    11, one,  {no,     no,     0x4800, no,     no,     no,     no,     no}},
        {"jbtc",   12, one,  {no,     no,     0x5000, no,     no,     no,     no,     no}},
        {"jbts",   13, one,  {no,     no,     0x5800, no,     no,     no,     no,     no}},
        {"call",   14, two,  {no,     no,     no,     no,     no,     no,     no,     0xC000}},
        {"clr",    15, one,  {no,     0x2B00, no,     no,     no,     no,     no,     no}},
        {"cmprj",  16, skip, {no,     no,     no,     0x0700, no,     0x0600, no,     no}},
        {"dj",     18, skip, {no,     0x2600, no,     no,     no,     no,     no,     no}},
        {"dja",    19, one,  {no,     0x2500, no,     no,     no,     no,     no,     no}},
        {"ij",     20, skip, {no,     0x1600, no,     no,     no,     no,     no,     no}},
        {"ija",    21, one,  {no,     0x1500, no,     no,     no,     no,     no,     no}},
        {"jmp",    22, two,  {no,     no,     no,     no,     no,     no,     no,     0x8000}},
        {"mov",    23, one,  {no,     no,     no,     0x1E00, 0x1F00, 0x2D00, no,     no}},
        {"movc",   24, two,  {0x0D00, no,     no,     no,     no,     no,     no,     no}},
        {"nop",    26, one,  {0x0000, no,     no,     no,     no,     no,     no,     no}},
        {"or",     27, one,  {no,     no,     no,     0x1800, 0x1900, 0x1A00, no,     no}},
        {"pop",    28, one,  {0x0500, no,     no,     no,     no,     no,     no,     no}},
        {"push",   29, one,  {0x0400, no,     no,     no,     no,     no,     no,     no}},
        {"ret",    30, two,  {0x0E00, no,     no,     no,     no,     no,     no,     no}},
        {"reti",   31, two,  {0x0F00, no,     no,     no,     no,     no,     no,     no}},
        {"lca",    33, one,  {no,     0x0A00, no,     no,     no,     no,     no,     no}},
        {"lcr",    34, one,  {no,     0x0B00, no,     no,     no,     no,     no,     no}},
        {"rca",    35, one,  {no,     0x0800, no,     no,     no,     no,     no,     no}},
        {"rcr",    36, one,  {no,     0x0900, no,     no,     no,     no,     no,     no}},
        {"subc",   37, one,  {no,     no,     no,     0x2000, 0x2100, no,     no,     no}},
        {"sub",    38, one,  {no,     no,     no,     0x2200, 0x2300, 0x2400, no,     no}},
        {"swapa",  39, one,  {no,     0x1700, no,     no,     no,     no,     no,     no}},
        {"swap",   40, one,  {no,     0x2700, no,     no,     no,     no,     no,     no}},
        {"exch",   41, one,  {no,     no,     no,     0x2C00, no,     no,     no,     no}},
        {"xor",    42, one,  {no,     no,     no,     0x1B00, 0x1C00, 0x1D00, no,     no}},
    };
    return table;
}

const char* cycleText(std::int32_t cycles)
{
    switch (cycles) {
    case two: return "(2)";
    case skip: return "(1+S)";
    default: return "(1)";
    }
}

} // namespace lumo::assembler::sn
