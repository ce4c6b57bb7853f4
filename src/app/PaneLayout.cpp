/*
 * Builds one dock for each row of the pane table, arranges the docks around the window and carries
 * out the View menu's pane commands. A dock's close event travels as closedByUser to hideGroupOf,
 * which hides its group; a command goes from runCommand to toggle, which shows or hides a whole
 * list of panes after the state of its first one. Both end in changed, which the docks' own
 * visibility signals also trigger. The constructor fills panes_ once; hideGroupOf and toggle
 * dereference what they look up there, so an id in the group or command lists must also have a row
 * in paneTitles.
 */
#include "app/PaneLayout.h"

#include "app/Commands.h"
#include "ui/debug/DebugFrontEnd.h"

#include <QCloseEvent>
#include <QMainWindow>

namespace lumo::app {

namespace {

struct PaneTitle {
    PaneId id;
    const char* title;
};

// Every pane, in the order the docks are made.
constexpr PaneTitle paneTitles[] = {
    {fileViewPane, "File View"},   {infoViewPane, "Info View"},  {registersPane, "Registers"},
    {allPane, "All"},              {variablesPane, "Variables"}, {buildOutputPane, "Build"},
    {debugOutputPane, "Debug"},          {logPane, "Log"},             {findInFilesPane, "Find in Files"},
    {findInFiles2Pane, "Find in Files 2"}, {autoPane, "Auto"},   {watch1Pane, "Watch 1"},
    {watch2Pane, "Watch 2"},       {watch3Pane, "Watch 3"},      {watch4Pane, "Watch 4"},
    {ramB0Pane, "RAM B0"},         {eepromPane, "EEPROM"},       {ramB1Pane, "RAM B1"},
    {romPane, "ROM"},              {disassemblyPane, "Disassembly"}, {outlinePane, "Outline"},
    {pinsPane, "Pins"},
};

// The groups whose panes a closed pane takes with it.
const QList<QList<int>>& paneGroups()
{
    static const QList<QList<int>> groups = {
        {fileViewPane, infoViewPane, outlinePane},
        {buildOutputPane, debugOutputPane, logPane, findInFilesPane, findInFiles2Pane},
        {watch1Pane, watch2Pane, watch3Pane, watch4Pane},
        {ramB0Pane, eepromPane, ramB1Pane, romPane, disassemblyPane}};
    return groups;
}

// The View menu's pane commands: the panes each shows or hides, the first
// of them the one raised.
struct ViewCommand {
    int command;
    QList<int> panes;
};
const QList<ViewCommand>& viewCommands()
{
    // The first pane of a list stands for the command's state: commandChecked reads only that one
    // and toggle takes its direction from it, so reordering a list changes behaviour.
    static const QList<ViewCommand> commands = {
        {command::viewWorkspace, {fileViewPane, infoViewPane, outlinePane}},
        {command::viewOutput, {buildOutputPane, debugOutputPane, logPane, findInFilesPane, findInFiles2Pane}},
        {command::viewWatch, {watch1Pane, watch2Pane, watch3Pane, watch4Pane}},
        {command::viewMemory, {ramB0Pane, ramB1Pane, eepromPane, romPane}},
        {command::viewVariables, {variablesPane}},
        {command::viewRegisters, {registersPane}},
        {command::viewPins, {pinsPane}}};
    return commands;
}

const ViewCommand* findViewCommand(int id)
{
    for (const ViewCommand& view : viewCommands()) {
        if (view.command == id)
            return &view;
    }
    return nullptr;
}

// A pane nothing fills yet.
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
    // QMainWindow matches docks by object name when it saves and restores a layout, so the name
    // comes from the id (7 gives "pane7"); renumbering a pane breaks the match with a saved
    // layout.
    setObjectName(QStringLiteral("pane%1").arg(id));
    setWidget(content);
}

void PaneDock::closeEvent(QCloseEvent* event)
{
    QDockWidget::closeEvent(event);
    // hide() sends no close event, so hideGroupOf can hide this dock and its group without coming
    // back here.
    emit closedByUser(id_);
}

PaneLayout::PaneLayout(QMainWindow& window, const QHash<int, QWidget*>& contents, std::function<bool()> debugging)
    : QObject(&window), window_(window), debugging_(std::move(debugging))
{
    for (const PaneTitle& pane : paneTitles) {
        QWidget* content = contents.value(pane.id);
        auto* dock = new PaneDock(pane.id, QString::fromUtf8(pane.title), content ? content : emptyPane(), &window);
        connect(dock, &PaneDock::closedByUser, this, &PaneLayout::hideGroupOf);
        // Qt also sends visibilityChanged when a tab covers or uncovers a dock, so listeners of
        // changed must expect it without any pane being opened or closed.
        connect(dock, &QDockWidget::visibilityChanged, this, &PaneLayout::changed);
        panes_.insert(pane.id, dock);
    }
    // Left: the project; right: registers and variables; bottom, side by
    // side: the output, Auto, the watches and the memory views, each group
    // tabbed.
    const auto place = [this](Qt::DockWidgetArea area, int first, const QList<int>& tabs) {
        window_.addDockWidget(area, panes_.value(first));
        for (int id : tabs)
            window_.tabifyDockWidget(panes_.value(first), panes_.value(id));
    };
    const auto beside = [this](int left, int right, const QList<int>& tabs) {
        window_.splitDockWidget(panes_.value(left), panes_.value(right), Qt::Horizontal);
        for (int id : tabs)
            window_.tabifyDockWidget(panes_.value(right), panes_.value(id));
    };
    place(Qt::LeftDockWidgetArea, fileViewPane, {infoViewPane, outlinePane});
    place(Qt::RightDockWidgetArea, registersPane, {allPane, variablesPane, pinsPane});
    place(Qt::BottomDockWidgetArea, buildOutputPane, {debugOutputPane, logPane, findInFilesPane, findInFiles2Pane});
    // Each of these calls refers to a pane that an earlier call has placed, so their order
    // matters.
    beside(buildOutputPane, autoPane, {});
    beside(autoPane, watch1Pane, {watch2Pane, watch3Pane, watch4Pane});
    beside(watch1Pane, ramB0Pane, {eepromPane, ramB1Pane, romPane, disassemblyPane});
    window_.resizeDocks({panes_.value(fileViewPane)}, {230}, Qt::Horizontal);
    window_.resizeDocks({panes_.value(buildOutputPane)}, {220}, Qt::Vertical);
    // Only these five panes start shown; their groupmates stay hidden in their places. as_const
    // keeps the loop from detaching the shared hash.
    for (PaneDock* dock : std::as_const(panes_)) {
        if (dock->id() != fileViewPane && dock->id() != outlinePane && dock->id() != buildOutputPane
            && dock->id() != debugOutputPane && dock->id() != findInFilesPane)
            dock->hide();
    }
    panes_.value(fileViewPane)->raise();
    panes_.value(buildOutputPane)->raise();
}

void PaneLayout::showPane(int id, bool show)
{
    // An unknown id yields null and is ignored. Unlike toggle, this emits nothing itself; changed
    // follows from the dock's visibility signal.
    if (PaneDock* dock = panes_.value(id)) {
        dock->setVisible(show);
        if (show)
            dock->raise();
    }
}

void PaneLayout::hideGroupOf(int id)
{
    for (const QList<int>& group : paneGroups()) {
        if (group.contains(id)) {
            for (int member : group)
                panes_.value(member)->hide();
        }
    }
    emit changed();
}

void PaneLayout::disconnectFrom(QObject* receiver)
{
    // Both directions are cut: this object's signals to the receiver, then the docks' signals to
    // this object. Closing a pane afterwards no longer hides its group.
    disconnect(receiver);
    for (PaneDock* dock : std::as_const(panes_))
        dock->disconnect(this);
}

void PaneLayout::toggle(const QList<int>& ids, int leader)
{
    // isHidden() is true only for a pane that was explicitly hidden, so one covered by another tab
    // still counts as shown. The leader decides for all: with Watch 1 hidden and Watch 2 shown,
    // the watch command shows all four.
    const bool show = panes_.value(leader)->isHidden();
    for (int id : ids)
        panes_.value(id)->setVisible(show);
    if (show)
        panes_.value(leader)->raise();
    emit changed();
}

QList<int> PaneLayout::ownedCommands() const
{
    QList<int> ids;
    for (const ViewCommand& view : viewCommands())
        ids.append(view.command);
    return ids;
}

bool PaneLayout::commandEnabled(int id) const
{
    switch (id) {
    case command::viewWorkspace: case command::viewOutput: return true;
    // An empty debugging_ counts as not debugging; calling it without that test would throw.
    default: return findViewCommand(id) != nullptr && debugging_ && debugging_();
    }
}

bool PaneLayout::commandChecked(int id) const
{
    const ViewCommand* view = findViewCommand(id);
    return view != nullptr && !panes_.value(view->panes.front())->isHidden();
}

bool PaneLayout::runCommand(int id)
{
    const ViewCommand* view = findViewCommand(id);
    if (view == nullptr)
        return false;
    toggle(view->panes, view->panes.front());
    return true;
}

} // namespace lumo::app
