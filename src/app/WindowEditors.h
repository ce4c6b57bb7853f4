#pragma once

#include "debugger/Breakpoints.h"

#include <functional>

namespace lumo::ui {
class SourceEditor;
}

namespace lumo::app {

class MainFrame;

// The window's editors as the debugger sees them: documents, breakpoint
// marks and the caret. The debugger may ask from its command thread; the
// editors are read on the user-interface thread while it waits.
class WindowEditors : public debugger::EditorAccess {
public:
    explicit WindowEditors(MainFrame& frame) : frame_(frame) {}

    std::vector<std::string> documentPaths() const override;
    std::vector<int> breakpointMarks(const std::string& path) const override;
    std::string activeDocument() const override;
    int caretRow() const override;
    void clearBreakpointMarks() override;

private:
    MainFrame& frame_;
};

} // namespace lumo::app
