#include "debugger/Breakpoints.h"

#include "builder/CToolchain.h"

#include <algorithm>

namespace lumo::debugger {

std::vector<std::string> HeadlessEditors::documentPaths() const
{
    std::vector<std::string> paths;
    for (const Document& document : documents_)
        paths.push_back(document.path);
    return paths;
}

std::vector<int> HeadlessEditors::breakpointMarks(const std::string& path) const
{
    for (const Document& document : documents_) {
        if (document.path == path)
            return document.marks;
    }
    return {};
}

void HeadlessEditors::clearBreakpointMarks()
{
    for (Document& document : documents_)
        document.marks.clear();
}

HeadlessEditors::Document& HeadlessEditors::open(const std::string& path)
{
    for (Document& document : documents_) {
        if (document.path == path)
            return document;
    }
    return documents_.emplace_back(Document{path, {}});
}

void HeadlessEditors::moveCaret(const std::string& path, int row)
{
    open(path);
    active_ = path;
    caret_ = row;
}

void HeadlessEditors::toggleMark(const std::string& path, int row)
{
    std::vector<int>& marks = open(path).marks;
    const auto place = std::lower_bound(marks.begin(), marks.end(), row);
    if (place != marks.end() && *place == row)
        marks.erase(place);
    else
        marks.insert(place, row);
}

void HeadlessEditors::remark(const std::vector<BreakpointRecord>& list)
{
    if (active_.empty())
        return;
    std::vector<int>& marks = open(active_).marks;
    marks.clear();
    for (const BreakpointRecord& record : list) {
        if (record.file == active_)
            marks.push_back(record.line);
    }
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
}

int lineAddress(const ProgramDatabase& program, const std::string& file, int line)
{
    const std::string key = program.cProgram ? upperCaseDoubleByte(file) : file;
    const auto address = program.addressOf(program.fileIndex(key), line);
    return address ? static_cast<int>(*address) : -1;
}

void collectBreakpoints(const EditorAccess& editors, std::vector<BreakpointRecord>& list)
{
    list.clear();
    for (const std::string& path : editors.documentPaths()) {
        for (const int row : editors.breakpointMarks(path))
            list.push_back({path, row, 0});
    }
}

bool resolveBreakpoint(const ProgramDatabase& program, BreakpointRecord& record)
{
    // A record without a file is a breakpoint on a program address.
    if (record.file.empty())
        return record.address >= 0 && static_cast<std::size_t>(record.address) < program.wordCount();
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
    list = std::move(admitted);
    return verdicts;
}

} // namespace lumo::debugger
