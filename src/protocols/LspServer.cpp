#include "protocols/LspServer.h"

#include "analysis/HoverText.h"
#include "analysis/LanguageQueries.h"
#include "analysis/Scheduler.h"
#include "asm/common/Names.h"
#include "analysis/ProjectAnalysis.h"
#include "asm/common/SourceFiles.h"
#include "builder/TextEncoding.h"
#include "platform/Platform.h"
#include "protocols/Framing.h"
#include "workspace/ProjectWorkspace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <variant>

namespace lumo::protocols {

namespace {

using json = nlohmann::json;

// JSON-RPC error codes.
constexpr int parseError = -32700, invalidRequest = -32600, methodNotFound = -32601, invalidParams = -32602,
              requestFailed = -32803;

struct RpcError {
    int code;
    std::string message;
};

// --- positions: UTF-16 code units in the protocol, bytes in the texts ---------------

std::size_t utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// UTF-16 units of a UTF-8 text.
int utf16Length(std::string_view text)
{
    int units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(static_cast<unsigned char>(text[i]));
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// The byte offset of a line and a UTF-16 column in a UTF-8 text, clamped
// to the text (a position past a line's end is its end).
std::size_t offsetOf(std::string_view text, int line, int character)
{
    std::size_t offset = 0;
    for (int row = 0; row < line; ++row) {
        const std::size_t end = text.find('\n', offset);
        if (end == std::string_view::npos)
            return text.size();
        offset = end + 1;
    }
    int units = 0;
    while (offset < text.size() && text[offset] != '\n' && units < character) {
        const std::size_t length = utf8Length(static_cast<unsigned char>(text[offset]));
        units += length == 4 ? 2 : 1;
        offset = std::min(text.size(), offset + length);
    }
    return offset;
}

// The text of a line (counted from 1), without its line end.
std::string_view lineOf(std::string_view text, int number)
{
    std::size_t start = 0;
    for (int row = 1; row < number; ++row) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return {};
        start = end + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
        end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// --- URIs -------------------------------------------------------------------------

std::string uriOf(const std::string& path)
{
    return platform::fileUri(path);
}

// The canonical path of a file URI; none for other schemes and hosts.
std::optional<std::string> pathOf(const std::string& uri)
{
    const std::optional<std::string> path = platform::pathFromFileUri(uri);
    if (!path)
        return std::nullopt;
    return analysis::canonicalPath(*path);
}

// The file name of a path text.
std::string fileNameOf(const std::string& path)
{
    return platform::pathText(platform::pathFromText(path).filename());
}

json position(int line, int character)
{
    return {{"line", std::max(0, line)}, {"character", std::max(0, character)}};
}

} // namespace

struct LspServer::State {
    std::filesystem::path installFolder;
    std::function<void(std::string_view)> write;
    bool shutdownRequested = false;
    bool exitReceived = false;
    // The files told to belong to no project, each once.
    std::set<std::string> toldNoProject;

    // The open documents' texts (UTF-8), by canonical path.
    std::map<std::string, std::string> documents;

    // A result of a project's scheduler, waiting for the server's thread.
    struct Delivery {
        std::string projectFile;
        std::uint64_t serial = 0;
        std::uint64_t generation = 0;
        analysis::Analysis result;
    };
    // What the server's thread has to do: messages the reader took from the
    // input and the headers it could not use (in order), the schedulers'
    // results, the end of the input.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Frame> messages;
        std::deque<Delivery> deliveries;
        bool ended = false;
    };
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::uint64_t nextSerial = 0;
    std::uint64_t runs = 0;

    // A project, its last analysis and the scheduler that runs the next.
    struct Project {
        std::unique_ptr<ProjectWorkspace> workspace;
        analysis::Analysis analysis;
        std::set<std::string> published;
        // The project file's time when it was read.
        std::filesystem::file_time_type written;
        // Which reading of the project file this is: a result of an earlier
        // one is dropped.
        std::uint64_t serial = 0;
        // A document of the project changed since the last input went to
        // the scheduler.
        bool dirty = false;
        // Declared last: it ends (and waits for its run) before the
        // workspace whose chip the run reads.
        std::unique_ptr<analysis::Scheduler> scheduler;
    };
    std::map<std::string, Project> projects;
    // The project file each document belongs to ("" for none).
    std::map<std::string, std::string> owners;

    // --- output -----------------------------------------------------------------------

    void send(const json& message)
    {
        write(framedMessage(message.dump(-1, ' ', false, json::error_handler_t::replace)));
    }
    void respond(const json& id, json result) { send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}); }
    void fail(const json& id, int code, const std::string& message)
    {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
    }
    void notify(const std::string& method, json params)
    {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

    // --- projects ---------------------------------------------------------------------

    // The text of a file: its open document, else the file on disk shown
    // as UTF-8 (a GBK source is converted).
    std::optional<std::string> textOf(const std::string& path) const
    {
        if (const auto open = documents.find(path); open != documents.end())
            return open->second;
        std::string bytes;
        if (!assembler::readWholeFile(path, bytes))
            return std::nullopt;
        return sourceTextForDisplay(bytes);
    }

    // A project as its file says now: read once, and anew whenever the file
    // changed since (a file added by "lumo add" or the window, another
    // instruction set chosen); the documents it listed are looked up again.
    Project* load(const std::string& projectFile)
    {
        std::error_code error;
        const std::filesystem::file_time_type written =
            std::filesystem::last_write_time(platform::pathFromText(projectFile), error);
        std::set<std::string> published;
        if (const auto known = projects.find(projectFile); known != projects.end()) {
            if (error || known->second.written == written)
                return &known->second;
            published = std::move(known->second.published);
            projects.erase(known);
            owners.clear();
        }
        auto workspace = std::make_unique<ProjectWorkspace>();
        workspace->installFolder = platform::pathText(installFolder);
        workspace->catalogue.load(installFolder);
        if (!workspace->load(projectFile) || workspace->currentChip == nullptr)
            return nullptr;
        Project& project = projects[projectFile];
        project.workspace = std::move(workspace);
        project.written = written;
        project.serial = ++nextSerial;
        project.dirty = true;
        project.scheduler = std::make_unique<analysis::Scheduler>(
            [inbox = inbox, projectFile, serial = project.serial](std::uint64_t generation, analysis::Analysis result) {
                {
                    std::lock_guard lock(inbox->mutex);
                    inbox->deliveries.push_back({projectFile, serial, generation, std::move(result)});
                }
                inbox->changed.notify_all();
            });
        // The diagnostics shown for the project's files before: emptied by
        // the next analysis where they are gone.
        project.published = std::move(published);
        return &project;
    }

    // The project file in the document's folder or a folder above that
    // lists it (or read it as an include at its last analysis).
    std::string ownerOf(const std::string& path)
    {
        if (const auto known = owners.find(path); known != owners.end()) {
            // The owner's file may have changed: read anew, the owner
            // looked up again.
            load(known->second);
            if (const auto still = owners.find(path); still != owners.end())
                return still->second;
        }
        std::string owner;
        std::error_code error;
        for (std::filesystem::path folder = platform::pathFromText(path).parent_path(); owner.empty();
             folder = folder.parent_path()) {
            for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
                 entry.increment(error)) {
                if (entry->path().extension() != ".mpj" || !entry->is_regular_file(error))
                    continue;
                const std::string candidate = analysis::canonicalPath(platform::pathText(entry->path()));
                Project* project = load(candidate);
                if (project == nullptr)
                    continue;
                const auto lists = [&path](const std::vector<std::string>& files) {
                    return std::any_of(files.begin(), files.end(), [&path](const std::string& file) {
                        return analysis::canonicalPath(file) == path;
                    });
                };
                if (lists(project->workspace->sourceFiles) || lists(project->workspace->headerFiles)
                    || std::find(project->analysis.files.begin(), project->analysis.files.end(), path)
                           != project->analysis.files.end()) {
                    owner = candidate;
                    break;
                }
            }
            if (folder == folder.parent_path())
                break;
        }
        // A file a project's analysis read (the chip's include file in the
        // install folder, an include of another folder) is that project's.
        for (auto known = projects.begin(); owner.empty() && known != projects.end(); ++known) {
            const std::vector<std::string>& files = known->second.analysis.files;
            if (std::find(files.begin(), files.end(), path) != files.end())
                owner = known->first;
        }
        // A file of no project is looked for again next time: a project may
        // list it by then.
        if (!owner.empty())
            owners[path] = owner;
        return owner;
    }

