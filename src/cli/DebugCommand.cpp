#include "cli/DebugCommand.h"
#include "platform/Platform.h"

#include "asm/common/SourceFiles.h"
#include "asm/common/TextUtil.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleSession.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugController.h"
#include "debugger/DebugService.h"
#include "debugger/EmulatorAttachment.h"
#include "debugger/Stimulus.h"
#include "sim/VirtualEmulator.h"
#include "debugger/Watch.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <variant>

namespace lumo::cli {

namespace {

constexpr std::string_view debugCommand = "debug";

// FILE:LINE, FILE relative to the project folder.
bool splitPlace(const std::string& text, const std::string& folder, std::string& file, int& line)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    file = text.substr(0, colon);
    if (!file.empty() && !platform::pathFromText(file).is_absolute())
        file = platform::joinPath(folder, file);
    file = absolutePath(file);
    char* end = nullptr;
    line = static_cast<int>(std::strtol(text.c_str() + colon + 1, &end, 10));
    return end != nullptr && *end == '\0';
}

// Reset, Break and Step end stopped: their verbs return once the stop is
// shown, so that the next line sees it.
constexpr auto stopShownWait = std::chrono::seconds(5);

// The verbs of the Debug menu's commands are the route table's; these two
// and Start and Stop Debugging's are dispatched here. Before the start, bp
// and clearbp are the editor's marks, which need no session.
bool placeVerb(std::string_view verb) { return verb == "cursor" || verb == "bp" || verb == "clearbp"; }
std::optional<int> menuCommandOf(std::string_view verb)
{
    if (verb == "start")
        return debugger::commandId::startDebugging;
    if (verb == "stop")
        return debugger::commandId::stopDebugging;
    if (const debugger::CommandRoute* route = debugger::routeForVerb(verb))
        return route->id;
    return std::nullopt;
}

// Verbs that read or edit the stopped session's values.
bool needsSession(std::string_view verb)
{
    return verb == "set" || verb == "wait" || verb == "where" || verb == "ram" || verb == "reg" || verb == "watch"
           || verb == "pin" || verb == "cycles";
}

// A whole number of the given base, all of the text; none otherwise.
std::optional<unsigned long> wholeNumber(const std::string& text, int base)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (errno != 0 || end == nullptr || *end != '\0')
        return std::nullopt;
    return value;
}

