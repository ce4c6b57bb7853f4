#include "app/MainFrame.h"

#include "app/Commands.h"
#include "app/WindowEditors.h"
#include "ui/debug/DebugFrontEnd.h"
#include "ui/BuildPane.h"
#include "ui/ProjectTree.h"
#include "ui/SourceEditor.h"
#include "ui/SyntaxFile.h"
#include "workspace/InstallFolder.h"
#include "workspace/ProjectState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

// The icons are compiled into this library; a static library's resources
// are registered by hand.
static void registerIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace lumo::app {

namespace {

QIcon commandIcon(const char* name)
{
    return name == nullptr ? QIcon() : QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

// The pane groups: closing one pane of groups A, C, D or E hides its group.
const QList<QList<int>>& paneGroups()
{
    static const QList<QList<int>> groups = {
        {200, 204}, {212, 217, 218, 219, 220}, {207, 209, 214, 215}, {208, 221, 210, 216, 222}};
    return groups;
}

QWidget* reportPane(const QStringList& columns, const QList<int>& widths, int rows)
{
    auto* table = new QTableWidget(rows, static_cast<int>(columns.size()));
    table->setHorizontalHeaderLabels(columns);
    for (int i = 0; i < widths.size(); ++i)
        table->setColumnWidth(i, widths[i]);
    table->verticalHeader()->hide();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem);
    }
    return table;
}

// A pane the debugger fills once debugging comes on screen.
QWidget* emptyPane()
{
    auto* widget = new QWidget;
    widget->setMinimumSize(60, 40);
    return widget;
}

} // namespace

PaneDock::PaneDock(int id, const QString& title, QWidget* content, QWidget* parent)
    : QDockWidget(title, parent), id_(id)
{
    setObjectName(QStringLiteral("pane%1").arg(id));
    setWidget(content);
}

void PaneDock::closeEvent(QCloseEvent* event)
{
    QDockWidget::closeEvent(event);
    emit closedByUser(id_);
}

MainFrame::MainFrame(UserPrompt* prompt, QWidget* parent)
    : QMainWindow(parent),
      ownPrompt_(prompt == nullptr ? std::make_unique<QtPrompt>(this) : nullptr),
      prompt_(prompt == nullptr ? ownPrompt_.get() : prompt),
      commands_(workspace_, builder_, *prompt_, this)
{
    registerIcons();
    installFolder_ = QString::fromStdString(installFolder().string());
    workspace_.installFolder = installFolder_.toStdString();
    workspace_.mainWindow = this;
    workspace_.builder = &builder_;
    workspace_.prompt = prompt_;
    workspace_.documents = this;

    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

    editorArea_ = new QTabWidget(this);
    editorArea_->setDocumentMode(true);
    editorArea_->setTabsClosable(true);
    editorArea_->setMovable(true);
    setCentralWidget(editorArea_);
    connect(editorArea_, &QTabWidget::tabCloseRequested, this,
            [this](int index) { closeEditor(qobject_cast<ui::SourceEditor*>(editorArea_->widget(index))); });
    connect(editorArea_, &QTabWidget::currentChanged, this, [this] {
        updateTitle();
        updateCommands();
    });

    createStatusBar();
    createDebugFrontEnd();
    createActions();
    createMenus();
    createToolBars();
    createPanes();

    // The catalogue is read once, when the window is made.
    workspace_.catalogue.load(workspace_.installFolder);

    reloadTimer_ = new QTimer(this);
    reloadTimer_->setInterval(1000);
    connect(reloadTimer_, &QTimer::timeout, this, &MainFrame::checkModifiedFiles);
    reloadTimer_->start();

    projectChanged();
    updateTitle();
    updateCommands();
}

MainFrame::~MainFrame()
{
    // The debugger's threads end first: they may be waiting for this thread.
    debug_->shutDown();
    // The panes and the editor area report their last changes while the
    // window is taken apart: nobody listens any more.
    for (PaneDock* dock : std::as_const(panes_))
        dock->disconnect(this);
    editorArea_->disconnect(this);
    for (ui::SourceEditor* editor : editors())
        editor->disconnect(this);
    // The build thread may be waiting for this thread to show its text:
    // events are handled until it has ended.
    while (buildThread_) {
        builder_.stopBuild();
        waitForBuild(1000);
    }
}

