#include "workspace/ProjectState.h"

#include <atomic>

namespace lumo::ProjectState {

namespace {
// One word holds all four values so that a reader on another thread never
// sees half of an update.
std::atomic<std::uint64_t> packedState{0};
} // namespace

ProjectStateValues current()
{
    const std::uint64_t packed = packedState.load();
    return {static_cast<std::uint16_t>(packed >> 48), static_cast<std::uint16_t>(packed >> 32),
            static_cast<std::uint16_t>(packed >> 16), static_cast<std::uint16_t>(packed)};
}

void publish(const ProjectStateValues& values)
{
    packedState.store(std::uint64_t{values.currentClass} << 48 | std::uint64_t{values.currentSubClass} << 32
                      | std::uint64_t{values.previousInstructionSet} << 16 | values.currentLanguage);
}

} // namespace lumo::ProjectState
