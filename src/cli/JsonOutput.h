#pragma once

#include "workspace/ChipRecord.h"
#include "workspace/ProjectWorkspace.h"

#include <nlohmann/json.hpp>

namespace lumo::cli {

// JSON forms whose keys are the field names of the records.
nlohmann::ordered_json chipToJson(const ChipRecord& chip);
nlohmann::ordered_json projectToJson(const ProjectWorkspace& workspace);

} // namespace lumo::cli
