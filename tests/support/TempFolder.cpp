/*
 * Gives tests scratch folders on disk, file reading and writing, line splitting and the configured
 * data and build folders. Files are handled in binary, so line ends come back exactly as written.
 */
#include "support/TempFolder.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace lumo::test {

TempFolder::TempFolder()
{
    // Tells apart folders made by one process, even if the random number repeats.
    static std::atomic<int> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path()
            / ("lumo-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder()
{
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::filesystem::path TempFolder::write(std::string_view relative, std::string_view content) const
{
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::filesystem::path testDataFolder() { return LUMO_TEST_DATA; }
std::filesystem::path binFolder() { return LUMO_BIN_DIR; }

} // namespace lumo::test

namespace lumo::test {

// A final newline adds no empty line: "a\nb\n" gives "a" and "b".
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace lumo::test
