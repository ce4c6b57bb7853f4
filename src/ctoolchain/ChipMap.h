#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {
struct ChipRecord;
}

// What the C toolchain knows of a chip: its core, program memory, vectors
// and the general RAM a program's data may take. It is written as the
// chip's linker script (`lkr/CHIP.lkr`), which every tool of the toolchain
// reads, so the toolchain folder stands on its own:
//   # comment
//   chip NAME CLASS SUBCLASS
//   rom FIRST LAST          program words
//   vector reset ADDRESS    vector interrupt ADDRESS
//   ram FIRST LAST          general RAM
namespace lumo::ctoolchain {

struct ChipMap {
    std::string name;
    std::int32_t coreClass = 0;
    std::int32_t subClass = 0;
    std::int64_t romFirst = 0;
    std::int64_t romLast = 0;
    std::int64_t resetVector = 0;
    std::int64_t interruptVector = 8;
    std::int64_t ramFirst = 0;
    std::int64_t ramLast = 0;
};

// The map of a catalogue chip that takes C; none for one that does not (or
// whose core the toolchain cannot reach). General RAM runs from the chip's
// RamBase to the end of the RAM the emulator shows for its class (the
// control registers of the family cores lie above it).
std::optional<ChipMap> chipMapFor(const ChipRecord& chip);

std::string writeLinkerScript(const ChipMap& map);
bool readLinkerScript(std::string_view text, ChipMap& map, std::string& error);

// The compiler's device entry for the chip: one bank, all general RAM
// shared, no configuration word of its own.
std::string compilerDeviceEntry(const ChipMap& map);
// The name the compiler knows the chip by (lower case).
std::string compilerDeviceName(const ChipMap& map);

} // namespace lumo::ctoolchain
