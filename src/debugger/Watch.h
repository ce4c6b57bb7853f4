#pragma once

#include "builder/ProgramDatabase.h"
#include "workspace/ChipRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace lumo::debugger {

inline constexpr const char* unknownSymbolText = "Unknown symbols";

// The value text of a watched name at a stop, as the Watch panes show it:
// C variables by their size; in assembly a register of the chip, then a
// symbol (a bit symbol shows its bit), then a hexadecimal address. None
// when the name is known but its address lies outside the RAM copy (the
// cell keeps what it showed).
std::optional<std::string> evaluateWatch(const std::string& name, const ChipRecord& chip,
                                         const ProgramDatabase& program, const std::vector<std::uint8_t>& ram);

// The Registers pane's text of a register of the chip; none for a name the
// chip does not have.
std::optional<std::string> registerValue(const std::string& name, const ChipRecord& chip,
                                         const std::vector<std::uint8_t>& ram);

} // namespace lumo::debugger
