/*
 * Turns source lines into program addresses and settles which breakpoints of a list can be set.
 * admitBreakpoints passes each record to resolveBreakpoint, which uses lineAddress for records
 * that name a file, and then rewrites the caller's list. The functions keep no state between
 * calls.
 */
#include "debugger/Breakpoints.h"

#include "builder/CToolchain.h"

#include <algorithm>

namespace lumo::debugger {

int lineAddress(const ProgramDatabase& program, const std::string& file, int line)
{
    const std::string key = program.cProgram ? upperCaseDoubleByte(file) : file;
    const auto address = program.addressOf(program.fileIndex(key), line);
    return address ? static_cast<int>(*address) : -1;
}

bool resolveBreakpoint(const ProgramDatabase& program, BreakpointRecord& record)
{
    // A record without a file is a breakpoint on a program address.
    if (record.file.empty())
        return record.address >= 0 && static_cast<std::size_t>(record.address) < program.wordCount();
    // A line without code leaves the record's old address in place.
    const int address = lineAddress(program, record.file, record.line);
    if (address < 0)
        return false;
    record.address = address;
    return true;
}

std::vector<BreakpointVerdict> admitBreakpoints(const ProgramDatabase& program, const emulator::ChipProfile* profile,
                                                std::vector<BreakpointRecord>& list)
{
    std::vector<BreakpointVerdict> verdicts;
    // Its size is the number set so far, so refused records use up no room: where two fit, good,
    // no code, good, good sets the third and refuses the fourth.
    std::vector<BreakpointRecord> admitted;
    for (BreakpointRecord& record : list) {
        BreakpointVerdict verdict;
        if (!resolveBreakpoint(program, record)) {
            verdict.refusal = record.file.empty() ? text::noWordAtAddress : text::noCodeAtLine;
        } else if (profile != nullptr && !profile->roomForBreakpoint(admitted.size())) {
            verdict.refusal = text::tooManyBreakpoints;
        } else {
            verdict.address = record.address;
            admitted.push_back(std::move(record));
        }
        verdicts.push_back(std::move(verdict));
    }
    // Replaced only now, as the loop holds references into the list.
    list = std::move(admitted);
    return verdicts;
}

} // namespace lumo::debugger
