#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace lumo::cli {

// Exit codes of the `lumo` tool.
inline constexpr int exitOk = 0;
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;

// Runs one `lumo` command line (without the program name). The catalogue is
// read from `installFolder`.
int runCommandLine(const std::vector<std::string>& arguments, const std::filesystem::path& installFolder,
                   std::ostream& out, std::ostream& err);

} // namespace lumo::cli
