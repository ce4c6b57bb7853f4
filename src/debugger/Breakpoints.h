#pragma once

#include "builder/ProgramDatabase.h"
#include "emulator/ChipProfile.h"
#include "workspace/BreakpointSet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::debugger {

// The code address of a source line, -1 when the line produced no code.
// Assembly programs know their files by the path as written, C programs by
// the upper-cased path.
int lineAddress(const ProgramDatabase& program, const std::string& file, int line);

// Looks the record's line up and stores its address; false when the line
// has no code. A record without a file stands for its address: false when
// the program has no word there.
bool resolveBreakpoint(const ProgramDatabase& program, BreakpointRecord& record);

// What became of one breakpoint asked for: set at its address, or refused
// with the reason.
struct BreakpointVerdict {
    std::int32_t address = -1;
    std::string refusal;
    bool set() const { return refusal.empty(); }
};

namespace text {
inline constexpr const char* noCodeAtLine = "no code is placed at this line";
inline constexpr const char* noWordAtAddress = "no program word at this address";
inline constexpr const char* tooManyBreakpoints = "断点数量超出2个";
} // namespace text

// The one rule for a breakpoint list: each record in order is set when its
// line has code (or its address a program word) and the chip has room for
// one more (its breakpoint registers; any number without a profile or in a
// breakpoint image); the others are refused with the reason and leave the
// list. One verdict per record, in the list's order.
std::vector<BreakpointVerdict> admitBreakpoints(const ProgramDatabase& program, const emulator::ChipProfile* profile,
                                                std::vector<BreakpointRecord>& list);

} // namespace lumo::debugger
