// Writes the TextMate grammars of the VS Code extension (editors/vscode) from
// the assemblers' instruction, directive and operator tables and the chip
// catalogue, or checks that a folder holds exactly what it would write:
//   build/bin/lumo_vscode_grammars editors/vscode/syntaxes
//   build/bin/lumo_vscode_grammars --check editors/vscode/syntaxes
// One grammar per assembler design and mnemonic set: the sn-class design
// (class 41) and the family design (classes 52 to 55), each in its current
// and its previous set. A grammar knows the words of every chip of its
// design: the mnemonics of each sub-class's table, the directives of each
// family's table, and the registers of the catalogue's chips (read from the
// source tree's resources/config, as the IDE reads its catalogue).
// chips.json beside the grammars names each catalogue chip's design, so that
// the extension can take a project's grammar from the project's chip.
#include "AssemblerWords.h"
#include "asm/family/Family.h"
#include "asm/sn/SnAssembler.h"
#include "workspace/ChipCatalogue.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifndef LUMO_SOURCE_RESOURCES
#error "LUMO_SOURCE_RESOURCES must name the source tree's resources folder"
#endif

namespace {

namespace fs = std::filesystem;
using lumo::tools::Words;

// A JSON value as the files need it: strings, objects with their members in
// the order given, and arrays.
struct Json {
    enum class Kind { String, Object, Array };
    Kind kind = Kind::String;
    std::string text;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;

    Json(std::string value) : text(std::move(value)) {}
    Json(const char* value) : text(value) {}

    static Json object(std::vector<std::pair<std::string, Json>> members)
    {
        Json json("");
        json.kind = Kind::Object;
        json.members = std::move(members);
        return json;
    }

