#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace lumo::protocols {

// `lumo lsp`: a language server of the Language Server Protocol for the
// assembly sources of Lumo projects, on the analysis engine. A document
// belongs to the project file (.mpj) in its folder or a folder above that
// lists it; each change assembles that project over the open documents'
// texts and publishes the diagnostics of every file it read. Definitions,
// references, hovers, completion and the symbols of a document come from
// the same run. Positions are UTF-16 code units, as the protocol counts.
class LspServer {
public:
    // `write` sends one framed message.
    LspServer(std::filesystem::path installFolder, std::function<void(std::string_view)> write);
    ~LspServer();
    LspServer(const LspServer&) = delete;
    LspServer& operator=(const LspServer&) = delete;

    // Serves framed messages until `exit` or the end of the input; the
    // process's exit code (0 after a shutdown request, else 1).
    int run(std::istream& in);
    // One message's body, for the fuzz target and the tests.
    void handle(std::string_view body);
    // Whether `exit` came.
    bool exited() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lumo::protocols
