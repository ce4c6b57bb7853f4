// C programs built by the C toolchain (kvcc, kvlink, the runtime library)
// run on the family cores' simulator, and what they compute is compared
// with the same program built by the host's C compiler.
#include "ctoolchain/ChipMap.h"
#include "ctoolchain/LinkedProgram.h"
#include "ctoolchain/ToolSupport.h"
#include "sim/Core.h"
#include "support/RunProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

fs::path toolchain() { return fs::path(LUMO_BIN_DIR); }

// The programs: tests/ctoolchain/programs/*.c, each defining `result`
// (bytes) and `compute()` with fixed-width types only.
std::vector<fs::path> programFiles()
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(LUMO_TEST_DATA) / "ctoolchain" / "programs"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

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


// The chips the programs run on: one per family core that takes C.
const char* const chips[] = {"LU5207", "LU5301", "LU5501"};

struct TargetRun {
    bool built = false;
    bool finished = false;
    std::string output;
    std::string bytes; // hex, as the host prints them
};

TargetRun runOnTarget(const TempFolder& folder, const std::string& chip, const std::string& source, std::size_t resultBytes)
{
    TargetRun run;
    folder.write("prog.c", source + targetMain);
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
        ctoolchain::hexWords(test::readFile(folder / "prog.hex"), static_cast<std::size_t>(map->romLast + 1));
    core.writeWords(0, words);
    core.reset();
    const auto symbols = ctoolchain::debugSymbols(test::readFile(folder / "prog.cof"));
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
    folder.write("host.c", source + hostMain);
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
    const std::vector<fs::path> files = programFiles();
    ASSERT_GE(files.size(), 10u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string source = test::readFile(file);
        TempFolder folder;
        const std::string expected = runOnHost(folder, source);
        ASSERT_FALSE(expected.empty());
        const TargetRun target = runOnTarget(folder, chip, source, expected.size() / 2);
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

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.chip; }

class InterruptRoutine : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptRoutine, CountsTimerTicksWhileMainComputes)
{
    const InterruptCase& c = GetParam();
    const std::string source = std::string(R"(#include <stdint.h>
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
