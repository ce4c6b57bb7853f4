// C programs built by the C toolchain (kvcc, kvlink, the runtime library)
// run on the family cores' simulator, and what they compute is compared
// with the same program built by the host's C compiler.
#include "ctoolchain/ChipMap.h"
#include "ctoolchain/ToolSupport.h"
#include "sim/Core.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

fs::path toolchain() { return fs::path(LUMO_BIN_DIR); }

struct Program {
    const char* name;
    // Defines `result` (bytes) and `compute()`, with fixed-width types only.
    const char* source;
};

// The harness around a program on the target: compute, then mark the end.
const char* const targetMain = R"(
volatile uint8_t finished;
void main(void)
{
    compute();
    finished = 0xA5;
    for (;;)
        ;
}
)";

// And on the host: print the result bytes.
const char* const hostMain = R"(
#include <stdio.h>
int main(void)
{
    compute();
    for (unsigned i = 0; i < sizeof result; ++i)
        printf("%02X", (unsigned)result[i]);
    return 0;
}
)";

// clang-format off
const Program programs[] = {
    {"eight-bit arithmetic", R"(
uint8_t result[12];
volatile uint8_t a = 200, b = 77;
volatile int8_t c = -100, d = 37;
void compute(void)
{
    result[0] = a + b;
    result[1] = a - b;
    result[2] = b - a;
    result[3] = a & b;
    result[4] = a | b;
    result[5] = a ^ b;
    result[6] = (uint8_t)(c + d);
    result[7] = (uint8_t)(c - d);
    result[8] = a > b;
    result[9] = c < d;
    result[10] = (uint8_t)(-c);
    result[11] = ~a;
}
)"},
    {"eight-bit multiply, divide and modulo", R"(
uint8_t result[5];
volatile uint8_t a = 200, b = 7;
volatile int8_t c = -100, d = 7;
void compute(void)
{
    result[0] = a * b;
    result[1] = a / b;
    result[2] = a % b;
    result[3] = (uint8_t)(c / d);
    result[4] = (uint8_t)(c % d);
}
)"},
    {"sixteen-bit multiply, divide and modulo", R"(
uint8_t result[8];
volatile uint16_t e = 54321, f = 123;
volatile int16_t g = -20000, h = 37;
void compute(void)
{
    uint16_t p = e * f;
    result[0] = p; result[1] = p >> 8;
    result[2] = e / f;
    result[3] = e % f;
    int16_t r = g / h;
    result[4] = r; result[5] = r >> 8;
    int16_t s = g % h;
    result[6] = s;
    result[7] = (uint8_t)(g * h);
}
)"},
    {"thirty-two bits: add, multiply, compare", R"(
uint8_t result[7];
volatile uint32_t a = 3000000000UL, b = 123457UL;
void compute(void)
{
    uint32_t sum = a + b;
    uint32_t product = b * 19UL;
    result[0] = sum; result[1] = sum >> 16; result[2] = sum >> 24;
    result[3] = product; result[4] = product >> 8; result[5] = product >> 16;
    result[6] = a > b;
}
)"},
    {"thirty-two bits: divide, modulo, shift", R"(
uint8_t result[7];
volatile int32_t c = -7000000L, d = 1234L;
void compute(void)
{
    int32_t quotient = c / d;
    int32_t remainder = c % d;
    int32_t shifted = c >> 5;
    result[0] = quotient; result[1] = quotient >> 8; result[2] = quotient >> 24;
    result[3] = remainder; result[4] = remainder >> 8;
    result[5] = shifted >> 8; result[6] = shifted >> 24;
}
)"},
    {"shifts and comparisons", R"(
uint8_t result[12];
volatile uint8_t n = 3;
volatile uint16_t u = 0xB3C5;
volatile int16_t s = -1234;
void compute(void)
{
    uint16_t left = u << n;
    uint16_t right = u >> n;
    int16_t arithmetic = s >> n;
    result[0] = left; result[1] = left >> 8;
    result[2] = right; result[3] = right >> 8;
    result[4] = arithmetic; result[5] = arithmetic >> 8;
    result[6] = u > 0x8000;
    result[7] = s < -1000;
    result[8] = s >= -1234;
    result[9] = u == 0xB3C5;
    result[10] = u != 0xB3C5;
    result[11] = (uint8_t)(n << 5);
}
)"},
    {"arrays, structs and pointers into RAM", R"(
struct point { uint8_t x; int16_t y; };
uint8_t result[8];
struct point points[2];
uint8_t buffer[5];
static void fill(uint8_t *to, uint8_t count, uint8_t start)
{
    while (count--)
        *to++ = start++;
}
void compute(void)
{
    uint8_t i;
    fill(buffer, sizeof buffer, 10);
    for (i = 0; i < 2; i++) {
        points[i].x = buffer[i] * 2;
        points[i].y = -(int16_t)buffer[i + 3] * 100;
    }
    struct point *p = &points[1];
    result[0] = p->x;
    result[1] = p->y;
    result[2] = p->y >> 8;
    result[3] = points[0].x + points[1].x;
    uint8_t *q = buffer;
    result[4] = q[4];
    result[5] = *(q + 2);
    for (i = 0; i < 2; i++)
        result[6 + i] = buffer[i] + buffer[4 - i];
}
)"},
    {"constant tables in program memory", R"(
uint8_t result[8];
const uint8_t squares[] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 81};
const uint16_t powers[] = {1, 10, 100, 1000, 10000};
const char text[] = "LUMO";
volatile uint8_t at = 7;
void compute(void)
{
    uint8_t i;
    uint16_t sum = 0;
    result[0] = squares[at];
    result[1] = squares[at - 4];
    for (i = 0; i < 5; i++)
        sum += powers[i];
    result[2] = sum;
    result[3] = sum >> 8;
    result[4] = text[at - 5];
    result[5] = sizeof text;
    const uint8_t *p = squares;
    result[6] = p[9];
    result[7] = text[0] + text[3];
}
)"},
    {"switch statements dense and sparse", R"(
uint8_t result[10];
static uint8_t dense(uint8_t k)
{
    switch (k) {
    case 0: return 11;
    case 1: return 22;
    case 2: return 33;
    case 3: return 44;
    case 4: return 55;
    case 5: return 66;
    case 6: return 77;
    default: return 99;
    }
}
static uint8_t sparse(uint16_t k)
{
    switch (k) {
    case 3: return 1;
    case 300: return 2;
    case 4000: return 3;
    case 65000: return 4;
    default: return 5;
    }
}
volatile uint8_t base = 0;
void compute(void)
{
    uint8_t i;
    for (i = 0; i < 8; i++)
        result[i] = dense(base + i);
    result[8] = sparse(300) + sparse(65000) * 10;
    result[9] = sparse(base + 4000) + sparse(7) * 10;
}
)"},
    {"loops, rotations and bit tests", R"(
uint8_t result[10];
volatile uint8_t n = 9, v = 0x96;
volatile uint16_t wide = 0x8421;
void compute(void)
{
    uint8_t count = n, total = 0;
    do {
        total += count;
    } while (--count);
    result[0] = total;
    uint8_t w = v;
    uint8_t left = w << 1;
    uint8_t right = w >> 1;
    result[1] = left;
    result[2] = right;
    result[3] = (uint8_t)((w << 4) | (w >> 4));
    uint8_t k = 0;
    for (uint8_t i = 0; i != n; ++i)
        k ^= i;
    result[4] = k;
    result[5] = (w & 0x80) ? 1 : 2;
    uint16_t x = wide;
    result[6] = (uint8_t)((x << 1) >> 8);
    result[7] = (uint8_t)(x >> 1);
    uint8_t m = v;
    m &= n;
    m = ~m;
    result[8] = m;
    result[9] = v | 0x21;
}
)"},
    {"nested calls", R"(
uint8_t result[4];
static uint8_t f4(uint8_t v) { return v + 4; }
static uint8_t f3(uint8_t v) { return f4(v) * 3; }
static uint8_t f2(uint8_t v) { return f3(v) + f3(v + 1); }
static uint8_t f1(uint8_t v) { return f2(v) ^ 0x55; }
static uint16_t both(uint8_t a, uint16_t b, uint8_t c) { return a + b * c; }
void compute(void)
{
    result[0] = f1(1);
    result[1] = f1(50);
    uint16_t v = both(7, 1000, 3);
    result[2] = v;
    result[3] = v >> 8;
}
)"},
    {"globals with and without initial values", R"(
uint8_t result[9];
uint8_t zero8;
uint16_t zero16;
uint8_t seven = 7;
int16_t minus = -1234;
uint32_t big = 0x12345678UL;
void compute(void)
{
    result[0] = zero8;
    result[1] = zero16;
    result[2] = zero16 >> 8;
    result[3] = seven;
    result[4] = minus;
    result[5] = minus >> 8;
    result[6] = big;
    result[7] = big >> 24;
    seven += 1;
    result[8] = seven;
}
)"},
};
// clang-format on

