// Assembly speed and memory of the built-in assemblers on generated programs
// of 10 000 to 1 000 000 lines: instructions of every form, macro calls,
// conditionals, data directives, symbols and includes. A chip with a large
// ROM keeps every program valid.
//
// Counters: lines_per_second (every line read, expansions and includes
// counted), bytes_per_line (heap held by the build's results per line).
// Timed builds follow one untimed build of the same program, as in an IDE
// session that builds again and again; bytes_per_line is what the context
// holds after a build, memory kept for the next build included.
#include "asm/common/AssemblerRegistry.h"
#include "asm/family/FamilyAssembler.h"
#include "asm/sn/SnAssembler.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// About 30 lines read per block (with the macro expansion).
std::string snBlock(int n)
{
    const std::string id = std::to_string(n);
    return "; block " + id + "\n"
           "lbl" + id + ":  mov     a, #0x12\n"
           "        mov     0x20, a\n"
           "        xor     0x21, a\n"
           "        bts     0x86.2\n"
           "        jbtc    0x86.0\n"
           "        jmp     lbl" + id + "\n"
           "        addm    0x30, 5\n"
           "if FAST\n"
           "        add     a, #1\n"
           "else\n"
           "        sub     a, #1\n"
           "endif\n"
           "        db      1, 2, 3, 4\n"
           "        dw      0x1234, \"AB\"\n"
           "val" + id + "  equ     " + id + " & 0xFF\n"
           "        mov     a, val" + id + "\n"
           "        call    lbl" + id + "\n"
           "@@:     dj      0x22\n"
           "        jmp     @b\n"
           "        movir   0x83, #0x12\n"
           "        cmprj   a, #7\n"
           "        nop\n"
           "        ret\n";
}

// The same mix for a family assembler (mnemonics of the first set).
std::string familyBlock(int n, std::int32_t chipClass)
{
    const std::string id = std::to_string(n);
    const std::string data = chipClass == 53 ? "        dw      0x1234\n" : "buf" + id + "  db      ?,?\n";
    return "; block " + id + "\n"
           "lbl" + id + ":  mov     a,@0x12\n"
           "        mov     0x20,a\n"
           "        add     a,0x21\n"
           "        bc      0x10,3\n"
           "        jbs     0x10,2\n"
           "        jmp     lbl" + id + "\n"
           "        addm    0x30,5\n"
           "if FAST\n"
           "        inc     0x22\n"
           "else\n"
           "        dec     0x22\n"
           "endif\n" + data +
           "val" + id + "  equ     " + id + " & 0xFF\n"
           "        mov     a,@val" + id + "\n"
           "        call    lbl" + id + "\n"
           "@@:     djz     0x22\n"
           "        jmp     @@\n"
           "        xor     a,@7\n"
           "        mov     0x21,0x21\n"
           "        nop\n"
           "        ret\n";
}

struct Program {
    std::filesystem::path folder;
    std::filesystem::path main;
};

Program generate(int targetLines, std::int32_t chipClass)
{
    Program program;
    program.folder = std::filesystem::temp_directory_path()
                     / ("lumo-bench-asm-" + std::to_string(chipClass) + "-" + std::to_string(targetLines));
    std::filesystem::create_directories(program.folder);
    program.main = program.folder / "main.asm";
    std::ofstream include(program.folder / "block.inc");
    include << "        nop\n        mov a, #1\n        ret\n";
    include.close();

    std::ofstream out(program.main);
    const int blocks = targetLines / 30;
    if (chipClass == 41) {
        out << "FAST equ 1\n"
               "addm macro reg, n\n"
               "        local   step\n"
               "step    equ     n\n"
               "        mov     a, #step\n"
               "        add     reg, a\n"
               "        endm\n";
        for (int i = 0; i < blocks; ++i) {
            out << snBlock(i);
            if (i % 50 == 0)
                out << "        include block.inc\n";
        }
        return program;
    }
    // Family 54 keeps every jump inside page 1, which has no upper end.
    out << "FAST equ 1\n"
           "addm macro target, amount\n"
           "        local   step\n"
           "step    equ     amount\n"
           "        mov     a,@step\n"
           "        add     target,a\n"
           "        endm\n"
        << (chipClass == 54 ? "        org     0x400\n" : "");
    std::ofstream familyInclude(program.folder / "block.inc");
    familyInclude << "        nop\n        mov a,@1\n        ret\n";
    for (int i = 0; i < blocks; ++i) {
        out << familyBlock(i, chipClass);
        if (i % 50 == 0)
            out << "        include block.inc\n";
    }
    return program;
}

// A chip whose ROM just holds the program.
lumo::ChipRecord benchChip(int lines, std::int32_t chipClass)
{
    lumo::ChipRecord chip;
    chip.Name = "BENCH";
    chip.Class = chipClass;
    chip.SubClass = 2;
    chip.InstructionWidth = chipClass == 52 || chipClass == 53 ? 14 : 16;
    chip.RomSize = 0x1000;
    while (chip.RomSize < lines)
        chip.RomSize *= 2;
    chip.OptionSize = 3;
    return chip;
}

void assembleProgram(benchmark::State& state)
{
    const auto chipClass = static_cast<std::int32_t>(state.range(0));
    const int targetLines = static_cast<int>(state.range(1));
    const Program program = generate(targetLines, chipClass);
    const lumo::ChipRecord chip = benchChip(targetLines, chipClass);
    lumo::assembler::AssemblerRegistry registry;
    registry.registerAll({lumo::assembler::sn::registerAssembler, lumo::assembler::family::registerQzw410,
                          lumo::assembler::family::registerPv3610, lumo::assembler::family::registerPv3720,
                          lumo::assembler::family::registerQz5501});
    lumo::assembler::AssemblerContext& context = *registry.find(chipClass);
    context.chip = &chip;
    // The sn-class programs use the current mnemonics, the families the first set.
    context.previousInstructionSet = chipClass != 41;

    // One build before timing: the first build of a process also pays for
    // the operating system's first touch of the memory it takes.
    const std::size_t before = mallinfo2().uordblks;
    lumo::assembler::AssemblerRegistry::run(context, "bench", program.folder.string(), {program.main.string()},
                                            {program.folder.string()});

    std::size_t lines = 0;
    double heapPerLine = 0;
    for (auto _ : state) {
        const bool built = lumo::assembler::AssemblerRegistry::run(context, "bench", program.folder.string(),
                                                                   {program.main.string()}, {program.folder.string()});
        state.PauseTiming();
        if (!built) {
            state.SkipWithError("the generated program did not assemble");
            break;
        }
        lines = context.lines.size();
        heapPerLine = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(lines);
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_line"] = heapPerLine;
    std::filesystem::remove_all(program.folder);
}
BENCHMARK(assembleProgram)
    ->ArgNames({"class", "lines"})
    ->ArgsProduct({{41, 52, 53, 54, 55}, {10'000, 100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
