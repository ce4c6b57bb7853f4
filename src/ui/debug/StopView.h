#pragma once

#include "builder/ProgramDatabase.h"
#include "workspace/ChipRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumo::ui::debug {

// What the debug panes show at one stop, taken once per refresh: the chip
// and the program the session downloaded (its own copy, which a rebuild
// does not touch), the host's RAM copy and the program counter. A pane
// reads it and never asks the target.
struct StopView {
    const ChipRecord* chip = nullptr;
    std::shared_ptr<const ProgramDatabase> program;
    std::vector<std::uint8_t> ram;
    std::uint16_t pc = 0;
    // The accumulator, where the emulator reports it (the virtual one).
    std::optional<std::uint8_t> accumulator;
    // The project's mnemonic set for the disassembly.
    bool previousInstructionSet = false;

    bool valid() const { return chip != nullptr && program != nullptr; }
};

} // namespace lumo::ui::debug
