#pragma once

#include "ui/debug/RegistersPane.h"

namespace lumo::ui::debug {

// The "Variables" pane of a C program: the user's variables with their
// values at the last stop. Nothing is edited here.
class VariablesPane : public ReportPane {
    Q_OBJECT
public:
    explicit VariablesPane(QWidget* parent = nullptr);

    // One row per user variable of the program, with an empty value.
    void rebuild(const ProgramDatabase& program);
    // The variables' values in the RAM copy of the stop.
    void refresh(const StopView& view);
};

} // namespace lumo::ui::debug
