#pragma once

#include "builder/ProgramDatabase.h"
#include "emulator/ChipProfile.h"
#include "workspace/ProjectWorkspace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::debugger {

// What the debugger needs of the open editors: their documents, the
// breakpoint marks in them, and where the user's caret is. The IDE's editor
// area implements it; the console debugger and the tests keep the marks in
// memory.
class EditorAccess {
public:
    virtual ~EditorAccess() = default;
    // The paths of the open documents, in the order of the document list.
    virtual std::vector<std::string> documentPaths() const = 0;
    // The rows that carry a breakpoint mark in a document, from the top down.
    virtual std::vector<int> breakpointMarks(const std::string& path) const = 0;
    // The active editor's document path (empty without one) and caret row.
    virtual std::string activeDocument() const = 0;
    virtual int caretRow() const = 0;
    // Removes the breakpoint marks of every open editor.
    virtual void clearBreakpointMarks() = 0;
};

// Editors without a window, for the console debugger and the tests: open
// documents with their marks, and a caret.
class HeadlessEditors : public EditorAccess {
public:
    std::vector<std::string> documentPaths() const override;
    std::vector<int> breakpointMarks(const std::string& path) const override;
    std::string activeDocument() const override { return active_; }
    int caretRow() const override { return caret_; }
    void clearBreakpointMarks() override;

    // Opens the document (when not open yet) and puts the caret on the row.
    void moveCaret(const std::string& path, int row);
    // A mark set or taken away by hand, as a click in the margin does.
    void toggleMark(const std::string& path, int row);
    // Code 4: the active document's marks are those of the list's records
    // in its file.
    void remark(const std::vector<BreakpointRecord>& list);

private:
    struct Document {
        std::string path;
        std::vector<int> marks; // sorted
    };
    std::vector<Document> documents_;
    std::string active_;
    int caret_ = 0;
    Document& open(const std::string& path);
};

// The code address of a source line, -1 when the line produced no code.
// Assembly programs know their files by the path as written, C programs by
// the upper-cased path.
int lineAddress(const ProgramDatabase& program, const std::string& file, int line);

// Refills the list from the breakpoint marks of every open editor: each as
// (path, row, 0), documents in list order, marks from the top down.
void collectBreakpoints(const EditorAccess& editors, std::vector<BreakpointRecord>& list);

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
