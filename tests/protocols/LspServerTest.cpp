// lumo lsp's protocol handling, in process: what comes back for malformed
// messages, unknown methods and positions outside the text, the one
// message for a file of no project, and incremental edits.
#include "protocols/Framing.h"
#include "protocols/LspServer.h"

#include "support/TempFolder.h"
#include "workspace/ProjectWorkspace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <list>
#include <set>
#include <sstream>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// An input for LspServer::run. After "exit" the server leaves its reader to
// the process's end (standard input may stay open), so the stream it reads
// lives as long as the process does.
std::istream& lastingInput(std::string text)
{
    static std::list<std::istringstream> inputs;
    return inputs.emplace_back(std::move(text));
}

// A server whose answers are collected as JSON.
struct Client {
    std::vector<json> received;
    protocols::LspServer server{test::binFolder(), [this](std::string_view framed) {
                                    std::istringstream in{std::string(framed)};
                                    const auto body = protocols::readFramedMessage(in);
                                    ASSERT_TRUE(body.has_value());
                                    received.push_back(json::parse(*body));
                                }};

    // A message, and every analysis it gives published.
    void send(const json& message)
    {
        server.handle(message.dump());
        server.settle();
    }
    // The messages of one method (notifications) or the response to an id.
    std::vector<json> of(const std::string& method) const
    {
        std::vector<json> found;
        for (const json& message : received) {
            if (message.value("method", "") == method)
                found.push_back(message);
        }
        return found;
    }
    json response(int id) const
    {
        for (const json& message : received) {
            if (message.contains("id") && message["id"] == id)
                return message;
        }
        return nullptr;
    }
    void initialize() { send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}}); }
    void open(const std::string& uri, const std::string& text)
    {
        send({{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}}}});
    }
    // A request at a position of a document; its result.
    json ask(int id, const char* method, const std::string& uri, int line, int character)
    {
        send({{"jsonrpc", "2.0"},
              {"id", id},
              {"method", method},
              {"params", {{"textDocument", {{"uri", uri}}},
                          {"position", {{"line", line}, {"character", character}}},
                          {"context", {{"includeDeclaration", true}}}}}});
        return response(id)["result"];
    }
};

