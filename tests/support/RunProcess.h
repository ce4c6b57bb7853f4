#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumo::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), waits for it and collects its
// standard output and error.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder = {});

// Runs the build tree's `lumo` with arguments, in `workingFolder` when one
// is given.
ProcessResult runLumo(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder = {});

} // namespace lumo::test
