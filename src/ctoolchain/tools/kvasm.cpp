// kvasm: the C toolchain's assembler.
//   kvasm -pCHIP [-i] [-c] [-r dec] [-IFOLDER]... -o OBJECT SOURCE
// Reads family assembly in its relocatable form and writes the object.
#include "ctoolchain/FamilySource.h"
#include "ctoolchain/ToolSupport.h"

#include <iostream>
#include <string>
#include <vector>

using namespace lumo::ctoolchain;

int main(int argc, char** argv)
{
    std::string chip, object, source;
    std::vector<std::string> includes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("-p") && argument.size() > 2)
            chip = argument.substr(2);
        else if (argument == "-o" && i + 1 < argc)
            object = argv[++i];
        else if (argument == "-I" && i + 1 < argc)
            includes.emplace_back(argv[++i]);
        else if (argument.starts_with("-I"))
            includes.push_back(argument.substr(2));
        else if (argument == "-r" && i + 1 < argc)
            ++i; // the radix: decimal, the only one the family assembly knows
        else if (argument == "-i" || argument == "-c")
            continue;
        else if (argument.starts_with("-")) {
            std::cout << "kvasm: error: unknown option " << argument << "\n";
            return 1;
        } else
            source = argument;
    }
    if (chip.empty() || object.empty() || source.empty()) {
        std::cout << "kvasm: error: usage: kvasm -pCHIP [-IFOLDER] -o OBJECT SOURCE\n";
        return 1;
    }
    const auto inputs = loadToolInputs("kvasm", toolchainFolder(), chip, source, std::cout);
    if (!inputs)
        return 1;
    AssembleRequest request;
    request.sourcePath = inputs->source.string();
    request.coreClass = inputs->map.coreClass;
    request.subClass = inputs->map.subClass;
    request.includeDirs = includes;
    if (!assembleToObject(request, source, object, "kvasm", std::cout))
        return 1;
    return 0;
}