void MainFrame::createStatusBar()
{
    statusBar()->showMessage(tr("Ready"));
    const char* texts[] = {" ", "USB Link: Off", " ", " ", " ", " ", " ", " "};
    statusPanes_.append(nullptr); // pane 0 is the message area
    for (const char* text : texts) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setMinimumWidth(120);
        statusBar()->addPermanentWidget(label);
        statusPanes_.append(label);
    }
    statusPanes_[6]->setToolTip(tr("Instructions and cycles of the virtual emulator; double-click to clear"));
}

void MainFrame::createDebugFrontEnd()
{
    windowEditors_ = std::make_unique<WindowEditors>(*this);
    ui::debug::FrontEndHost host;
    host.showPane = [this](int id, bool show) {
        if (PaneDock* dock = panes_.value(id)) {
            dock->setVisible(show);
            if (show)
                dock->raise();
        }
    };
    host.commandsChanged = [this] { updateCommands(); };
    host.startBuild = [this] { startBuild(false); };
    host.buildRunning = [this] { return buildThread_ != nullptr; };
    host.showRow = [this](const std::string& file, int row) {
        if (ui::SourceEditor* editor = openEditor(QString::fromStdString(file)))
            editor->goToRow(row);
    };
    host.linkPane = statusPanes_[2];
    host.runStatePane = statusPanes_[3];
    host.workModePane = statusPanes_[4];
    host.supplyPane = statusPanes_[5];
    host.cyclePane = statusPanes_[6];
    debug_ = new ui::debug::DebugFrontEnd(std::move(host), *prompt_, workspace_, builder_, *windowEditors_, this);
    // The virtual emulator when the environment names it ("1" or its
    // settings), else the USB emulator when it arrives.
    std::optional<std::string> setting;
    if (qEnvironmentVariableIsSet("LUMO_VIRTUAL_EMULATOR")) {
        const QString value = qEnvironmentVariable("LUMO_VIRTUAL_EMULATOR").trimmed();
        setting = value.isEmpty() || value == QStringLiteral("1") ? std::string("virtual") : value.toStdString();
    }
    std::string error;
    if (!debug_->attachEmulator(setting, error)) {
        statusBar()->showMessage(QString::fromStdString("LUMO_VIRTUAL_EMULATOR: " + error), 10000);
        debug_->attachEmulator(std::nullopt, error);
    }
}

void MainFrame::createActions()
{
    for (const CommandInfo& info : commandTable()) {
        auto* action = new QAction(commandIcon(info.icon), QString::fromUtf8(info.text), this);
        action->setShortcuts(info.keys);
        action->setStatusTip(QString::fromUtf8(info.prompt));
        action->setShortcutContext(Qt::WindowShortcut);
        const int id = info.id;
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        actions_.insert(id, action);
        addAction(action);
    }
    for (int id : {command::viewWorkspace, command::viewOutput, command::viewWatch, command::viewMemory,
                   command::viewVariables, command::viewRegisters, command::previousInstructionSet,
                   command::virtualEmulator, command::logLinkTraffic})
        actions_.value(id)->setCheckable(true);
}

void MainFrame::createMenus()
{
    for (const MenuInfo& info : menuTable()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(info.title));
        QMenu* target = menu;
        for (int id : info.items) {
            if (id == 0) {
                target->addSeparator();
            } else if (id == -2) {
                target = menu->addMenu(QStringLiteral("Debug Windows"));
            } else if (id == -1) {
                target = menu;
            } else {
                target->addAction(actions_.value(id));
            }
        }
        if (menu->title() == QStringLiteral("&File")) {
            recentMenu_ = new QMenu(QStringLiteral("Recent Files"), menu);
            menu->insertMenu(actions_.value(command::appExit), recentMenu_);
            menu->insertSeparator(actions_.value(command::appExit));
            // Filled as it opens: an entry is never deleted while it runs.
            connect(recentMenu_, &QMenu::aboutToShow, this, &MainFrame::fillRecentMenu);
        }
        connect(menu, &QMenu::aboutToShow, this, &MainFrame::updateCommands);
    }
}

void MainFrame::createToolBars()
{
    for (const ToolBarInfo& info : toolBarTable()) {
        QToolBar* bar = addToolBar(QString::fromUtf8(info.title));
        bar->setObjectName(QString::fromUtf8(info.title));
        bar->setIconSize(QSize(16, 16));
        for (int id : info.buttons) {
            if (id == 0)
                bar->addSeparator();
            else
                bar->addAction(actions_.value(id));
        }
    }
}

