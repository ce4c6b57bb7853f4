#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

namespace lumo::cli {

// lumo debug: the Debug menu from a script or standard input, one command a
// line, one result line each.
int runDebug(std::span<const std::string> arguments, const std::filesystem::path& installFolder, std::ostream& out,
             std::ostream& err);

} // namespace lumo::cli