std::string readText(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string uriOf(const fs::path& path)
{
    return "file://" + path.string();
}

TEST(LspServer, MalformedMessagesAndUnknownMethodsGetTheProtocolsErrors)
{
    const struct {
        const char* body;
        int code; // 0: no answer
    } cases[] = {
        {"{bad json", -32700},
        {R"({"id":1,"method":"initialize"})", -32600},
        {R"({"jsonrpc":"2.0","id":2,"method":"no/such/method"})", -32601},
        {R"({"jsonrpc":"2.0","method":"no/such/notification"})", 0},
        {R"({"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":{"uri":"http://x/y.asm"},"position":{"line":0,"character":0}}})", -32602},
        {R"({"jsonrpc":"2.0","id":4,"method":"textDocument/definition","params":{}})", -32602},
        {R"([1,2,3])", -32600},
        {R"({"jsonrpc":"2.0","id":5,"method":{"not":"a string"}})", -32600},
        {R"({"jsonrpc":2,"id":6,"method":"initialize"})", -32600},
        {R"({"jsonrpc":"2.0","id":[7],"method":"initialize"})", -32600},
        {R"({"jsonrpc":"2.0","id":8,"method":"textDocument/hover","params":{"textDocument":{"uri":{}},"position":3}})", -32602},
    };
    for (const auto& c : cases) {
        Client client;
        client.server.handle(c.body);
        if (c.code == 0) {
            EXPECT_TRUE(client.received.empty()) << c.body;
            continue;
        }
        ASSERT_EQ(client.received.size(), 1u) << c.body;
        EXPECT_EQ(client.received[0]["error"]["code"], c.code) << c.body;
    }
}

TEST(LspServer, EditsPositionsAndFilesOfNoProject)
{
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "blink52", temp / "blink52");
    const fs::path main = fs::weakly_canonical(temp / "blink52" / "main.asm");
    Client client;
    client.initialize();
    client.open(uriOf(main), readText(main));
    // An edit far past the end of the text lands at its end; one inside a
    // line replaces what the range covers ("iw" becomes "iww" on line 37).
    const auto change = [&](int line, int from, int to, const std::string& replacement) {
        client.received.clear();
        client.send({{"jsonrpc", "2.0"},
                     {"method", "textDocument/didChange"},
                     {"params",
                      {{"textDocument", {{"uri", uriOf(main)}, {"version", 2}}},
                       {"contentChanges",
                        json::array({{{"range", {{"start", {{"line", line}, {"character", from}}},
                                                 {"end", {{"line", line}, {"character", to}}}}},
                                      {"text", replacement}}})}}}});
        for (const json& published : client.of("textDocument/publishDiagnostics")) {
            if (published["params"]["uri"] == uriOf(main))
                return published["params"]["diagnostics"];
        }
        return json();
    };
    EXPECT_EQ(change(9999, 0, 5, "\n; appended"), json::array());
    const json diagnostics = change(36, 12, 14, "iww");
    ASSERT_EQ(diagnostics.size(), 1u);
    // The assembler's text, then what it means, on the offending word.
    EXPECT_EQ(diagnostics[0]["range"]["start"]["line"], 36);
    EXPECT_EQ(diagnostics[0]["range"]["start"]["character"], 12);
    EXPECT_EQ(diagnostics[0]["range"]["end"]["character"], 15);
    EXPECT_EQ(diagnostics[0]["message"], "Add label failed !!!\n`iww` is not an instruction of this chip; did you mean `iw`?");
    EXPECT_EQ(change(36, 12, 15, "iw"), json::array());

    // The symbols of the document, and of the workspace by a query.
    client.send({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "textDocument/documentSymbol"},
                 {"params", {{"textDocument", {{"uri", uriOf(main)}}}}}});
    std::set<std::string> names;
    const json symbols = client.response(5)["result"];
    for (const json& symbol : symbols)
        names.insert(symbol["name"].get<std::string>());
    // Named as the source writes them.
    EXPECT_TRUE(names.contains("loop") && names.contains("wait") && names.contains("DELAY")) << client.response(5).dump();
    EXPECT_FALSE(names.contains("P6")); // defined in the chip's include file
    // A macro's local names of each expansion are the assembler's, not the user's.
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& name) { return name.find("??") != std::string::npos; }));
    client.send({{"jsonrpc", "2.0"}, {"id", 6}, {"method", "workspace/symbol"}, {"params", {{"query", "LOO"}}}});
    const json found = client.response(6)["result"];
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0]["name"], "loop");
    EXPECT_EQ(found[0]["location"]["range"]["start"]["line"], 39);

    // Semantic tokens of line 36, "start:      mov     a,@0xFE   ; P6.0 ...":
    // (the number after its immediate mark)
    // the label, the mnemonic, the number and the comment (relative
    // positions, five numbers a token).
    client.send({{"jsonrpc", "2.0"}, {"id", 8}, {"method", "textDocument/semanticTokens/full"},
                 {"params", {{"textDocument", {{"uri", uriOf(main)}}}}}});
    const std::vector<int> data = client.response(8)["result"]["data"].get<std::vector<int>>();
    ASSERT_EQ(data.size() % 5, 0u);
    std::vector<std::array<int, 4>> line36; // column, length, kind
    for (std::size_t i = 0, line = 0, column = 0; i < data.size(); i += 5) {
        line += static_cast<std::size_t>(data[i]);
        column = data[i] == 0 ? column + static_cast<std::size_t>(data[i + 1]) : static_cast<std::size_t>(data[i + 1]);
        if (line == 35)
            line36.push_back({static_cast<int>(column), data[i + 2], data[i + 3], 0});
    }
    // keyword 0, label 1, variable 2, macro 3, property 4, number 5, comment 6
    const std::vector<std::array<int, 4>> expected{
        {0, 5, 1, 0}, {12, 3, 0, 0}, {23, 4, 5, 0}, {40, 21, 6, 0}};
    EXPECT_EQ(line36, expected);

    // Positions outside the text: no answer, no failure.
    client.send({{"jsonrpc", "2.0"},
                 {"id", 7},
                 {"method", "textDocument/definition"},
                 {"params", {{"textDocument", {{"uri", uriOf(main)}}}, {"position", {{"line", 5000}, {"character", -3}}}}}});
    EXPECT_EQ(client.response(7)["result"], nullptr);

    // A file of no project: said once for each such file, however often it
    // is opened.
    client.received.clear();
    for (const char* name : {"loose.asm", "other.asm", "loose.asm"}) {
        const fs::path loose = temp.write(name, "start: nop\n");
        client.send({{"jsonrpc", "2.0"},
                     {"method", "textDocument/didOpen"},
                     {"params", {{"textDocument", {{"uri", uriOf(fs::weakly_canonical(loose))}, {"version", 1}, {"text", "start: nop\n"}}}}}});
    }
    const std::vector<json> told = client.of("window/showMessage");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1]["params"]["message"].get<std::string>().find("other.asm"), std::string::npos);
    EXPECT_TRUE(client.of("textDocument/publishDiagnostics").empty());

    // Shut down, then exit.
    client.send({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "shutdown"}});
    EXPECT_EQ(client.response(9)["result"], nullptr);
    client.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
    EXPECT_TRUE(client.server.exited());
}

