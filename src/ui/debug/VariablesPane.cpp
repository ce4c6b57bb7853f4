/*
 * Lists a program's user variables and fills in their values from the RAM copy of a stop. A
 * rebuild sets the rows, and a refresh finds each variable again by the name in its row.
 */
#include "ui/debug/VariablesPane.h"

#include "debugger/Watch.h"

#include <QScrollBar>

namespace lumo::ui::debug {

VariablesPane::VariablesPane(QWidget* parent) : ReportPane(QStringLiteral("Variables"), 150, 80, parent)
{
    setRootIsDecorated(false);
    enableNameDrag();
}

void VariablesPane::rebuild(const ProgramDatabase& program)
{
    clear();
    for (const std::string& name : debugger::userVariables(program)) {
        auto* row = new QTreeWidgetItem(this, {QString::fromStdString(name)});
        setValue(*row, QString());
    }
}

void VariablesPane::refresh(const StopView& view)
{
    if (view.program == nullptr)
        return;
    // The scroll position is put back after the update, so a stop does not move the list under the
    // user.
    const int scrolled = verticalScrollBar()->value();
    for (int index = 0; index < topLevelItemCount(); ++index) {
        QTreeWidgetItem& row = *topLevelItem(index);
        // A name the stop's program lacks keeps its former value.
        const auto variable = view.program->cVariables.find(row.text(nameColumn).toStdString());
        if (variable != view.program->cVariables.end())
            showStopValue(row, QString::fromStdString(debugger::variableValue(variable->second, view.ram)));
    }
    verticalScrollBar()->setValue(scrolled);
}

} // namespace lumo::ui::debug
