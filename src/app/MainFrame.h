#pragma once

#include "app/CommandOwner.h"
#include "app/PaneLayout.h"
#include "app/QtPrompt.h"
#include "builder/BuildDriver.h"
#include "workspace/FrameSink.h"
#include "workspace/ProjectCommands.h"
#include "workspace/ProjectWorkspace.h"

#include <QHash>
#include <QMainWindow>

#include <memory>
#include <thread>

class QLabel;

namespace lumo::ui::debug {
class DebugFrontEnd;
}

namespace lumo::ui {
class BuildPane;
class ProjectTree;
class SourceEditor;
} // namespace lumo::ui

namespace lumo::app {

class EditorArea;
class LiveAnalysis;

// The main window: it owns the project and the build driver, and puts
// together the editor area, the pane layout and the debug front end with
// the menus, tool bars and status bar. Each command goes to the part that
// owns it through one table; the window owns the project, build and help
// commands itself. The core tells it what happened through the frame
// codes, from any thread.
// The status bar's panes, left to right.
enum class StatusPaneId : int {
    message = 0, // the last message, or "Ready"
    mcuType = 1,
    link = 2,
    runState = 3,
    workMode = 4,
    supply = 5,
    cycles = 6, // the virtual emulator's instructions and cycles
    spare = 7,  // blank
    edge = 8,   // blank and narrow, at the size grip
};

class MainFrame : public QMainWindow, public FrameSink, public DocumentSet {
    Q_OBJECT
public:
    // `prompt` answers the core's questions (the dialogs unless a test
    // gives its own).
    explicit MainFrame(UserPrompt* prompt = nullptr, QWidget* parent = nullptr);
    ~MainFrame() override;

    ProjectWorkspace& workspace() { return workspace_; }
    BuildDriver& builder() { return builder_; }

    // FrameSink: handled on the user-interface thread; a call from another
    // thread (a build's) waits until it is.
    void appendBuildText(const std::string& text) override;
    void replaceBuildText(const std::string& text) override;
    void removeExecutionMarks() override;
    void projectChanged() override;

    // DocumentSet.
    void closeAllDocuments() override;
    void clearModificationTimes() override;
    bool openDocument(const std::string& path) override;

    // Runs a command as its menu item would; false when it is disabled.
    bool runCommand(int id);
    bool commandEnabled(int id) const;
    bool commandChecked(int id) const;
    // Whether a part of the window owns the command.
    bool routesCommand(int id) const { return owners_.contains(id); }
    QAction* action(int id) const { return actions_.value(id); }

    bool openProjectFile(const QString& path);
    // The C toolchain's folder for builds, kept in the settings (the C
    // Toolchain Folder command asks for it).
    void setToolchainFolder(const QString& folder);
    ui::SourceEditor* activeEditor() const;
    QList<ui::SourceEditor*> editors() const;
    ui::SourceEditor* editorFor(const QString& path) const;
    ui::BuildPane* buildPane() const { return buildPane_; }
    ui::debug::DebugFrontEnd* debugFrontEnd() const { return debug_; }
    LiveAnalysis* liveAnalysis() const { return analysis_; }
    ui::ProjectTree* projectTree() const { return tree_; }
    PaneDock* pane(int id) const { return panes_->pane(id); }
    QLabel* statusPane(StatusPaneId pane) const { return statusPanes_.value(static_cast<int>(pane)); }
    bool buildRunning() const { return buildThread_ != nullptr; }
    // Waits (handling events) until a build in progress has ended.
    bool waitForBuild(int timeoutMs);
    // One tick of the check for files changed outside the program.
    void checkModifiedFiles();
    void dropFiles(const QStringList& paths);
    QStringList recentFiles() const;

    static constexpr const char* baseTitle = "QZ_C_IDE_V1.5.7.220712";

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The builder outlives the workspace, which releases its assembler.
    BuildDriver builder_;
    ProjectWorkspace workspace_;
    std::unique_ptr<QtPrompt> ownPrompt_;
    UserPrompt* prompt_;
    ProjectCommands commands_;
    QString installFolder_;

    EditorArea* editorArea_ = nullptr;
    PaneLayout* panes_ = nullptr;
    ui::BuildPane* buildPane_ = nullptr;
    ui::ProjectTree* tree_ = nullptr;
    QHash<int, QAction*> actions_;
    // Each command's owner: the editor area, the pane layout, the debug
    // front end (through an adapter) or the window.
    QHash<int, CommandOwner*> owners_;
    std::unique_ptr<CommandOwner> debugCommands_;
    std::unique_ptr<CommandOwner> ownCommands_;
    QList<QLabel*> statusPanes_;
    QMenu* recentMenu_ = nullptr;
    std::unique_ptr<std::thread> buildThread_;
    ui::debug::DebugFrontEnd* debug_ = nullptr;
    LiveAnalysis* analysis_ = nullptr;

    void createEditorArea();
    void createActions();
    void createMenus();
    void createToolBars();
    void createPanes();
    void createStatusBar();
    void createDebugFrontEnd();
    // The window's geometry and pane layout of the last run (three
    // quarters of the screen the first time).
    void restoreLayout();
    void saveLayout() const;
    void routeCommands();
    void updateCommands();
    void updateTitle();
    // Titles, trees and menus after a change of the project.
    void showProject();

    // The window's own commands.
    bool ownCommandEnabled(int id) const;
    bool runOwnCommand(int id);

    // Ends a debug session before the project changes; false when the
    // user keeps it.
    bool leaveSession();
    // The project's breakpoints and watches, kept in the user's settings
    // and read back when it opens again.
    static QString projectStateGroup(const std::string& projectFile);
    void saveProjectState();
    void restoreProjectState();
    std::string stateProject_;
    void startBuild(bool rebuild);
    void buildFinished();
    void previousInstructionSetCommand();
    void chooseToolchainFolder();
    void reportOpenProblem(const QString& path);
    void marginBreakpoint(ui::SourceEditor* editor, int row);
    void helpCommand();
    void aboutCommand();
    void addRecentFile(const QString& path);
    void fillRecentMenu();
    QString syntaxFilePath() const;
};

} // namespace lumo::app