// The server follows the project file: a file added to the project while
// it runs gets its diagnostics, and another instruction set chosen shows
// the errors a build would (whether or not the client watches files).
TEST(LspServer, TheProjectFileIsReadAnewWhenItChanges)
{
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "blink52", temp / "blink52");
    const fs::path projectFile = temp / "blink52" / "blink52.mpj";
    const fs::path main = fs::weakly_canonical(temp / "blink52" / "main.asm");
    const fs::path added = temp.write("blink52/added.asm", "        nosuchop a\n");
    Client client;
    client.initialize();
    const auto open = [&](const fs::path& path, const std::string& content) {
        client.received.clear();
        client.open(uriOf(path), content);
    };
    const auto diagnosticsOf = [&](const fs::path& path) -> json {
        json last;
        for (const json& published : client.of("textDocument/publishDiagnostics")) {
            if (published["params"]["uri"] == uriOf(path))
                last = published["params"]["diagnostics"];
        }
        return last;
    };
    open(main, readText(main));
    EXPECT_EQ(diagnosticsOf(main), json::array());
    open(fs::weakly_canonical(added), "        nosuchop a\n");
    EXPECT_EQ(client.of("window/showMessage").size(), 1u); // not in the project yet

    // Added to the project (as "lumo add" does: the project file rewritten).
    const auto edit = [&](const std::function<void(ProjectWorkspace&)>& change) {
        ProjectWorkspace workspace;
        workspace.installFolder = test::binFolder().string();
        workspace.catalogue.load(test::binFolder());
        workspace.filePath = projectFile.string();
        ASSERT_TRUE(workspace.load(projectFile.string()));
        change(workspace);
        ASSERT_TRUE(workspace.save());
    };
    edit([&](ProjectWorkspace& workspace) { workspace.sourceFiles.push_back(fs::weakly_canonical(added).string()); });
    open(fs::weakly_canonical(added), "        nosuchop a\n");
    EXPECT_TRUE(client.of("window/showMessage").empty());
    const json addedDiagnostics = diagnosticsOf(fs::weakly_canonical(added));
    ASSERT_TRUE(addedDiagnostics.is_array());
    EXPECT_EQ(addedDiagnostics.size(), 1u) << addedDiagnostics.dump();

    // The previous instruction set: the current set's mnemonics are errors
    // now, as in a build; a client that watches files says so itself.
    edit([](ProjectWorkspace& workspace) { workspace.previousInstructionSet = 1; });
    client.received.clear();
    client.send({{"jsonrpc", "2.0"},
                 {"method", "workspace/didChangeWatchedFiles"},
                 {"params", {{"changes", json::array({{{"uri", uriOf(fs::weakly_canonical(projectFile))}, {"type", 2}}})}}}});
    const json switched = diagnosticsOf(main);
    ASSERT_TRUE(switched.is_array());
    EXPECT_GT(switched.size(), 0u);
}