void MainFrame::createPanes()
{
    buildPane_ = new ui::BuildPane;
    connect(buildPane_, &ui::BuildPane::showPlace, this, &MainFrame::showPlace);
    tree_ = new ui::ProjectTree;
    connect(tree_, &ui::ProjectTree::openFile, this, [this](const QString& path) {
        QString full = path;
        if (QFileInfo(path).isRelative())
            full = QDir(QString::fromStdString(workspace_.folder)).filePath(path);
        openEditor(full);
    });
    connect(tree_, &ui::ProjectTree::commandRequested, this, [this](int id) { runCommand(id); });

    auto* info = new QTreeWidget;
    info->setHeaderHidden(true);
    auto* noProject = new QTreeWidgetItem(info, {QStringLiteral("No Project")});
    QFont bold = noProject->font(0);
    bold.setBold(true);
    noProject->setFont(0, bold);

    struct Pane {
        int id;
        const char* title;
        QWidget* content;
    };
    const Pane panes[] = {
        {200, "File View", tree_},
        {204, "Info View", info},
        {201, "Registers", debug_->paneWidget(201)},
        {202, "All", reportPane({QStringLiteral("Name"), QString(), QStringLiteral("Value")}, {80, 20, 100}, 0)},
        {211, "Variables", debug_->paneWidget(211)},
        {212, "Build", buildPane_},
        {217, "Debug", emptyPane()},
        {218, "Log", debug_->paneWidget(218)},
        {219, "Find in Files", emptyPane()},
        {220, "Find in Files 2", emptyPane()},
        {213, "Auto", reportPane({QStringLiteral("Name"), QStringLiteral("Value")}, {80, 100}, 1)},
        {207, "Watch 1", debug_->paneWidget(207)},
        {209, "Watch 2", debug_->paneWidget(209)},
        {214, "Watch 3", debug_->paneWidget(214)},
        {215, "Watch 4", debug_->paneWidget(215)},
        {208, "RAM B0", debug_->paneWidget(208)},
        {221, "EEPROM", debug_->paneWidget(221)},
        {210, "RAM B1", debug_->paneWidget(210)},
        {216, "ROM", debug_->paneWidget(216)},
        {222, "Disassembly", debug_->paneWidget(222)},
    };
    for (const Pane& pane : panes) {
        auto* dock = new PaneDock(pane.id, QString::fromUtf8(pane.title), pane.content, this);
        connect(dock, &PaneDock::closedByUser, this, &MainFrame::hideGroupOf);
        connect(dock, &QDockWidget::visibilityChanged, this, [this] { updateCommands(); });
        panes_.insert(pane.id, dock);
    }
    const auto place = [this](Qt::DockWidgetArea area, int first, const QList<int>& tabs) {
        addDockWidget(area, panes_.value(first));
        for (int id : tabs)
            tabifyDockWidget(panes_.value(first), panes_.value(id));
    };
    place(Qt::LeftDockWidgetArea, 200, {204});
    place(Qt::RightDockWidgetArea, 201, {202, 211});
    place(Qt::BottomDockWidgetArea, 212, {217, 218, 219, 220});
    splitDockWidget(panes_.value(212), panes_.value(213), Qt::Horizontal);
    splitDockWidget(panes_.value(213), panes_.value(207), Qt::Horizontal);
    for (int id : {209, 214, 215})
        tabifyDockWidget(panes_.value(207), panes_.value(id));
    splitDockWidget(panes_.value(207), panes_.value(208), Qt::Horizontal);
    for (int id : {221, 210, 216, 222})
        tabifyDockWidget(panes_.value(208), panes_.value(id));
    resizeDocks({panes_.value(200)}, {230}, Qt::Horizontal);
    resizeDocks({panes_.value(212)}, {220}, Qt::Vertical);
    for (int id : {204, 201, 202, 211, 218, 220, 213, 207, 209, 214, 215, 208, 221, 210, 216, 222})
        panes_.value(id)->hide();
    panes_.value(200)->raise();
    panes_.value(212)->raise();
}

void MainFrame::hideGroupOf(int id)
{
    for (const QList<int>& group : paneGroups()) {
        if (group.contains(id)) {
            for (int member : group)
                panes_.value(member)->hide();
        }
    }
    updateCommands();
}

