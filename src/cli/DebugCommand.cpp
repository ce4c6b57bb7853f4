#include "cli/DebugCommand.h"

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleSession.h"
#include "debugger/DebugController.h"
#include "cli/EmulatorAttachment.h"
#include "debugger/Watch.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace lumo::cli {

namespace {

constexpr std::string_view command = "debug";

// The frame of a console debug session: only the status bar is kept.
class DebugFrame : public FrameSink {
public:
    using FrameSink::send;
    void send(FrameCode, const FrameMessage&) override {}
};

// FILE:LINE, FILE relative to the project folder.
bool splitPlace(const std::string& text, const std::string& folder, std::string& file, int& line)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    file = text.substr(0, colon);
    if (!file.empty() && file[0] != '/')
        file = folder + "/" + file;
    file = absolutePath(file);
    char* end = nullptr;
    line = static_cast<int>(std::strtol(text.c_str() + colon + 1, &end, 10));
    return end != nullptr && *end == '\0';
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t count)
{
    std::string text;
    for (std::size_t i = first; i < first + count && i < bytes.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (!text.empty())
            text += ' ';
        text += pair;
    }
    return text;
}

} // namespace

int runDebug(std::span<const std::string> arguments, const std::filesystem::path& installFolder, std::ostream& out,
             std::ostream& err)
{
    const ParsedArguments parsed = parseArguments(arguments, {"--emulator", "--script"}, {});
    if (!parsed.error.empty())
        return usageError(err, command, parsed.error);
    if (parsed.positional.size() != 1)
        return usageError(err, command, "needs exactly one project file");

    std::unique_ptr<std::istream> scriptFile;
    if (const auto script = parsed.values.find("--script"); script != parsed.values.end()) {
        scriptFile = std::make_unique<std::ifstream>(script->second);
        if (!*scriptFile)
            return usageError(err, command, "cannot read the script " + script->second);
    }
    std::istream& commands = scriptFile ? *scriptFile : std::cin;

    ConsoleSession session(installFolder, out);
    if (!session.open(parsed.positional[0]))
        return exitUsage;
    ProjectWorkspace& workspace = session.workspace;
    const ChipRecord& chip = *workspace.currentChip;

    // The emulator: the virtual one (of the kind the chip needs unless the
    // settings name one) or the one on the USB.
    EmulatorAttachment emulator;
    std::string error;
    const auto option = parsed.values.find("--emulator");
    if (!emulator.attach(option != parsed.values.end() ? std::optional(option->second) : std::nullopt,
                         chip.Class == 55 ? sim::DeviceKind::mtp : sim::DeviceKind::otp, error))
        return usageError(err, command, error);
    emulator::EmulatorLink& link = emulator.link();

    DebugFrame frame;
    debugger::DebugController controller(link, session.prompt, frame);
    link.onLinkLost = [&] { controller.linkLost(); };
    // The breakpoint marks an editor would hold: (file, line).
    std::vector<std::pair<std::string, int>> marks;
    bool debugging = false;
    bool refused = false;
    const ProgramDatabase& program = session.builder.program;

    const auto resolveMarks = [&] {
        std::vector<std::uint32_t> addresses;
        for (const auto& [file, line] : marks) {
            if (const auto address = program.addressOf(program.fileIndex(file), line))
                addresses.push_back(*address);
        }
        return addresses;
    };

    std::string text;
    while (std::getline(commands, text)) {
        if (const std::size_t hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        std::istringstream words(text);
        std::string verb;
        if (!(words >> verb))
            continue;
        std::string argument;
        words >> argument;
        // Arrivals and removals reported while the last command ran.
        link.processEvents();
        debugging = debugging && controller.debugging();
        const auto result = [&](bool done) {
            link.processEvents();
            debugging = debugging && controller.debugging();
            out << (done ? "ok" : "failed") << '\n';
        };

        if (verb == "start") {
            if (workspace.lastBuildOk == 0 && !buildProject(workspace, session.builder)) {
                result(false);
                refused = true;
                continue;
            }
            controller.breakpointAddresses() = resolveMarks();
            debugging = controller.start(chip, program);
            refused = refused || !debugging;
            if (debugging)
                controller.waitIdle(std::chrono::seconds(5));
            result(debugging);
        } else if (verb == "stop") {
            if (debugging)
                controller.stop();
            debugging = false;
            result(true);
        } else if (!debugging && verb != "bp" && verb != "clearbp" && verb != "status") {
            result(false);
        } else if (verb == "reset") {
            result(controller.resetCommand());
        } else if (verb == "run") {
            result(controller.runCommand());
        } else if (verb == "freerun") {
            result(controller.freeRunCommand());
        } else if (verb == "break") {
            result(controller.breakCommand());
        } else if (verb == "step") {
            result(controller.stepCommand());
        } else if (verb == "over") {
            result(controller.stepOverCommand());
        } else if (verb == "out") {
            result(controller.stepOutCommand());
        } else if (verb == "cursor") {
            std::string file;
            int line = 0;
            const auto address = splitPlace(argument, workspace.folder, file, line)
                                     ? program.addressOf(program.fileIndex(file), line)
                                     : std::nullopt;
            result(address && controller.runToAddress(static_cast<std::uint16_t>(*address)));
        } else if (verb == "bp" || verb == "clearbp") {
            std::string file;
            int line = 0;
            if (verb == "clearbp") {
                marks.clear();
            } else if (!splitPlace(argument, workspace.folder, file, line)) {
                result(false);
                continue;
            } else if (const auto mark = std::find(marks.begin(), marks.end(), std::pair{file, line}); mark != marks.end()) {
                marks.erase(mark);
            } else if (chip.Class == 55 && !marks.empty() && marks.size() >= 2) {
                session.prompt.showMessage("断点数量超出2个", MessageIcon::Error);
                result(false);
                continue;
            } else {
                marks.emplace_back(file, line);
            }
            controller.breakpointAddresses() = resolveMarks();
            result(!debugging || controller.sendBreakpoints());
        } else if (verb == "wait") {
            const long milliseconds = argument.empty() ? 5000 : std::strtol(argument.c_str(), nullptr, 10);
            result(controller.waitIdle(std::chrono::milliseconds(milliseconds)));
        } else if (verb == "where") {
            const std::uint16_t pc = controller.currentPc();
            const SourcePosition position = program.lineAt(pc);
            char line[64];
            std::snprintf(line, sizeof line, "pc=0x%04X", pc);
            out << line << " file=" << (position.known() ? program.files[static_cast<std::size_t>(position.file)] : "")
                << " line=" << (position.known() ? std::to_string(position.line) : "") << '\n';
        } else if (verb == "ram") {
            std::string countText;
            words >> countText;
            const std::size_t first = static_cast<std::size_t>(std::strtoul(argument.c_str(), nullptr, 16));
            const std::size_t count = countText.empty() ? 1 : static_cast<std::size_t>(std::strtoul(countText.c_str(), nullptr, 10));
            out << hexBytes(controller.ramCopy(), first, count) << '\n';
        } else if (verb == "reg") {
            out << debugger::registerValue(argument, chip, controller.ramCopy()).value_or(debugger::unknownSymbolText) << '\n';
        } else if (verb == "watch") {
            out << debugger::evaluateWatch(argument, chip, program, controller.ramCopy()).value_or("") << '\n';
        } else if (verb == "status") {
            out << link.statusText << " | " << controller.statusText() << '\n';
        } else {
            err << "lumo debug: unknown command '" << verb << "'\n";
            result(false);
        }
    }
    if (debugging)
        controller.stop();
    return refused ? exitFailed : exitOk;
}

} // namespace lumo::cli
