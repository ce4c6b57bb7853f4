#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

namespace lumo::cli {

// lumo dap: a Debug Adapter Protocol server; the client speaks on
// standard input, the server answers on `out`.
int runDap(std::span<const std::string> arguments, const std::filesystem::path& installFolder, std::ostream& out,
           std::ostream& err);

// lumo lsp: a Language Server Protocol server; the client speaks on
// standard input, the server answers on `out`.
int runLsp(std::span<const std::string> arguments, const std::filesystem::path& installFolder, std::ostream& out,
           std::ostream& err);

} // namespace lumo::cli
