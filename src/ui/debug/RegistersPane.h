#pragma once

#include "ui/debug/StopView.h"

#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace lumo::ui::debug {

// The two-column report of names and values that the Registers, Variables
// and Watch panes host. At a stop a value whose text changed is drawn red
// and one that did not black, so what the last step changed stands out. A
// drag of a row carries the row's name as plain text. The pane learns the
// end of every in-place edit together with the text the cell had before.
class ReportPane : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int nameColumn = 0;
    static constexpr int valueColumn = 1;

    using QTreeWidget::edit;

    // The Name cell of the first of the rows as plain text; none without
    // rows.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;

protected:
    ReportPane(const QString& title, int nameWidth, int valueWidth, QWidget* parent);

    // A new row's value, in black.
    static void setValue(QTreeWidgetItem& item, const QString& text);
    // A value at a stop: a different text is set and drawn red, the same
    // text is drawn black.
    static void showStopValue(QTreeWidgetItem& item, const QString& text);
    static void showUnchanged(QTreeWidgetItem& item);

    // Lets the rows be dragged by their names, copied or moved; the rows
    // stay whatever the target does.
    void enableNameDrag();

    // The cell an edit started on `index` opens; an invalid index for
    // none. No cell is editable unless a pane says so.
    virtual QModelIndex editableCell(const QModelIndex& index) const;
    // An in-place edit of a cell ended with a new text in the cell.
    virtual void cellEdited(QTreeWidgetItem& item, int column, const QString& textBefore);

    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QPersistentModelIndex editedCell_;
    QString textBeforeEdit_;
    bool editCommitted_ = false;
};

// The "Registers" pane: the chip's registers in catalogue order, each with
// its bits as child rows. A register's Value cell can be edited; the pane
// passes the typed text on and shows what the next stop brings.
class RegistersPane : public ReportPane {
    Q_OBJECT
public:
    explicit RegistersPane(QWidget* parent = nullptr);

    // The accumulator and the whole program counter first (read-only),
    // then one row per register of the chip with "00", a child row per bit.
    void rebuild(const ChipRecord& chip);
    // The registers' values in the RAM copy of the stop; the bit rows of
    // a changed register follow it. The PC has as many digits as the
    // program's last address; the accumulator shows "--" where the
    // emulator does not report it.
    void refresh(const StopView& view);
    // Rows of the core itself ahead of the chip's registers.
    static constexpr int coreRows = 2;

signals:
    // The user typed `text` into the Value cell of register `name`. The
    // cell shows its former text until the next refresh.
    void registerEdited(const QString& name, const QString& text);

protected:
    QModelIndex editableCell(const QModelIndex& index) const override;
    void cellEdited(QTreeWidgetItem& item, int column, const QString& textBefore) override;
};

} // namespace lumo::ui::debug
