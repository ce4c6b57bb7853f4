#pragma once

#include "app/CommandOwner.h"
#include "ui/PaneIds.h"

#include <QDockWidget>
#include <QHash>
#include <QObject>

#include <functional>

class QMainWindow;

namespace lumo::app {

using ui::PaneId;
using enum ui::PaneId;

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

// The panes around the editors: their docks, where they sit (tabbed in
// groups on the four sides), which group a closed pane takes with it, and
// the View menu's pane commands.
class PaneLayout : public QObject, public CommandOwner {
    Q_OBJECT
public:
    // `contents` gives each pane's widget; a pane without one gets an
    // empty widget. `debugging` tells whether the debug panes' commands
    // are enabled.
    PaneLayout(QMainWindow& window, const QHash<int, QWidget*>& contents, std::function<bool()> debugging);

    PaneDock* pane(int id) const { return panes_.value(id); }
    // Shows (and raises) or hides a pane.
    void showPane(int id, bool show);
    // Closing a pane of a group hides the whole group.
    void hideGroupOf(int id);
    // No more signals to the window (while it is taken apart).
    void disconnectFrom(QObject* receiver);

    QList<int> ownedCommands() const override;
    bool commandEnabled(int id) const override;
    bool commandChecked(int id) const override;
    bool runCommand(int id) override;

signals:
    // A pane was shown or hidden.
    void changed();

private:
    QMainWindow& window_;
    QHash<int, PaneDock*> panes_;
    std::function<bool()> debugging_;

    void toggle(const QList<int>& ids, int leader);
};

} // namespace lumo::app
