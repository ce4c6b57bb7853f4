#pragma once

#include "workspace/ProjectWorkspace.h"

#include <functional>
#include <string>
#include <vector>

namespace lumo {

// One row of the option grid.
struct OptionRow {
    std::string option;
    std::string value;
    // Free text ("value" options) or a pick list of the choice names in
    // catalogue order.
    bool freeText = false;
    std::vector<std::string> allowedValues;
};

// The "Option Code" page of the project sheet: the working values, the grid's
// rows and the dependent settings. The page only draws the rows.
class OptionPageModel {
public:
    explicit OptionPageModel(const ProjectWorkspace& workspace);

    // The chip whose options are shown: the project's chip, or, while a new
    // project has none yet, the model selected on the device page.
    void setCandidateChip(const ChipRecord* chip) { candidate_ = chip; }
    const ChipRecord* chip() const;

    // Initialise: the project's values, then the grid.
    void initialise();
    void buildGrid();
    const std::vector<OptionRow>& rows() const { return rows_; }

    // A row's value changed: store it, apply the dependent settings of the
    // chip and build the grid again (the focused row stays where it was).
    void valueChanged(const std::string& option, const std::string& text);

    // OK: the project's option values become the working values.
    void accept(ProjectWorkspace& workspace) const;

    OptionValueMap workingValues;
    int focusedRow = -1;

private:
    void applyDependentSettings(const std::string& changedOption, const std::string& text);

    const ProjectWorkspace& workspace_;
    const ChipRecord* candidate_ = nullptr;
    std::vector<OptionRow> rows_;
};

} // namespace lumo
