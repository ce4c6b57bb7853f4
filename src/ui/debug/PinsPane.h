#pragma once

#include "ui/debug/StopView.h"

#include <QWidget>

class QLabel;
class QTableWidget;
class QTableWidgetItem;

namespace lumo::ui::debug {

// The "Pins" pane: a row per port of the chip, a cell per pin the
// catalogue names, showing the pin's direction (an output on grey) and its
// level at the last stop. A click on an input asks for its level to be
// toggled; the virtual emulator takes it at once, the USB emulator's pins
// are the board's, so there the cells only show.
class PinsPane : public QWidget {
    Q_OBJECT
public:
    explicit PinsPane(QWidget* parent = nullptr);

    // The chip's ports and pins, all inputs at level 0 until the first
    // refresh; `togglable`: a click on an input toggles it.
    void rebuild(const ChipRecord& chip, bool togglable);
    // Directions and levels as the RAM copy of the stop holds them.
    void refresh(const StopView& view);
    // An input the host set between stops: its cell shows the new level.
    void showInput(int port, int bit, bool high);

    QTableWidget* table() const { return table_; }
    // The cell of a pin; none for a pin the chip lacks.
    QTableWidgetItem* cell(int port, int bit) const;

signals:
    // The user clicked input pin `bit` of port `port`: it should go to `high`.
    void pinToggled(int port, int bit, bool high);

private:
    struct Pin {
        QString name;
        bool output = false;
        bool high = false;
    };
    QTableWidget* table_ = nullptr;
    QLabel* legend_ = nullptr;
    const ChipRecord* chip_ = nullptr;
    bool togglable_ = false;
    // The ports shown, by row.
    QList<int> ports_;

    void clicked(int row, int column);
    void show(QTableWidgetItem& item, const Pin& pin);
};

} // namespace lumo::ui::debug
