#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumo {

// A breakpoint: a source file's line, or a program address alone (a
// record without a file); the code address once the debugger resolved it
// (a line set since has none yet: -1).
struct BreakpointRecord {
    std::string file;
    int line = 0;
    int address = 0;
};
inline constexpr int unresolvedAddress = -1;

// The project's breakpoints, the one list every front end reads and edits:
// the editors' margin marks and the disassembly's are views of it, a start
// sends it, and the debugger keeps in it only what the emulator took. It
// may be read and changed from any thread; whoever watches it is told
// after each change, on the thread that made it.
class BreakpointSet {
public:
    BreakpointSet() = default;
    BreakpointSet(const BreakpointSet&) = delete;
    BreakpointSet& operator=(const BreakpointSet&) = delete;

    // The records in the order they were set.
    std::vector<BreakpointRecord> records() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // A file's lines, from the top down.
    std::vector<int> lines(const std::string& file) const;
    bool contains(const std::string& file, int line) const;

    // Sets a breakpoint on the line, or takes it away when one is set;
    // true when it is set now.
    bool toggle(const std::string& file, int line);
    // A file's lines become `lines` (an editor moved its marks, a client
    // set the file's breakpoints); the other files' stay, and a line kept
    // keeps its place in the order.
    void setLines(const std::string& file, std::vector<int> lines);
    void replace(std::vector<BreakpointRecord> records);
    void clear();

    // Called after every change that changed something.
    void onChanged(std::function<void()> listener);

private:
    mutable std::mutex mutex_;
    std::vector<BreakpointRecord> records_;
    std::function<void()> listener_;
    void changed(std::unique_lock<std::mutex>& lock);
};

} // namespace lumo
