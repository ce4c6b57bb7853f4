#include "protocols/DapServer.h"

#include "builder/BuildDriver.h"
#include "debugger/Breakpoints.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugController.h"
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
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

namespace lumo::protocols {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int targetThread = 1;
// Variable references: the three scopes, then a register's bits.
constexpr int registersScope = 1, variablesScope = 2, watchScope = 3, bitsBase = 1000;
// Memory references: the RAM copy and the program image.
constexpr std::string_view ramMemory = "ram", romMemory = "rom";

std::string hex4(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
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

// None for a text that is not base64.
std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const char* found = std::strchr(base64Digits, c);
        if (found == nullptr || c == '\0')
            return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(found - base64Digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
        }
    }
    return bytes;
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

// A request that cannot be answered: the error response's message.
struct Refusal {
    std::string message;
};

// Message boxes become output events; the last one is kept for the error
// response of a refused launch.
class EventPrompt : public UserPrompt {
public:
    explicit EventPrompt(std::function<void(const std::string&, const char*)> output) : output_(std::move(output)) {}
    void showMessage(std::string_view text, MessageIcon) override
    {
        {
            const std::lock_guard lock(mutex_);
            last_ = std::string(text);
        }
        output_(std::string(text) + "\n", "console");
    }
    // Nobody is there to answer: no.
    bool askYesNo(std::string_view) override { return false; }
    std::optional<FileChoice> chooseOpenFile(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<FileChoice> chooseSaveFile(const FileDialogRequest&) override { return std::nullopt; }
    bool showProjectSheet(ProjectSheet&) override { return false; }

    std::string takeLast()
    {
        const std::lock_guard lock(mutex_);
        return std::exchange(last_, std::string());
    }

private:
    std::function<void(const std::string&, const char*)> output_;
    std::mutex mutex_;
    std::string last_;
};

// The frame: the build pane's text goes out as output; the stops are
// seen by waiting for the debugger to go idle.
class EventFrame : public FrameSink {
public:
    explicit EventFrame(std::function<void(const std::string&, const char*)> output) : output_(std::move(output)) {}
    using FrameSink::send;
    void send(FrameCode code, const FrameMessage& message) override
    {
        if (code == FrameCode::ReplaceBuildText)
            buildText = message.text;
        else if (code == FrameCode::AppendBuildText)
            buildText += message.text;
        if ((code == FrameCode::AppendBuildText || code == FrameCode::ReplaceBuildText) && !message.text.empty())
            output_(message.text, "stdout");
    }
    // The build pane's text as the build left it.
    std::string buildText;

private:
    std::function<void(const std::string&, const char*)> output_;
};

// The client's breakpoints by source line, as the editors' marks the
// start collects.
class ClientEditors : public debugger::EditorAccess {
public:
    std::vector<std::string> documentPaths() const override
    {
        std::vector<std::string> paths;
        for (const auto& [path, lines] : marks_)
            paths.push_back(path);
        return paths;
    }
    std::vector<int> breakpointMarks(const std::string& path) const override
    {
        const auto found = marks_.find(path);
        return found == marks_.end() ? std::vector<int>{} : found->second;
    }
    std::string activeDocument() const override { return {}; }
    int caretRow() const override { return 0; }
    void clearBreakpointMarks() override { marks_.clear(); }
    void setMarks(const std::string& path, std::vector<int> lines)
    {
        if (lines.empty())
            marks_.erase(path);
        else
            marks_[path] = std::move(lines);
    }

private:
    std::map<std::string, std::vector<int>> marks_;
};

// What the request thread works through, in order.
struct LinkWake {};
struct StopSeen {
    std::uint64_t serial;
};
struct InputEnded {};
using WorkItem = std::variant<json, LinkWake, StopSeen, InputEnded>;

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
    ClientEditors editors;
    std::unique_ptr<debugger::EmulatorAttachment> attachment;
    std::unique_ptr<debugger::DebugController> controller;
    bool launched = false;
    bool debugging = false;
    bool stopOnEntry = true;
    bool terminatedSent = false;
    bool ended = false;
    std::vector<std::uint32_t> instructionBreakpoints;
    std::vector<std::string> watchNames;
    std::vector<const ChipRegister*> registers;
    std::vector<isa::DisassembledLine> disassembly;

    // The wait for the next stop.
    std::thread watcher;
    std::atomic<bool> watcherCancel{false};
    std::uint64_t stopSerial = 0;
    std::string stopReason;

    ~Session() { shutDown(); }