void MainFrame::togglePanes(const QList<int>& ids, int leader)
{
    const bool show = panes_.value(leader)->isHidden();
    for (int id : ids)
        panes_.value(id)->setVisible(show);
    if (show)
        panes_.value(leader)->raise();
    updateCommands();
}

// --- frame codes -----------------------------------------------------------

void MainFrame::send(FrameCode code, const FrameMessage& message)
{
    runOnUiThread([&] { handle(code, message); });
}

void MainFrame::handle(FrameCode code, const FrameMessage& message)
{
    // A stop that arrives after the session ended is not shown.
    if (code == FrameCode::ShowSourceLine && !debug_->showsStops())
        return;
    if (debug_->handle(code, message))
        return;
    switch (code) {
    case FrameCode::AppendBuildText: buildPane_->appendBuildText(QString::fromStdString(message.text)); break;
    case FrameCode::ReplaceBuildText: buildPane_->setBuildText(QString::fromStdString(message.text)); break;
    case FrameCode::ShowSourceLine: {
        for (ui::SourceEditor* editor : editors())
            editor->clearExecutionMarks();
        QString file = QString::fromStdString(message.file);
        if (file.size() >= 2 && file.startsWith('"') && file.endsWith('"'))
            file = file.mid(1, file.size() - 2);
        if (ui::SourceEditor* editor = openEditor(file)) {
            editor->setExecutionRow(message.line);
            editor->ensureLineVisible(message.line - 1);
        }
        break;
    }
    case FrameCode::RemoveExecutionMarks:
        for (ui::SourceEditor* editor : editors())
            editor->clearExecutionMarks();
        break;
    case FrameCode::RemarkBreakpoints:
        if (ui::SourceEditor* editor = activeEditor()) {
            editor->clearBreakpoints();
            for (const BreakpointRecord& record : workspace_.breakpoints) {
                if (QString::fromStdString(record.file) == editor->path())
                    editor->addBreakpoint(record.line);
            }
        }
        break;
    case FrameCode::ProjectChanged: projectChanged(); break;
    case FrameCode::EmulatorStatus: break;
    default: break;
    }
}

void MainFrame::projectChanged()
{
    const ChipRecord* chip = workspace_.isOpen ? workspace_.currentChip : nullptr;
    statusPanes_[1]->setText(chip != nullptr ? QStringLiteral("MCU Type: %1").arg(QString::fromStdString(chip->Name))
                                             : QStringLiteral("MCU Type: "));
    updateTitle();
    debug_->chipChanged();
}

void MainFrame::updateTitle()
{
    QString title = QString::fromStdString(mainWindowTitle(baseTitle, workspace_));
    if (ui::SourceEditor* editor = activeEditor())
        title = QFileInfo(editor->path()).fileName() + (editor->isModified() ? "*" : "") + " - " + title;
    setWindowTitle(title);
}

// --- commands ----------------------------------------------------------------

bool MainFrame::commandEnabled(int id) const
{
    using namespace command;
    const bool open = workspace_.isOpen != 0;
    const bool building = buildThread_ != nullptr;
    const bool debugging = workspace_.debugging != 0;
    ui::SourceEditor* editor = activeEditor();
    switch (id) {
    case fileNew: case fileOpen: case appExit: case about: case help: case viewWorkspace: case viewOutput:
        return true;
    case fileClose: case fileSave: case fileSaveAs: case selectAll: case findText: case replaceText: case previousBookmark:
    case nextBookmark: case toggleBookmark: case clearBookmarks:
        return editor != nullptr;
    case undo: return editor != nullptr && editor->isUndoAvailable();
    case redo: return editor != nullptr && editor->isRedoAvailable();
    case cut: case copy: return editor != nullptr && editor->hasSelectedText();
    case paste: return editor != nullptr && !editor->isReadOnly();
    case findInFiles: case saveAll: return false;
    case viewWatch: case viewMemory: case viewVariables: case viewRegisters: return debugging;
    case newProject: case openProject: return !building;
    case closeProject: return open && !building;
    case build: case rebuild: return open && !building;
    // Usable while a build runs: it ends the external tool.
    case stopBuild: return building;
    case previousInstructionSet: return open && !building;
    case projectOptions: return open && !building && !debugging;
    case addSourceFile: case addHeaderFile: case removeSourceFile: case removeHeaderFile: return open && !building;
    case closeAll: return !editors().isEmpty();
    case command::update: return debug_->updateEnabled();
    case addToWatch1: case addToWatch2: return editor != nullptr && editor->hasSelectedText();
    default: return debug_->ownsCommand(id) && debug_->commandEnabled(id);
    }
}

