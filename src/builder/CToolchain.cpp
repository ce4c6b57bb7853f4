#include "builder/CToolchain.h"

#include "asm/common/TextUtil.h"
#include "builder/ProcessRunner.h"

#include <cstdio>


namespace lumo {

namespace {

using assembler::contains;

std::string_view fileNameOf(std::string_view path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

} // namespace

std::string ToolCommand::commandLine() const
{
    return shellCommandLine(program, arguments);
}

SourceKind compileKind(std::string_view path)
{
    const std::string upper = assembler::toUpper(path);
    if (contains(upper, ".ASM"))
        return SourceKind::Assembly;
    if (contains(upper, ".C"))
        return SourceKind::C;
    return SourceKind::Other;
}

SourceKind linkKind(std::string_view path)
{
    if (const SourceKind kind = compileKind(path); kind != SourceKind::Other)
        return kind;
    const std::string upper = assembler::toUpper(path);
    if (contains(upper, ".A"))
        return SourceKind::Library;
    if (contains(upper, ".O"))
        return SourceKind::Object;
    return SourceKind::Other;
}

std::string objectStem(std::string_view path, SourceKind kind)
{
    const std::string name = assembler::toUpper(fileNameOf(path));
    const std::size_t drop = kind == SourceKind::Assembly ? 3 : 1;
    return name.size() > drop ? name.substr(0, name.size() - drop) : std::string();
}

std::string toolPath(const CBuildSetting& setting, std::string_view tool)
{
    return platform::joinPath(setting.installFolder, "bin/" + std::string(tool) + std::string(platform::executableSuffix));
}

std::string objectFolder(const CBuildSetting& setting)
{
    return platform::joinPath(setting.folder, "obj");
}

std::string linkerScriptPath(const CBuildSetting& setting)
{
    return platform::joinPath(setting.installFolder, "lkr/" + setting.chipName + ".lkr");
}

ToolCommand compileCommand(const CBuildSetting& setting, SourceKind kind, const std::string& objectPath,
                           const std::string& upperSource)
{
    const std::string include = platform::joinPath(setting.installFolder, "include");
    if (kind == SourceKind::Assembly) {
        return {toolPath(setting, "kvasm"),
                {"-p" + setting.chipName, "-i", "-c", "-r", "dec", "-I" + include, "-o", objectPath, upperSource}};
    }
    return {toolPath(setting, "kvcc"),
            {"-V", "--verbose", "--use-non-free", "-mqz", "-p" + setting.chipName, "-Wa", "-I" + include,
             "-I" + platform::joinPath(setting.installFolder, "header"), "-o", objectPath, "--std-c99", "--i-code-in-asm", "-c",
             upperSource}};
}

namespace {

std::string jsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

} // namespace

std::string compileCommandsJson(const CBuildSetting& setting, const std::vector<std::string>& sources)
{
    std::string json = "[";
    bool first = true;
    for (const std::string& source : sources) {
        if (compileKind(source) != SourceKind::C)
            continue;
        // The toolchain's own options that a C front end reads alike.
        std::vector<std::string> arguments{"cc"};
        for (const std::string& argument : compileCommand(setting, SourceKind::C, "", source).arguments) {
            if (argument.starts_with("-I") || argument.starts_with("-D"))
                arguments.push_back(argument);
            else if (argument == "--std-c99")
                arguments.push_back("-std=c99");
        }
        arguments.push_back("-I" + setting.folder);
        arguments.push_back("-c");
        arguments.push_back(source);
        json += first ? "\n" : ",\n";
        first = false;
        json += "  {\"directory\": " + jsonString(setting.folder) + ", \"file\": " + jsonString(source)
                + ", \"arguments\": [";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            json += (i == 0 ? "" : ", ") + jsonString(arguments[i]);
        json += "]}";
    }
    return json + "\n]\n";
}

std::vector<std::string> linkObjects(const CBuildSetting& setting, const std::vector<std::string>& sources)
{
    std::vector<std::string> objects;
    for (const std::string& source : sources) {
        const SourceKind kind = linkKind(source);
        switch (kind) {
        case SourceKind::Assembly:
        case SourceKind::C:
            objects.push_back(platform::joinPath(objectFolder(setting), objectStem(source, kind) + "o"));
            break;
        case SourceKind::Library:
        case SourceKind::Object: {
            // The bare name, found through the project folder (the tool's
            // working folder).
            const std::string name = assembler::toUpper(fileNameOf(source));
            if (!name.empty())
                objects.push_back(name.substr(0, name.size() - 1) + (kind == SourceKind::Library ? "a" : "o"));
            break;
        }
        case SourceKind::Other:
            break;
        }
    }
    return objects;
}

ToolCommand linkCommand(const CBuildSetting& setting, const std::vector<std::string>& objects, bool cProject)
{
    ToolCommand command{toolPath(setting, "kvlink"), {"-m", "-c"}};
    command.arguments.insert(command.arguments.end(), objects.begin(), objects.end());
    command.arguments.insert(command.arguments.end(), {"-o", setting.name, "-s", linkerScriptPath(setting)});
    if (cProject)
        command.arguments.push_back(setting.installFolder + "/lib/" + setting.chipName + ".lib");
    return command;
}

ToolCommand convertCommand(const CBuildSetting& setting)
{
    return {toolPath(setting, "kvvo"), {platform::joinPath(setting.folder, setting.name + ".cof")}};
}

std::vector<std::string_view> terminatedLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string upperCaseDoubleByte(std::string_view text)
{
    std::string upper(text);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const auto byte = static_cast<unsigned char>(upper[i]);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < upper.size()) {
            ++i; // the trail byte of a double-byte character stays as it is
            continue;
        }
        upper[i] = assembler::upperAscii(upper[i]);
    }
    return upper;
}

void readToolMessages(std::string_view output, ToolMessageCounts& counts,
                      const std::function<void(const std::string&)>& show)
{
    for (const std::string_view line : terminatedLines(output)) {
        const std::string upper = upperCaseDoubleByte(line);
        const bool warning = contains(upper, "WARNING");
        const bool message = contains(upper, "MESSAGE");
        const bool error = contains(upper, "ERROR");
        if (!warning && !message && !error)
            continue;
        show("\n" + upper + "\n");
        if (warning)
            ++counts.warnings;
        else if (message)
            ++counts.messages;
        else
            ++counts.errors;
    }
}

} // namespace lumo