// The chips the programs run on: one per family core that takes C.
const char* const chips[] = {"LU5207", "LU5301", "LU5501"};

std::vector<std::uint16_t> readHex(const std::string& text, std::size_t words)
{
    std::vector<std::uint16_t> image(words, 0x3FFF);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 11 || line[0] != ':')
            continue;
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        const unsigned address = std::stoul(line.substr(3, 4), nullptr, 16);
        if (std::stoul(line.substr(7, 2), nullptr, 16) != 0)
            continue;
        for (unsigned i = 0; i + 1 < count; i += 2) {
            const unsigned low = std::stoul(line.substr(9 + 2 * i, 2), nullptr, 16);
            const unsigned high = std::stoul(line.substr(11 + 2 * i, 2), nullptr, 16);
            if ((address + i) / 2 < words)
                image[(address + i) / 2] = static_cast<std::uint16_t>(high << 8 | low);
        }
    }
    return image;
}

std::map<std::string, std::int64_t> symbolsOf(const std::string& cof)
{
    std::map<std::string, std::int64_t> symbols;
    std::istringstream lines(cof);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("symbol\t"))
            continue;
        const std::size_t tab = line.find('\t', 7);
        symbols[line.substr(7, tab - 7)] = std::stoll(line.substr(tab + 1));
    }
    return symbols;
}

