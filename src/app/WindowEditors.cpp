/*
 * Answers the debugger's questions about the open editors by reading them inside runOnUiThread,
 * which returns only once the read is done, so each method can fill a local by reference and
 * return a copy that is independent of the editors.
 */
#include "app/WindowEditors.h"

#include "app/MainFrame.h"
#include "app/QtPrompt.h"
#include "ui/SourceEditor.h"

namespace lumo::app {

std::vector<std::string> WindowEditors::documentPaths() const
{
    std::vector<std::string> paths;
    runOnUiThread([&] {
        for (ui::SourceEditor* editor : frame_.editors()) {
            // An editor whose path is empty is left out.
            if (!editor->path().isEmpty())
                paths.push_back(editor->path().toStdString());
        }
    });
    return paths;
}

std::vector<int> WindowEditors::breakpointMarks(const std::string& path) const
{
    std::vector<int> rows;
    runOnUiThread([&] {
        // A file without an editor gives an empty list, the same as one without marks.
        if (ui::SourceEditor* editor = frame_.editorFor(QString::fromStdString(path))) {
            for (int row : editor->breakpointRows())
                rows.push_back(row);
        }
    });
    return rows;
}

std::string WindowEditors::activeDocument() const
{
    std::string path;
    runOnUiThread([&] {
        if (ui::SourceEditor* editor = frame_.activeEditor())
            path = editor->path().toStdString();
    });
    return path;
}

int WindowEditors::caretRow() const
{
    // Stays -1 when no editor is active.
    int row = -1;
    runOnUiThread([&] {
        if (ui::SourceEditor* editor = frame_.activeEditor())
            row = editor->caretRow();
    });
    return row;
}

void WindowEditors::clearBreakpointMarks()
{
    runOnUiThread([&] {
        for (ui::SourceEditor* editor : frame_.editors())
            editor->clearBreakpoints();
    });
}

} // namespace lumo::app