bool MainFrame::commandChecked(int id) const
{
    using namespace command;
    switch (id) {
    case viewWorkspace: return !panes_.value(200)->isHidden();
    case viewOutput: return !panes_.value(212)->isHidden();
    case viewWatch: return !panes_.value(207)->isHidden();
    case viewMemory: return !panes_.value(208)->isHidden();
    case viewVariables: return !panes_.value(211)->isHidden();
    case viewRegisters: return !panes_.value(201)->isHidden();
    case previousInstructionSet: return workspace_.isOpen && workspace_.previousInstructionSet == 1;
    default: return debug_->commandChecked(id);
    }
}

void MainFrame::updateCommands()
{
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        it.value()->setEnabled(commandEnabled(it.key()));
        if (it.value()->isCheckable())
            it.value()->setChecked(commandChecked(it.key()));
    }
}

bool MainFrame::runCommand(int id)
{
    using namespace command;
    if (!commandEnabled(id))
        return false;
    if (debug_->ownsCommand(id)) {
        const bool ran = debug_->runCommand(id);
        updateCommands();
        return ran;
    }
    ui::SourceEditor* editor = activeEditor();
    bool projectTreeChanged = false;
    switch (id) {
    case fileNew: {
        auto* created = new ui::SourceEditor;
        created->setSyntaxFile(syntaxFilePath());
        wireEditor(created);
        editorArea_->setCurrentIndex(editorArea_->addTab(created, QStringLiteral("Untitled")));
        break;
    }
    case fileOpen: {
        FileDialogRequest request{"Open", {{"Source Files", "*.asm *.c *.h *.ash *.inc"}, {"All Files", "*"}}, "", ""};
        if (const auto choice = prompt_->chooseOpenFile(request))
            openEditor(QString::fromStdString(choice->path));
        break;
    }
    case fileClose: closeEditor(editor); break;
    case fileSave: saveEditor(editor); break;
    case fileSaveAs: {
        FileDialogRequest request{"Save As", {{"Source Files", "*.asm *.c *.h *.ash *.inc"}, {"All Files", "*"}}, "", ""};
        if (const auto choice = prompt_->chooseSaveFile(request)) {
            if (!editor->encodable())
                editor->setEncoding(ui::SourceEncoding::Utf8);
            QString error;
            if (!editor->saveAs(QString::fromStdString(choice->path), &error))
                prompt_->showMessage(error.toStdString(), MessageIcon::Error);
            editorArea_->setTabText(editorArea_->currentIndex(), QFileInfo(editor->path()).fileName());
        }
        break;
    }
    case appExit: close(); break;
    case undo: editor->undo(); break;
    case redo: editor->redo(); break;
    case cut: editor->cut(); break;
    case copy: editor->copy(); break;
    case paste: editor->paste(); break;
    case selectAll: editor->selectAll(); break;
    case findText: findCommand(false); break;
    case replaceText: findCommand(true); break;
    case toggleBookmark: editor->toggleBookmark(editor->caretRow()); break;
    case clearBookmarks: editor->clearBookmarks(); break;
    case previousBookmark: editor->previousBookmark(); break;
    case nextBookmark: editor->nextBookmark(); break;
    case viewWorkspace: togglePanes({200, 204}, 200); break;
    case viewOutput: togglePanes({212, 217, 218, 219, 220}, 212); break;
    case viewWatch: togglePanes({207, 209, 214, 215}, 207); break;
    case viewMemory: togglePanes({208, 210, 221, 216}, 208); break;
    case viewVariables: togglePanes({211}, 211); break;
    case viewRegisters: togglePanes({201}, 201); break;
    case newProject: projectTreeChanged = commands_.newProject(); break;
    case openProject: projectTreeChanged = commands_.openProject(); break;
    case closeProject: projectTreeChanged = commands_.closeProject(); break;
    case projectOptions: commands_.editOptions(); break;
    case addSourceFile: projectTreeChanged = commands_.addSourceFile(); break;
    case addHeaderFile: projectTreeChanged = commands_.addHeaderFile(); break;
    case removeSourceFile: projectTreeChanged = commands_.removeSourceFile(tree_->selection()); break;
    case removeHeaderFile: projectTreeChanged = commands_.removeHeaderFile(tree_->selection()); break;
    case build: startBuild(false); break;
    case rebuild: startBuild(true); break;
    case stopBuild: builder_.stopBuild(); break;
    case previousInstructionSet: previousInstructionSetCommand(); break;
    case closeAll: closeAllDocuments(); break;
    case help: helpCommand(); break;
    case command::update: debug_->updateFirmware(); break;
    case addToWatch1: debug_->addWatch(1, editor->selectedText()); break;
    case addToWatch2: debug_->addWatch(2, editor->selectedText()); break;
    case about: aboutCommand(); break;
    default: return false;
    }
    if (projectTreeChanged) {
        tree_->rebuildTree(workspace_);
        if (workspace_.isOpen)
            addRecentFile(QString::fromStdString(workspace_.filePath));
    }
    projectChanged();
    updateCommands();
    return true;
}

