#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `content` to the relative path, creating folders on the way.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
// The lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);

// Where the test fixtures live (tests/ of the source tree) and where the
// built executables and resources are.
std::filesystem::path testDataFolder();
std::filesystem::path binFolder();

} // namespace lumo::test