    // The project's documents changed: an analysis follows when the input
    // is drained (a burst of edits gives one run of the last text).
    void markChanged(const std::string& projectFile)
    {
        if (Project* project = load(projectFile))
            project->dirty = true;
    }

    // Hands the changed projects' texts to their schedulers.
    void submitChanged()
    {
        for (auto& [file, project] : projects) {
            if (!project.dirty)
                continue;
            project.dirty = false;
            if (project.workspace->language == languageC)
                continue;
            analysis::AnalysisInput input = analysis::inputFor(*project.workspace);
            for (const auto& [path, text] : documents)
                input.overlay.emplace(path, text);
            project.scheduler->submit(std::move(input));
            ++runs;
        }
    }

    // The results delivered so far, published.
    void takeDeliveries()
    {
        std::deque<Delivery> delivered;
        {
            std::lock_guard lock(inbox->mutex);
            delivered.swap(inbox->deliveries);
        }
        for (Delivery& delivery : delivered) {
            const auto found = projects.find(delivery.projectFile);
            if (found == projects.end() || found->second.serial != delivery.serial
                || found->second.scheduler->generation() != delivery.generation)
                continue;
            found->second.analysis = std::move(delivery.result);
            publish(found->second);
        }
    }

    // The project with the analysis of its documents as they stand (a
    // request waits for the run in progress).
    Project* current(const std::string& projectFile)
    {
        Project* project = load(projectFile);
        if (project == nullptr)
            return nullptr;
        submitChanged();
        project->scheduler->settle();
        takeDeliveries();
        return project;
    }

