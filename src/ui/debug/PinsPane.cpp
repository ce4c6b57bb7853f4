#include "ui/debug/PinsPane.h"

#include "emulator/ChipProfile.h"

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
    chip_ = &chip;
    togglable_ = togglable;
    ports_.clear();
    table_->clearContents();
    table_->setRowCount(0);
    const emulator::ChipProfile* profile = emulator::chipProfile(chip.Class, chip.SubClass);
    if (profile != nullptr) {
        for (int port = profile->ports.first; port <= profile->ports.last; ++port) {
            const auto found = chip.Registers.find("P" + std::to_string(port));
            if (found == chip.Registers.end())
                continue;
            const int row = table_->rowCount();
            table_->insertRow(row);
            table_->setVerticalHeaderItem(row, new QTableWidgetItem(QString::fromStdString(found->second.name)));
            ports_.append(port);
            for (const RegisterBit& bit : found->second.bits) {
                if (bit.index < 0 || bit.index > 7)
                    continue;
                auto* item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignCenter);
                item->setData(portRole, port);
                item->setData(bitRole, bit.index);
                item->setData(nameRole, QString::fromStdString(bit.name));
                table_->setItem(row, columnOf(bit.index), item);
                show(*item, Pin{QString::fromStdString(bit.name), false, false});
            }
            // A bit the catalogue does not name is no pin: an empty cell.
            for (int bit = 0; bit < 8; ++bit) {
                if (table_->item(row, columnOf(bit)) == nullptr) {
                    auto* none = new QTableWidgetItem;
                    none->setFlags(Qt::NoItemFlags);
                    table_->setItem(row, columnOf(bit), none);
                }
            }
        }
    }
    legend_->setText(togglable ? QStringLiteral("Grey: an output the program drives. Click an input to toggle its level.")
                               : QStringLiteral("Grey: an output the program drives. The USB emulator's inputs are the "
                                                "board's; the virtual emulator's can be toggled here."));
}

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
    const emulator::ChipProfile* profile = emulator::chipProfile(chip_->Class, chip_->SubClass);
    if (profile == nullptr)
        return;
    const emulator::PortProfile& ports = profile->ports;
    const auto byte = [&](int address) -> int {
        return address >= 0 && static_cast<std::size_t>(address) < view.ram.size() ? view.ram[static_cast<std::size_t>(address)]
                                                                                   : -1;
    };
    for (int port : std::as_const(ports_)) {
        const int value = byte(ports.base + port);
        const int direction = ports.directionBase >= 0 ? byte(ports.directionBase + port) : -1;
        for (int bit = 0; bit < 8; ++bit) {
            QTableWidgetItem* item = cell(port, bit);
            if (item == nullptr || value < 0)
                continue;
            // Without a direction register every pin reads as an input.
            const bool directionBit = direction >= 0 && ((direction >> bit) & 1) != 0;
            const bool output = direction >= 0 && directionBit != ports.directionOneIsInput;
            show(*item, Pin{item->data(nameRole).toString(), output, ((value >> bit) & 1) != 0});
        }
    }
}

void PinsPane::showInput(int port, int bit, bool high)
{
    QTableWidgetItem* item = cell(port, bit);
    if (item == nullptr || item->data(outputRole).toBool())
        return;
    show(*item, Pin{item->data(nameRole).toString(), false, high});
}

void PinsPane::clicked(int row, int column)
{
    QTableWidgetItem* item = table_->item(row, column);
    if (!togglable_ || item == nullptr || !item->data(portRole).isValid() || item->data(outputRole).toBool())
        return;
    emit pinToggled(item->data(portRole).toInt(), item->data(bitRole).toInt(), !item->data(highRole).toBool());
}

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
