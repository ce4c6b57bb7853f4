// Runs one program linked by kvlink on the simulator the way the compiler's
// regression framework expects a target to: the characters it passes to
// `_putchar` are printed, and the run ends when it reaches `_exitEmu`.
//   c_regression_run TOOLCHAIN_FOLDER CHIP PROGRAM   (PROGRAM.hex, PROGRAM.cof)
// Exit status 0 when the program ended, 2 when it ran out of instructions,
// 1 when it could not be loaded.
#include "ctoolchain/LinkedProgram.h"
#include "ctoolchain/ToolSupport.h"
#include "sim/Core.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace lumo;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: c_regression_run TOOLCHAIN_FOLDER CHIP PROGRAM\n";
        return 1;
    }
    const std::filesystem::path program = argv[3];
    std::string error, hex, cof;
    const auto map = ctoolchain::loadChipMap(argv[1], argv[2], error);
    if (!map) {
        std::cerr << error << '\n';
        return 1;
    }
    const auto model = sim::coreModel(map->coreClass, map->subClass);
    if (!model || !ctoolchain::readTextFile(program.string() + ".hex", hex)
        || !ctoolchain::readTextFile(program.string() + ".cof", cof)) {
        std::cerr << "cannot load " << program.string() << " for " << argv[2] << '\n';
        return 1;
    }
    const auto symbols = ctoolchain::debugSymbols(cof);
    const auto putchar = symbols.find("__putchar");
    const auto exit = symbols.find("__exitEmu");
    if (putchar == symbols.end() || exit == symbols.end()) {
        std::cerr << "the program has no _putchar or _exitEmu\n";
        return 1;
    }
    std::vector<std::uint8_t> ram(1024, 0);
    sim::Core core(*model, ram);
    core.writeWords(0, ctoolchain::hexWords(hex, static_cast<std::size_t>(map->romLast + 1)));
    core.reset();
    core.setBreakpoint(static_cast<int>(putchar->second), true);
    core.setBreakpoint(static_cast<int>(exit->second), true);

    constexpr std::uint64_t limit = 50'000'000;
    const std::uint64_t start = core.instructions();
    while (core.instructions() - start < limit) {
        core.run(sim::RunRequest{.budget = 1'000'000});
        if (core.pc() == exit->second) {
            std::fflush(stdout);
            return 0;
        }
        if (core.pc() == putchar->second)
            std::putchar(core.accumulator());
    }
    std::printf("\n[no end after %llu instructions]\n", static_cast<unsigned long long>(limit));
    return 2;
}
