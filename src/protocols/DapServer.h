#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace lumo::protocols {

// `lumo dap`: a debug adapter of the Debug Adapter Protocol. One session a
// process: launch opens a project, builds it, attaches the emulator (the
// virtual one or the one on the USB) and starts debugging as Start
// Debugging does; the requests then run the Debug menu's commands on the
// same debug controller the window and `lumo debug` use, with their
// checks and messages. Requests are handled one at a time, in order, on a
// thread of their own; the stops of the target, the emulator's arrivals
// and removals and the debugger's messages come back as events. Values are
// shown read-only (the emulator link cannot write the target's RAM), lines
// and columns are counted as the client counts them, and a message framed
// wrongly is reported on the client's console and skipped.
class DapServer {
public:
    // `write` sends one framed message; it is called from one thread at a
    // time.
    DapServer(std::filesystem::path installFolder, std::function<void(std::string_view)> write);
    ~DapServer();
    DapServer(const DapServer&) = delete;
    DapServer& operator=(const DapServer&) = delete;

    // Reads framed requests until the client disconnects or the input
    // ends; the process's exit code.
    int run(std::istream& in);

private:
    struct Session;
    std::shared_ptr<Session> session_;
};

} // namespace lumo::protocols
