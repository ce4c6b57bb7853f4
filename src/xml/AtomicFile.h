#pragma once

#include <filesystem>
#include <string_view>

namespace lumo::xml {

// Replaces the file at `path` with `bytes`. The bytes go to "<path>.saving"
// first, are flushed to disk, and the temporary file is then renamed over the
// old one. On any failure the old file is left exactly as it was and the
// temporary file is removed.
bool writeFileReplacing(const std::filesystem::path& path, std::string_view bytes);

// The temporary name used by writeFileReplacing.
std::filesystem::path savingPathFor(const std::filesystem::path& path);

} // namespace lumo::xml