bool MainFrame::openProjectFile(const QString& path)
{
    dropFiles({path});
    return workspace_.isOpen && QFileInfo(QString::fromStdString(workspace_.filePath)) == QFileInfo(path);
}

void MainFrame::dropFiles(const QStringList& paths)
{
    // A project file opens the project; source files open as documents.
    std::vector<std::string> files;
    for (const QString& path : paths)
        files.push_back(path.toStdString());
    if (!paths.isEmpty() && paths.front().contains(QStringLiteral(".mpj"))) {
        // The project stays while a build works on it.
        if (buildThread_) {
            statusBar()->showMessage(tr("A build is running: the project cannot change now."), 5000);
            return;
        }
        if (commands_.dropFiles(files)) {
            tree_->rebuildTree(workspace_);
            addRecentFile(QString::fromStdString(workspace_.filePath));
        }
    } else {
        for (const QString& path : paths)
            openEditor(path);
    }
    projectChanged();
    updateCommands();
}

// --- editors -------------------------------------------------------------------

ui::SourceEditor* MainFrame::activeEditor() const
{
    return qobject_cast<ui::SourceEditor*>(editorArea_->currentWidget());
}

QList<ui::SourceEditor*> MainFrame::editors() const
{
    QList<ui::SourceEditor*> list;
    for (int i = 0; i < editorArea_->count(); ++i) {
        if (auto* editor = qobject_cast<ui::SourceEditor*>(editorArea_->widget(i)))
            list.append(editor);
    }
    return list;
}

ui::SourceEditor* MainFrame::editorFor(const QString& path) const
{
    const QFileInfo wanted(path);
    for (ui::SourceEditor* editor : editors()) {
        if (!editor->path().isEmpty() && QFileInfo(editor->path()) == wanted)
            return editor;
    }
    return nullptr;
}

QString MainFrame::syntaxFilePath() const
{
    const QString relative = ui::syntaxFileFor(ProjectState::current());
    return relative.isEmpty() ? QString() : QDir(installFolder_).filePath(relative);
}

ui::SourceEditor* MainFrame::openEditor(const QString& path)
{
    if (ui::SourceEditor* open = editorFor(path)) {
        editorArea_->setCurrentWidget(open);
        return open;
    }
    auto* editor = new ui::SourceEditor;
    // The colouring comes first: a document given its lexer after its text
    // would be coloured in full at once, not as it comes into view.
    editor->setSyntaxFile(syntaxFilePath());
    if (!editor->load(path)) {
        delete editor;
        return nullptr;
    }
    wireEditor(editor);
    const int index = editorArea_->addTab(editor, QFileInfo(path).fileName());
    editorArea_->setTabToolTip(index, editor->path());
    editorArea_->setCurrentIndex(index);
    addRecentFile(editor->path());
    return editor;
}

void MainFrame::wireEditor(ui::SourceEditor* editor)
{
    editor->commandEnabled = [this](int command) { return commandEnabled(command); };
    connect(editor, &ui::SourceEditor::commandRequested, this, [this](int command) { runCommand(command); });
    connect(editor, &ui::SourceEditor::filesDropped, this, &MainFrame::dropFiles);
    connect(editor, &QsciScintilla::modificationChanged, this, [this] { updateTitle(); });
    connect(editor, &QsciScintilla::selectionChanged, this, [this] { updateCommands(); });
    connect(editor, &QsciScintilla::textChanged, this, [this] { updateCommands(); });
}

