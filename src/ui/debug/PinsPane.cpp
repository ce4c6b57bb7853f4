/*
 * Shows the pins of a chip as a table, one row per port and one column per bit, and turns clicks
 * on inputs into requests. Rebuilding lays out the cells for a chip and must come first, because a
 * refresh for another chip is ignored. Each cell carries its port, bit, name, direction and level
 * as item data, so clicks and single-pin updates work from the cell alone. A click changes nothing
 * on screen: it only emits a signal, and the cell follows when a refresh or an input update
 * arrives.
 */
#include "ui/debug/PinsPane.h"

#include "debugger/Stimulus.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumo::ui::debug {

namespace {

// What a cell holds besides its text.
enum Role : int { portRole = Qt::UserRole, bitRole, outputRole, highRole, nameRole };

const QColor outputBackground(0xD8, 0xD8, 0xD8);
const QColor inputBackground(0xFF, 0xFF, 0xFF);
const QColor highText(0x00, 0x80, 0x00);
const QColor lowText(0x00, 0x00, 0x00);

// Bit 7 is leftmost, as in a written binary number: bit 7 gives column 0 and bit 0 gives column 7.
// The header labels count down from 7 to match.
int columnOf(int bit)
{
    return 7 - bit;
}

} // namespace

PinsPane::PinsPane(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Pins"));
    table_ = new QTableWidget(0, 8, this);
    table_->setAccessibleName(QStringLiteral("Pins"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    QStringList bits;
    for (int bit = 7; bit >= 0; --bit)
        bits.append(QString::number(bit));
    table_->setHorizontalHeaderLabels(bits);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setMinimumSectionSize(24);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    legend_ = new QLabel(this);
    legend_->setWordWrap(true);
    legend_->setAccessibleName(QStringLiteral("Pins legend"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(table_);
    layout->addWidget(legend_);
    connect(table_, &QTableWidget::cellClicked, this, &PinsPane::clicked);
}

void PinsPane::rebuild(const ChipRecord& chip, bool togglable)
{
    // Only the address is kept, so the record must outlive its use here; refresh() compares it
    // with the stop's chip by pointer.
    chip_ = &chip;
    // Set before the cells are filled, since show() reads it to word the tooltips.
    togglable_ = togglable;
    ports_.clear();
    table_->clearContents();
    table_->setRowCount(0);
    // With no RAM given, only each pin's place and name are used; direction and level start as
    // input at 0.
    for (const debugger::PinState& pin : debugger::pinStates(chip, {})) {
        const int port = pin.place.port;
        // A port gets its row when its first pin turns up, so a port's index in ports_ is its row
        // number.
        if (!ports_.contains(port)) {
            const int row = table_->rowCount();
            table_->insertRow(row);
            table_->setVerticalHeaderItem(row, new QTableWidgetItem(QStringLiteral("P%1").arg(port)));
            ports_.append(port);
            // A bit the catalogue does not name is no pin: an empty cell.
            for (int column = 0; column < 8; ++column) {
                // The placeholder has no portRole value, which is how cell() and clicked() tell it
                // from a pin.
                auto* none = new QTableWidgetItem;
                none->setFlags(Qt::NoItemFlags);
                table_->setItem(row, column, none);
            }
        }
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        item->setData(portRole, port);
        item->setData(bitRole, pin.place.bit);
        item->setData(nameRole, QString::fromStdString(pin.name));
        // The table deletes the placeholder that this item replaces.
        table_->setItem(static_cast<int>(ports_.indexOf(port)), columnOf(pin.place.bit), item);
        show(*item, Pin{QString::fromStdString(pin.name), false, false});
    }
    legend_->setText(togglable ? QStringLiteral("Grey: an output the program drives. Click an input to toggle its level.")
                               : QStringLiteral("Grey: an output the program drives. The USB emulator's inputs are the "
                                                "board's; the virtual emulator's can be toggled here."));
}

// Null for a port without a row, a bit outside 0 to 7, or a placeholder.
QTableWidgetItem* PinsPane::cell(int port, int bit) const
{
    const int row = static_cast<int>(ports_.indexOf(port));
    if (row < 0 || bit < 0 || bit > 7)
        return nullptr;
    QTableWidgetItem* item = table_->item(row, columnOf(bit));
    return item != nullptr && item->data(portRole).isValid() ? item : nullptr;
}

void PinsPane::refresh(const StopView& view)
{
    if (!view.valid() || view.chip != chip_)
        return;
    for (const debugger::PinState& pin : debugger::pinStates(*chip_, view.ram)) {
        if (QTableWidgetItem* item = cell(pin.place.port, pin.place.bit))
            show(*item, Pin{QString::fromStdString(pin.name), pin.output, pin.high});
    }
}

void PinsPane::showInput(int port, int bit, bool high)
{
    QTableWidgetItem* item = cell(port, bit);
    // The direction is the one last shown; a pin shown as an output keeps its level.
    if (item == nullptr || item->data(outputRole).toBool())
        return;
    show(*item, Pin{item->data(nameRole).toString(), false, high});
}

void PinsPane::clicked(int row, int column)
{
    QTableWidgetItem* item = table_->item(row, column);
    if (!togglable_ || item == nullptr || !item->data(portRole).isValid() || item->data(outputRole).toBool())
        return;
    // Asks for the opposite of the level shown: a cell at 0 emits true.
    emit pinToggled(item->data(portRole).toInt(), item->data(bitRole).toInt(), !item->data(highRole).toBool());
}

// Writes the roles together with the look, so what clicked() and showInput() read back matches
// what the user sees.
void PinsPane::show(QTableWidgetItem& item, const Pin& pin)
{
    const QString level = pin.high ? QStringLiteral("1") : QStringLiteral("0");
    const QString direction = pin.output ? QStringLiteral("output") : QStringLiteral("input");
    item.setData(outputRole, pin.output);
    item.setData(highRole, pin.high);
    item.setText(level);
    item.setBackground(pin.output ? outputBackground : inputBackground);
    item.setForeground(pin.high ? highText : lowText);
    item.setData(Qt::AccessibleTextRole, pin.name + QLatin1Char(' ') + direction + QLatin1Char(' ') + level);
    QString tip = pin.name + QStringLiteral(": ") + direction + QStringLiteral(", level ") + level;
    if (!pin.output && togglable_)
        tip += QStringLiteral(" (click to toggle)");
    item.setToolTip(tip);
}

} // namespace lumo::ui::debug
