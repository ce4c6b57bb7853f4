#pragma once

#include <cstdint>

namespace lumo {

// The four values that the editor, the debugger and the emulator link read
// about the open project instead of reaching into the workspace. Written
// together by ProjectWorkspace::publishState; safe to read from any thread.
struct ProjectStateValues {
    std::uint16_t currentClass = 0;
    std::uint16_t currentSubClass = 0;
    std::uint16_t previousInstructionSet = 0;
    std::uint16_t currentLanguage = 0;

    bool operator==(const ProjectStateValues&) const = default;
};

namespace ProjectState {
ProjectStateValues current();
void publish(const ProjectStateValues& values);
} // namespace ProjectState

} // namespace lumo
