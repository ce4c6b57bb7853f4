/*
 * File and start-up support for the command-line tools of the toolchain. loadToolInputs gathers
 * what a tool needs before it works: the chip's map, read from its linker script, and the real
 * path of the source file. assembleToObject then runs the assembler and stores the module as
 * object text. The inner helpers report failure by return value, and these two turn it into
 * messages that name the tool.
 */
#include "ctoolchain/ToolSupport.h"

#include "workspace/InstallFolder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace lumo::ctoolchain {

std::filesystem::path toolchainFolder() { return installFolder().parent_path(); }

// The chip name becomes the script's file name as it stands, so its letter case matters where the
// file system tells cases apart. Errors are prefixed with the script's path.
std::optional<ChipMap> loadChipMap(const std::filesystem::path& toolchain, std::string_view chip, std::string& error)
{
    const std::filesystem::path script = toolchain / "lkr" / (std::string(chip) + ".lkr");
    std::string text;
    if (!readTextFile(script, text)) {
        error = script.string() + ": No such file or directory";
        return std::nullopt;
    }
    ChipMap map;
    if (!readLinkerScript(text, map, error)) {
        error = script.string() + ": " + error;
        return std::nullopt;
    }
    return map;
}

bool readTextFile(const std::filesystem::path& path, std::string& text)
{
    // Binary mode keeps line endings as they are in the file, so readers may meet carriage
    // returns.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool writeTextFile(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the test lets a failed write, such as on a full disk, show up in the result
    // instead of being lost when the stream closes.
    return static_cast<bool>(out.flush());
}

// Finds a file whose name may differ in letter case from the one given. An exact match returns the
// path unchanged; otherwise each component is matched in turn, exact spelling first, then the
// first directory entry equal in lower case. With "SRC/Main.c" given and "src/main.c" on disk, the
// result is "./src/main.c".
std::optional<std::filesystem::path> resolveCase(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(path, error))
        return path;
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    fs::path result = path.is_absolute() ? path.root_path() : fs::path(".");
    for (const fs::path& component : path.relative_path()) {
        if (component.empty())
            continue;
        fs::path exact = result / component;
        if (fs::exists(exact, error)) {
            result = exact;
            continue;
        }
        bool found = false;
        // With the error code, a directory that can't be opened yields no entries, and the
        // component counts as not found.
        for (const fs::directory_entry& entry : fs::directory_iterator(result, error)) {
            if (lower(entry.path().filename().string()) == lower(component.string())) {
                result = entry.path();
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return result;
}

// The chip map is loaded first, so when both are missing only the chip's error is reported.
std::optional<ToolInputs> loadToolInputs(std::string_view tool, const std::filesystem::path& toolchain,
                                         std::string_view chip, const std::string& source, std::ostream& messages)
{
    std::string error;
    std::optional<ChipMap> map = loadChipMap(toolchain, chip, error);
    if (!map) {
        messages << tool << ": error: " << error << "\n";
        return std::nullopt;
    }
    std::optional<std::filesystem::path> real = resolveCase(source);
    if (!real) {
        messages << tool << ": error: " << source << ": No such file or directory\n";
        return std::nullopt;
    }
    return ToolInputs{std::move(*map), std::move(*real)};
}

bool assembleToObject(const AssembleRequest& request, const std::string& sourceName,
                      const std::filesystem::path& objectPath, std::string_view tool, std::ostream& messages)
{
    ObjectModule module;
    std::vector<Diagnostic> diagnostics;
    const bool ok = assembleFamilySource(request, module, diagnostics);
    // Printed before the result is tested, so diagnostics of a successful run are shown too.
    for (const Diagnostic& diagnostic : diagnostics)
        messages << diagnostic.format() << "\n";
    if (!ok)
        return false;
    // Set after assembling, so the object records the caller's name for the source. When
    // assembling fails, nothing is written and an object file already at the path stays as it was.
    module.source = sourceName;
    if (!writeTextFile(objectPath, writeObject(module))) {
        messages << tool << ": error: cannot write " << objectPath.string() << "\n";
        return false;
    }
    return true;
}

} // namespace lumo::ctoolchain
