#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// What every tool command of a C build is made from.
struct CBuildSetting {
    // The toolchain's folder (bin/, include/, header/, lib/, lkr/).
    std::string installFolder;
    std::string folder;   // the project folder
    std::string name;     // the project name
    std::string chipName; // the current chip's Name
};

// One tool run: the program and its arguments, each argument whole (no
// shell splits or reads them).
struct ToolCommand {
    std::string program;
    std::vector<std::string> arguments;

    // The command as a shell would take it, for the record in obj/Build.sh.
    std::string commandLine() const;
};

enum class SourceKind { Other, Assembly, C, Library, Object };

// The kind by the first of ".ASM", ".C" (compile step) or ".ASM", ".C", ".A",
// ".O" (link step) found anywhere in the upper-cased path.
SourceKind compileKind(std::string_view path);
SourceKind linkKind(std::string_view path);

// The upper-cased file name of a C (or assembly) source without its last one
// (three) characters: MAIN.C and MAIN.ASM both give "MAIN.".
std::string objectStem(std::string_view path, SourceKind kind);

std::string toolPath(const CBuildSetting& setting, std::string_view tool);
std::string objectFolder(const CBuildSetting& setting);
std::string linkerScriptPath(const CBuildSetting& setting);

// The compile command of one source (C or assembly); `objectPath` is
// obj/STEM + "o", `upperSource` the upper-cased source path.
ToolCommand compileCommand(const CBuildSetting& setting, SourceKind kind, const std::string& objectPath,
                           const std::string& upperSource);

// compile_commands.json for the C sources, so that a C language server
// (clangd) reads them as the toolchain does: each source with the
// toolchain's include folders and defines, and its language standard.
std::string compileCommandsJson(const CBuildSetting& setting, const std::vector<std::string>& sources);

// The object list of the link step: one entry per linked source, in order.
std::vector<std::string> linkObjects(const CBuildSetting& setting, const std::vector<std::string>& sources);
ToolCommand linkCommand(const CBuildSetting& setting, const std::vector<std::string>& objects, bool cProject);
ToolCommand convertCommand(const CBuildSetting& setting);

// The counters of one C build.
struct ToolMessageCounts {
    std::int32_t errors = 0;
    std::int32_t warnings = 0;
    std::int32_t messages = 0;
};

// Scans a tool's console output: only lines ended by a line feed are read
// (an unterminated last line is not). Every line that mentions a warning,
// message or error is shown upper-cased between two line breaks and counted
// once, a warning before a message before an error.
// ASCII letters upper-cased as a double-byte (code page 936) locale does it:
// the second byte of a double-byte character is never touched.
std::string upperCaseDoubleByte(std::string_view text);

void readToolMessages(std::string_view output, ToolMessageCounts& counts,
                      const std::function<void(const std::string&)>& show);

// The lines of `text` that end with a line feed, without it (and without a
// carriage return before it), as a file read in text mode gives them.
std::vector<std::string_view> terminatedLines(std::string_view text);

} // namespace lumo
