// Arbitrary bytes as what a language client sends lumo lsp: framed
// messages read one after another and handled, as the server does with
// its standard input. The server answers every request it can read, never
// with a crash; a bad header ends the stream.
#include "protocols/Framing.h"
#include "protocols/LspServer.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::size_t written = 0;
    // No install folder: no chip catalogue, so no project opens.
    lumo::protocols::LspServer server("/nonexistent", [&written](std::string_view message) { written += message.size(); });
    while (!server.exited()) {
        const auto body = lumo::protocols::readFramedMessage(in);
        if (!body)
            break;
        server.handle(*body);
    }
    return 0;
}
