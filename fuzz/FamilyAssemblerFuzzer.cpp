// Arbitrary bytes as a family project's source: the first byte picks the
// family (52 to 55), the sub-class and the mnemonic set, the rest is the
// source file. An include of "self.asm" reads the input again.
#include "asm/common/AssemblerRegistry.h"
#include "asm/family/FamilyAssembler.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Setup {
    lumo::ChipRecord chip;
    lumo::assembler::AssemblerRegistry registry;
    std::filesystem::path folder;

    Setup()
    {
        registry.registerAll({lumo::assembler::family::registerQzw410, lumo::assembler::family::registerPv3610,
                              lumo::assembler::family::registerPv3720, lumo::assembler::family::registerQz5501});
        folder = std::filesystem::temp_directory_path() / ("lumo-fuzz-family-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        if (std::FILE* file = std::fopen((folder / "defs.ash").c_str(), "wb")) {
            std::fputs("P6 equ 0x06\nFLAG equ 0x10.3\nRAM equ [0x20]\nm macro p\n mov a,@p\n endm\n", file);
            std::fclose(file);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    const std::int32_t chipClass = 52 + (selector & 3);
    setup.chip.Class = chipClass;
    setup.chip.SubClass = 1 + ((selector >> 2) & 0xF) % 10;
    setup.chip.InstructionWidth = chipClass <= 53 ? 14 : 16;
    setup.chip.RomSize = 0x800;
    setup.chip.OptionSize = 4;
    lumo::assembler::AssemblerContext& context = *setup.registry.find(chipClass);
    context.chip = &setup.chip;
    context.previousInstructionSet = (selector & 0x40) != 0;
    // Smaller limits than a real build's keep each input quick under the
    // sanitizers; the limits themselves are what is exercised.
    context.lineLimit = 5'000;
    context.textByteLimit = 1024 * 1024;

    const std::string source = (setup.folder / "self.asm").string();
    if (std::FILE* file = std::fopen(source.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, file);
        std::fclose(file);
    }
    lumo::assembler::AssemblerRegistry::run(context, "fuzz", setup.folder.string(), {source}, {setup.folder.string()});
    return 0;
}
