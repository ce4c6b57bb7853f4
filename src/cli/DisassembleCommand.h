#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

namespace lumo::cli {

// lumo disasm: a program image as instructions of the chip's core.
int runDisassemble(std::span<const std::string> arguments, const std::filesystem::path& installFolder,
                   std::ostream& out, std::ostream& err);

} // namespace lumo::cli
