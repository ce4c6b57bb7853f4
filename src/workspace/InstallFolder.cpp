#include "workspace/InstallFolder.h"

#include <cstdlib>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <vector>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace lumo {

namespace {

std::filesystem::path executableFolder()
{
    std::error_code error;
#if defined(__linux__)
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
#elif defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    _NSGetExecutablePath(buffer.data(), &size);
    const std::filesystem::path executable = std::filesystem::canonical(buffer.data(), error);
#elif defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    const std::filesystem::path executable(std::wstring(buffer, length));
#endif
    if (error || executable.empty())
        return std::filesystem::current_path(error);
    return executable.parent_path();
}

} // namespace

std::filesystem::path installFolder()
{
    // The build tree keeps the resources beside the executables; an
    // installation keeps them in share/lumo beside the bin folder, wherever
    // it was installed.
    const std::filesystem::path folder = executableFolder();
    std::error_code error;
    if (std::filesystem::is_directory(folder / "config", error))
        return folder;
    const std::filesystem::path shared = folder.parent_path() / "share" / "lumo";
    if (std::filesystem::is_directory(shared / "config", error))
        return shared;
    return folder;
}

std::filesystem::path toolchainFolder(const std::filesystem::path& installFolder, const std::string& chosen)
{
    if (!chosen.empty())
        return chosen;
    if (const char* variable = std::getenv("LUMO_TOOLCHAIN"); variable != nullptr && *variable != '\0')
        return variable;
    // The toolchain's own package puts it in PREFIX/lib/lumo/c-toolchain,
    // beside the data in PREFIX/share/lumo.
    std::error_code error;
    if (!std::filesystem::exists(installFolder / "bin" / "kvcc", error)) {
        const std::filesystem::path packaged = installFolder.parent_path().parent_path() / "lib" / "lumo" / "c-toolchain";
        if (std::filesystem::exists(packaged / "bin" / "kvcc", error))
            return packaged;
    }
    return installFolder;
}

} // namespace lumo