// The chip's include file, which the project includes from the install
// folder, is part of the project: go to definition leads there, and hover
// and references answer in it without a word about "no project".
TEST(LspServer, TheChipsIncludeFileBelongsToTheProject)
{
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "blink52", temp / "blink52");
    const fs::path main = fs::weakly_canonical(temp / "blink52" / "main.asm");
    const fs::path include = fs::weakly_canonical(test::binFolder() / "include" / "LU5201.ash");
    Client client;
    client.initialize();
    client.open(uriOf(main), readText(main));
    // "            iw      P6" on line 37 (0-based 36).
    const json definition = client.ask(2, "textDocument/definition", uriOf(main), 36, 20);
    ASSERT_FALSE(definition.is_null());
    const json place = definition.is_array() ? definition[0] : definition;
    EXPECT_EQ(place["uri"], uriOf(include));
    EXPECT_EQ(place["range"]["start"]["line"], 9);

    client.received.clear();
    client.open(uriOf(include), readText(include));
    EXPECT_TRUE(client.of("window/showMessage").empty());
    EXPECT_FALSE(client.ask(3, "textDocument/hover", uriOf(include), 9, 1).is_null());
    const json references = client.ask(4, "textDocument/references", uriOf(include), 9, 1);
    ASSERT_TRUE(references.is_array());
    bool inMain = false;
    for (const json& reference : references)
        inMain = inMain || reference["uri"] == uriOf(main);
    EXPECT_TRUE(inMain) << references.dump();
}

// A name after an immediate's '@' is a name to definition, hover and
// references, wherever the position falls on it (its '@' too); "@@" stays
// a name of its own.
TEST(LspServer, ANameAfterTheImmediateMarkIsAName)
{
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "table53", temp / "table53");
    const fs::path main = fs::weakly_canonical(temp / "table53" / "main.asm");
    Client client;
    client.initialize();
    client.open(uriOf(main), readText(main));
    const auto ask = [&](int id, const char* method, int line, int character) {
        return client.ask(id, method, uriOf(main), line, character);
    };
    // Line 32 (0-based 31): "            sub     a,@STEPS"; STEPS is defined on line 7.
    int id = 10;
    for (const int character : {22, 23, 27}) {
        SCOPED_TRACE(character);
        const json definition = ask(++id, "textDocument/definition", 31, character);
        ASSERT_FALSE(definition.is_null());
        const json place = definition.is_array() ? definition[0] : definition;
        EXPECT_EQ(place["range"]["start"]["line"], 6);
        EXPECT_FALSE(ask(++id, "textDocument/hover", 31, character).is_null());
    }
    const json references = ask(++id, "textDocument/references", 31, 24);
    ASSERT_TRUE(references.is_array());
    bool atTheUse = false;
    for (const json& reference : references)
        atTheUse = atTheUse || (reference["range"]["start"]["line"] == 31 && reference["range"]["start"]["character"] == 23);
    EXPECT_TRUE(atTheUse) << references.dump();
}

// Ten edits that come together give one analysis, of the last text, and
// one publication of its diagnostics.
TEST(LspServer, ABurstOfEditsGivesOneAnalysisOfTheLastText)
{
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "blink52", temp / "blink52");
    const fs::path main = fs::weakly_canonical(temp / "blink52" / "main.asm");
    Client client;
    client.initialize();
    client.open(uriOf(main), readText(main));
    const std::uint64_t before = client.server.analysisRuns();
    client.received.clear();
    // Line 37 (0-based 36) "            iw      P6": the mnemonic typed anew,
    // one letter at a time, with a mistake on the way.
    const char* texts[] = {"i", "ix", "ixw", "ixww", "ixw", "ix", "i", "iw", "iww", "iwx"};
    std::string previous = "iw";
    for (const char* text : texts) {
        client.server.handle(json({{"jsonrpc", "2.0"},
                                   {"method", "textDocument/didChange"},
                                   {"params",
                                    {{"textDocument", {{"uri", uriOf(main)}, {"version", 2}}},
                                     {"contentChanges",
                                      json::array({{{"range", {{"start", {{"line", 36}, {"character", 12}}},
                                                               {"end", {{"line", 36}, {"character", 12 + previous.size()}}}}},
                                                    {"text", text}}})}}}})
                                 .dump());
        previous = text;
    }
    client.server.settle();
    EXPECT_EQ(client.server.analysisRuns(), before + 1);
    const std::vector<json> published = client.of("textDocument/publishDiagnostics");
    std::vector<json> ofMain;
    for (const json& message : published) {
        if (message["params"]["uri"] == uriOf(main))
            ofMain.push_back(message["params"]["diagnostics"]);
    }
    ASSERT_EQ(ofMain.size(), 1u);
    ASSERT_EQ(ofMain[0].size(), 1u);
    EXPECT_NE(ofMain[0][0]["message"].get<std::string>().find("`iwx`"), std::string::npos) << ofMain[0].dump();
}

