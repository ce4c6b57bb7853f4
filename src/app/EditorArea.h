#pragma once

#include "app/CommandOwner.h"
#include "debugger/Breakpoints.h"
#include "workspace/UserPrompt.h"

#include <QSet>
#include <QTabWidget>

#include <functional>
#include <vector>

class QTimer;
class QsciPrinter;

namespace lumo::ui {
class SourceEditor;
}

namespace lumo::app {

class EditorPage;
class FindDialog;

// What the editor area needs of the window around it.
struct EditorAreaHost {
    // The window's commands, for the editors' context menus.
    std::function<bool(int id)> commandEnabled;
    std::function<void(int id)> runCommand;
    // Files dropped on an editor (a project, or documents).
    std::function<void(const QStringList& paths)> filesDropped;
    // A document was opened from its file (the recent files list).
    std::function<void(const QString& path)> documentOpened;
    // The colouring file the project's state asks for.
    std::function<QString()> syntaxFile;
    // The project's folder, for places given relative to it.
    std::function<QString()> projectFolder;
    // A line for the status bar.
    std::function<void(const QString& text)> showStatus;
    // A click in an editor's breakpoint margin.
    std::function<void(ui::SourceEditor* editor, int row)> marginBreakpoint;
    // An edit moved a document's breakpoint marks.
    std::function<void(ui::SourceEditor* editor)> marksMoved;
    // A problem with an open document's file, for the build pane.
    std::function<void(const QString& text)> reportProblem;
};

// The documents in tabs: opening, saving and closing them, the check for
// files changed by another program, the places the build output and the
// debugger point at, and the File and Edit menus' commands on documents.
class EditorArea : public QTabWidget, public CommandOwner {
    Q_OBJECT
public:
    EditorArea(EditorAreaHost host, UserPrompt& prompt, QWidget* parent = nullptr);

    ui::SourceEditor* activeEditor() const;
    QList<ui::SourceEditor*> editors() const;
    ui::SourceEditor* editorFor(const QString& path) const;
    // The document of the file, opened when it is not open yet; null when
    // the file cannot be read.
    ui::SourceEditor* openEditor(const QString& path);
    bool saveEditor(ui::SourceEditor* editor);
    bool saveAllEditors();
    // False when the user kept a modified document open.
    bool closeEditor(ui::SourceEditor* editor);
    bool closeAllEditors();
    // Asks to save each modified document in turn; false when the user
    // cancelled.
    bool closeModified();
    // One tick of the check for files changed outside the program.
    void checkModifiedFiles();
    // The line of a file, selected, with the caret at its start.
    void showPlace(const QString& file, int line);
    // The debugger's execution mark on a line of a file (opened when
    // needed), scrolled into view; or on no line at all.
    void showExecutionLine(const QString& file, int line);
    void clearExecutionMarks();
    // The open documents' breakpoint marks as the list has them.
    void remarkBreakpoints(const BreakpointSet& breakpoints);
    // The active document takes the colouring file the project now asks for.
    void refreshSyntax();
    // Prints the document with its colours and line numbers; false when
    // nothing could be printed.
    static bool printDocument(ui::SourceEditor& editor, QsciPrinter& printer);
    // The caret to the start of a line (from 1) of the active document.
    bool goToLineNumber(int line);
    FindDialog* findDialog() const { return findDialog_; }
    // No more signals to the window (while it is taken apart).
    void disconnectFrom(QObject* receiver);

    // The active document's split: its views in two rows, in two columns,
    // or both (up to four views of the one document).
    static constexpr int splitRows = 1, splitColumns = 2;
    int split() const;
    void setSplit(int split);
    // Brings the editor's tab to the front.
    void activate(ui::SourceEditor* editor);

    QList<int> ownedCommands() const override;
    bool commandEnabled(int id) const override;
    bool commandChecked(int id) const override;
    bool runCommand(int id) override;

signals:
    // A document came, went, or changed its name or modified state.
    void documentsChanged();
    // The selection or the text changed: the Edit commands may change.
    void editingChanged();
    // A document's text changed.
    void textEdited();
    // Ctrl+click on a name in a document.
    void definitionRequested(const QString& name);

private:
    EditorAreaHost host_;
    UserPrompt& prompt_;
    QTimer* reloadTimer_ = nullptr;
    FindDialog* findDialog_ = nullptr;
    // Open documents whose file was reported gone or unreadable.
    QSet<QString> reportedFiles_;

    ui::SourceEditor* editorAt(int index) const;
    EditorPage* makePage(ui::SourceEditor* editor);
    // A view of `editor`'s document (the editor itself, or a split view):
    // the window's commands, dropped files and Ctrl+click, and margin clicks
    // that act on the editor's document.
    void wireView(ui::SourceEditor* view, ui::SourceEditor* editor);
    void wireEditor(ui::SourceEditor* editor);
    bool saveActiveAs();
    void askForLine();
    void print(bool preview);
};

} // namespace lumo::app
