#include "xml/AtomicFile.h"

#include <cstdio>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace lumo::xml {

std::filesystem::path savingPathFor(const std::filesystem::path& path)
{
    std::filesystem::path saving = path;
    saving += ".saving";
    return saving;
}

bool writeFileReplacing(const std::filesystem::path& path, std::string_view bytes)
{
    const std::filesystem::path saving = savingPathFor(path);
    std::FILE* file = std::fopen(saving.c_str(), "wb");
    if (file == nullptr)
        return false;

    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fflush(file) == 0 && written;
#ifndef _WIN32
    // The rename must not reach the disk before the data does, or a power
    // cut could leave an empty project file where the old one was.
    written = ::fsync(::fileno(file)) == 0 && written;
#endif
    written = std::fclose(file) == 0 && written;

    std::error_code error;
    if (written) {
        std::filesystem::rename(saving, path, error);
        if (!error)
            return true;
    }
    std::filesystem::remove(saving, error);
    return false;
}

} // namespace lumo::xml