    // Every analysis handed out has been published.
    void settle()
    {
        submitChanged();
        for (auto& [file, project] : projects)
            project.scheduler->settle();
        takeDeliveries();
    }

    // The diagnostics of every file the run read, and empty lists for the
    // files that had some before.
    void publish(Project& project)
    {
        std::map<std::string, json> byFile;
        for (const std::string& file : project.analysis.files)
            byFile[file] = json::array();
        for (const std::string& file : project.published)
            byFile.emplace(file, json::array());
        for (const analysis::Diagnostic& diagnostic : project.analysis.diagnostics) {
            if (diagnostic.file.empty())
                continue;
            const int line = diagnostic.line - 1;
            const std::optional<std::string> text = textOf(diagnostic.file);
            const std::string_view row = text ? lineOf(*text, diagnostic.line) : std::string_view();
            int start = 0;
            int end = utf16Length(row);
            // The offending word where the analysis found it, else the line.
            if (diagnostic.column >= 0 && static_cast<std::size_t>(diagnostic.column + diagnostic.length) <= row.size()) {
                start = utf16Length(row.substr(0, static_cast<std::size_t>(diagnostic.column)));
                end = start + utf16Length(row.substr(static_cast<std::size_t>(diagnostic.column),
                                                     static_cast<std::size_t>(diagnostic.length)));
            }
            // The assembler's own text, then what it means.
            const std::string message =
                diagnostic.explanation.empty() ? diagnostic.message : diagnostic.message + "\n" + diagnostic.explanation;
            byFile[diagnostic.file].push_back({{"range", {{"start", position(line, start)}, {"end", position(line, end)}}},
                                               {"severity", diagnostic.warning ? 2 : 1},
                                               {"source", "lumo"},
                                               {"message", message}});
        }
        project.published.clear();
        for (auto& [file, list] : byFile) {
            if (!list.empty())
                project.published.insert(file);
            notify("textDocument/publishDiagnostics", {{"uri", uriOf(file)}, {"diagnostics", std::move(list)}});
        }
    }