// A label renamed across the project's two files, its highlights in one,
// and the names of a macro's body, which are its own.
TEST(LspServer, RenameHighlightAndTheNamesOfAMacroBody)
{
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "blink52", temp / "blink52");
    const fs::path main = fs::weakly_canonical(temp / "blink52" / "main.asm");
    // A second file included by main.asm jumps to "loop".
    temp.write("blink52/more.inc", "again:      jmp     loop\n");
    std::string text = readText(main);
    text.replace(text.find("            org     0\n"), 0, "            include more.inc\n");
    const fs::path more = fs::weakly_canonical(temp / "blink52" / "more.inc");
    Client client;
    client.initialize();
    client.open(uriOf(main), text);
    // "loop:" is now on line 41 (0-based 40).
    const json prepared = client.ask(2, "textDocument/prepareRename", uriOf(main), 40, 2);
    EXPECT_EQ(prepared["placeholder"], "loop");
    EXPECT_EQ(prepared["range"]["start"]["character"], 0);
    client.send({{"jsonrpc", "2.0"},
                 {"id", 3},
                 {"method", "textDocument/rename"},
                 {"params", {{"textDocument", {{"uri", uriOf(main)}}},
                             {"position", {{"line", 40}, {"character", 2}}},
                             {"newName", "again2"}}}});
    const json changes = client.response(3)["result"]["changes"];
    ASSERT_TRUE(changes.is_object()) << client.response(3).dump();
    EXPECT_EQ(changes[uriOf(main)].size(), 3u);
    ASSERT_EQ(changes[uriOf(more)].size(), 1u);
    EXPECT_EQ(changes[uriOf(more)][0]["range"]["start"]["character"], 20);
    EXPECT_EQ(changes[uriOf(more)][0]["range"]["end"]["character"], 24);
    EXPECT_EQ(changes[uriOf(more)][0]["newText"], "again2");
    // A name that is taken is refused with the reason.
    client.send({{"jsonrpc", "2.0"},
                 {"id", 4},
                 {"method", "textDocument/rename"},
                 {"params", {{"textDocument", {{"uri", uriOf(main)}}},
                             {"position", {{"line", 40}, {"character", 2}}},
                             {"newName", "again"}}}});
    EXPECT_EQ(client.response(4)["error"]["message"], "cannot rename: `again` is defined by the program already");

    // Highlights of "loop" in main.asm: its label (written) and two jumps.
    const json highlights = client.ask(5, "textDocument/documentHighlight", uriOf(main), 40, 2);
    ASSERT_EQ(highlights.size(), 3u) << highlights.dump();
    EXPECT_EQ(highlights[0]["kind"], 3);
    EXPECT_EQ(highlights[1]["kind"], 2);

    // "            mov     a,@steps" (0-based line 25): the macro's local
    // name, defined on its "local" line; a completion after "@" there
    // offers it, and no label.
    const json definition = client.ask(6, "textDocument/definition", uriOf(main), 25, 24);
    ASSERT_FALSE(definition.is_null());
    EXPECT_EQ(definition["range"]["start"]["line"], 23);
    EXPECT_EQ(definition["range"]["start"]["character"], 20);
    EXPECT_EQ(client.ask(7, "textDocument/references", uriOf(main), 25, 24).size(), 3u);
    const json items = client.ask(8, "textDocument/completion", uriOf(main), 25, 23);
    std::set<std::string> labels;
    for (const json& item : items)
        labels.insert(item["label"].get<std::string>());
    EXPECT_TRUE(labels.contains("steps"));
    EXPECT_TRUE(labels.contains("DELAY"));
    EXPECT_FALSE(labels.contains("loop"));
}

