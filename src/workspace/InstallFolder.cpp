#include "workspace/InstallFolder.h"

#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <vector>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace lumo {

std::filesystem::path installFolder()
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

} // namespace lumo