    void documentChanged(const std::string& path)
    {
        const std::string owner = ownerOf(path);
        if (owner.empty()) {
            if (toldNoProject.insert(path).second) {
                notify("window/showMessage",
                       {{"type", 3},
                        {"message", "lumo: " + fileNameOf(path)
                                        + " belongs to no project (.mpj) that lists it: no diagnostics, definitions "
                                          "or references for it."}});
            }
            return;
        }
        markChanged(owner);
    }

    // --- requests ------------------------------------------------------------------------

    std::string documentPath(const json& params) const
    {
        const auto path = pathOf(params.at("textDocument").at("uri").get<std::string>());
        if (!path)
            throw RpcError{invalidParams, "only file: URIs are served"};
        return *path;
    }

    // A place of a document, asked by a request: its file, line (from 1)
    // and the line's text, with the byte column; the project it belongs
    // to, analysed as its documents stand.
    struct Place {
        std::string file;
        int line = 0;
        std::string text;
        std::size_t column = 0;
        Project* project = nullptr;
    };
    Place placeOf(const json& params)
    {
        Place place;
        place.file = documentPath(params);
        place.line = params.at("position").at("line").get<int>() + 1;
        const int character = params.at("position").at("character").get<int>();
        if (const std::optional<std::string> text = textOf(place.file); text && place.line >= 1) {
            place.text = std::string(lineOf(*text, place.line));
            place.column = offsetOf(place.text, 0, character);
        }
        const std::string owner = ownerOf(place.file);
        place.project = owner.empty() ? nullptr : current(owner);
        return place;
    }

    // What the name at a request's place stands for.
    std::optional<analysis::Resolution> resolveAt(const Place& place) const
    {
        if (place.project == nullptr)
            return std::nullopt;
        return analysis::resolve(place.project->analysis, place.file, place.text, place.line, place.column);
    }

    json range(const std::string& file, int line, int byteColumn, int byteLength)
    {
        const std::optional<std::string> text = textOf(file);
        int start = 0;
        int end = 0;
        if (text) {
            // The analysis counts bytes of the file as read; the text here is
            // UTF-8, which differs only where a GBK file holds non-ASCII
            // characters before the name.
            const std::string_view row = lineOf(*text, line);
            const std::size_t from = std::min<std::size_t>(row.size(), static_cast<std::size_t>(std::max(0, byteColumn)));
            start = utf16Length(row.substr(0, from));
            end = start + utf16Length(row.substr(from, static_cast<std::size_t>(std::max(0, byteLength))));
        }
        return {{"start", position(line - 1, start)}, {"end", position(line - 1, end)}};
    }

    json location(const std::string& file, int line, int byteColumn, int byteLength)
    {
        return {{"uri", uriOf(file)}, {"range", range(file, line, byteColumn, byteLength)}};
    }
    json location(const analysis::Reference& place)
    {
        return location(place.file, place.line, place.column, place.length);
    }

    // Whether a use is the place the name is defined.
    static bool isDefinition(const analysis::Resolution& resolution, const analysis::Reference& use)
    {
        return resolution.definition && use.file == resolution.definition->file
               && use.line == resolution.definition->line && use.column == resolution.definition->column;
    }

    json definition(const json& params)
    {
        const std::optional<analysis::Resolution> resolution = resolveAt(placeOf(params));
        if (!resolution || !resolution->definition)
            return nullptr;
        return location(*resolution->definition);
    }