    static Json array(std::vector<Json> items)
    {
        Json json("");
        json.kind = Kind::Array;
        json.items = std::move(items);
        return json;
    }
};

void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Two spaces an indent, one member or item a line.
void appendJson(std::string& out, const Json& json, int depth)
{
    const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string outer(static_cast<std::size_t>(depth) * 2, ' ');
    switch (json.kind) {
    case Json::Kind::String: appendQuoted(out, json.text); return;
    case Json::Kind::Object:
        if (json.members.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < json.members.size(); ++i) {
            out += inner;
            appendQuoted(out, json.members[i].first);
            out += ": ";
            appendJson(out, json.members[i].second, depth + 1);
            out += i + 1 < json.members.size() ? ",\n" : "\n";
        }
        out += outer + "}";
        return;
    case Json::Kind::Array:
        if (json.items.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < json.items.size(); ++i) {
            out += inner;
            appendJson(out, json.items[i], depth + 1);
            out += i + 1 < json.items.size() ? ",\n" : "\n";
        }
        out += outer + "]";
        return;
    }
}

std::string rendered(const Json& json)
{
    std::string out;
    appendJson(out, json, 0);
    out += '\n';
    return out;
}

// A regular-expression literal of `text`: the metacharacters escaped, and
// only those (some engines read "\<" and "\>" as word boundaries).
std::string escaped(std::string_view text)
{
    constexpr std::string_view metacharacters = ".^$|?*+()[]{}\\";
    std::string out;
    for (const char c : text) {
        if (metacharacters.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string alternatives(const Words& words)
{
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty())
            out += '|';
        out += escaped(word);
    }
    return out;
}

// Longest first, so that "<=" is tried before "<".
std::string symbolAlternatives(const Words& symbols)
{
    std::vector<std::string> sorted(symbols.begin(), symbols.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out;
    for (const std::string& symbol : sorted) {
        if (!out.empty())
            out += '|';
        out += escaped(symbol);
    }
    return out;
}

// Words of the tables may start with ".", "#" or "@" (".code", "#include",
// "@bit"), so a keyword is bounded by those characters as well as by word
// characters; but the design's immediate mark ("#" in the sn design, "@" in
// the family's) may stand right before one ("@high TABLE"). A register may
// be followed by ".bit" (P6.0).
std::string keywordStart(char immediateMark)
{
    const std::string mark(1, immediateMark);
    return R"((?:(?<![\w.@#$])|(?<=^)" + mark + R"(|[^\w.@#$])" + mark + "))";
}

constexpr std::string_view keywordEnd = R"((?![\w.@#$]))";
constexpr std::string_view registerEnd = R"((?![\w@#$]))";
// Names as the assemblers take them: a letter, "_", "@" or "$", then those
// and digits ("@@" is the anonymous label).
constexpr std::string_view name = R"([A-Za-z_@$][\w@$]*)";

// The lexical rules and the words of one design in one mnemonic set.
struct Grammar {
    std::string language; // the extension's language id, and the file name
    std::string scopeName;
    std::string title;
    Words mnemonics;
    Words directives;
    Words registers;
    Words operatorWords;   // operators that are words (high, shl, ...)
    Words operatorSymbols; // operators and directives that are not words
    bool binaryPrefix = false;
    char immediateMark = '#';
};

// Case-insensitive keyword alternation, as the assemblers look words up.
std::string keywordPattern(const Grammar& grammar, const Words& words, std::string_view end)
{
    return keywordStart(grammar.immediateMark) + "(?i:" + alternatives(words) + ")" + std::string(end);
}

Json matchRule(const std::string& scope, const std::string& pattern)
{
    return Json::object({{"name", scope}, {"match", pattern}});
}

Json include(const std::string& key) { return Json::object({{"include", "#" + key}}); }

Json grammarJson(const Grammar& grammar)
{
    const std::string suffix = ".lumo";
    Words keywords = grammar.mnemonics;
    keywords.insert(grammar.directives.begin(), grammar.directives.end());
    keywords.insert(grammar.registers.begin(), grammar.registers.end());
    keywords.insert(grammar.operatorWords.begin(), grammar.operatorWords.end());

    // Comments: ";" and "//" to the line end, "/* ... */" across lines; both
    // readers skip all three.
    Json comments = Json::object({{"patterns", Json::array({
        Json::object({
            {"name", "comment.block" + suffix},
            {"begin", R"(/\*)"},
            {"end", R"(\*/)"},
            {"captures", Json::object({{"0", Json::object({{"name", "punctuation.definition.comment" + suffix}})}})},
        }),
        Json::object({
            {"name", "comment.line.semicolon" + suffix},
            {"match", "(;).*$"},
            {"captures", Json::object({{"1", Json::object({{"name", "punctuation.definition.comment" + suffix}})}})},
        }),
        Json::object({
            {"name", "comment.line.double-slash" + suffix},
            {"match", "(//).*$"},
            {"captures", Json::object({{"1", Json::object({{"name", "punctuation.definition.comment" + suffix}})}})},
        }),
    })}});

    // Strings are in double quotes and end on their line.
    Json strings = Json::object({
        {"name", "string.quoted.double" + suffix},
        {"begin", "\""},
        {"end", "(\")|$"},
        {"beginCaptures", Json::object({{"0", Json::object({{"name", "punctuation.definition.string.begin" + suffix}})}})},
        {"endCaptures", Json::object({{"1", Json::object({{"name", "punctuation.definition.string.end" + suffix}})}})},
    });

    // A label is a name before a colon ("start:", "@@:", "name :"), or a
    // name that is no keyword in the first column (the names that equ,
    // macro and the data directives define).
    Json labels = Json::object({{"patterns", Json::array({
        Json::object({
            {"match", R"(^\s*()" + std::string(name) + R"()\s*(:))"},
            {"captures", Json::object({
                {"1", Json::object({{"name", "entity.name.label" + suffix}})},
                {"2", Json::object({{"name", "punctuation.separator.label" + suffix}})},
            })},
        }),
        Json::object({
            {"match", "^(?!(?i:" + alternatives(keywords) + ")" + std::string(keywordEnd) + ")(" + std::string(name)
                          + R"()(?=\s|;|//|/\*|$))"},
            {"captures", Json::object({{"1", Json::object({{"name", "entity.name.label" + suffix}})}})},
        }),
    })}});

    // Numbers as parseNumber reads them, letters in either case: "0x" and
    // hexadecimal digits, hexadecimal digits and "h"; "0b" and binary digits
    // where the design takes that prefix, binary digits and "b"; decimal
    // digits. A bit number after "." is a decimal number of its own.
    const std::string numberStart = R"((?<![\w$]))";
    const std::string numberEnd = R"((?![\w$]))";
    std::vector<Json> numberRules = {
        matchRule("constant.numeric.hex" + suffix, numberStart + "(?i:0x[0-9a-f]+|[0-9a-f]+h)" + numberEnd),
        matchRule("constant.numeric.binary" + suffix,
                  numberStart + (grammar.binaryPrefix ? "(?i:0b[01]+|[01]+b)" : "(?i:[01]+b)") + numberEnd),
        matchRule("constant.numeric.decimal" + suffix, numberStart + "[0-9]+" + numberEnd),
    };

    std::vector<std::pair<std::string, Json>> repository = {
        {"comments", comments},
        {"strings", strings},
        {"labels", labels},
        {"mnemonics", matchRule("keyword.other.mnemonic" + suffix, keywordPattern(grammar, grammar.mnemonics, keywordEnd))},
        {"directives",
         matchRule("keyword.control.directive" + suffix, keywordPattern(grammar, grammar.directives, keywordEnd))},
        {"registers",
         matchRule("variable.language.register" + suffix, keywordPattern(grammar, grammar.registers, registerEnd))},
    };
    std::vector<Json> patterns = {include("comments"), include("strings"),    include("labels"),
                                  include("mnemonics"), include("directives"), include("registers")};
    if (!grammar.operatorWords.empty()) {
        repository.emplace_back("operator-words", matchRule("keyword.operator.word" + suffix,
                                                            keywordPattern(grammar, grammar.operatorWords, keywordEnd)));
        patterns.push_back(include("operator-words"));
    }
    repository.emplace_back("numbers", Json::object({{"patterns", Json::array(numberRules)}}));
    patterns.push_back(include("numbers"));
    repository.emplace_back("operators",
                            matchRule("keyword.operator" + suffix, symbolAlternatives(grammar.operatorSymbols)));
    patterns.push_back(include("operators"));

    return Json::object({
        {"information_for_contributors",
         Json::array({"Generated by lumo_vscode_grammars from the assemblers' instruction, directive and",
                      "operator tables and the chip catalogue: do not edit. Regenerate with",
                      "build/bin/lumo_vscode_grammars editors/vscode/syntaxes"})},
        {"name", grammar.title},
        {"scopeName", grammar.scopeName},
        {"patterns", Json::array(patterns)},
        {"repository", Json::object(repository)},
    });
}

struct OutputFile {
    std::string name;
    std::string text;
};

// The words an operator table adds: symbols such as "<=", and the words of
// the operators that are words. Parentheses are punctuation, and a row with
// no operation (code 0) is an operator the reader refuses.
void addOperators(const std::vector<lumo::assembler::OperatorEntry>& table, Grammar& grammar)
{
    for (const lumo::assembler::OperatorEntry& entry : table) {
        if (entry.code == 0 || entry.text == "(" || entry.text == ")")
            continue;
        if (lumo::tools::hasLetter(entry.text))
            grammar.operatorWords.insert(lumo::tools::lowerAscii(entry.text));
        else
            grammar.operatorSymbols.insert(std::string(entry.text));
    }
}

// Directives that are not words ("=", "==") read as operators.
void addDirectives(const std::vector<lumo::assembler::DirectiveEntry>& table, Grammar& grammar)
{
    const Words words = lumo::tools::directivesOf(table);
    grammar.directives.insert(words.begin(), words.end());
    for (const lumo::assembler::DirectiveEntry& entry : table) {
        if (!lumo::tools::hasLetter(entry.name))
            grammar.operatorSymbols.insert(std::string(entry.name));
    }
}

// A word that is a mnemonic or a directive is coloured as such wherever it
// stands ("bank" is a mnemonic of class 54 and an operator of the family).
void settleOverlaps(Grammar& grammar)
{
    std::erase_if(grammar.operatorWords, [&](const std::string& word) {
        return grammar.mnemonics.contains(word) || grammar.directives.contains(word);
    });
}

std::string designTitle(bool sn, bool previousSet)
{
    return std::string("Lumo assembly, ") + (sn ? "class 41" : "classes 52 to 55") + ", "
           + (previousSet ? "previous" : "current") + " mnemonic set";
}

bool isFamilyClass(std::int32_t coreClass) { return coreClass >= 52 && coreClass <= 55; }

std::vector<OutputFile> buildFiles(const lumo::ChipCatalogue& catalogue)
{
    using namespace lumo::assembler;
    std::vector<OutputFile> files;
    for (const bool sn : {true, false}) {
        for (const bool previousSet : {false, true}) {
            Grammar grammar;
            const std::string design = sn ? "sn" : "family";
            grammar.language = "lumo-" + design + (previousSet ? "-previous" : "");
            grammar.scopeName = "source.lumo." + design + (previousSet ? ".previous" : "");
            grammar.title = designTitle(sn, previousSet);
            grammar.binaryPrefix = !sn; // the family reader takes "0b", the sn operand reader does not
            grammar.immediateMark = sn ? '#' : '@';
            if (sn) {
                grammar.mnemonics = lumo::tools::mnemonicsOf(sn::instructionTable(previousSet));
                addDirectives(sn::directiveTable(), grammar);
                addOperators(sn::operatorTable(), grammar);
            } else {
                for (const auto* description : {&family::family52(), &family::family53(), &family::family54(),
                                                &family::family55()})
                    addDirectives(family::directiveTable(*description), grammar);
                addOperators(family::operatorTable(), grammar);
            }
            for (const auto& [chipName, chip] : catalogue) {
                if (sn ? chip.Class != sn::chipClass : !isFamilyClass(chip.Class))
                    continue;
                if (!sn) {
                    const Words words =
                        lumo::tools::mnemonicsOf(family::instructionTable(chip.Class, chip.SubClass, previousSet));
                    grammar.mnemonics.insert(words.begin(), words.end());
                }
                const Words registers = lumo::tools::registersOf(chip);
                grammar.registers.insert(registers.begin(), registers.end());
            }
            settleOverlaps(grammar);
            files.push_back({grammar.language + ".tmLanguage.json", rendered(grammarJson(grammar))});
        }
    }

    std::vector<std::pair<std::string, Json>> chips;
    for (const auto& [chipName, chip] : catalogue) {
        if (chip.Class == sn::chipClass)
            chips.emplace_back(chip.Name, "sn");
        else if (isFamilyClass(chip.Class))
            chips.emplace_back(chip.Name, "family");
    }
    files.push_back({"chips.json", rendered(Json::object({
                                       {"information_for_contributors",
                                        Json::array({"Generated by lumo_vscode_grammars from the chip catalogue: "
                                                     "do not edit. Each chip's assembler design."})},
                                       {"chips", Json::object(chips)},
                                   }))});
    return files;
}

bool isOutputFileName(const std::string& name) { return name.ends_with(".tmLanguage.json") || name == "chips.json"; }

int check(const fs::path& folder, const std::vector<OutputFile>& files)
{
    for (const OutputFile& file : files) {
        std::string text;
        const fs::path path = folder / file.name;
        if (!lumo::tools::readWhole(path, text)) {
            std::fprintf(stderr, "%s is missing; write the files anew with lumo_vscode_grammars %s\n",
                         path.string().c_str(), folder.string().c_str());
            return 1;
        }
        if (text != file.text) {
            std::fprintf(stderr, "%s differs from the tables; write the files anew with lumo_vscode_grammars %s\n",
                         path.string().c_str(), folder.string().c_str());
            return 1;
        }
    }
    // A grammar no table writes any more would still be packaged.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string fileName = entry.path().filename().string();
        const bool known =
            std::any_of(files.begin(), files.end(), [&](const OutputFile& f) { return f.name == fileName; });
        if (isOutputFileName(fileName) && !known) {
            std::fprintf(stderr, "%s is not written from the tables; remove it\n", entry.path().string().c_str());
            return 1;
        }
    }
    return 0;
}

int write(const fs::path& folder, const std::vector<OutputFile>& files)
{
    std::error_code error;
    fs::create_directories(folder, error);
    for (const OutputFile& file : files) {
        const fs::path path = folder / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "lumo_vscode_grammars: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: lumo_vscode_grammars OUTPUT_FOLDER\n"
                         "       lumo_vscode_grammars --check FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const bool checking = arguments.size() == 2 && arguments[0] == "--check";
    if (!(arguments.size() == 1 && !arguments[0].starts_with("-")) && !checking)
        return usage();

    lumo::ChipCatalogue catalogue;
    catalogue.load(LUMO_SOURCE_RESOURCES);
    if (catalogue.empty()) {
        std::fprintf(stderr, "lumo_vscode_grammars: no chip in %s/config\n", LUMO_SOURCE_RESOURCES);
        return 2;
    }
    const std::vector<OutputFile> files = buildFiles(catalogue);
    return checking ? check(arguments[1], files) : write(arguments[0], files);
}
