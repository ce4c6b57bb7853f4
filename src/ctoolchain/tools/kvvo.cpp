// kvvo: the C toolchain's debug-file converter.
//   kvvo NAME.cof
// Prints the sections (name, address, size) and symbols of the linked
// program, the form the IDE's variable table reads.
#include "ctoolchain/Linker.h"
#include "ctoolchain/ToolSupport.h"

#include <iostream>

using namespace lumo::ctoolchain;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cout << "kvvo: error: usage: kvvo FILE.cof\n";
        return 1;
    }
    const auto path = resolveCase(argv[1]);
    std::string cof;
    if (!path || !readTextFile(*path, cof)) {
        std::cout << "kvvo: error: " << argv[1] << ": No such file or directory\n";
        return 1;
    }
    std::string dump, error;
    if (!cofDump(cof, dump, error)) {
        std::cout << "kvvo: error: " << error << "\n";
        return 1;
    }
    std::cout << dump;
    return 0;
}
