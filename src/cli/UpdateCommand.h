#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

namespace lumo::cli {

// lumo update: the Update command of the Help menu, headless.
int runUpdate(std::span<const std::string> arguments, const std::filesystem::path& installFolder, std::ostream& out,
              std::ostream& err);

} // namespace lumo::cli
