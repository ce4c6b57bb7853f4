#pragma once

#include "app/QtPrompt.h"
#include "builder/BuildDriver.h"
#include "workspace/FrameSink.h"
#include "workspace/ProjectCommands.h"
#include "workspace/ProjectWorkspace.h"

#include <QDockWidget>
#include <QHash>
#include <QMainWindow>

#include <memory>
#include <thread>

class QLabel;
class QTabWidget;
class QTimer;

namespace lumo::ui::debug {
class DebugFrontEnd;
}

namespace lumo::ui {
class BuildPane;
class ProjectTree;
class SourceEditor;
} // namespace lumo::ui

namespace lumo::app {

class WindowEditors;

// A docking pane; closing it with its close button may hide its group.
class PaneDock : public QDockWidget {
    Q_OBJECT
public:
    PaneDock(int id, const QString& title, QWidget* content, QWidget* parent);
    int id() const { return id_; }

signals:
    void closedByUser(int id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int id_;
};

// The main window: the editors in tabs, the docking panes around them, the
// menus, tool bars and status bar; it owns the project, the build driver
// and routes every command to them. The core tells it what happened
// through the frame codes, from any thread.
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
    // thread waits until it is.
    using FrameSink::send;
    void send(FrameCode code, const FrameMessage& message) override;

    // DocumentSet.
    void closeAllDocuments() override;
    void clearModificationTimes() override;
    bool openDocument(const std::string& path) override;

    // Runs a command as its menu item would; false when it is disabled.
    bool runCommand(int id);
    bool commandEnabled(int id) const;
    bool commandChecked(int id) const;
    QAction* action(int id) const { return actions_.value(id); }

    bool openProjectFile(const QString& path);
    ui::SourceEditor* activeEditor() const;
    QList<ui::SourceEditor*> editors() const;
    ui::SourceEditor* editorFor(const QString& path) const;
    ui::BuildPane* buildPane() const { return buildPane_; }
    ui::debug::DebugFrontEnd* debugFrontEnd() const { return debug_; }
    ui::ProjectTree* projectTree() const { return tree_; }
    PaneDock* pane(int id) const { return panes_.value(id); }
    QLabel* statusPane(int index) const { return statusPanes_.value(index); }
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

    QTabWidget* editorArea_ = nullptr;
    ui::BuildPane* buildPane_ = nullptr;
    ui::ProjectTree* tree_ = nullptr;
    QHash<int, PaneDock*> panes_;
    QHash<int, QAction*> actions_;
    QList<QLabel*> statusPanes_;
    QTimer* reloadTimer_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    std::unique_ptr<std::thread> buildThread_;
    std::unique_ptr<WindowEditors> windowEditors_;
    ui::debug::DebugFrontEnd* debug_ = nullptr;

    void createActions();
    void createMenus();
    void createToolBars();
    void createPanes();
    void createStatusBar();
    void createDebugFrontEnd();
    void handle(FrameCode code, const FrameMessage& message);
    void updateCommands();
    void updateTitle();
    void projectChanged();
    void togglePanes(const QList<int>& ids, int leader);
    void hideGroupOf(int id);

    ui::SourceEditor* openEditor(const QString& path);
    void wireEditor(ui::SourceEditor* editor);
    bool closeEditor(ui::SourceEditor* editor);
    bool saveEditor(ui::SourceEditor* editor);
    bool saveAllEditors();
    void showPlace(const QString& file, int line);
    void startBuild(bool rebuild);
    void buildFinished();
    void previousInstructionSetCommand();
    void findCommand(bool replace);
    void helpCommand();
    void aboutCommand();
    void addRecentFile(const QString& path);
    void fillRecentMenu();
    QString syntaxFilePath() const;
};

} // namespace lumo::app