// The number of lines of a text file; none when it cannot be read.
std::optional<int> lineCount(const std::string& path)
{
    std::string bytes;
    if (!xml::readFileBytes(platform::pathFromText(path), bytes))
        return std::nullopt;
    int lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (!bytes.empty() && bytes.back() != '\n')
        ++lines;
    return lines;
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
    const ParsedArguments parsed = parseArguments(arguments, {"--emulator", "--script", "--stimulus"}, {"--trace"});
    if (!parsed.error.empty())
        return usageError(err, debugCommand, parsed.error);
    if (parsed.positional.size() != 1)
        return usageError(err, debugCommand, "needs exactly one project file");

    std::unique_ptr<std::istream> scriptFile;
    if (const auto script = parsed.values.find("--script"); script != parsed.values.end()) {
        scriptFile = std::make_unique<std::ifstream>(platform::pathFromText(script->second));
        if (!*scriptFile)
            return usageError(err, debugCommand, "cannot read the script " + script->second);
    }
    std::istream& commands = scriptFile ? *scriptFile : std::cin;

    ConsoleSession session(installFolder, out);
    if (!session.open(parsed.positional[0]))
        return exitUsage;
    ProjectWorkspace& workspace = session.workspace;
    const ChipRecord& chip = *workspace.currentChip;

    // The debugger's events wait here, whichever thread has them: the
    // messages are printed on this thread before the next result line, and
    // the stops end the waits for them.
    std::mutex eventsMutex;
    std::condition_variable eventsChanged;
    std::deque<debugger::DebugMessage> messages;
    std::uint64_t stops = 0;
    bool ended = false;
    debugger::DebugService service(workspace, session.builder, [&](debugger::DebugEvent event) {
        {
            const std::lock_guard lock(eventsMutex);
            if (auto* message = std::get_if<debugger::DebugMessage>(&event))
                messages.push_back(std::move(*message));
            else if (std::holds_alternative<debugger::StoppedEvent>(event))
                ++stops;
            else if (std::holds_alternative<debugger::TerminatedEvent>(event))
                ended = true;
        }
        eventsChanged.notify_all();
    });
    const auto printMessages = [&] {
        std::deque<debugger::DebugMessage> waiting;
        {
            const std::lock_guard lock(eventsMutex);
            waiting.swap(messages);
        }
        for (const debugger::DebugMessage& message : waiting)
            session.prompt.showFailure(message.text, message.reason);
    };
    const auto stopCount = [&] {
        const std::lock_guard lock(eventsMutex);
        return stops;
    };
    // Waits for a stop after the `since`th (or the session's end); false
    // when none comes in time.
    const auto waitForStop = [&](std::uint64_t since, std::chrono::milliseconds timeout) {
        std::unique_lock lock(eventsMutex);
        return eventsChanged.wait_for(lock, timeout, [&] { return stops > since || ended; });
    };

    // The emulator: the virtual one (of the kind the chip needs unless the
    // settings name one) or the one on the USB; the pins' stimulus from
    // --stimulus (from the current folder) in place of the one the
    // settings name (from the project's folder).
    debugger::AttachOptions attach;
    if (const auto option = parsed.values.find("--emulator"); option != parsed.values.end())
        attach.emulator = option->second;
    if (const auto stimulus = parsed.values.find("--stimulus"); stimulus != parsed.values.end()) {
        if (!attach.emulator)
            return usageError(err, debugCommand, "--stimulus needs the virtual emulator");
        attach.stimulus = stimulus->second;
    }
    // The link's traffic on standard error, one line an exchange, retry,
    // reset or failure, from the emulator's identification on.
    if (parsed.has("--trace"))
        attach.trace = [&err](std::string_view line) { err << "link: " << line << '\n' << std::flush; };
    if (std::string error; !service.attach(attach, error))
        return usageError(err, debugCommand, error);
    debugger::EmulatorAttachment& emulator = *service.attachment();
    emulator::EmulatorLink& link = emulator.link();
    sim::VirtualEmulator* device = emulator.virtualDevice();
    debugger::DebugController& controller = *service.controller();
    const ProgramDatabase& program = session.builder.program;
    bool debugging = false;
    bool refused = false;
    // The stops seen before the last command that let the target go: a
    // wait ends at the next.
    std::uint64_t awaitedAfter = 0;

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
        service.processLinkEvents();
        debugging = debugging && service.debugging();
        const auto result = [&](bool done) {
            service.processLinkEvents();
            debugging = debugging && service.debugging();
            printMessages();
            out << (done ? "ok" : "failed") << '\n';
        };

        // A command the Debug menu would have disabled now is refused with
        // the menu's reason.
        std::optional<int> menuCommand = menuCommandOf(verb);
        if ((verb == "bp" || verb == "clearbp") && !debugging)
            menuCommand.reset();
        debugger::DebugState state = service.state();
        // Start Debugging builds first when the last build is not good.
        state.lastBuildOk = state.lastBuildOk || verb == "start";
        std::optional<std::string> refusal;
        if (menuCommand)
            refusal = debugger::debugCommandRefusal(*menuCommand, state);
        else if (needsSession(verb) && !debugging)
            refusal = "debugging has not started";
        if (refusal) {
            out << "message: " << *refusal << '\n';
            result(false);
            refused = refused || verb == "start";
            continue;
        }

        // A refusal with its reason, as a message line before "failed".
        const auto refuse = [&](const std::string& reason) {
            session.prompt.showMessage(reason, MessageIcon::Error);
            result(false);
        };

        if (verb == "start") {
            if (workspace.lastBuildOk == 0 && !buildProject(workspace, session.builder)) {
                // The build's text, as the build pane shows it, says why.
                session.pane.print(out);
                result(false);
                refused = true;
                continue;
            }
            awaitedAfter = stopCount();
            debugging = service.start(false).done;
            refused = refused || !debugging;
            if (debugging)
                waitForStop(awaitedAfter, stopShownWait);
            result(debugging);
        } else if (verb == "stop") {
            service.stop();
            debugging = false;
            result(true);
        } else if (const debugger::CommandRoute* route = debugger::routeForVerb(verb); route && !placeVerb(verb)) {
            const std::uint64_t before = stopCount();
            const bool done = service.execute(route->id).done;
            if (done && route->id != debugger::commandId::removeAllBreakpoints)
                awaitedAfter = before;
            if (done && route->endsStopped)
                waitForStop(before, stopShownWait);
            result(done);
        } else if (verb == "cursor" || verb == "bp") {
            std::string file;
            int line = 0;
            if (!splitPlace(argument, workspace.folder, file, line)) {
                refuse(verb + " takes FILE:LINE, not '" + argument + "'");
                continue;
            }
            const std::optional<int> lines = lineCount(file);
            if (!lines) {
                refuse("no such file: " + file);
                continue;
            }
            if (line < 1 || line > *lines) {
                refuse(file + " has no line " + std::to_string(line) + " (it has " + std::to_string(*lines) + ")");
                continue;
            }
            // Run to Cursor and, while debugging, the Breakpoint command act
            // on the line; before the start, bp sets a breakpoint the start
            // sends.
            if (verb == "cursor" || debugging) {
                const std::uint64_t before = stopCount();
                const bool done = service
                                      .execute(verb == "cursor" ? debugger::commandId::runToCursor
                                                                : debugger::commandId::breakpoint,
                                               debugger::Granularity::line, debugger::SourcePlace{file, line})
                                      .done;
                if (done && verb == "cursor")
                    awaitedAfter = before;
                // A line the breakpoint cannot take says why.
                const std::vector<debugger::BreakpointVerdict>& verdicts = controller.breakpointVerdicts();
                if (!done && verb == "bp" && !verdicts.empty() && !verdicts.back().set()
                    && verdicts.back().refusal != debugger::text::tooManyBreakpoints) {
                    refuse(file + ":" + std::to_string(line) + ": " + verdicts.back().refusal);
                    continue;
                }
                result(done);
            } else {
                workspace.breakpoints.toggle(file, line);
                result(true);
            }
        } else if (verb == "clearbp") {
            if (debugging) {
                result(service.execute(debugger::commandId::removeAllBreakpoints).done);
            } else {
                workspace.breakpoints.clear();
                result(true);
            }
        } else if (verb == "set") {
            std::string value;
            words >> value;
            // One or two hexadecimal digits, as a Value cell takes them.
            if (value.empty() || value.size() > 2 || !wholeNumber(value, 16)) {
                refuse("set takes one or two hexadecimal digits, not '" + value + "'");
                continue;
            }
            if (!debugger::watchEditAddress(argument, chip, program)) {
                refuse(std::string(debugger::unknownSymbolText) + ": " + argument);
                continue;
            }
            result(controller.editWatchValue(argument, value));
        } else if (verb == "wait") {
            const std::optional<unsigned long> milliseconds = argument.empty() ? 5000UL : wholeNumber(argument, 10);
            if (!milliseconds) {
                refuse("wait takes milliseconds, not '" + argument + "'");
                continue;
            }
            if (!waitForStop(awaitedAfter, std::chrono::milliseconds(*milliseconds))) {
                refuse("the target did not stop within " + std::to_string(*milliseconds) + " ms");
                continue;
            }
            result(true);
        } else if (verb == "where") {
            const std::uint16_t pc = controller.currentPc();
            const std::optional<debugger::SourcePlace> place = service.placeAt(pc);
            char line[64];
            std::snprintf(line, sizeof line, "pc=0x%04X", pc);
            out << line << " file=" << (place ? place->file : "")
                << " line=" << (place ? std::to_string(place->line) : "") << '\n';
        } else if (verb == "ram") {
            std::string countText;
            words >> countText;
            const std::vector<std::uint8_t> ram = controller.ramCopy();
            const std::optional<unsigned long> first = wholeNumber(argument, 16);
            const std::optional<unsigned long> count = countText.empty() ? 1UL : wholeNumber(countText, 10);
            char last[24];
            std::snprintf(last, sizeof last, "0x%zX", ram.empty() ? std::size_t{0} : ram.size() - 1);
            if (!first || !count || *count == 0)
                refuse("ram takes a hexadecimal address and a count, not '" + argument + " " + countText + "'");
            else if (*first >= ram.size() || *count > ram.size() - *first)
                refuse("the RAM copy holds addresses 0x0 to " + std::string(last));
            else
                out << hexBytes(ram, *first, *count) << '\n';
        } else if (verb == "reg") {
            // The program counter is no register of the RAM: its own line.
            if (assembler::toUpper(argument) == "PC") {
                char text[16];
                std::snprintf(text, sizeof text, "%04X", controller.currentPc());
                out << text << '\n';
            } else {
                out << debugger::registerValue(argument, chip, controller.ramCopy()).value_or(debugger::unknownSymbolText)
                    << '\n';
            }
        } else if (verb == "watch") {
            out << debugger::evaluateWatch(argument, chip, program, controller.ramCopy()).value_or("") << '\n';
        } else if (verb == "pin") {
            std::string level;
            words >> level;
            const std::optional<debugger::PinPlace> place = debugger::findPin(chip, argument);
            if (device == nullptr) {
                refuse("pins are set on the virtual emulator only");
                continue;
            }
            if (!place) {
                refuse("the chip has no pin '" + argument + "'");
                continue;
            }
            if (level != "0" && level != "1") {
                refuse("pin takes a level of 0 or 1, not '" + level + "'");
                continue;
            }
            result(device->setPin(place->port, place->bit, level == "1"));
        } else if (verb == "cycles") {
            if (device == nullptr) {
                refuse("the virtual emulator counts cycles; the emulator on the USB does not");
                continue;
            }
            if (argument == "clear") {
                service.clearStopwatch();
                result(true);
            } else if (const auto count = service.stopwatch(); argument.empty() && count) {
                out << "instructions=" << count->instructions << " cycles=" << count->cycles << '\n';
            } else if (argument.empty()) {
                refuse("the virtual emulator runs no core for this chip");
            } else {
                refuse("cycles takes nothing or 'clear', not '" + argument + "'");
            }
        } else if (verb == "status") {
            out << link.statusText << " | " << controller.statusText() << '\n';
        } else {
            err << "lumo debug: unknown command '" << verb << "'\n";
            result(false);
        }
    }
    if (debugging)
        service.stop();
    printMessages();
    return refused ? exitFailed : exitOk;
}

} // namespace lumo::cli