bool MainFrame::openDocument(const std::string& path)
{
    return openEditor(QString::fromStdString(path)) != nullptr;
}

bool MainFrame::saveEditor(ui::SourceEditor* editor)
{
    if (editor == nullptr)
        return false;
    if (editor->path().isEmpty()) {
        editorArea_->setCurrentWidget(editor);
        return runCommand(command::fileSaveAs) && !editor->path().isEmpty();
    }
    if (!editor->encodable()) {
        const std::string question = editor->path().toStdString()
                                     + " holds characters its GBK encoding cannot store. Save it as UTF-8?";
        if (!prompt_->askYesNo(question))
            return false;
        editor->setEncoding(ui::SourceEncoding::Utf8);
    }
    QString error;
    if (!editor->save(&error)) {
        prompt_->showMessage((editor->path() + ": " + error).toStdString(), MessageIcon::Error);
        return false;
    }
    updateTitle();
    return true;
}

bool MainFrame::saveAllEditors()
{
    bool saved = true;
    for (ui::SourceEditor* editor : editors()) {
        if (editor->isModified() && !editor->path().isEmpty())
            saved = saveEditor(editor) && saved;
    }
    return saved;
}

bool MainFrame::closeEditor(ui::SourceEditor* editor)
{
    if (editor == nullptr)
        return false;
    if (editor->isModified()) {
        const QString name = editor->path().isEmpty() ? QStringLiteral("Untitled") : editor->path();
        const UserPrompt::Answer answer = prompt_->askYesNoCancel(("Save changes to " + name + "?").toStdString());
        if (answer == UserPrompt::Answer::Cancel || (answer == UserPrompt::Answer::Yes && !saveEditor(editor)))
            return false;
    }
    editorArea_->removeTab(editorArea_->indexOf(editor));
    editor->deleteLater();
    updateCommands();
    return true;
}

void MainFrame::closeAllDocuments()
{
    for (ui::SourceEditor* editor : editors()) {
        if (!closeEditor(editor))
            return;
    }
}

void MainFrame::clearModificationTimes()
{
    // Each editor keeps the time of its own file; nothing is shared.
}

void MainFrame::checkModifiedFiles()
{
    for (ui::SourceEditor* editor : editors()) {
        if (editor->path().isEmpty())
            continue;
        const QFileInfo file(editor->path());
        if (!file.exists()) {
            continue;
        }
        if (file.lastModified() == editor->knownModification())
            continue;
        reloadTimer_->stop();
        const std::string text = "File: " + editor->path().toStdString() + " been modified. File should be roaded!";
        prompt_->showMessage(text, MessageIcon::Warning);
        // Unsaved edits are not thrown away without asking; kept, they stay
        // in the editor (the file on disk is left as the other program
        // wrote it) and the change is not reported again.
        const bool reload =
            !editor->isModified() || prompt_->askYesNo("Discard the changes made here and load the file from disk?");
        if (!reload || !editor->load(editor->path()))
            editor->acceptDiskTime();
        reloadTimer_->start();
    }
}

void MainFrame::showPlace(const QString& file, int line)
{
    FrameMessage message;
    message.file = file.toStdString();
    message.line = line;
    QString path = file;
    if (QFileInfo(path).isRelative() && workspace_.isOpen)
        path = QDir(QString::fromStdString(workspace_.folder)).filePath(path);
    if (ui::SourceEditor* editor = openEditor(path)) {
        line = std::clamp(line, 1, std::max(1, editor->lines()));
        editor->goToRow(line);
        // The line is selected with the caret at its start.
        QString text = editor->text(line - 1);
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        editor->setSelection(line - 1, static_cast<int>(text.size()), line - 1, 0);
        editor->setFocus();
    }
}

// --- build -----------------------------------------------------------------------

void MainFrame::startBuild(bool rebuild)
{
    (void)rebuild; // every build assembles or compiles the whole project
    if (buildThread_)
        return;
    // The build replaces the program the target runs: debugging stops first.
    debug_->stopForBuild();
    saveAllEditors();
    workspace_.building = 1;
    updateCommands();
    buildThread_ = std::make_unique<std::thread>([this] {
        buildProject(workspace_, builder_);
        QMetaObject::invokeMethod(this, [this] { buildFinished(); }, Qt::QueuedConnection);
    });
}

