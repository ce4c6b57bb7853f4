#include "protocols/LspServer.h"

#include "analysis/HoverText.h"
#include "asm/common/Names.h"
#include "analysis/ProjectAnalysis.h"
#include "asm/common/SourceFiles.h"
#include "builder/TextEncoding.h"
#include "protocols/Framing.h"
#include "workspace/ProjectWorkspace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace lumo::protocols {

namespace {

using json = nlohmann::json;

// JSON-RPC error codes.
constexpr int parseError = -32700, invalidRequest = -32600, methodNotFound = -32601, invalidParams = -32602;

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

bool namePart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '?'
           || c == '@' || c == '.';
}

// --- URIs -------------------------------------------------------------------------

std::string uriOf(const std::string& path)
{
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

// The path of a file URI; none for other schemes.
std::optional<std::string> pathOf(const std::string& uri)
{
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme))
        return std::nullopt;
    std::string path;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    return analysis::canonicalPath(path);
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

    // A project and its last analysis.
    struct Project {
        std::unique_ptr<ProjectWorkspace> workspace;
        analysis::Analysis analysis;
        std::set<std::string> published;
        // The project file's time when it was read.
        std::filesystem::file_time_type written;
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
        const std::filesystem::file_time_type written = std::filesystem::last_write_time(projectFile, error);
        std::set<std::string> published;
        if (const auto known = projects.find(projectFile); known != projects.end()) {
            if (error || known->second.written == written)
                return &known->second;
            published = std::move(known->second.published);
            projects.erase(known);
            owners.clear();
        }
        auto workspace = std::make_unique<ProjectWorkspace>();
        workspace->installFolder = installFolder.string();
        workspace->catalogue.load(installFolder);
        if (!workspace->load(projectFile) || workspace->currentChip == nullptr)
            return nullptr;
        Project& project = projects[projectFile];
        project.workspace = std::move(workspace);
        project.written = written;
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
        for (std::filesystem::path folder = std::filesystem::path(path).parent_path(); owner.empty();
             folder = folder.parent_path()) {
            for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
                 entry.increment(error)) {
                if (entry->path().extension() != ".mpj" || !entry->is_regular_file(error))
                    continue;
                const std::string candidate = analysis::canonicalPath(entry->path().string());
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

    void analyseProject(const std::string& projectFile)
    {
        Project* project = load(projectFile);
        if (project == nullptr)
            return;
        const ProjectWorkspace& workspace = *project->workspace;
        if (workspace.language == languageC)
            return;
        analysis::AnalysisInput input = analysis::inputFor(workspace);
        for (const auto& [path, text] : documents)
            input.overlay.emplace(path, text);
        project->analysis = analysis::analyse(input);
        publish(*project);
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
                        {"message", "lumo: " + std::filesystem::path(path).filename().string()
                                        + " belongs to no project (.mpj) that lists it: no diagnostics, definitions "
                                          "or references for it."}});
            }
            return;
        }
        analyseProject(owner);
    }

    // --- requests ------------------------------------------------------------------------

    std::string documentPath(const json& params) const
    {
        const auto path = pathOf(params.at("textDocument").at("uri").get<std::string>());
        if (!path)
            throw RpcError{invalidParams, "only file: URIs are served"};
        return *path;
    }

    // The word under a position, and the project's analysis.
    std::pair<std::string, Project*> wordAt(const json& params)
    {
        const std::string path = documentPath(params);
        const int line = params.at("position").at("line").get<int>();
        const int character = params.at("position").at("character").get<int>();
        const std::optional<std::string> text = textOf(path);
        std::string word;
        if (text && line >= 0) {
            const std::string_view row = lineOf(*text, line + 1);
            word = std::string(assembler::nameAt(row, offsetOf(row, 0, character)).text);
        }
        const std::string owner = ownerOf(path);
        Project* project = owner.empty() ? nullptr : load(owner);
        if (project != nullptr && !project->analysis.ran)
            analyseProject(owner);
        return {word, project};
    }

    json location(const std::string& file, int line, int byteColumn, int byteLength)
    {
        const std::optional<std::string> text = textOf(file);
        int start = 0;
        int end = 0;
        if (text) {
            // The analysis counts bytes of the file as read; the text here is
            // UTF-8, which differs only where a GBK file holds non-ASCII
            // characters before the name.
            const std::string_view row = lineOf(*text, line);
            const std::string_view prefix = row.substr(0, std::min<std::size_t>(row.size(), static_cast<std::size_t>(byteColumn)));
            start = utf16Length(prefix);
            end = start + byteLength;
        }
        return {{"uri", uriOf(file)}, {"range", {{"start", position(line - 1, start)}, {"end", position(line - 1, end)}}}};
    }

    json definition(const json& params)
    {
        const auto [word, project] = wordAt(params);
        if (project == nullptr || word.empty())
            return nullptr;
        const analysis::Definition* found = project->analysis.find(word);
        if (found == nullptr)
            return nullptr;
        // The column of the name on its line, when it is written there.
        for (const analysis::Reference& reference : project->analysis.references) {
            if (reference.name == found->name && reference.file == found->file && reference.line == found->line)
                return location(found->file, found->line, reference.column, reference.length);
        }
        return location(found->file, found->line, 0, 0);
    }

    json references(const json& params)
    {
        const auto [word, project] = wordAt(params);
        json list = json::array();
        if (project == nullptr || word.empty())
            return list;
        const analysis::Definition* found = project->analysis.find(word);
        if (found == nullptr)
            return list;
        const bool withDeclaration = params.value("context", json::object()).value("includeDeclaration", true);
        for (const analysis::Reference& reference : project->analysis.references) {
            if (reference.name != found->name)
                continue;
            if (!withDeclaration && reference.file == found->file && reference.line == found->line)
                continue;
            list.push_back(location(reference.file, reference.line, reference.column, reference.length));
        }
        return list;
    }

    json hover(const json& params)
    {
        const auto [word, project] = wordAt(params);
        if (project == nullptr || word.empty())
            return nullptr;
        const ProjectWorkspace& workspace = *project->workspace;
        const std::string text = analysis::hoverText(word, project->analysis, *workspace.currentChip,
                                                     workspace.previousInstructionSet != 0);
        if (text.empty())
            return nullptr;
        return {{"contents", {{"kind", "markdown"}, {"value", text}}}};
    }

    json completion(const json& params)
    {
        const std::string path = documentPath(params);
        const std::string owner = ownerOf(path);
        Project* project = owner.empty() ? nullptr : load(owner);
        json items = json::array();
        if (project == nullptr)
            return items;
        if (!project->analysis.ran)
            analyseProject(owner);
        std::set<std::string> seen;
        const auto add = [&](const std::string& label, int kind, const std::string& detail) {
            if (!label.empty() && seen.insert(label).second)
                items.push_back({{"label", label}, {"kind", kind}, {"detail", detail}});
        };
        for (const analysis::Definition& definition : project->analysis.definitions) {
            const bool macro = definition.kind == analysis::DefinitionKind::macro;
            add(definition.name, macro ? 3 : definition.kind == analysis::DefinitionKind::label ? 18 : 21,
                macro ? "macro" : definition.kind == analysis::DefinitionKind::label ? "label" : "symbol");
        }
        for (const auto& [name, record] : project->workspace->currentChip->Registers) {
            add(name, 6, "register");
            for (const RegisterBit& bit : record.bits)
                add(bit.name, 6, "bit of " + name);
        }
        for (const std::string& mnemonic : project->analysis.mnemonics)
            add(mnemonic, 14, "instruction");
        for (const std::string& directive : project->analysis.directives)
            add(directive, 14, "directive");
        return items;
    }

    json documentSymbols(const json& params)
    {
        const std::string path = documentPath(params);
        const std::string owner = ownerOf(path);
        Project* project = owner.empty() ? nullptr : load(owner);
        json list = json::array();
        if (project == nullptr)
            return list;
        if (!project->analysis.ran)
            analyseProject(owner);
        for (const analysis::Definition& definition : project->analysis.definitions) {
            if (definition.file != path)
                continue;
            list.push_back({{"name", definition.name},
                            {"kind", symbolKind(definition.kind)},
                            {"location", location(path, definition.line, 0, 0)}});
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
        for (auto& [file, project] : projects) {
            if (!project.analysis.ran)
                analyseProject(file);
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

    // The token kinds of semanticTokens, in the order the legend lists them.
    enum TokenKind { keywordToken, labelToken, variableToken, macroToken, propertyToken, numberToken, commentToken,
                     stringToken };
    static json tokenLegend()
    {
        return {{"tokenTypes", {"keyword", "label", "variable", "macro", "property", "number", "comment", "string"}},
                {"tokenModifiers", json::array()}};
    }

    // Every token of the document that the tables know: the set's mnemonics
    // and the directives, the program's labels, symbols and macros, the
    // chip's registers and bits, numbers, strings and comments.
    json semanticTokens(const json& params)
    {
        const std::string path = documentPath(params);
        const std::string owner = ownerOf(path);
        Project* project = owner.empty() ? nullptr : load(owner);
        json data = json::array();
        const std::optional<std::string> text = textOf(path);
        if (project == nullptr || !text)
            return {{"data", data}};
        if (!project->analysis.ran)
            analyseProject(owner);
        const auto lower = [](std::string_view word) {
            std::string result(word);
            std::transform(result.begin(), result.end(), result.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return result;
        };
        std::map<std::string, int> kinds;
        for (const std::string& word : project->analysis.mnemonics)
            kinds.emplace(lower(word), keywordToken);
        for (const std::string& word : project->analysis.directives)
            kinds.emplace(lower(word), keywordToken);
        for (const auto& [name, record] : project->workspace->currentChip->Registers) {
            kinds.emplace(lower(name), propertyToken);
            for (const RegisterBit& bit : record.bits)
                kinds.emplace(lower(bit.name), propertyToken);
        }
        for (const analysis::Definition& definition : project->analysis.definitions) {
            const int kind = definition.kind == analysis::DefinitionKind::label   ? labelToken
                             : definition.kind == analysis::DefinitionKind::macro ? macroToken
                                                                                  : variableToken;
            kinds[lower(definition.name)] = kind;
        }
        int previousLine = 0;
        int previousStart = 0;
        const auto emit = [&](int line, int start, int length, int kind) {
            data.push_back(line - previousLine);
            data.push_back(line == previousLine ? start - previousStart : start);
            data.push_back(length);
            data.push_back(kind);
            data.push_back(0);
            previousLine = line;
            previousStart = start;
        };
        int line = 0;
        for (std::size_t begin = 0; begin <= text->size(); ++line) {
            std::size_t end = text->find('\n', begin);
            if (end == std::string::npos)
                end = text->size();
            const std::string_view row = std::string_view(*text).substr(begin, end - begin);
            for (std::size_t i = 0; i < row.size();) {
                const char c = row[i];
                const int column = utf16Length(row.substr(0, i));
                if (c == ';') {
                    emit(line, column, utf16Length(row.substr(i)), commentToken);
                    break;
                }
                if (c == '"') {
                    std::size_t close = row.find('"', i + 1);
                    close = close == std::string_view::npos ? row.size() : close + 1;
                    emit(line, column, utf16Length(row.substr(i, close - i)), stringToken);
                    i = close;
                    continue;
                }
                if (!namePart(c)) {
                    ++i;
                    continue;
                }
                std::size_t stop = i;
                while (stop < row.size() && namePart(row[stop]))
                    ++stop;
                const std::string_view word = row.substr(i, stop - i);
                if (std::isdigit(static_cast<unsigned char>(word.front()))) {
                    emit(line, column, static_cast<int>(word.size()), numberToken);
                } else if (word.size() > 1 && word.front() == '@' && std::isdigit(static_cast<unsigned char>(word[1]))) {
                    // A number after the immediate mark.
                    emit(line, column + 1, static_cast<int>(word.size() - 1), numberToken);
                } else if (const auto kind = kinds.find(lower(word)); kind != kinds.end()) {
                    emit(line, column, static_cast<int>(word.size()), kind->second);
                }
                i = stop;
            }
            if (end == text->size())
                break;
            begin = end + 1;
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
                               {"completionProvider", json::object()},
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
                        analyseProject(projectFile);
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
}

bool LspServer::exited() const
{
    return state_->exitReceived;
}

int LspServer::run(std::istream& in)
{
    while (!state_->exitReceived) {
        const std::optional<std::string> body = readFramedMessage(in);
        if (!body)
            break;
        handle(*body);
    }
    return state_->shutdownRequested ? 0 : 1;
}

} // namespace lumo::protocols