    json references(const json& params)
    {
        const std::optional<analysis::Resolution> resolution = resolveAt(placeOf(params));
        json list = json::array();
        if (!resolution)
            return list;
        const bool withDeclaration = params.value("context", json::object()).value("includeDeclaration", true);
        for (const analysis::Reference& use : resolution->uses) {
            if (withDeclaration || !isDefinition(*resolution, use))
                list.push_back(location(use));
        }
        return list;
    }

    // The uses of the name in the document: the definition as written to,
    // the others as read.
    json highlights(const json& params)
    {
        const Place place = placeOf(params);
        const std::optional<analysis::Resolution> resolution = resolveAt(place);
        json list = json::array();
        if (!resolution)
            return list;
        for (const analysis::Reference& use : analysis::usesIn(*resolution, place.file)) {
            list.push_back({{"range", range(use.file, use.line, use.column, use.length)},
                            {"kind", isDefinition(*resolution, use) ? 3 : 2}});
        }
        return list;
    }

    // The word a rename would change, and the name it has now.
    json prepareRename(const json& params)
    {
        const Place place = placeOf(params);
        const std::optional<analysis::Resolution> resolution = resolveAt(place);
        if (!resolution)
            throw RpcError{requestFailed, "there is no name of the program here to rename"};
        for (const analysis::Reference& use : resolution->uses) {
            if (use.file == place.file && use.line == place.line && static_cast<std::size_t>(use.column) <= place.column
                && place.column <= static_cast<std::size_t>(use.column + use.length))
                return {{"range", range(use.file, use.line, use.column, use.length)}, {"placeholder", resolution->name}};
        }
        throw RpcError{requestFailed, "there is no name of the program here to rename"};
    }

    // Every use of the name, in every file of the project, written anew; a
    // refusal says why.
    json renameEdits(const json& params)
    {
        const Place place = placeOf(params);
        const std::optional<analysis::Resolution> resolution = resolveAt(place);
        if (!resolution)
            throw RpcError{requestFailed, "there is no name of the program here to rename"};
        const std::string newName = params.at("newName").get<std::string>();
        const analysis::RenameResult result =
            analysis::rename(place.project->analysis, *place.project->workspace->currentChip, *resolution, newName,
                             analysis::canonicalPath(platform::pathText(installFolder)));
        if (!result.refusal.empty())
            throw RpcError{requestFailed, "cannot rename: " + result.refusal};
        json changes = json::object();
        for (const analysis::Reference& edit : result.edits) {
            json& list = changes[uriOf(edit.file)];
            if (list.is_null())
                list = json::array();
            list.push_back({{"range", range(edit.file, edit.line, edit.column, static_cast<int>(resolution->name.size()))},
                            {"newText", newName}});
        }
        return {{"changes", changes}};
    }

    json hover(const json& params)
    {
        const Place place = placeOf(params);
        if (place.project == nullptr)
            return nullptr;
        std::string word;
        if (const std::optional<analysis::Resolution> resolution = resolveAt(place)) {
            word = resolution->name;
            if (resolution->scope == analysis::Resolution::Scope::macro)
                return {{"contents",
                         {{"kind", "markdown"},
                          {"value", "`" + word + "`: a name of its macro's body, defined at "
                                        + fileNameOf(resolution->definition->file) + ":"
                                        + std::to_string(resolution->definition->line)}}}};
        } else {
            word = std::string(assembler::nameAt(place.text, place.column).text);
        }
        if (word.empty())
            return nullptr;
        const ProjectWorkspace& workspace = *place.project->workspace;
        const std::string text = analysis::hoverText(word, place.project->analysis, *workspace.currentChip,
                                                     workspace.previousInstructionSet != 0);
        if (text.empty())
            return nullptr;
        return {{"contents", {{"kind", "markdown"}, {"value", text}}}};
    }

