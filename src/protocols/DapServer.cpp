#include "protocols/DapServer.h"
#include "platform/Platform.h"

#include "asm/common/TextUtil.h"
#include "builder/BuildDriver.h"
#include "builder/CDebugInfo.h"
#include "debugger/Breakpoints.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugController.h"
#include "debugger/DebugService.h"
#include "debugger/EmulatorAttachment.h"
#include "debugger/Watch.h"
#include "emulator/ChipProfile.h"
#include "isa/Disassembler.h"
#include "protocols/Framing.h"
#include "workspace/FrameSink.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/UserPrompt.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <type_traits>
#include <variant>

namespace lumo::protocols {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int targetThread = 1;
// Variable references: the scopes, then a register's bits.
constexpr int registersScope = 1, variablesScope = 2, watchScope = 3, stopwatchScope = 4, bitsBase = 1000;
// Memory references: the RAM copy and the program image.
constexpr std::string_view ramMemory = "ram", romMemory = "rom";

std::string hex4(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// A number as a user types it: 0x-hexadecimal, 0b-binary or decimal;
// none for anything else.
std::optional<std::uint32_t> parseNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X' || text[1] == 'b' || text[1] == 'B')) {
        base = text[1] == 'x' || text[1] == 'X' ? 16 : 2;
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An address written as 0x-hexadecimal or decimal; none for anything else.
std::optional<std::uint32_t> parseAddress(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long value = std::strtoul(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (end == nullptr || *end != '\0' || value > 0xFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

constexpr char base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16)
                                    | (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0)
                                    | (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
        text += base64Digits[(group >> 18) & 63];
        text += base64Digits[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? base64Digits[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? base64Digits[group & 63] : '=';
    }
    return text;
}

// A field of a message when it has the type asked for, else the default
// (a client's message may hold anything).
template <typename Value>
Value field(const json& message, const char* name, Value fallback)
{
    if (!message.is_object())
        return fallback;
    const auto found = message.find(name);
    if (found == message.end())
        return fallback;
    if constexpr (std::is_same_v<Value, std::string>) {
        return found->is_string() ? found->get<std::string>() : fallback;
    } else {
        return found->is_number_integer() ? found->get<Value>() : fallback;
    }
}

// The values of a stop are what the target held when it stopped: the
// emulator link reads the target's RAM and has no command that writes it,
// so nothing the adapter shows can be edited.
constexpr std::string_view readOnlyReason =
    "the target's RAM cannot be written through the emulator link; the values show what the target holds at each stop";

json readOnlyHint() { return {{"attributes", json::array({"readOnly"})}}; }

// What a name of an assembly program stands for. The program database keeps
// labels, RAM bytes, bits and constants in one table; the assembler's
// operand class of a symbol tells them apart.
enum class NameKind { codeAddress, ramByte, ramBit, constant, text };

constexpr std::int32_t labelClass = 0;

struct SymbolClassRow {
    std::int32_t symbolClass;
    NameKind kind;
};
// Every other class is a constant (a number, an expression, an alias).
constexpr SymbolClassRow symbolClasses[] = {
    {labelClass, NameKind::codeAddress}, // a label, in both designs
    {0x4000001, NameKind::codeAddress}, // sn-class: db/dw words placed in program memory
    {0x4000004, NameKind::ramBit},      // sn-class: a bit operand
    {0x403, NameKind::ramByte},         // families: db ? and equ [address]
    {0x404, NameKind::ramBit},          // families: equ [address].bit and register.bit
    {0x408, NameKind::text},            // families: equ of a text without a value
};

// `ramVariable`: the sn-class's ds names, whose symbols carry the class of
// their size operand.
NameKind nameKind(const ProgramSymbol& symbol, bool ramVariable)
{
    if (ramVariable)
        return NameKind::ramByte;
    for (const SymbolClassRow& row : symbolClasses) {
        if (row.symbolClass == symbol.symbolClass)
            return row.kind;
    }
    return NameKind::constant;
}

// A code address, an instruction's reference and the place a frame stands
// at, by the code label at or below it ("loop + 2").
struct CodeLabel {
    std::uint32_t address = 0;
    std::string name;
};

// A request that cannot be answered: the error response's message.
struct Refusal {
    std::string message;
};

// Message boxes become output events.
class EventPrompt : public UserPrompt {
public:
    explicit EventPrompt(std::function<void(const std::string&, const char*)> output) : output_(std::move(output)) {}
    void showMessage(std::string_view text, MessageIcon) override { output_(std::string(text) + "\n", "console"); }
    void explain(std::string_view text) override { output_(std::string(text) + "\n", "console"); }
    // Nobody is there to answer: no.
    bool askYesNo(std::string_view) override { return false; }
    std::optional<FileChoice> chooseOpenFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<FileChoice> chooseSaveFile(const FileDialogRequest&) override { return std::nullopt; }
    bool showProjectSheet(ProjectSheet&) override { return false; }

private:
    std::function<void(const std::string&, const char*)> output_;
};

// The frame: the build pane's text goes out as output.
class EventFrame : public FrameSink {
public:
    explicit EventFrame(std::function<void(const std::string&, const char*)> output) : output_(std::move(output)) {}
    void appendBuildText(const std::string& text) override { show(text); }
    void replaceBuildText(const std::string& text) override { show(text); }

private:
    std::function<void(const std::string&, const char*)> output_;
    void show(const std::string& text)
    {
        if (!text.empty())
            output_(text, "stdout");
    }
};

// What the request thread works through, in order.
struct LinkWake {};
struct InputEnded {};
using WorkItem = std::variant<json, LinkWake, debugger::DebugEvent, FramingProblem, InputEnded>;

} // namespace

struct DapServer::Session {
    std::filesystem::path installFolder;
    std::function<void(std::string_view)> write;

    std::mutex outputMutex;
    std::int64_t seq = 1;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<WorkItem> queue;

    // The project and the debugger (the request thread's).
    EventPrompt prompt{[this](const std::string& text, const char* category) { output(text, category); }};
    EventFrame frame{[this](const std::string& text, const char* category) { output(text, category); }};
    BuildDriver builder;
    ProjectWorkspace workspace;
    // The debugger's events join the requests in the queue.
    debugger::DebugService service{workspace, builder, [this](debugger::DebugEvent event) { post(std::move(event)); }};
    bool launched = false;
    bool debugging = false;
    bool stopOnEntry = true;
    bool terminatedSent = false;
    bool ended = false;
    std::vector<std::uint32_t> instructionBreakpoints;
    std::vector<std::string> watchNames;
    std::vector<const ChipRegister*> registers;
    std::vector<isa::DisassembledLine> disassembly;
    // The program's code labels by address, for the names of frames.
    std::vector<CodeLabel> codeLabels;
    // The sn-class's ds names (lower case), RAM bytes among the symbols.
    std::set<std::string> ramVariables;
    // The numbers of the client's first line and column.
    int firstLine = 1;
    int firstColumn = 1;

    // The reason of the stop the last command goes to; empty when none is
    // awaited.
    std::string stopReason;
    // A stop came since the launch (the start's, before the client is
    // configured).
    bool stoppedSinceLaunch = false;

    ~Session() { shutDown(); }

    // The debugger's threads and the emulator end.
    void shutDown() { service.detach(); }

    debugger::DebugController& controller() const { return *service.controller(); }

    // --- output -----------------------------------------------------------------

    void send(json message)
    {
        const std::lock_guard lock(outputMutex);
        message["seq"] = seq++;
        write(framedMessage(message.dump(-1, ' ', false, json::error_handler_t::replace)));
    }

    void event(const std::string& name, json body = json::object())
    {
        send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
    }

    void output(const std::string& text, const char* category)
    {
        event("output", {{"category", category}, {"output", text}});
    }

    void respond(const json& request, json body = json::object())
    {
        send({{"type", "response"},
              {"request_seq", field<std::int64_t>(request, "seq", 0)},
              {"command", field<std::string>(request, "command", "")},
              {"success", true},
              {"body", std::move(body)}});
    }

    void refuse(const json& request, const std::string& message)
    {
        send({{"type", "response"},
              {"request_seq", field<std::int64_t>(request, "seq", 0)},
              {"command", field<std::string>(request, "command", "")},
              {"success", false},
              {"message", message},
              {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}});
    }

    // --- the queue --------------------------------------------------------------------

    void post(WorkItem item)
    {
        {
            const std::lock_guard lock(queueMutex);
            queue.push_back(std::move(item));
        }
        queueChanged.notify_one();
    }

    WorkItem take()
    {
        std::unique_lock lock(queueMutex);
        queueChanged.wait(lock, [this] { return !queue.empty(); });
        WorkItem item = std::move(queue.front());
        queue.pop_front();
        return item;
    }

    // Handles the work until the client disconnects or the input ends.
    void dispatch()
    {
        while (!ended) {
            WorkItem item = take();
            if (std::holds_alternative<InputEnded>(item))
                break;
            if (std::holds_alternative<LinkWake>(item)) {
                linkEvents();
            } else if (const auto* problem = std::get_if<FramingProblem>(&item)) {
                output("lumo dap: " + problem->text + "\n", "stderr");
            } else if (const auto* event = std::get_if<debugger::DebugEvent>(&item)) {
                debugEvent(*event);
            } else {
                request(std::get<json>(item));
            }
        }
    }

    // --- the session's state ----------------------------------------------------------

    const ChipRecord& chip() const { return *workspace.currentChip; }
    const ProgramDatabase& program() const { return builder.program; }

    debugger::DebugState state() const
    {
        return service.state();
    }

    // The Debug menu's rule for the command; throws its reason.
    void check(int command) const
    {
        if (!debugging)
            throw Refusal{"debugging has not started"};
        if (const auto refusal = debugger::debugCommandRefusal(command, state()))
            throw Refusal{*refusal};
    }

    // A session that ended underneath (the emulator left): terminated.
    void noticeEnd()
    {
        if (debugging && !service.debugging()) {
            debugging = false;
            stopReason.clear();
            sendTerminated();
        }
    }

    void sendTerminated()
    {
        if (terminatedSent)
            return;
        terminatedSent = true;
        event("terminated");
    }

    void linkEvents()
    {
        service.processLinkEvents();
        noticeEnd();
    }

    // --- stops --------------------------------------------------------------------------

    // After a command that lets the target go: the stopped event follows
    // when the debugger posts the stop, which comes after this request is
    // done, as the request thread handles both.
    void watchForStop(std::string reason) { stopReason = std::move(reason); }

    void debugEvent(const debugger::DebugEvent& event)
    {
        if (const auto* message = std::get_if<debugger::DebugMessage>(&event))
            prompt.showFailure(message->text, message->reason);
        else if (const auto* stop = std::get_if<debugger::StoppedEvent>(&event))
            stopSeen(*stop);
        else if (std::holds_alternative<debugger::TerminatedEvent>(event))
            noticeEnd();
    }

    void stopSeen(const debugger::StoppedEvent& stop)
    {
        stoppedSinceLaunch = true;
        if (stopReason.empty())
            return;
        noticeEnd();
        if (!debugging)
            return;
        std::string reason = std::exchange(stopReason, std::string());
        if (reason == "breakpoint"
            && std::find(instructionBreakpoints.begin(), instructionBreakpoints.end(), stop.pc) != instructionBreakpoints.end())
            reason = "instruction breakpoint";
        event("stopped", {{"reason", reason}, {"threadId", targetThread}, {"allThreadsStopped", true}});
    }

    // --- requests -----------------------------------------------------------------------

    void request(const json& message)
    {
        if (field<std::string>(message, "type", "") != "request")
            return;
        const std::string command = field<std::string>(message, "command", "");
        const json arguments = message.contains("arguments") && message["arguments"].is_object() ? message["arguments"]
                                                                                                   : json::object();
        try {
            if (command == "initialize")
                initialize(message, arguments);
            else if (command == "launch")
                launch(message, arguments);
            else if (command == "attach")
                throw Refusal{"attach is not supported: use launch"};
            else if (command == "disconnect" || command == "terminate")
                disconnect(message, command == "disconnect");
            else if (!launched)
                throw Refusal{"no session: launch first"};
            else if (command == "setBreakpoints")
                setBreakpoints(message, arguments);
            else if (command == "setInstructionBreakpoints")
                setInstructionBreakpoints(message, arguments);
            else if (command == "setExceptionBreakpoints")
                respond(message, {{"breakpoints", json::array()}});
            else if (command == "configurationDone")
                configurationDone(message);
            else if (command == "threads")
                respond(message, {{"threads", json::array({{{"id", targetThread}, {"name", "target"}}})}});
            else if (const debugger::CommandRoute* route = debugger::routeForRequest(command))
                execute(message, *route, arguments);
            else if (command == "stackTrace")
                stackTrace(message);
            else if (command == "scopes")
                scopes(message);
            else if (command == "variables")
                variables(message, arguments);
            else if (command == "setVariable")
                setVariable(message, arguments);
            else if (command == "evaluate")
                evaluate(message, arguments);
            else if (command == "readMemory")
                readMemory(message, arguments);
            else if (command == "writeMemory")
                writeMemory(message, arguments);
            else if (command == "disassemble")
                disassemble(message, arguments);
            else
                throw Refusal{"unsupported request: " + command};
        } catch (const Refusal& refusal) {
            refuse(message, refusal.message);
        } catch (const json::exception& error) {
            refuse(message, std::string("bad arguments: ") + error.what());
        }
        // The emulator may have left while the request ran.
        linkEvents();
    }

    // No setVariable and no writeMemory: see readOnlyReason.
    void initialize(const json& message, const json& arguments)
    {
        firstLine = arguments.value("linesStartAt1", true) ? 1 : 0;
        firstColumn = arguments.value("columnsStartAt1", true) ? 1 : 0;
        respond(message, {{"supportsConfigurationDoneRequest", true},
                          {"supportsEvaluateForHovers", true},
                          {"supportsReadMemoryRequest", true},
                          {"supportsDisassembleRequest", true},
                          {"supportsInstructionBreakpoints", true},
                          {"supportsSteppingGranularity", true},
                          // Restart is Reset: the target starts again and stops at entry.
                          {"supportsRestartRequest", true},
                          {"supportsTerminateRequest", true},
                          {"supportTerminateDebuggee", true}});
    }

    void launch(const json& message, const json& arguments)
    {
        if (launched)
            throw Refusal{"a session has been launched already"};
        const std::string project = arguments.value("project", "");
        if (project.empty())
            throw Refusal{"launch needs \"project\": the path of a .mpj file"};
        const std::string emulator = arguments.value("emulator", "virtual");
        stopOnEntry = arguments.value("stopOnEntry", true);
        const bool build = arguments.value("build", true);

        debugger::LaunchOptions options;
        options.project = project;
        options.build = build;
        if (emulator != "usb") {
            if (!emulator.starts_with("virtual"))
                throw Refusal{"\"emulator\" is \"usb\" or \"virtual[,key=value...]\""};
            options.attach.emulator = emulator;
        }
        options.attach.linkWake = [this] { post(LinkWake{}); };
        workspace.installFolder = installFolder.string();
        workspace.catalogue.load(installFolder);
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &builder;
        stoppedSinceLaunch = false;
        // The message, then the file and why (or the link's reason), as
        // lumo debug shows them.
        if (const debugger::CommandResult launched = service.launch(options); !launched.done) {
            const debugger::DebugMessage& failure = launched.failure;
            throw refusalOf(failure);
        }
        registers = service.registers();
        readProgramNames();
        debugging = true;
        launched = true;
        respond(message);
        event("initialized");
    }

    void configurationDone(const json& message)
    {
        respond(message);
        if (!debugging)
            return;
        if (stopOnEntry) {
            // The start's stop may have come already.
            if (stoppedSinceLaunch)
                event("stopped", {{"reason", "entry"}, {"threadId", targetThread}, {"allThreadsStopped", true}});
            else
                watchForStop("entry");
        } else if (service.execute(debugger::commandId::run).done) {
            watchForStop("breakpoint");
        }
    }

    // A refusal with the debugger's message and, on the line under it, the
    // link's reason.
    static Refusal refusalOf(const debugger::DebugMessage& failure)
    {
        return Refusal{failure.reason.empty() ? failure.text : failure.text + "\n" + failure.reason};
    }

    // The failure of a transfer of breakpoints the emulator did not take.
    static void refuseTransfer(const debugger::DebugMessage& failure)
    {
        if (!failure.text.empty())
            throw refusalOf(failure);
    }

    static json breakpointAnswer(const debugger::BreakpointVerdict& verdict)
    {
        if (!verdict.set())
            return {{"verified", false}, {"message", verdict.refusal}};
        return {{"verified", true}, {"instructionReference", hex4(static_cast<std::uint32_t>(verdict.address))}};
    }

    // The program database's name of a file the client names: the same
    // spelling, else the same file on disk (through a symbolic link, or
    // with "./" or ".." in the path); none for a file that is not part of
    // the program.
    std::optional<std::string> programFile(const std::string& path) const
    {
        if (const std::int32_t index = program().fileIndex(path); index >= 0)
            return program().files[static_cast<std::size_t>(index)];
        for (const std::string& file : program().files) {
            std::error_code error;
            if (std::filesystem::equivalent(platform::pathFromText(path), platform::pathFromText(sourcePath(file)), error)
                && !error)
                return file;
        }
        return std::nullopt;
    }

    void setBreakpoints(const json& message, const json& arguments)
    {
        const std::string path = arguments.at("source").value("path", "");
        if (path.empty())
            throw Refusal{"breakpoints need a source with a path"};
        std::vector<int> lines;
        if (arguments.contains("breakpoints")) {
            for (const json& breakpoint : arguments["breakpoints"])
                lines.push_back(breakpoint.at("line").get<int>());
        } else if (arguments.contains("lines")) {
            lines = arguments["lines"].get<std::vector<int>>();
        }
        const std::optional<std::string> file = programFile(path);
        json answers = json::array();
        if (!file) {
            for (int line : lines)
                answers.push_back({{"line", line},
                                   {"verified", false},
                                   {"source", {{"path", path}}},
                                   {"message", "this file is not part of the program"}});
            respond(message, {{"breakpoints", std::move(answers)}});
            return;
        }
        std::vector<int> asked;
        for (int line : lines)
            asked.push_back(programLine(line));
        debugger::DebugMessage failure;
        const std::vector<debugger::BreakpointVerdict> verdicts = service.setBreakpoints(*file, asked, &failure);
        refuseTransfer(failure);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            json answer = breakpointAnswer(verdicts[i]);
            answer["line"] = lines[i];
            answer["source"] = {{"path", path}};
            answers.push_back(std::move(answer));
        }
        respond(message, {{"breakpoints", std::move(answers)}});
    }

    void setInstructionBreakpoints(const json& message, const json& arguments)
    {
        std::vector<int> asked;
        for (const json& breakpoint : arguments.value("breakpoints", json::array())) {
            const std::optional<std::uint32_t> base = parseAddress(breakpoint.value("instructionReference", ""));
            const std::int64_t address = base ? static_cast<std::int64_t>(*base) + breakpoint.value("offset", 0) : -1;
            // An address beyond any program is as absent as a bad one.
            asked.push_back(address >= 0 && address <= 0xFFFFFF ? static_cast<int>(address) : -1);
        }
        debugger::DebugMessage failure;
        const std::vector<debugger::BreakpointVerdict> verdicts = service.setAddressBreakpoints(asked, &failure);
        refuseTransfer(failure);
        instructionBreakpoints.clear();
        json answers = json::array();
        for (const debugger::BreakpointVerdict& verdict : verdicts) {
            answers.push_back(breakpointAnswer(verdict));
            if (verdict.set())
                instructionBreakpoints.push_back(static_cast<std::uint32_t>(verdict.address));
        }
        respond(message, {{"breakpoints", std::move(answers)}});
    }

    // Continue, Next, Step In, Step Out and Pause: the Debug menu's Run,
    // Step Over, Step, Step Out and Break, by lines or, with the instruction
    // granularity, by machine instructions.
    void execute(const json& message, const debugger::CommandRoute& route, const json& arguments)
    {
        check(route.id);
        const auto granularity = arguments.value("granularity", "") == "instruction" ? debugger::Granularity::instruction
                                                                                    : debugger::Granularity::line;
        const debugger::CommandResult result = service.execute(route.id, granularity);
        if (!result.done) {
            // The message went to the console already; the refusal says it again.
            const debugger::DebugMessage& failure = result.failure;
            if (failure.text.empty())
                throw Refusal{"the emulator did not take the command"};
            throw refusalOf(failure);
        }
        respond(message, route.id == debugger::commandId::run ? json{{"allThreadsContinued", true}} : json::object());
        watchForStop(std::string(route.stopReason));
    }

    void disconnect(const json& message, bool disconnecting)
    {
        stopReason.clear();
        service.stop();
        const bool wasDebugging = debugging;
        debugging = false;
        respond(message);
        if (!disconnecting && wasDebugging)
            sendTerminated();
        if (disconnecting)
            ended = true;
    }

    // --- the stop's values -----------------------------------------------------------------

    std::uint32_t currentPc() const { return controller().currentPc(); }

    // Lines and columns count from 1 here and in the program database; the
    // client may count from 0.
    int clientLine(int line) const { return line - 1 + firstLine; }
    int programLine(int line) const { return line + 1 - firstLine; }
    int clientColumn(int column) const { return column - 1 + firstColumn; }

    // The names the program gives its code and its RAM, read once the
    // build has made the program. A C program's labels are its functions,
    // each at its first code address.
    void readProgramNames()
    {
        ramVariables.clear();
        codeLabels.clear();
        if (program().cProgram) {
            std::map<std::string, std::uint32_t> starts;
            for (const auto& [address, record] : builder.cDebugInfo.cAddressLines) {
                const std::string name = functionName(*record);
                if (name.empty())
                    continue;
                if (const auto [start, added] = starts.try_emplace(name, address); !added)
                    start->second = std::min(start->second, address);
            }
            for (const auto& [name, address] : starts)
                codeLabels.push_back({address, name});
        } else {
            if (builder.assembler != nullptr) {
                for (const auto& [name, address] : builder.assembler->variables)
                    ramVariables.insert(assembler::toLower(name));
            }
            // "@@" labels have numbered names of the assembler's own.
            for (const auto& [name, symbol] : program().symbols) {
                if (symbol.symbolClass == labelClass && !name.starts_with("@@") && !ramVariables.contains(name))
                    codeLabels.push_back({static_cast<std::uint32_t>(symbol.value), name});
            }
        }
        std::sort(codeLabels.begin(), codeLabels.end(), [](const CodeLabel& a, const CodeLabel& b) {
            return std::tie(a.address, a.name) < std::tie(b.address, b.name);
        });
    }

    // The function of a C line, without the underscore the compiler puts
    // in front.
    static std::string functionName(const CLineRecord& record)
    {
        return record.function.starts_with('_') ? record.function.substr(1) : record.function;
    }

    // The code label at or below an address, the nearest one.
    const CodeLabel* labelAtOrBelow(std::uint32_t address) const
    {
        const auto after = std::upper_bound(codeLabels.begin(), codeLabels.end(), address,
                                            [](std::uint32_t wanted, const CodeLabel& label) { return wanted < label.address; });
        return after == codeLabels.begin() ? nullptr : &*std::prev(after);
    }

    // A frame by its label and offset ("loop + 2", "main"); by its address
    // where no label lies below it.
    std::string frameName(std::uint32_t pc) const
    {
        const CodeLabel* label = labelAtOrBelow(pc);
        if (label != nullptr && program().cProgram) {
            // The code of a C program's assembly files belongs to no C
            // function: only the function the listing places at the
            // address names it.
            const auto line = builder.cDebugInfo.cAddressLines.find(pc);
            if (line == builder.cDebugInfo.cAddressLines.end() || functionName(*line->second) != label->name)
                label = nullptr;
        }
        if (label == nullptr)
            return hex4(pc);
        const std::uint32_t offset = pc - label->address;
        return offset == 0 ? label->name : label->name + " + " + std::to_string(offset);
    }

    // The project's own spelling of a file the program database names (C
    // programs know theirs upper-cased).
    std::string sourcePath(const std::string& file) const
    {
        if (!program().cProgram)
            return file;
        for (const std::string& candidate : workspace.sourceFiles) {
            if (candidate.size() == file.size()
                && std::equal(candidate.begin(), candidate.end(), file.begin(), [](char a, char b) {
                       return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                   }))
                return candidate;
        }
        return file;
    }

    json sourceOf(const std::string& file) const
    {
        const std::string path = sourcePath(file);
        return {{"name", platform::pathText(platform::pathFromText(path).filename())}, {"path", path}};
    }

    void stackTrace(const json& message)
    {
        if (!debugging)
            throw Refusal{"debugging has not started"};
        const std::uint32_t pc = currentPc();
        json frame{{"id", 1}, {"name", frameName(pc)}, {"line", 0}, {"column", 0}, {"instructionPointerReference", hex4(pc)}};
        const SourcePosition position = program().lineAt(pc);
        if (position.known()) {
            frame["source"] = sourceOf(program().fileOf(position));
            frame["line"] = clientLine(position.line);
            frame["column"] = clientColumn(1);
        }
        respond(message, {{"stackFrames", json::array({frame})}, {"totalFrames", 1}});
    }

    void scopes(const json& message)
    {
        json list = json::array({{{"name", "Registers"}, {"variablesReference", registersScope}, {"expensive", false}}});
        if (program().cProgram)
            list.push_back({{"name", "Variables"}, {"variablesReference", variablesScope}, {"expensive", false}});
        list.push_back({{"name", "Watch"}, {"variablesReference", watchScope}, {"expensive", false}});
        // The instructions and cycles since the target's reset or the last
        // clear, where the emulator counts them.
        if (service.stopwatch())
            list.push_back({{"name", "Stopwatch"}, {"variablesReference", stopwatchScope}, {"expensive", false}});
        respond(message, {{"scopes", std::move(list)}});
    }

    // What a name stands for at the stop, as evaluate, hovers and the Watch
    // scope show it.
    struct NameValue {
        std::string result;
        std::string type;
        // A code address's place in program memory.
        std::string memoryReference;
    };

    // RAM variables, registers and bits read as the Watch panes read them
    // (in assembly a hexadecimal address reads that RAM byte); a label or a
    // C function gives its code address and a constant its value, never the
    // RAM byte at that number. Throws the reason for a name with no value.
    NameValue nameValue(const std::string& name) const
    {
        const auto asWatched = [&](std::string type) {
            const std::optional<std::string> value = debugger::evaluateWatch(name, chip(), program(), controller().ramCopy());
            if (!value)
                throw Refusal{name + " lies outside the RAM the emulator reads"};
            if (*value == debugger::unknownSymbolText)
                throw Refusal{program().cProgram ? name + " is not a variable or a function of the program"
                                                 : name + " is not a name of the program or a register of the chip"};
            return NameValue{*value, std::move(type), {}};
        };
        const auto codeAddress = [](std::uint32_t value) {
            return NameValue{hex4(value), "code address", hex4(value)};
        };
        if (program().cProgram) {
            const auto function = std::find_if(codeLabels.begin(), codeLabels.end(),
                                               [&](const CodeLabel& label) { return label.name == name; });
            if (!program().cVariables.contains(name) && function != codeLabels.end())
                return codeAddress(function->address);
            return asWatched("C variable");
        }
        if (chip().Registers.contains(name))
            return asWatched("register");
        const std::string lowerName = assembler::toLower(name);
        const ProgramSymbol* symbol = program().findSymbol(lowerName);
        if (symbol == nullptr)
            return asWatched("RAM byte");
        switch (nameKind(*symbol, ramVariables.contains(lowerName))) {
        case NameKind::codeAddress: return codeAddress(static_cast<std::uint32_t>(symbol->value));
        case NameKind::ramByte: return asWatched("RAM byte");
        case NameKind::ramBit: return asWatched("RAM bit");
        case NameKind::text: throw Refusal{name + " stands for a text and has no value"};
        case NameKind::constant: break;
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<std::uint32_t>(symbol->value));
        return {std::to_string(symbol->value) + " (" + hex + ")", "constant", {}};
    }

    std::string watchValue(const std::string& name) const
    {
        try {
            return nameValue(name).result;
        } catch (const Refusal&) {
            return std::string();
        }
    }

    void variables(const json& message, const json& arguments)
    {
        const int reference = arguments.at("variablesReference").get<int>();
        const std::vector<std::uint8_t> ram = controller().ramCopy();
        json list = json::array();
        if (reference == registersScope) {
            for (std::size_t i = 0; i < registers.size(); ++i) {
                const ChipRegister& record = *registers[i];
                list.push_back({{"name", record.name},
                                {"value", debugger::registerValue(record.name, chip(), ram).value_or("")},
                                {"memoryReference", std::string(ramMemory)},
                                {"presentationHint", readOnlyHint()},
                                {"variablesReference", record.bits.empty() ? 0 : bitsBase + static_cast<int>(i)}});
            }
        } else if (reference == variablesScope) {
            for (const std::string& name : debugger::userVariables(program())) {
                const auto found = program().cVariables.find(name);
                list.push_back({{"name", name},
                                {"value", found == program().cVariables.end() ? "" : debugger::variableValue(found->second, ram)},
                                {"presentationHint", readOnlyHint()},
                                {"variablesReference", 0}});
            }
        } else if (reference == stopwatchScope) {
            if (const std::optional<debugger::CycleCount> count = service.stopwatch()) {
                for (const auto& [name, value] : {std::pair{"instructions", count->instructions}, std::pair{"cycles", count->cycles}})
                    list.push_back({{"name", name},
                                    {"value", std::to_string(value)},
                                    {"presentationHint", readOnlyHint()},
                                    {"variablesReference", 0}});
            }
        } else if (reference == watchScope) {
            for (const std::string& name : watchNames)
                list.push_back({{"name", name},
                                {"value", watchValue(name)},
                                {"presentationHint", readOnlyHint()},
                                {"variablesReference", 0}});
        } else if (reference >= bitsBase && static_cast<std::size_t>(reference - bitsBase) < registers.size()) {
            const ChipRegister& record = *registers[static_cast<std::size_t>(reference - bitsBase)];
            const std::size_t address = static_cast<std::size_t>(std::max(record.address, 0));
            for (const RegisterBit& bit : record.bits) {
                const bool known = address < ram.size();
                const int value = known ? (ram[address] >> (bit.index & 7)) & 1 : 0;
                list.push_back({{"name", bit.name},
                                {"value", known ? std::to_string(value) : ""},
                                {"presentationHint", readOnlyHint()},
                                {"variablesReference", 0}});
            }
        } else {
            throw Refusal{"no such variables"};
        }
        respond(message, {{"variables", std::move(list)}});
    }

    // Not announced; a client that asks anyway learns why, and first
    // whether the value it typed is a number at all.
    void setVariable(const json&, const json& arguments)
    {
        const std::string name = arguments.at("name").get<std::string>();
        const std::string value = arguments.at("value").get<std::string>();
        if (!parseNumber(value))
            throw Refusal{"\"" + value + "\" is not a number: write it as 17, 0x11 or 0b10001"};
        throw Refusal{name + " cannot be set: " + std::string(readOnlyReason)};
    }

    // A watch name, a hover or a name typed in the console.
    void evaluate(const json& message, const json& arguments)
    {
        if (!debugging)
            throw Refusal{"debugging has not started"};
        const std::string expression = arguments.at("expression").get<std::string>();
        std::string name = expression;
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name.empty())
            throw Refusal{"nothing to evaluate"};
        const NameValue value = nameValue(name);
        if (arguments.value("context", "") == "watch"
            && std::find(watchNames.begin(), watchNames.end(), name) == watchNames.end())
            watchNames.push_back(name);
        json body{{"result", value.result},
                  {"type", value.type},
                  {"presentationHint", readOnlyHint()},
                  {"variablesReference", 0}};
        if (!value.memoryReference.empty())
            body["memoryReference"] = value.memoryReference;
        respond(message, std::move(body));
    }

    // --- memory and disassembly -----------------------------------------------------------

    // A memory reference: the RAM copy, the program image (also by an
    // instruction address, as the stack frames give it).
    std::pair<std::string_view, std::uint32_t> memoryPlace(const std::string& reference) const
    {
        if (reference == ramMemory)
            return {ramMemory, 0};
        if (reference == romMemory)
            return {romMemory, 0};
        if (const auto address = parseAddress(reference))
            return {romMemory, *address * 2};
        throw Refusal{"unknown memory reference " + reference};
    }

    void readMemory(const json& message, const json& arguments)
    {
        if (!debugging)
            throw Refusal{"debugging has not started"};
        const auto [memory, base] = memoryPlace(arguments.at("memoryReference").get<std::string>());
        const std::int64_t start = static_cast<std::int64_t>(base) + arguments.value("offset", std::int64_t{0});
        const std::int64_t count = std::max<std::int64_t>(0, arguments.at("count").get<std::int64_t>());
        const std::vector<std::uint8_t> bytes = memory == ramMemory ? controller().ramCopy() : program().image;
        std::vector<std::uint8_t> read;
        std::int64_t first = std::max<std::int64_t>(start, 0);
        for (std::int64_t at = first; at < start + count && at < static_cast<std::int64_t>(bytes.size()); ++at)
            read.push_back(bytes[static_cast<std::size_t>(at)]);
        json body{{"address", hex4(static_cast<std::uint32_t>(first))}, {"data", toBase64(read)}};
        if (count > static_cast<std::int64_t>(read.size()))
            body["unreadableBytes"] = count - static_cast<std::int64_t>(read.size());
        respond(message, std::move(body));
    }

    // Not announced; a client that asks anyway learns why.
    void writeMemory(const json&, const json& arguments)
    {
        if (memoryPlace(arguments.at("memoryReference").get<std::string>()).first != ramMemory)
            throw Refusal{"program memory is written by the download at the start"};
        throw Refusal{std::string(readOnlyReason)};
    }

    const std::vector<isa::DisassembledLine>& disassembled()
    {
        if (disassembly.empty()) {
            if (const isa::InstructionSet* set = isa::instructionSet(chip().Class, chip().SubClass)) {
                std::vector<std::uint16_t> words(program().wordCount());
                for (std::size_t i = 0; i < words.size(); ++i)
                    words[i] = program().word(static_cast<std::uint32_t>(i));
                disassembly = isa::disassemble(*set, words, workspace.previousInstructionSet != 0);
            }
        }
        return disassembly;
    }

    void disassemble(const json& message, const json& arguments)
    {
        if (!launched)
            throw Refusal{"no session"};
        const auto [memory, base] = memoryPlace(arguments.at("memoryReference").get<std::string>());
        if (memory != romMemory)
            throw Refusal{"only program memory holds instructions"};
        const std::int64_t address = static_cast<std::int64_t>(base / 2) + arguments.value("offset", std::int64_t{0}) / 2;
        const std::int64_t offset = arguments.value("instructionOffset", std::int64_t{0});
        const std::int64_t count = std::max<std::int64_t>(0, arguments.at("instructionCount").get<std::int64_t>());
        const std::vector<isa::DisassembledLine>& lines = disassembled();
        // The line at the address (or the first after it), then the offset.
        const auto at = std::lower_bound(lines.begin(), lines.end(), address, [](const isa::DisassembledLine& line, std::int64_t wanted) {
            return line.address < wanted;
        });
        const std::int64_t first = (at - lines.begin()) + offset;
        json list = json::array();
        for (std::int64_t index = first; index < first + count; ++index) {
            if (index < 0 || index >= static_cast<std::int64_t>(lines.size())) {
                // Before or beyond the program: placeholders keep the count,
                // at the addresses they would have.
                const std::int64_t end = lines.empty() ? 0 : lines.back().address + 1;
                const std::int64_t shown = index < 0 ? 0 : end + (index - static_cast<std::int64_t>(lines.size()));
                list.push_back({{"address", hex4(static_cast<std::uint32_t>(shown))},
                                {"instruction", "??"},
                                {"presentationHint", "invalid"}});
                continue;
            }
            const isa::DisassembledLine& line = lines[static_cast<std::size_t>(index)];
            std::string bytes;
            for (std::uint16_t word : line.words) {
                char text[8];
                std::snprintf(text, sizeof text, bytes.empty() ? "%04X" : " %04X", word);
                bytes += text;
            }
            json entry{{"address", hex4(static_cast<std::uint32_t>(line.address))},
                       {"instructionBytes", bytes},
                       {"instruction", line.text}};
            const SourcePosition position = program().lineAt(static_cast<std::uint32_t>(line.address));
            if (position.known()) {
                entry["location"] = sourceOf(program().fileOf(position));
                entry["line"] = clientLine(position.line);
            }
            if (const CodeLabel* label = labelAtOrBelow(static_cast<std::uint32_t>(line.address));
                label != nullptr && label->address == static_cast<std::uint32_t>(line.address))
                entry["symbol"] = label->name;
            list.push_back(std::move(entry));
        }
        respond(message, {{"instructions", std::move(list)}});
    }
};

DapServer::DapServer(std::filesystem::path installFolder, std::function<void(std::string_view)> write)
    : session_(std::make_shared<Session>())
{
    session_->installFolder = std::move(installFolder);
    session_->write = std::move(write);
}

DapServer::~DapServer() = default;

int DapServer::run(std::istream& in)
{
    Session& session = *session_;
    std::thread requests([&session] { session.dispatch(); });
    // The reader stops at the end of the input; a disconnect ends the
    // request thread, and the process with it. The reader keeps the
    // session's queue alive for as long as it may post to it.
    std::thread reader([shared = session_, &in] {
        FrameReader frames(in);
        for (;;) {
            Frame frame = frames.next();
            if (std::holds_alternative<EndOfInput>(frame))
                break;
            if (auto* problem = std::get_if<FramingProblem>(&frame)) {
                shared->post(std::move(*problem));
                continue;
            }
            json message = json::parse(std::get<std::string>(frame), nullptr, false);
            if (!message.is_discarded() && message.is_object())
                shared->post(std::move(message));
            else
                shared->post(FramingProblem{"a message that is not a JSON object: it is skipped"});
        }
        shared->post(InputEnded{});
    });
    requests.join();
    session.shutDown();
    // After a disconnect the reader may still wait for input: it is left
    // to the process's end.
    reader.detach();
    return 0;
}

} // namespace lumo::protocols
