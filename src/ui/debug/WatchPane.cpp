/*
 * Keeps an editable list of names and shows what they evaluate to at the stop last handed in.
 * Typed, dropped and added names all end in the last row, which then becomes an entry as a new
 * empty row is appended. That row is known by its position alone, so code that adds or removes
 * rows must leave an empty one at the end. Loops over the entries stop one row short of it.
 */
#include "ui/debug/WatchPane.h"

#include "debugger/Watch.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace lumo::ui::debug {

namespace {

constexpr int nameWidth = 300;

// A name dragged from an editor's selection or a report row. Dropped files
// are left to the window, which opens them.
bool carriesName(const QMimeData& data)
{
    return data.hasFormat(QStringLiteral("text/plain")) && !data.hasUrls();
}

} // namespace

WatchPane::WatchPane(QWidget* parent) : ReportPane(QStringLiteral("Watch"), nameWidth, 100, parent)
{
    setRootIsDecorated(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    appendPlaceholder();
}

void WatchPane::addWatch(const QString& name)
{
    // The last row must exist here; the constructor and setNames() append it before any name is
    // added.
    QTreeWidgetItem& placeholder = *topLevelItem(topLevelItemCount() - 1);
    placeholder.setText(nameColumn, name);
    setValue(placeholder, QString());
    // This comes before the evaluation, which skips the last row and would otherwise pass over the
    // new entry.
    appendPlaceholder();
    evaluateRows();
}

void WatchPane::setNames(const QStringList& names)
{
    // This deletes the placeholder with the entries, so a new one is needed before the first
    // addWatch().
    clear();
    appendPlaceholder();
    for (const QString& name : names) {
        if (!name.trimmed().isEmpty())
            addWatch(name.trimmed());
    }
}

void WatchPane::evaluate(const StopView& view)
{
    // The copy shares ownership of the program but holds the chip as a plain pointer, so the
    // chip's record must outlive its use here.
    stop_ = view;
    evaluateRows();
}

QStringList WatchPane::names() const
{
    QStringList names;
    for (int index = 0; index + 1 < topLevelItemCount(); ++index)
        names.append(topLevelItem(index)->text(nameColumn));
    return names;
}

QModelIndex WatchPane::editableCell(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    // The placeholder has no value to edit: an edit there names a new entry.
    if (isPlaceholder(*itemFromIndex(index)))
        return index.siblingAtColumn(nameColumn);
    return index;
}

void WatchPane::cellEdited(QTreeWidgetItem& item, int column, const QString& textBefore)
{
    if (column == valueColumn) {
        // The typed text is read before the cell is reset, and the reset comes before the signal,
        // so a slot that evaluates the list at once is not overwritten.
        const QString text = item.text(valueColumn);
        // The RAM copy decides what the cell shows, at the next evaluation.
        item.setText(valueColumn, textBefore);
        emit valueEdited(item.text(nameColumn), text);
        return;
    }
    // Asked before any row is added or removed, since either changes which row is last.
    const bool wasPlaceholder = isPlaceholder(item);
    const QString name = item.text(nameColumn);
    // An entry whose name was emptied is removed, and `item` is gone after that. The placeholder
    // left empty stays as it is.
    if (name.isEmpty()) {
        if (!wasPlaceholder)
            removeRow(item);
    } else if (name != textBefore && wasPlaceholder) {
        appendPlaceholder();
    }
    evaluateRows();
}

void WatchPane::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Delete) {
        ReportPane::keyPressEvent(event);
        return;
    }
    // Delete on the placeholder, or without a current row, removes nothing but is still consumed.
    if (QTreeWidgetItem* row = currentItem(); row != nullptr && !isPlaceholder(*row))
        removeRow(*row);
    event->accept();
}

void WatchPane::resizeEvent(QResizeEvent* event)
{
    ReportPane::resizeEvent(event);
    // The Value column takes what the Name column and a scroll bar leave.
    const int scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A pane 500 wide with a scroll bar of 16 leaves 500 - 16 - 300 = 184; a pane too narrow for
    // the names gives 0 instead of a negative width.
    setColumnWidth(valueColumn, std::max(0, width() - scrollBarWidth - nameWidth));
}

void WatchPane::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void WatchPane::dragMoveEvent(QDragMoveEvent* event)
{
    if (!carriesName(*event->mimeData())) {
        event->ignore();
        return;
    }
    // The action is set to copy even when the source proposes a move, since a drop here only reads
    // the name.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void WatchPane::dropEvent(QDropEvent* event)
{
    // Text of blanks alone trims to nothing and is refused like a drag without a name.
    const QString name = carriesName(*event->mimeData()) ? event->mimeData()->text().trimmed() : QString();
    if (name.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    addWatch(name);
}

bool WatchPane::isPlaceholder(const QTreeWidgetItem& row) const
{
    return &row == topLevelItem(topLevelItemCount() - 1);
}

void WatchPane::appendPlaceholder()
{
    auto* row = new QTreeWidgetItem(this, {QString()});
    // Tree items are not editable by default. The flag stays when the row becomes an entry, so its
    // name and value can be edited later.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    setValue(*row, QString());
}

void WatchPane::removeRow(QTreeWidgetItem& row)
{
    // Taking the row out passes its ownership to the pointer, which deletes it on return; the
    // caller's reference is dangling from then on.
    std::unique_ptr<QTreeWidgetItem> removed(takeTopLevelItem(indexOfTopLevelItem(&row)));
}

void WatchPane::evaluateRows()
{
    if (!stop_.valid())
        return;
    for (int index = 0; index + 1 < topLevelItemCount(); ++index) {
        QTreeWidgetItem& row = *topLevelItem(index);
        // Without a result the row keeps the text it had.
        const std::optional<std::string> value =
            debugger::evaluateWatch(row.text(nameColumn).toStdString(), *stop_.chip, *stop_.program, stop_.ram);
        if (value)
            showStopValue(row, QString::fromStdString(*value));
    }
}

} // namespace lumo::ui::debug