    // The debugger's threads and the emulator end.
    void shutDown()
    {
        cancelWatcher();
        if (controller && controller->debugging())
            controller->stop();
        controller.reset();
        attachment.reset();
    }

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
            } else if (const auto* seen = std::get_if<StopSeen>(&item)) {
                stopSeen(seen->serial);
            } else {
                request(std::get<json>(item));
            }
        }
        cancelWatcher();
    }

    // --- the session's state ----------------------------------------------------------

    const ChipRecord& chip() const { return *workspace.currentChip; }
    const ProgramDatabase& program() const { return builder.program; }

    debugger::DebugState state() const
    {
        debugger::DebugState state;
        state.projectOpen = workspace.isOpen != 0;
        state.lastBuildOk = workspace.lastBuildOk != 0;
        state.linkUp = attachment && attachment->link().linkUp;
        state.debugging = debugging;
        state.busy = debugging && controller->busy();
        state.chipClass = workspace.currentChip ? workspace.currentChip->Class : 0;
        state.subClass = workspace.currentChip ? workspace.currentChip->SubClass : 0;
        return state;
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
        if (debugging && controller && !controller->debugging()) {
            debugging = false;
            cancelWatcher();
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
        if (attachment)
            attachment->link().processEvents();
        noticeEnd();
    }

    // --- stops --------------------------------------------------------------------------

    void cancelWatcher()
    {
        watcherCancel = true;
        if (watcher.joinable())
            watcher.join();
        watcherCancel = false;
    }

    // After a command that lets the target go: the stopped event follows
    // when the debugger has shown the stop and sleeps.
    void watchForStop(std::string reason)
    {
        cancelWatcher();
        stopReason = std::move(reason);
        const std::uint64_t serial = ++stopSerial;
        debugger::DebugController* watched = controller.get();
        watcher = std::thread([this, serial, watched] {
            while (!watcherCancel) {
                if (watched->waitIdle(50ms)) {
                    post(StopSeen{serial});
                    return;
                }
            }
        });
    }

    void stopSeen(std::uint64_t serial)
    {
        if (serial != stopSerial || stopReason.empty())
            return;
        noticeEnd();
        if (!debugging)
            return;
        std::string reason = std::exchange(stopReason, std::string());
        if (reason == "breakpoint") {
            const std::uint32_t pc = controller->currentPc();
            if (std::find(instructionBreakpoints.begin(), instructionBreakpoints.end(), pc) != instructionBreakpoints.end())
                reason = "instruction breakpoint";
        }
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
                initialize(message);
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
            else if (command == "continue")
                resume(message, debugger::commandId::run, "breakpoint", arguments);
            else if (command == "next")
                resume(message, debugger::commandId::stepOver, "step", arguments);
            else if (command == "stepIn")
                resume(message, debugger::commandId::step, "step", arguments);
            else if (command == "stepOut")
                resume(message, debugger::commandId::stepOut, "step", arguments);
            else if (command == "pause")
                pause(message);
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
        if (attachment)
            linkEvents();
    }

    void initialize(const json& message)
    {
        respond(message, {{"supportsConfigurationDoneRequest", true},
                          {"supportsSetVariable", true},
                          {"supportsEvaluateForHovers", true},
                          {"supportsReadMemoryRequest", true},
                          {"supportsWriteMemoryRequest", true},
                          {"supportsDisassembleRequest", true},
                          {"supportsInstructionBreakpoints", true},
                          {"supportsSteppingGranularity", true},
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

        workspace.installFolder = installFolder.string();
        workspace.catalogue.load(installFolder);
        workspace.prompt = &prompt;
        workspace.mainWindow = &frame;
        workspace.builder = &builder;
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(project, error).lexically_normal();
        workspace.filePath = (error ? std::filesystem::path(project) : absolute).string();
        if (!workspace.load(workspace.filePath) || !builder.selectChip(workspace)) {
            const std::string shown = prompt.takeLast();
            throw Refusal{shown.empty() ? "cannot open the project " + project : shown};
        }
        workspace.publishState();
        workspace.notifyChanged();

        // Start Debugging builds when the last build is not good; a fresh
        // session has none, so "build": false builds only then.
        if ((build || workspace.lastBuildOk == 0) && !buildProject(workspace, builder)) {
            // The build's own verdict and errors, without its first line.
            std::string text = frame.buildText;
            if (const std::size_t end = text.find('\n'); text.starts_with("Compile") && end != std::string::npos)
                text.erase(0, end + 1);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            const std::string shown = prompt.takeLast();
            throw Refusal{!shown.empty() ? shown : text.empty() ? "the build failed" : text};
        }

        std::optional<std::string> setting;
        if (emulator != "usb") {
            if (!emulator.starts_with("virtual"))
                throw Refusal{"\"emulator\" is \"usb\" or \"virtual[,key=value...]\""};
            setting = emulator;
        }
        auto attached = std::make_unique<debugger::EmulatorAttachment>();
        std::string attachError;
        if (!attached->attach(setting, debugger::virtualKindFor(chip().Class, chip().SubClass), attachError,
                              [this] { post(LinkWake{}); }))
            throw Refusal{attachError};
        if (!attached->prepareTarget(workspace, attachError))
            throw Refusal{attachError};
        attachment = std::move(attached);
        controller = std::make_unique<debugger::DebugController>(attachment->link(), prompt, frame, editors,
                                                                 workspace.breakpoints);
        attachment->link().onLinkLost = [this] {
            if (controller)
                controller->linkLost();
        };
        registers.clear();
        for (const auto& [name, record] : chip().Registers)
            registers.push_back(&record);
        std::sort(registers.begin(), registers.end(),
                  [](const ChipRegister* a, const ChipRegister* b) { return a->position < b->position; });

        if (const auto refusal = debugger::debugCommandRefusal(debugger::commandId::startDebugging, state()))
            throw Refusal{*refusal};
        prompt.takeLast();
        if (!controller->start(chip(), program())) {
            const std::string shown = prompt.takeLast();
            throw Refusal{shown.empty() ? "the start failed" : shown};
        }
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
            watchForStop("entry");
        } else if (controller->runCommand()) {
            watchForStop("breakpoint");
        }
    }

    // The breakpoints of every file and the instruction breakpoints, to
    // the emulator when a session runs.
    void sendBreakpoints()
    {
        std::vector<BreakpointRecord> list;
        debugger::collectBreakpoints(editors, list);
        for (std::uint32_t address : instructionBreakpoints)
            list.push_back({std::string(), 0, static_cast<std::int32_t>(address)});
        if (debugging)
            controller->setBreakpoints(std::move(list));
        else
            workspace.breakpoints = std::move(list);
    }

    // How many breakpoints the chip takes: as many as its registers, or any
    // number in the breakpoint image.
    std::size_t breakpointCapacity() const
    {
        const emulator::ChipProfile* profile = emulator::chipProfile(chip().Class, chip().SubClass);
        return profile != nullptr && profile->breakpoints == emulator::BreakpointMechanism::registers
                   ? profile->breakpointRegisters
                   : static_cast<std::size_t>(-1);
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
        // Lines with code become marks; the others are reported unverified.
        std::vector<int> marks;
        json answers = json::array();
        std::size_t taken = 0;
        for (const std::string& other : editors.documentPaths()) {
            if (other != path)
                taken += editors.breakpointMarks(other).size();
        }
        for (int line : lines) {
            const int address = debugger::lineAddress(program(), path, line);
            json answer{{"line", line}, {"verified", false}, {"source", {{"path", path}}}};
            if (address < 0) {
                answer["message"] = "no code is placed at this line";
            } else if (taken + marks.size() + instructionBreakpoints.size() >= breakpointCapacity()) {
                answer["message"] = "断点数量超出2个";
            } else {
                answer["verified"] = true;
                answer["instructionReference"] = hex4(static_cast<std::uint32_t>(address));
                marks.push_back(line);
            }
            answers.push_back(std::move(answer));
        }
        std::vector<int> sorted = marks;
        std::sort(sorted.begin(), sorted.end());
        editors.setMarks(path, std::move(sorted));
        sendBreakpoints();
        respond(message, {{"breakpoints", std::move(answers)}});
    }

    void setInstructionBreakpoints(const json& message, const json& arguments)
    {
        instructionBreakpoints.clear();
        json answers = json::array();
        std::size_t taken = 0;
        for (const std::string& path : editors.documentPaths())
            taken += editors.breakpointMarks(path).size();
        for (const json& breakpoint : arguments.value("breakpoints", json::array())) {
            const std::optional<std::uint32_t> base = parseAddress(breakpoint.value("instructionReference", ""));
            const std::int64_t offset = breakpoint.value("offset", 0);
            json answer{{"verified", false}};
            const std::int64_t address = base ? static_cast<std::int64_t>(*base) + offset : -1;
            if (address < 0 || static_cast<std::size_t>(address) >= program().wordCount()) {
                answer["message"] = "no program word at this address";
            } else if (taken + instructionBreakpoints.size() >= breakpointCapacity()) {
                answer["message"] = "断点数量超出2个";
            } else {
                answer["verified"] = true;
                answer["instructionReference"] = hex4(static_cast<std::uint32_t>(address));
                instructionBreakpoints.push_back(static_cast<std::uint32_t>(address));
            }
            answers.push_back(std::move(answer));
        }
        sendBreakpoints();
        respond(message, {{"breakpoints", std::move(answers)}});
    }

    // Continue, Next, Step In and Step Out: the Debug menu's Run, Step Over,
    // Step and Step Out, by lines or, with the instruction granularity, by
    // machine instructions.
    void resume(const json& message, int command, const char* reason, const json& arguments)
    {
        check(command);
        const bool byInstruction = arguments.value("granularity", "") == "instruction";
        bool done = false;
        switch (command) {
        case debugger::commandId::run: done = controller->runCommand(); break;
        case debugger::commandId::stepOver:
            done = byInstruction ? controller->instructionStepOverCommand() : controller->stepOverCommand();
            break;
        case debugger::commandId::step:
            done = byInstruction ? controller->instructionStepCommand() : controller->stepCommand();
            break;
        case debugger::commandId::stepOut:
            done = byInstruction ? controller->instructionStepOutCommand() : controller->stepOutCommand();
            break;
        default: break;
        }
        if (!done) {
            const std::string shown = prompt.takeLast();
            throw Refusal{shown.empty() ? "the emulator did not take the command" : shown};
        }
        respond(message, command == debugger::commandId::run ? json{{"allThreadsContinued", true}} : json::object());
        watchForStop(reason);
    }

    void pause(const json& message)
    {
        check(debugger::commandId::breakTarget);
        controller->breakCommand();
        respond(message);
        watchForStop("pause");
    }

    void disconnect(const json& message, bool disconnecting)
    {
        cancelWatcher();
        if (controller && controller->debugging())
            controller->stop();
        const bool wasDebugging = debugging;
        debugging = false;
        respond(message);
        if (!disconnecting && wasDebugging)
            sendTerminated();
        if (disconnecting)
            ended = true;
    }

    // --- the stop's values -----------------------------------------------------------------

    std::uint32_t currentPc() const { return controller->currentPc(); }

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
        return {{"name", std::filesystem::path(path).filename().string()}, {"path", path}};
    }

    void stackTrace(const json& message)
    {
        if (!debugging)
            throw Refusal{"debugging has not started"};
        const std::uint32_t pc = currentPc();
        json frame{{"id", 1}, {"name", hex4(pc)}, {"line", 0}, {"column", 0}, {"instructionPointerReference", hex4(pc)}};
        const SourcePosition position = program().lineAt(pc);
        if (position.known() && static_cast<std::size_t>(position.file) < program().files.size()) {
            frame["source"] = sourceOf(program().files[static_cast<std::size_t>(position.file)]);
            frame["line"] = position.line;
            frame["column"] = 1;
        }
        respond(message, {{"stackFrames", json::array({frame})}, {"totalFrames", 1}});
    }

    void scopes(const json& message)
    {
        json list = json::array({{{"name", "Registers"}, {"variablesReference", registersScope}, {"expensive", false}}});
        if (program().cProgram)
            list.push_back({{"name", "Variables"}, {"variablesReference", variablesScope}, {"expensive", false}});
        list.push_back({{"name", "Watch"}, {"variablesReference", watchScope}, {"expensive", false}});
        respond(message, {{"scopes", std::move(list)}});
    }

    std::string watchValue(const std::string& name) const
    {
        return debugger::evaluateWatch(name, chip(), program(), controller->ramCopy()).value_or("");
    }

    void variables(const json& message, const json& arguments)
    {
        const int reference = arguments.at("variablesReference").get<int>();
        const std::vector<std::uint8_t> ram = controller->ramCopy();
        json list = json::array();
        if (reference == registersScope) {
            for (std::size_t i = 0; i < registers.size(); ++i) {
                const ChipRegister& record = *registers[i];
                list.push_back({{"name", record.name},
                                {"value", debugger::registerValue(record.name, chip(), ram).value_or("")},
                                {"memoryReference", std::string(ramMemory)},
                                {"variablesReference", record.bits.empty() ? 0 : bitsBase + static_cast<int>(i)}});
            }
        } else if (reference == variablesScope) {
            for (const std::string& name : debugger::userVariables(program())) {
                const auto found = program().cVariables.find(name);
                list.push_back({{"name", name},
                                {"value", found == program().cVariables.end() ? "" : debugger::variableValue(found->second, ram)},
                                {"variablesReference", 0}});
            }
        } else if (reference == watchScope) {
            for (const std::string& name : watchNames)
                list.push_back({{"name", name}, {"value", watchValue(name)}, {"variablesReference", 0}});
        } else if (reference >= bitsBase && static_cast<std::size_t>(reference - bitsBase) < registers.size()) {
            const ChipRegister& record = *registers[static_cast<std::size_t>(reference - bitsBase)];
            const std::size_t address = static_cast<std::size_t>(std::max(record.address, 0));
            for (const RegisterBit& bit : record.bits) {
                const bool known = address < ram.size();
                const int value = known ? (ram[address] >> (bit.index & 7)) & 1 : 0;
                list.push_back({{"name", bit.name}, {"value", known ? std::to_string(value) : ""}, {"variablesReference", 0}});
            }
        } else {
            throw Refusal{"no such variables"};
        }
        respond(message, {{"variables", std::move(list)}});
    }

    void setVariable(const json& message, const json& arguments)
    {
        if (!debugging)
            throw Refusal{"debugging has not started"};
        const int reference = arguments.at("variablesReference").get<int>();
        const std::string name = arguments.at("name").get<std::string>();
        const std::string value = arguments.at("value").get<std::string>();
        bool written = false;
        if (reference == registersScope) {
            written = controller->editRegister(name, value);
        } else if (reference == watchScope) {
            written = controller->editWatchValue(name, value);
        } else {
            throw Refusal{reference == variablesScope ? "C variables are not edited" : "this value is not edited"};
        }
        if (!written)
            throw Refusal{"nothing was written: " + name + " has no RAM address"};
        const std::string shown = reference == registersScope
                                      ? debugger::registerValue(name, chip(), controller->ramCopy()).value_or("")
                                      : watchValue(name);
        respond(message, {{"value", shown}});
    }

    // A watch name (or a hover) as the Watch panes evaluate it.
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
        const std::string value = debugger::evaluateWatch(name, chip(), program(), controller->ramCopy())
                                      .value_or(debugger::unknownSymbolText);
        if (arguments.value("context", "") == "watch"
            && std::find(watchNames.begin(), watchNames.end(), name) == watchNames.end())
            watchNames.push_back(name);
        respond(message, {{"result", value}, {"variablesReference", 0}});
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
        const std::vector<std::uint8_t> bytes = memory == ramMemory ? controller->ramCopy() : program().image;
        std::vector<std::uint8_t> read;
        std::int64_t first = std::max<std::int64_t>(start, 0);
        for (std::int64_t at = first; at < start + count && at < static_cast<std::int64_t>(bytes.size()); ++at)
            read.push_back(bytes[static_cast<std::size_t>(at)]);
        json body{{"address", hex4(static_cast<std::uint32_t>(first))}, {"data", toBase64(read)}};
        if (count > static_cast<std::int64_t>(read.size()))
            body["unreadableBytes"] = count - static_cast<std::int64_t>(read.size());
        respond(message, std::move(body));
    }

    void writeMemory(const json& message, const json& arguments)
    {
        if (!debugging)
            throw Refusal{"debugging has not started"};
        const auto [memory, base] = memoryPlace(arguments.at("memoryReference").get<std::string>());
        if (memory != ramMemory)
            throw Refusal{"program memory is written by the download at the start"};
        const auto data = fromBase64(arguments.at("data").get<std::string>());
        if (!data)
            throw Refusal{"the data is not base64"};
        const std::int64_t start = static_cast<std::int64_t>(base) + arguments.value("offset", std::int64_t{0});
        if (start < 0)
            throw Refusal{"no RAM below address 0"};
        const std::size_t written = controller->editRam(static_cast<long>(start), *data);
        if (written == 0 && !data->empty())
            throw Refusal{"no RAM at " + hex4(static_cast<std::uint32_t>(start))};
        respond(message, {{"offset", 0}, {"bytesWritten", written}});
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
            if (position.known() && static_cast<std::size_t>(position.file) < program().files.size()) {
                entry["location"] = sourceOf(program().files[static_cast<std::size_t>(position.file)]);
                entry["line"] = position.line;
            }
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
        while (const std::optional<std::string> body = readFramedMessage(in)) {
            json message = json::parse(*body, nullptr, false);
            if (!message.is_discarded() && message.is_object())
                shared->post(std::move(message));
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
