#include "cli/DapCommand.h"

#include "cli/Arguments.h"
#include "protocols/DapServer.h"
#include "protocols/LspServer.h"

#include <iostream>

namespace lumo::cli {

int runDap(std::span<const std::string> arguments, const std::filesystem::path& installFolder, std::ostream& out,
           std::ostream& err)
{
    const ParsedArguments parsed = parseArguments(arguments, {}, {});
    if (!parsed.error.empty())
        return usageError(err, "dap", parsed.error);
    if (!parsed.positional.empty())
        return usageError(err, "dap", "takes no arguments: the client speaks on standard input");
    // The reader must not flush the output (standard input is tied to
    // standard output): only the server's writer touches it, one message
    // at a time.
    std::cin.tie(nullptr);
    protocols::DapServer server(installFolder, [&out](std::string_view message) {
        out.write(message.data(), static_cast<std::streamsize>(message.size()));
        out.flush();
    });
    return server.run(std::cin);
}

int runLsp(std::span<const std::string> arguments, const std::filesystem::path& installFolder, std::ostream& out,
           std::ostream& err)
{
    const ParsedArguments parsed = parseArguments(arguments, {}, {"--stdio"});
    if (!parsed.error.empty())
        return usageError(err, "lsp", parsed.error);
    if (!parsed.positional.empty())
        return usageError(err, "lsp", "takes no arguments: the client speaks on standard input");
    std::cin.tie(nullptr);
    protocols::LspServer server(installFolder, [&out](std::string_view message) {
        out.write(message.data(), static_cast<std::streamsize>(message.size()));
        out.flush();
    });
    return server.run(std::cin);
}

} // namespace lumo::cli