    static int completionKind(analysis::CompletionKind kind)
    {
        using analysis::CompletionKind;
        switch (kind) {
        case CompletionKind::label: return 18;        // reference
        case CompletionKind::symbol: return 21;       // constant
        case CompletionKind::bitSymbol: return 21;
        case CompletionKind::macro: return 3;         // function
        case CompletionKind::localName: return 6;     // variable
        case CompletionKind::chipRegister: return 10; // property
        case CompletionKind::registerBit: return 10;
        case CompletionKind::accumulator: return 6;
        case CompletionKind::instruction: return 14;  // keyword
        case CompletionKind::directive: return 14;
        }
        return 1;
    }

    json completion(const json& params)
    {
        const Place place = placeOf(params);
        json items = json::array();
        if (place.project == nullptr)
            return items;
        const std::string_view before = std::string_view(place.text).substr(0, place.column);
        for (const analysis::Completion& completion : analysis::completions(
                 place.project->analysis, *place.project->workspace->currentChip, place.file, place.line, before))
            items.push_back({{"label", completion.label},
                             {"kind", completionKind(completion.kind)},
                             {"detail", completion.detail}});
        return items;
    }

    json documentSymbols(const json& params)
    {
        const std::string path = documentPath(params);
        const std::string owner = ownerOf(path);
        Project* project = owner.empty() ? nullptr : current(owner);
        json list = json::array();
        if (project == nullptr)
            return list;
        for (const analysis::Definition* definition : analysis::outline(project->analysis, path)) {
            list.push_back({{"name", definition->name},
                            {"kind", symbolKind(definition->kind)},
                            {"location", location(path, definition->line, 0, 0)}});
        }
        return list;
    }

