#include "cli/CliCommands.h"
#include "workspace/InstallFolder.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int code = lumo::cli::runCommandLine(arguments, lumo::installFolder(), std::cout, std::cerr);
    std::cout.flush();
    return code;
}
