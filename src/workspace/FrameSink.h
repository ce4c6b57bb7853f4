#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

// The notifications that the build driver, the workspace and the debugger
// send to the main frame. The numbers are the frame's private message codes.
enum class FrameCode : int {
    AppendBuildText = 0,
    ReplaceBuildText = 1,
    ShowSourceLine = 2,
    RemoveExecutionMarks = 3,
    RemarkBreakpoints = 4,
    RefreshDebugPanes = 7,
    FillRomPane = 8,
    ShowDebugPanes = 9,
    ProjectChanged = 10,
    EmulatorStatus = 11,
    RefreshWatches = 12,
    DeviceRemoval = 0x500,
    DeviceArrival = 0x501,
};

// What travels with a code: build text for 0 and 1, a source location for 2,
// the emulator's status block for 11; empty for the others.
struct FrameMessage {
    std::string text;
    std::string file;
    int line = -1;
    std::vector<std::uint8_t> bytes;
};

// The main frame as the core sees it. A send on the frame's own thread is
// handled before it returns; one from another thread (the debugger's) may
// be posted to the frame's thread and handled there later, in the order
// sent, so a sender never waits for that thread.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void send(FrameCode code, const FrameMessage& message) = 0;
    void send(FrameCode code) { send(code, FrameMessage{}); }
};

} // namespace lumo