    // The definitions of every project met so far whose name holds the
    // query (letter case does not count).
    json workspaceSymbols(const std::string& query)
    {
        const auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        };
        const std::string wanted = lower(query);
        json list = json::array();
        settle();
        for (auto& [file, project] : projects) {
            for (const analysis::Definition& definition : project.analysis.definitions) {
                if (lower(definition.name).find(wanted) == std::string::npos)
                    continue;
                list.push_back({{"name", definition.name},
                                {"kind", symbolKind(definition.kind)},
                                {"location", location(definition.file, definition.line, 0, 0)}});
            }
        }
        return list;
    }

    static int symbolKind(analysis::DefinitionKind kind)
    {
        switch (kind) {
        case analysis::DefinitionKind::label: return 12;  // function
        case analysis::DefinitionKind::macro: return 6;   // method
        default: return 14;                               // constant
        }
    }

    // The token kinds of semanticTokens, in the order the legend lists them
    // (analysis::TokenKind's order).
    static json tokenLegend()
    {
        return {{"tokenTypes",
                 {"keyword", "label", "variable", "macro", "property", "number", "comment", "string", "parameter"}},
                {"tokenModifiers", json::array()}};
    }

    json semanticTokens(const json& params)
    {
        const std::string path = documentPath(params);
        const std::string owner = ownerOf(path);
        Project* project = owner.empty() ? nullptr : current(owner);
        json data = json::array();
        const std::optional<std::string> text = textOf(path);
        if (project == nullptr || !text)
            return {{"data", data}};
        int previousLine = 0;
        int previousStart = 0;
        int rowNumber = 0;
        std::string_view row;
        for (const analysis::Token& token :
             analysis::tokens(project->analysis, *project->workspace->currentChip, path, *text)) {
            if (token.line != rowNumber) {
                rowNumber = token.line;
                row = lineOf(*text, rowNumber);
            }
            // Bytes of the line to the protocol's UTF-16 units.
            const std::size_t from = std::min<std::size_t>(row.size(), static_cast<std::size_t>(token.column));
            const int start = utf16Length(row.substr(0, from));
            const int length = utf16Length(row.substr(from, static_cast<std::size_t>(token.length)));
            const int line = token.line - 1;
            data.push_back(line - previousLine);
            data.push_back(line == previousLine ? start - previousStart : start);
            data.push_back(length);
            data.push_back(static_cast<int>(token.kind));
            data.push_back(0);
            previousLine = line;
            previousStart = start;
        }
        return {{"data", data}};
    }

    // Applies a content change (the whole text, or a range of it).
    static void applyChange(std::string& text, const json& change)
    {
        const std::string replacement = change.at("text").get<std::string>();
        if (!change.contains("range")) {
            text = replacement;
            return;
        }
        const json& range = change["range"];
        const std::size_t start =
            offsetOf(text, range.at("start").at("line").get<int>(), range.at("start").at("character").get<int>());
        const std::size_t end =
            std::max(start, offsetOf(text, range.at("end").at("line").get<int>(), range.at("end").at("character").get<int>()));
        text.replace(start, end - start, replacement);
    }

    void message(const json& request)
    {
        const auto stringField = [&request](const char* name) -> std::optional<std::string> {
            const auto found = request.find(name);
            if (found == request.end() || !found->is_string())
                return std::nullopt;
            return found->get<std::string>();
        };
        if (!request.is_object() || stringField("jsonrpc") != "2.0") {
            fail(nullptr, invalidRequest, "not a JSON-RPC 2.0 message");
            return;
        }
        const bool isRequest = request.contains("id");
        const json id = isRequest ? request["id"] : json(nullptr);
        if (isRequest && !id.is_number_integer() && !id.is_string()) {
            fail(nullptr, invalidRequest, "a request's id is a number or a string");
            return;
        }
        if (!request.contains("method")) {
            // A response to something we asked: we ask nothing.
            return;
        }
        const std::optional<std::string> named = stringField("method");
        if (!named) {
            if (isRequest)
                fail(id, invalidRequest, "the method is not a string");
            return;
        }
        const std::string& method = *named;
        const json params = request.contains("params") && request["params"].is_object() ? request["params"] : json::object();
        try {
            if (shutdownRequested && method != "exit") {
                if (isRequest)
                    fail(id, invalidRequest, "the server is shutting down");
                return;
            }
            if (method == "initialize") {
                respond(id, {{"capabilities",
                              {{"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", true}}},
                               {"definitionProvider", true},
                               {"referencesProvider", true},
                               {"hoverProvider", true},
                               {"completionProvider", {{"triggerCharacters", {"@"}}}},
                               {"documentHighlightProvider", true},
                               {"renameProvider", {{"prepareProvider", true}}},
                               {"documentSymbolProvider", true},
                               {"workspaceSymbolProvider", true},
                               {"semanticTokensProvider", {{"legend", tokenLegend()}, {"full", true}}}}},
                             {"serverInfo", {{"name", "lumo"}}}});
            } else if (method == "workspace/didChangeWatchedFiles") {
                // A project file changed: its projects are read anew and
                // analysed again (clients that do not watch files are served
                // by the file's time at each request).
                for (const json& change : params.value("changes", json::array())) {
                    const std::optional<std::string> changed = pathOf(change.value("uri", ""));
                    if (!changed || !changed->ends_with(".mpj"))
                        continue;
                    const std::string projectFile = analysis::canonicalPath(*changed);
                    if (projects.contains(projectFile))
                        markChanged(projectFile);
                }
            } else if (method == "initialized" || method == "$/cancelRequest" || method == "$/setTrace") {
            } else if (method == "shutdown") {
                shutdownRequested = true;
                respond(id, nullptr);
            } else if (method == "exit") {
                exitReceived = true;
            } else if (method == "textDocument/didOpen") {
                const std::string path = documentPath(params);
                documents[path] = params.at("textDocument").at("text").get<std::string>();
                documentChanged(path);
            } else if (method == "textDocument/didChange") {
                const std::string path = documentPath(params);
                std::string& text = documents[path];
                for (const json& change : params.at("contentChanges"))
                    applyChange(text, change);
                documentChanged(path);
            } else if (method == "textDocument/didSave") {
                documentChanged(documentPath(params));
            } else if (method == "textDocument/didClose") {
                const std::string path = documentPath(params);
                documents.erase(path);
                documentChanged(path);
            } else if (method == "textDocument/definition") {
                respond(id, definition(params));
            } else if (method == "textDocument/references") {
                respond(id, references(params));
            } else if (method == "textDocument/hover") {
                respond(id, hover(params));
            } else if (method == "textDocument/completion") {
                respond(id, completion(params));
            } else if (method == "textDocument/documentSymbol") {
                respond(id, documentSymbols(params));
            } else if (method == "textDocument/semanticTokens/full") {
                respond(id, semanticTokens(params));
            } else if (method == "textDocument/documentHighlight") {
                respond(id, highlights(params));
            } else if (method == "textDocument/prepareRename") {
                respond(id, prepareRename(params));
            } else if (method == "textDocument/rename") {
                respond(id, renameEdits(params));
            } else if (method == "workspace/symbol") {
                respond(id, workspaceSymbols(params.value("query", "")));
            } else if (isRequest) {
                fail(id, methodNotFound, "unknown method " + method);
            }
        } catch (const RpcError& error) {
            if (isRequest)
                fail(id, error.code, error.message);
        } catch (const json::exception& error) {
            if (isRequest)
                fail(id, invalidParams, std::string("bad parameters: ") + error.what());
        }
    }
};

