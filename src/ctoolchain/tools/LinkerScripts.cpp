// Writes the C toolchain's linker script of every catalogue chip that
// takes C.
//   lumo_linker_scripts RESOURCES_FOLDER OUTPUT_FOLDER
#include "ctoolchain/ChipMap.h"
#include "ctoolchain/ToolSupport.h"
#include "workspace/ChipCatalogue.h"

#include <filesystem>
#include <iostream>

// Exits with 2 for a wrong call, 1 when a script cannot be written or no chip takes C, and 0
// otherwise. A failed write ends the run, leaving the scripts written before it in place.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: lumo_linker_scripts RESOURCES_FOLDER OUTPUT_FOLDER\n";
        return 2;
    }
    lumo::ChipCatalogue catalogue;
    catalogue.load(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(argv[2], error);
    int written = 0;
    for (const auto& [name, chip] : catalogue) {
        const auto map = lumo::ctoolchain::chipMapFor(chip);
        if (!map)
            continue;
        const std::filesystem::path path = std::filesystem::path(argv[2]) / (name + ".lkr");
        std::string existing;
        const std::string text = lumo::ctoolchain::writeLinkerScript(*map);
        // A script that already has the right content is not written again, which leaves its
        // modification time alone. It still counts, so a run that changes nothing does not end in
        // the error below.
        if (lumo::ctoolchain::readTextFile(path, existing) && existing == text) {
            ++written;
            continue;
        }
        if (!lumo::ctoolchain::writeTextFile(path, text)) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
        ++written;
    }
    if (written == 0) {
        std::cerr << "no chip of the catalogue in " << argv[1] << " takes C\n";
        return 1;
    }
    return 0;
}
