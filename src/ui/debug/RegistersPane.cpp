#include "ui/debug/RegistersPane.h"

#include "debugger/Watch.h"

#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>
#include <utility>
#include <vector>

namespace lumo::ui::debug {

namespace {

const QColor changedValueColour(255, 0, 0);
const QColor unchangedValueColour(0, 0, 0);
// Marks the rows of the core's own registers (A, PC).
constexpr int coreRowRole = Qt::UserRole + 7;

} // namespace

ReportPane::ReportPane(const QString& title, int nameWidth, int valueWidth, QWidget* parent) : QTreeWidget(parent)
{
    setAccessibleName(title);
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    header()->setStretchLastSection(false);
    setColumnWidth(nameColumn, nameWidth);
    setColumnWidth(valueColumn, valueWidth);
    setSelectionMode(SingleSelection);
    setEditTriggers(DoubleClicked | EditKeyPressed);
}

QMimeData* ReportPane::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    if (items.isEmpty() || items.first() == nullptr)
        return nullptr;
    auto* data = new QMimeData;
    data->setText(items.first()->text(nameColumn));
    return data;
}

void ReportPane::setValue(QTreeWidgetItem& item, const QString& text)
{
    item.setText(valueColumn, text);
    showUnchanged(item);
}

void ReportPane::showStopValue(QTreeWidgetItem& item, const QString& text)
{
    if (item.text(valueColumn) == text) {
        showUnchanged(item);
        return;
    }
    item.setText(valueColumn, text);
    item.setForeground(valueColumn, changedValueColour);
}

void ReportPane::showUnchanged(QTreeWidgetItem& item)
{
    item.setForeground(valueColumn, unchangedValueColour);
}

void ReportPane::enableNameDrag()
{
    setDragEnabled(true);
    setDragDropMode(DragOnly);
}

QModelIndex ReportPane::editableCell(const QModelIndex&) const
{
    return {};
}

void ReportPane::cellEdited(QTreeWidgetItem&, int, const QString&) {}

bool ReportPane::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const QModelIndex cell = editableCell(index);
    if (!cell.isValid() || !QTreeWidget::edit(cell, trigger, event))
        return false;
    if (state() == EditingState && editedCell_ != cell) {
        editedCell_ = cell;
        textBeforeEdit_ = cell.data().toString();
        editCommitted_ = false;
    }
    return true;
}

void ReportPane::commitData(QWidget* editor)
{
    QTreeWidget::commitData(editor);
    editCommitted_ = true;
}

void ReportPane::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Closing with Tab opens the next cell's editor at once, so the ended
    // edit is taken first and handled once its editor is gone.
    const QPersistentModelIndex cell = std::exchange(editedCell_, QPersistentModelIndex());
    const QString textBefore = std::exchange(textBeforeEdit_, QString());
    const bool committed = std::exchange(editCommitted_, false);
    QTreeWidget::closeEditor(editor, hint);
    if (!committed || !cell.isValid())
        return;
    if (QTreeWidgetItem* item = itemFromIndex(cell))
        cellEdited(*item, cell.column(), textBefore);
}

void ReportPane::startDrag(Qt::DropActions)
{
    QTreeWidgetItem* row = currentItem();
    if (row == nullptr || !row->flags().testFlag(Qt::ItemIsDragEnabled))
        return;
    // Not the view's own drag: a target that takes the name as a move
    // must not remove the row.
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData({row}));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

RegistersPane::RegistersPane(QWidget* parent) : ReportPane(QStringLiteral("Registers"), 150, 60, parent)
{
    enableNameDrag();
}

void RegistersPane::rebuild(const ChipRecord& chip)
{
    clear();
    const std::vector<const ChipRegister*> registers = debugger::registersInOrder(chip);
    // The core's own: neither is a byte of the RAM copy, so neither is
    // edited or dragged to a watch.
    for (const char* name : {"A", "PC"}) {
        auto* row = new QTreeWidgetItem(this, {QString::fromLatin1(name)});
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        row->setData(nameColumn, coreRowRole, true);
        setValue(*row, QStringLiteral("--"));
    }
    for (const ChipRegister* chipRegister : registers) {
        auto* row = new QTreeWidgetItem(this, {QString::fromStdString(chipRegister->name)});
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        setValue(*row, QStringLiteral("00"));
        for (const RegisterBit& bit : chipRegister->bits) {
            auto* bitRow = new QTreeWidgetItem(row, {QString::fromStdString(bit.name)});
            setValue(*bitRow, QStringLiteral("00"));
        }
    }
}

void RegistersPane::refresh(const StopView& view)
{
    if (view.chip == nullptr)
        return;
    const int scrolled = verticalScrollBar()->value();
    if (topLevelItemCount() >= coreRows) {
        showStopValue(*topLevelItem(0), view.accumulator ? QStringLiteral("%1").arg(*view.accumulator, 2, 16, QLatin1Char('0')).toUpper()
                                                         : QStringLiteral("--"));
        // As many digits as the program's last word address needs.
        const std::size_t words = view.program != nullptr ? std::max<std::size_t>(view.program->wordCount(), 2) : 0x1000;
        int digits = 1;
        while ((std::size_t{1} << (4 * digits)) < words)
            ++digits;
        showStopValue(*topLevelItem(1), QStringLiteral("%1").arg(view.pc, digits, 16, QLatin1Char('0')).toUpper());
    }
    for (int index = coreRows; index < topLevelItemCount(); ++index) {
        QTreeWidgetItem& row = *topLevelItem(index);
        const std::string name = row.text(nameColumn).toStdString();
        const std::optional<std::string> value = debugger::registerValue(name, *view.chip, view.ram);
        // Not a register of this chip, or one outside the RAM copy.
        if (!value || value->empty())
            continue;
        const QString text = QString::fromStdString(*value);
        const bool changed = text != row.text(valueColumn);
        showStopValue(row, text);
        const std::vector<RegisterBit>& bits = view.chip->Registers.at(name).bits;
        const unsigned byte = text.toUInt(nullptr, 16);
        for (int child = 0; child < row.childCount(); ++child) {
            QTreeWidgetItem& bitRow = *row.child(child);
            const auto bit = std::ranges::find(bits, bitRow.text(nameColumn).toStdString(), &RegisterBit::name);
            if (!changed || bit == bits.end()) {
                showUnchanged(bitRow);
                continue;
            }
            const bool inByte = bit->index >= 0 && bit->index < 8;
            showStopValue(bitRow, QString::number(inByte ? (byte >> bit->index) & 1 : 0));
        }
    }
    verticalScrollBar()->setValue(scrolled);
}

QModelIndex RegistersPane::editableCell(const QModelIndex& index) const
{
    // Only a register's value is edited, whichever of its cells the edit
    // started on; bits are not, nor the core's rows.
    if (!index.isValid() || index.parent().isValid() || index.siblingAtColumn(nameColumn).data(coreRowRole).toBool())
        return {};
    return index.siblingAtColumn(valueColumn);
}

void RegistersPane::cellEdited(QTreeWidgetItem& item, int column, const QString& textBefore)
{
    const QString text = item.text(column);
    // The RAM copy decides what the cell shows: the next refresh sets it
    // (and the bits) from there.
    item.setText(column, textBefore);
    emit registerEdited(item.text(nameColumn), text);
}

} // namespace lumo::ui::debug