LspServer::LspServer(std::filesystem::path installFolder, std::function<void(std::string_view)> write)
    : state_(std::make_unique<State>())
{
    state_->installFolder = std::move(installFolder);
    state_->write = std::move(write);
}

LspServer::~LspServer() = default;

void LspServer::handle(std::string_view body)
{
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        state_->fail(nullptr, parseError, "the message is not JSON");
        return;
    }
    state_->message(message);
    state_->takeDeliveries();
}

void LspServer::idle()
{
    state_->submitChanged();
    state_->takeDeliveries();
}

void LspServer::settle()
{
    state_->settle();
}

std::uint64_t LspServer::analysisRuns() const
{
    return state_->runs;
}

bool LspServer::exited() const
{
    return state_->exitReceived;
}

int LspServer::run(std::istream& in)
{
    // The input is read on a thread of its own, so that the messages that
    // came while an analysis ran are all taken before the next one starts.
    std::shared_ptr<State::Inbox> inbox = state_->inbox;
    std::thread reader([inbox, &in] {
        FrameReader frames(in);
        for (;;) {
            Frame frame = frames.next();
            const bool end = std::holds_alternative<EndOfInput>(frame);
            {
                std::lock_guard lock(inbox->mutex);
                if (end)
                    inbox->ended = true;
                else
                    inbox->messages.push_back(std::move(frame));
            }
            inbox->changed.notify_all();
            if (end)
                return;
        }
    });
    while (!state_->exitReceived) {
        std::optional<Frame> frame;
        bool drained = false;
        {
            std::unique_lock lock(inbox->mutex);
            inbox->changed.wait(lock, [&] { return !inbox->messages.empty() || !inbox->deliveries.empty() || inbox->ended; });
            if (!inbox->messages.empty()) {
                frame = std::move(inbox->messages.front());
                inbox->messages.pop_front();
                drained = inbox->messages.empty();
            } else if (inbox->deliveries.empty()) {
                break; // the end of the input
            }
        }
        if (!frame)
            state_->takeDeliveries();
        else if (const auto* problem = std::get_if<FramingProblem>(&*frame))
            // Answered as a message that is not JSON is: a parse error
            // without an id, and the session goes on.
            state_->fail(nullptr, parseError, problem->text);
        else
            handle(std::get<std::string>(*frame));
        if (drained)
            idle();
    }
    // After "exit" the input may stay open: the reader is left to the
    // process's end (it holds the inbox, not the server).
    reader.detach();
    return state_->shutdownRequested ? 0 : 1;
}

} // namespace lumo::protocols
