#pragma once

#include <string>
#include <string_view>

namespace lumo {

// The one line `--version` prints: the program, the version and, for a
// build from a git checkout, the revision ("lumo 0.1.0 (git 1a2b3c4d5e)").
std::string versionLine(std::string_view program);

// The version alone ("0.1.0").
std::string_view versionNumber();

} // namespace lumo