void MainFrame::buildFinished()
{
    if (buildThread_) {
        buildThread_->join();
        buildThread_.reset();
    }
    workspace_.building = 0;
    if (workspace_.language != languageC)
        tree_->rebuildHeaderNode(workspace_);
    tree_->rebuildListingNode(workspace_);
    debug_->buildFinished();
    updateCommands();
}

bool MainFrame::waitForBuild(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (buildThread_ && timer.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    return !buildThread_;
}

// --- other commands ---------------------------------------------------------------

void MainFrame::previousInstructionSetCommand()
{
    ui::SourceEditor* editor = activeEditor();
    if (editor == nullptr)
        return;
    workspace_.previousInstructionSet = workspace_.previousInstructionSet == 1 ? 0 : 1;
    if (builder_.assembler != nullptr)
        builder_.assembler->previousInstructionSet = workspace_.previousInstructionSet;
    workspace_.save();
    workspace_.publishState();
    editor->setSyntaxFile(syntaxFilePath());
}

void MainFrame::findCommand(bool replace)
{
    ui::SourceEditor* editor = activeEditor();
    bool ok = false;
    const QString what = QInputDialog::getText(this, replace ? tr("Replace") : tr("Find"), tr("Find what:"),
                                               QLineEdit::Normal, editor->selectedText(), &ok);
    if (!ok || what.isEmpty())
        return;
    if (!replace) {
        if (!editor->findFirst(what, false, false, false, true))
            statusBar()->showMessage(tr("Cannot find \"%1\"").arg(what), 3000);
        return;
    }
    const QString with = QInputDialog::getText(this, tr("Replace"), tr("Replace with:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    int count = 0;
    editor->beginUndoAction();
    for (bool found = editor->findFirst(what, false, false, false, false, true, 0, 0); found; found = editor->findNext()) {
        editor->replace(with);
        ++count;
    }
    editor->endUndoAction();
    statusBar()->showMessage(tr("%1 replaced").arg(count), 3000);
}

void MainFrame::helpCommand()
{
    const QString relative = QStringLiteral("说明文档/QZIDE使用说明.pdf");
    QString path = QDir::current().filePath(relative);
    if (!QFileInfo::exists(path))
        path = QDir(installFolder_).filePath(relative);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void MainFrame::aboutCommand()
{
    const QString name = QStringLiteral("QZIDE");
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About %1").arg(name));
    box.setIconPixmap(QIcon(QStringLiteral(":/icons/app.svg")).pixmap(64, 64));
    box.setText(QStringLiteral("%1 Application").arg(name));
    box.setInformativeText(QStringLiteral("MCU集成开发环境\nLumo\nhttps://lumo.invalid/"));
    box.exec();
}

void MainFrame::addRecentFile(const QString& path)
{
    QSettings settings;
    QStringList files = settings.value(QStringLiteral("recentFiles")).toStringList();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > 4)
        files.removeLast();
    settings.setValue(QStringLiteral("recentFiles"), files);
}

QStringList MainFrame::recentFiles() const
{
    return QSettings().value(QStringLiteral("recentFiles")).toStringList();
}

void MainFrame::fillRecentMenu()
{
    if (recentMenu_ == nullptr)
        return;
    recentMenu_->clear();
    const QStringList files = recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(path), this, [this, path] {
            if (path.endsWith(QStringLiteral(".mpj"), Qt::CaseInsensitive))
                dropFiles({path});
            else
                openEditor(path);
        });
    }
    recentMenu_->setEnabled(!files.isEmpty());
}

// --- window events ------------------------------------------------------------------

void MainFrame::closeEvent(QCloseEvent* event)
{
    for (ui::SourceEditor* editor : editors()) {
        if (!editor->isModified())
            continue;
        editorArea_->setCurrentWidget(editor);
        if (!closeEditor(editor)) {
            event->ignore();
            return;
        }
    }
    if (buildThread_) {
        builder_.stopBuild();
        if (!waitForBuild(60000)) {
            event->ignore();
            return;
        }
    }
    // A command still talking to the emulator ends first (a slow USB
    // emulator takes seconds at most); a running target does not hold the
    // window: the session stops as the window closes.
    QElapsedTimer waited;
    waited.start();
    while (debug_->commandInProgress() && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    debug_->shutDown();
    event->accept();
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    dropFiles(paths);
}

} // namespace lumo::app
