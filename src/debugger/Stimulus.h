#pragma once

#include "sim/Core.h"
#include "workspace/ChipRecord.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Pins by the names the catalogue gives their bits ("P61"), and the
// stimulus file that sets them at cycle counts, for the virtual emulator.
namespace lumo::debugger {

struct PinPlace {
    int port = 0;
    int bit = 0;
};

// The pin of a port of the chip named by a bit of the catalogue's port
// register (case-insensitive); none for another name.
std::optional<PinPlace> findPin(const ChipRecord& chip, std::string_view name);

// A pin as a stop's RAM copy shows it: its port register's bit and its
// direction register's.
struct PinState {
    PinPlace place;
    std::string name;
    bool output = false;
    bool high = false;
};
// Every pin the catalogue names on the chip's ports, port by port; a pin
// whose bytes the RAM copy lacks (none given: the layout alone) reads as a
// low input.
std::vector<PinState> pinStates(const ChipRecord& chip, std::span<const std::uint8_t> ram);

// A stimulus file: one event a line, "CYCLE PIN LEVEL" (cycles after the
// target's reset, a pin name, 0 or 1); '#' starts a comment, blank lines are
// skipped. False with "line N: WHY" in `error`.
bool parseStimulus(std::string_view text, const ChipRecord& chip, std::vector<sim::PinEvent>& events,
                   std::string& error);

// Reads and parses a stimulus file; a relative path is taken from
// `folder`. False with the reason (the file and its line) in `error`.
bool loadStimulus(const std::string& file, const std::string& folder, const ChipRecord& chip,
                  std::vector<sim::PinEvent>& events, std::string& error);

} // namespace lumo::debugger
