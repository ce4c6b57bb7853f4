#pragma once

#include <filesystem>

namespace lumo {

// The folder that holds the running executable, where config/, EditConfig/,
// include/ and the C toolchain live.
std::filesystem::path installFolder();

} // namespace lumo
