// Arbitrary bytes as the source file of a class-41 project, assembled to the
// end: listing, image and report included. An include of "self.asm" reads
// the input again, so include nesting is exercised too.
#include "asm/common/AssemblerRegistry.h"
#include "asm/sn/SnAssembler.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Setup {
    lumo::ChipRecord chip;
    lumo::assembler::AssemblerRegistry registry;
    lumo::assembler::AssemblerContext* context = nullptr;
    std::filesystem::path folder;

    Setup()
    {
        chip.Name = "FUZZ";
        chip.Class = 41;
        chip.SubClass = 1;
        chip.InstructionWidth = 16;
        chip.RomSize = 0x400;
        chip.OptionSize = 3;
        registry.registerAll({lumo::assembler::sn::registerAssembler});
        context = registry.find(41);
        context->chip = &chip;
        folder = std::filesystem::temp_directory_path() / ("lumo-fuzz-sn-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        if (std::FILE* file = std::fopen((folder / "defs.ash").c_str(), "wb")) {
            std::fputs("P0 equ 0xD0\nFLAG equ 0x86.2\nm macro x\n mov a, #x\n endm\n", file);
            std::fclose(file);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    const std::string source = (setup.folder / "self.asm").string();
    if (std::FILE* file = std::fopen(source.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    setup.context->previousInstructionSet = size > 0 && (data[0] & 1) != 0;
    // Smaller limits than a real build's keep each input quick under the
    // sanitizers; the limits themselves are what is exercised.
    setup.context->lineLimit = 5'000;
    setup.context->textByteLimit = 1024 * 1024;
    lumo::assembler::AssemblerRegistry::run(*setup.context, "fuzz", setup.folder.string(), {source},
                                            {setup.folder.string()});
    return 0;
}