// The server's own loop over a stream, as `lumo lsp` runs it: the input
// read on a thread of its own, the edits that came together analysed once,
// every request answered, and exit 0 after shutdown.
TEST(LspServer, RunServesAStreamToItsEnd)
{
    test::TempFolder temp;
    fs::copy(test::binFolder() / "examples" / "blink52", temp / "blink52");
    const fs::path main = fs::weakly_canonical(temp / "blink52" / "main.asm");
    std::string input;
    const auto add = [&input](const json& message) { input += protocols::framedMessage(message.dump()); };
    add({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
    add({{"jsonrpc", "2.0"},
         {"method", "textDocument/didOpen"},
         {"params", {{"textDocument", {{"uri", uriOf(main)}, {"version", 1}, {"text", readText(main)}}}}}});
    for (int version = 2; version < 8; ++version)
        add({{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params", {{"textDocument", {{"uri", uriOf(main)}, {"version", version}}},
                         {"contentChanges", json::array({{{"range", {{"start", {{"line", 36}, {"character", 12}}},
                                                                     {"end", {{"line", 36}, {"character", 14}}}}},
                                                          {"text", version % 2 == 0 ? "ix" : "iw"}}})}}}});
    add({{"jsonrpc", "2.0"},
         {"id", 2},
         {"method", "textDocument/hover"},
         {"params", {{"textDocument", {{"uri", uriOf(main)}}}, {"position", {{"line", 39}, {"character", 2}}}}}});
    add({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
    add({{"jsonrpc", "2.0"}, {"method", "exit"}});
    std::vector<json> received;
    protocols::LspServer server(test::binFolder(), [&received](std::string_view framed) {
        std::istringstream in{std::string(framed)};
        received.push_back(json::parse(*protocols::readFramedMessage(in)));
    });
    EXPECT_EQ(server.run(lastingInput(input)), 0);
    std::set<int> answered;
    json lastDiagnostics;
    for (const json& message : received) {
        if (message.contains("id") && message.contains("result"))
            answered.insert(message["id"].get<int>());
        if (message.value("method", "") == "textDocument/publishDiagnostics" && message["params"]["uri"] == uriOf(main))
            lastDiagnostics = message["params"]["diagnostics"];
    }
    EXPECT_EQ(answered, (std::set<int>{1, 2, 3}));
    // The last text has "iw" again: no diagnostics.
    EXPECT_EQ(lastDiagnostics, json::array());
    EXPECT_LE(server.analysisRuns(), 2u);
}

} // namespace
// A header the server cannot use costs its message only: it is answered
// as a parse error without an id, and the next message is served.
TEST(LspServer, AMessageWithABadHeaderIsAnsweredAndTheNextServed)
{
    const std::string initialize = json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}}.dump();
    const struct {
        const char* what;
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"no Content-Length", "Content-Type: x\r\n\r\n{}", "a message header without Content-Length: the message is skipped"},
        {"a length that is not a number", "Content-Length: ten\r\n\r\n{}",
         "a message header with the Content-Length \"ten\", which is not a length from 0 to 16 MiB: the message is skipped"},
        {"a negative length", "Content-Length: -2\r\n\r\n{}",
         "a message header with the Content-Length \"-2\", which is not a length from 0 to 16 MiB: the message is skipped"},
        {"a length beyond the limit", "Content-Length: 16777217\r\n\r\n{}",
         "a message header with the Content-Length \"16777217\", which is not a length from 0 to 16 MiB: the message is skipped"},
        {"a header line without end", "X-Filler: " + std::string(5000, 'x') + "\r\n\r\n{}",
         "a message header line longer than 4096 bytes: the message is skipped"},
        {"a body that is not JSON", protocols::framedMessage("{nope"), "the message is not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input = c.bytes + protocols::framedMessage(initialize);
        input += protocols::framedMessage(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}}.dump());
        input += protocols::framedMessage(json{{"jsonrpc", "2.0"}, {"method", "exit"}}.dump());
        std::vector<json> received;
        protocols::LspServer server(test::binFolder(), [&received](std::string_view framed) {
            std::istringstream in{std::string(framed)};
            received.push_back(json::parse(*protocols::readFramedMessage(in)));
        });
        EXPECT_EQ(server.run(lastingInput(input)), 0);
        ASSERT_EQ(received.size(), 3u);
        EXPECT_EQ(received[0]["id"], nullptr);
        EXPECT_EQ(received[0]["error"]["code"], -32700);
        EXPECT_EQ(received[0]["error"]["message"], c.answer);
        EXPECT_EQ(received[1]["id"], 1);
        EXPECT_TRUE(received[1].contains("result"));
        EXPECT_EQ(received[2]["id"], 2);
    }
}

} // namespace lumo
