#pragma once

#include "ui/debug/RegistersPane.h"

#include <QStringList>

namespace lumo::ui::debug {

// One watch list ("Watch 1" to "Watch 4"): the names the user follows and
// their values at the last stop. The last row is always an empty
// placeholder; a name typed into it, dropped on the list or added from the
// editor becomes a new entry. The list keeps the last stop it was shown,
// so a new or renamed entry gets its value at once.
class WatchPane : public ReportPane {
    Q_OBJECT
public:
    explicit WatchPane(QWidget* parent = nullptr);

    // The placeholder takes the name, a new placeholder follows, and the
    // list is evaluated.
    void addWatch(const QString& name);
    // The list's names anew (a project's watches read back).
    void setNames(const QStringList& names);
    // Every entry's value at the stop, which the list keeps. An invalid
    // stop (no session) leaves the values as they are.
    void evaluate(const StopView& view);
    // The entries' names, without the placeholder.
    QStringList names() const;

signals:
    // The user typed `text` into the Value cell of entry `name`. The cell
    // shows its former text until the next evaluation.
    void valueEdited(const QString& name, const QString& text);

protected:
    QModelIndex editableCell(const QModelIndex& index) const override;
    void cellEdited(QTreeWidgetItem& item, int column, const QString& textBefore) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isPlaceholder(const QTreeWidgetItem& row) const;
    void appendPlaceholder();
    void removeRow(QTreeWidgetItem& row);
    void evaluateRows();

    StopView stop_;
};

} // namespace lumo::ui::debug