struct TargetRun {
    bool built = false;
    bool finished = false;
    std::string output;
    std::string bytes; // hex, as the host prints them
};

TargetRun runOnTarget(const TempFolder& folder, const std::string& chip, const std::string& source, std::size_t resultBytes)
{
    TargetRun run;
    folder.write("prog.c", "#include <stdint.h>\n" + source + targetMain);
    const auto compile = test::runProcess(toolchain() / "bin/kvcc",
                                          {"-p" + chip, "-I" + (toolchain() / "header").string(), "-o",
                                           (folder / "prog.o").string(), "-c", (folder / "prog.c").string()},
                                          folder.path());
    run.output = compile.out + compile.err;
    if (compile.exitCode != 0)
        return run;
    const auto linkRun = test::runProcess(toolchain() / "bin/kvlink",
                                          {"-m", "-c", (folder / "prog.o").string(), "-o", (folder / "prog").string(), "-s",
                                           (toolchain() / "lkr" / (chip + ".lkr")).string(),
                                           (toolchain() / "lib" / (chip + ".lib")).string()},
                                          folder.path());
    run.output += linkRun.out + linkRun.err;
    if (linkRun.exitCode != 0)
        return run;
    run.built = true;
    std::string error;
    const auto map = ctoolchain::loadChipMap(toolchain(), chip, error);
    const auto model = sim::coreModel(map->coreClass, map->subClass);
    if (!model) {
        run.output += "no core model";
        return run;
    }
    std::vector<std::uint8_t> ram(1024, 0);
    sim::Core core(*model, ram);
    const std::vector<std::uint16_t> words =
        readHex(test::readFile(folder / "prog.hex"), static_cast<std::size_t>(map->romLast + 1));
    core.writeWords(0, words);
    core.reset();
    const auto symbols = symbolsOf(test::readFile(folder / "prog.cof"));
    const std::int64_t finished = symbols.at("_finished");
    const std::int64_t result = symbols.at("_result");
    for (int chunk = 0; chunk < 200 && ram[static_cast<std::size_t>(finished)] != 0xA5; ++chunk)
        core.run(100'000);
    run.finished = ram[static_cast<std::size_t>(finished)] == 0xA5;
    char hex[3];
    for (std::size_t i = 0; i < resultBytes; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", ram[static_cast<std::size_t>(result) + i]);
        run.bytes += hex;
    }
    return run;
}

std::string runOnHost(const TempFolder& folder, const std::string& source)
{
    folder.write("host.c", "#include <stdint.h>\n" + source + hostMain);
    const auto compile = test::runProcess("/usr/bin/gcc", {"-std=c99", "-O1", "-w", "-o", (folder / "host").string(),
                                                           (folder / "host.c").string()});
    EXPECT_EQ(compile.exitCode, 0) << compile.out << compile.err;
    return test::runProcess(folder / "host", {}).out;
}

class Differential : public ::testing::TestWithParam<const char*> {};

TEST_P(Differential, EveryProgramComputesWhatTheHostComputes)
{
    const std::string chip = GetParam();
    ASSERT_TRUE(fs::exists(toolchain() / "libexec/sdcc/bin/sdcc")) << "./dev.sh test installs the C compiler";
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        TempFolder folder;
        const std::string expected = runOnHost(folder, program.source);
        ASSERT_FALSE(expected.empty());
        const TargetRun target = runOnTarget(folder, chip, program.source, expected.size() / 2);
        EXPECT_TRUE(target.built) << target.output;
        if (!target.built)
            continue;
        EXPECT_TRUE(target.finished) << "the program never reached its end";
        EXPECT_EQ(target.bytes, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(FamilyCores, Differential, ::testing::ValuesIn(chips));

// An interrupt routine in C counting timer 0's overflows while main works:
// main's sum comes out right however often the routine cut into it (the
// routine keeps A, STATUS, the pointer and the page cell), and main sees the
// ticks the routine counted. The timer's set-up is the chip's own.
struct InterruptCase {
    const char* chip;
    const char* setUp; // timer 0 at 1:8 of the instruction clock, its interrupt enabled
};

const InterruptCase interruptCases[] = {
    {"LU5207", "    __asm\n        mov a,@0x02\n        ctw\n        mov a,@0x01\n        iw 0x0F\n    __endasm;\n"},
    {"LU5301", "    __asm\n        mov a,@0x02\n        ctw\n        mov a,@0x01\n        iw 0x0F\n    __endasm;\n"},
    {"LU5501", "    TMR0CR = 0x02;\n    INTE = 0x01;\n"},
};

class InterruptRoutine : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptRoutine, CountsTimerTicksWhileMainComputes)
{
    const InterruptCase& c = GetParam();
    const std::string source = std::string(R"(
__at(0x01) volatile uint8_t TMR0;
__at(0x0F) volatile uint8_t INTF;
__at(0x10) volatile uint8_t TMR0CR;
__at(0x12) volatile uint8_t INTE;
uint8_t result[4];
volatile uint8_t ticks;
void tick(void) __interrupt 0
{
    if (INTF & 0x01) {
        ticks++;
        INTF &= ~0x01;
    }
}
void compute(void)
{
    uint16_t sum = 0;
    uint8_t i;
)") + c.setUp + R"(
    TMR0 = 0;
    INTF = 0;
    __asm ei __endasm;
    while (ticks < 3) {
        sum = 0;
        for (i = 1; i <= 200; i++)
            sum += i;
        if (sum != 20100)
            break;
    }
    __asm di __endasm;
    result[0] = sum;
    result[1] = sum >> 8;
    result[2] = ticks >= 3;
    result[3] = i;
}
)";
    TempFolder folder;
    const TargetRun target = runOnTarget(folder, c.chip, source, 4);
    ASSERT_TRUE(target.built) << target.output;
    EXPECT_TRUE(target.finished);
    // 20100 = 0x4E84, the loop's last i 201.
    EXPECT_EQ(target.bytes, "844E01C9");
}

INSTANTIATE_TEST_SUITE_P(FamilyCores, InterruptRoutine, ::testing::ValuesIn(interruptCases),
                         [](const auto& info) { return std::string(info.param.chip); });

} // namespace
} // namespace lumo
