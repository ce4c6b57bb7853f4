#include "analysis/ProjectAnalysis.h"

#include "asm/common/AssemblerRegistry.h"
#include "asm/common/Names.h"
#include "asm/common/SourceFiles.h"
#include "asm/family/FamilyAssembler.h"
#include "asm/sn/SnAssembler.h"
#include "builder/TextEncoding.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <set>
#include <unordered_map>

namespace lumo::analysis {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    return lower;
}

using assembler::isNamePart;
using assembler::isNameStart;

// The part of a line before its comment (";" outside a string).
std::string_view withoutComment(std::string_view text)
{
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (!quoted && text[i] == ';')
            return text.substr(0, i);
        else if (!quoted && text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')
            return text.substr(0, i);
    }
    return text;
}

// How far apart two words are: the edits (a letter put in, taken out or
// changed) that make one the other.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string_view commandWord(std::string_view text);

// An error on a line whose command word is no instruction, directive or
// macro of the chip (the assemblers say "Add label failed !!!" or "Unknown
// command" then): the word, and the nearest instruction of the set.
void explainUnknownCommand(const assembler::AssemblerContext& context, const assembler::SourceLine& line,
                           Diagnostic& diagnostic)
{
    const std::string_view text = withoutComment(line.text);
    const std::string_view word = commandWord(text);
    if (word.empty() || !isNameStart(word.front()) || word.front() == '@')
        return;
    const std::string lower = lowered(word);
    if (context.instructions.contains(lower) || context.directives.contains(lower) || context.macros.contains(lower)
        || context.directives.contains("." + lower))
        return;
    // "name op ..." names a line with a directive: only the first word of
    // a line that has no other is a command here.
    const std::size_t at = static_cast<std::size_t>(word.data() - text.data());
    const std::string_view rest = text.substr(at + word.size());
    const std::size_t next = rest.find_first_not_of(" \t");
    if (next != std::string_view::npos) {
        std::size_t end = next;
        while (end < rest.size() && isNamePart(rest[end]))
            ++end;
        const std::string following = lowered(rest.substr(next, end - next));
        if (context.directives.contains(following) || context.instructions.contains(following))
            return;
    }
    std::string nearest;
    std::size_t best = 3;
    for (const auto& [mnemonic, entry] : context.instructions) {
        const std::size_t distance = editDistance(lower, mnemonic);
        if (distance < best) {
            best = distance;
            nearest = mnemonic;
        }
    }
    diagnostic.explanation = "`" + std::string(word) + "` is not an instruction of this chip";
    if (!nearest.empty())
        diagnostic.explanation += "; did you mean `" + nearest + "`?";
    diagnostic.column = static_cast<int>(at);
    diagnostic.length = static_cast<int>(word.size());
}

// The line's command word: the first word, or the one after a label
// ended by a colon.
std::string_view commandWord(std::string_view text)
{
    const auto word = [&text](std::size_t from) {
        while (from < text.size() && (text[from] == ' ' || text[from] == '\t'))
            ++from;
        std::size_t end = from;
        while (end < text.size() && (isNamePart(text[end]) || (end == from && text[end] == '.')))
            ++end;
        return std::pair{from, end};
    };
    auto [from, end] = word(0);
    if (end < text.size() && text[end] == ':')
        std::tie(from, end) = word(end + 1);
    return text.substr(from, end - from);
}

} // namespace

std::string canonicalPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

AnalysisInput inputFor(const ProjectWorkspace& workspace)
{
    AnalysisInput input;
    input.chip = workspace.currentChip;
    input.previousInstructionSet = workspace.previousInstructionSet != 0;
    input.name = workspace.name;
    input.folder = workspace.folder;
    input.sources = workspace.sourceFiles;
    input.includeDirs = {workspace.folder, workspace.installFolder + "/include"};
    return input;
}

const Definition* Analysis::find(std::string_view name) const
{
    const std::string wanted = lowered(name);
    for (const Definition& definition : definitions) {
        if (lowered(definition.name) == wanted)
            return &definition;
    }
    return nullptr;
}

Analysis analyse(const AnalysisInput& input)
{
    Analysis result;
    if (input.chip == nullptr)
        return result;
    // A registry of its own: a run shares no assembler state with a build.
    assembler::AssemblerRegistry registry;
    registry.registerAll({
        assembler::sn::registerAssembler,
        assembler::family::registerQzw410,
        assembler::family::registerPv3610,
        assembler::family::registerPv3720,
        assembler::family::registerQz5501,
    });
    assembler::AssemblerContext* context = registry.find(input.chip->Class);
    if (context == nullptr)
        return result;
    result.ran = true;
    context->chip = input.chip;
    context->previousInstructionSet = input.previousInstructionSet;
    context->name = input.name;
    context->folder = input.folder;
    context->overlay = &input.overlay;
    if (!context->operations.initialise(*context))
        return result;
    // Pass 2 runs, as in a build, when pass 1 read everything; nothing is
    // written.
    if (context->operations.assembleFiles(*context, input.sources, input.includeDirs))
        context->operations.resolve(*context);

    std::vector<std::string> files;
    for (const std::string& file : context->files)
        files.push_back(canonicalPath(file));
    result.files = files;
    const auto fileOf = [&files](const assembler::SourceLine* line) -> std::string {
        if (line == nullptr || line->fileIndex < 0 || static_cast<std::size_t>(line->fileIndex) >= files.size())
            return {};
        return files[static_cast<std::size_t>(line->fileIndex)];
    };

    for (const assembler::SourceLine* line : context->errors) {
        Diagnostic diagnostic{fileOf(line), line->lineNumber, sourceTextForDisplay(line->message)};
        explainUnknownCommand(*context, *line, diagnostic);
        result.diagnostics.push_back(std::move(diagnostic));
    }
    for (const std::string& message : context->messages)
        result.messages.push_back(sourceTextForDisplay(message));

    for (const auto& [key, label] : context->labels) {
        if (!label.anonymous && label.line != nullptr && label.name.find("??") == std::string::npos)
            result.definitions.push_back({label.name, DefinitionKind::label, fileOf(label.line), label.line->lineNumber,
                                          label.address, -1});
    }
    for (const auto& [key, symbol] : context->symbols) {
        // A macro's local names get a unique name in each expansion
        // ("name??00000001"): the assembler's, not the user's.
        if (symbol.line == nullptr || symbol.name.find("??") != std::string::npos)
            continue;
        const bool bit = symbol.byteAddress >= 0;
        result.definitions.push_back({symbol.name, bit ? DefinitionKind::bitSymbol : DefinitionKind::symbol,
                                      fileOf(symbol.line), symbol.line->lineNumber,
                                      bit ? symbol.byteAddress : symbol.value, bit ? symbol.bit : -1});
    }
    // A macro is defined on the line of its "macro" directive.
    for (const assembler::SourceLine& line : context->lines) {
        if (line.directive == nullptr || lowered(line.directive->name) != "macro" || line.lineName.empty())
            continue;
        const auto macro = context->macros.find(lowered(line.lineName));
        if (macro != context->macros.end() && !result.find(macro->second.name))
            result.definitions.push_back({macro->second.name, DefinitionKind::macro, fileOf(&line), line.lineNumber, 0, -1});
    }
    std::sort(result.definitions.begin(), result.definitions.end(), [](const Definition& a, const Definition& b) {
        return std::tie(a.file, a.line, a.name) < std::tie(b.file, b.line, b.name);
    });

    // The uses of the defined names, found in the files' texts (so a macro
    // body's line counts once, where it is written).
    std::unordered_map<std::string, std::string> defined;
    for (const Definition& definition : result.definitions)
        defined.emplace(lowered(definition.name), definition.name);
    std::set<std::string> scanned;
    // How each name is written where it is used, by name, file and line.
    std::map<std::tuple<std::string, std::string, int>, std::string> spellings;
    for (const std::string& file : files) {
        if (!scanned.insert(file).second)
            continue;
        std::string content;
        if (const auto found = input.overlay.find(file); found != input.overlay.end())
            content = found->second;
        else if (!assembler::readWholeFile(file, content))
            continue;
        int lineNumber = 0;
        std::vector<int> openConditions;
        std::vector<int> openMacros;
        for (std::size_t start = 0; start < content.size();) {
            std::size_t stop = content.find('\n', start);
            if (stop == std::string::npos)
                stop = content.size();
            ++lineNumber;
            const std::string_view text = withoutComment(std::string_view(content).substr(start, stop - start));
            // The conditional blocks: the command word after an optional label.
            const std::string word = lowered(commandWord(text));
            if (word == "endif") {
                if (!openConditions.empty())
                    openConditions.pop_back();
            } else if (word.starts_with("if") && context->directives.contains(word)) {
                openConditions.push_back(lineNumber);
            }
            // The macro definitions: "name macro ..." opens one, "endm"
            // closes it.
            const std::size_t after = static_cast<std::size_t>(commandWord(text).data() - text.data()) + commandWord(text).size();
            const std::string second = lowered(commandWord(text.substr(std::min(after, text.size()))));
            if (word == "endm") {
                if (!openMacros.empty())
                    openMacros.pop_back();
            } else if (word == "macro" || second == "macro") {
                openMacros.push_back(lineNumber);
            }
            for (std::size_t i = 0; i < text.size();) {
                if (!isNameStart(text[i]) || (i > 0 && isNamePart(text[i - 1]))) {
                    ++i;
                    continue;
                }
                // The name as the language features take it (without an
                // immediate's '@').
                const assembler::NameSpan span = assembler::nameAt(text, i);
                const std::size_t end = span.start + span.text.size();
                if (span.empty() || end <= i) {
                    ++i;
                    continue;
                }
                if (const auto name = defined.find(lowered(span.text)); name != defined.end()) {
                    result.references.push_back({name->second, file, lineNumber, static_cast<int>(span.start),
                                                 static_cast<int>(span.text.size())});
                    spellings.emplace(std::tuple{name->second, file, lineNumber}, std::string(span.text));
                }
                i = end;
            }
            start = stop + 1;
        }
        // The assembler closes what a file leaves open without a word.
        for (int line : openConditions)
            result.diagnostics.push_back({file, line, unclosedConditionText, true});
        for (int line : openMacros) {
            const auto error = std::find_if(result.diagnostics.begin(), result.diagnostics.end(), [&](const Diagnostic& d) {
                return d.file == file && d.line == line && !d.warning;
            });
            if (error != result.diagnostics.end())
                error->explanation = unclosedMacroText;
            else
                result.diagnostics.push_back({file, line, unclosedMacroText, true});
        }
    }
    // The assembler keeps some names in one letter case: a definition is
    // named as its own line writes it.
    std::map<std::string, std::string> written;
    for (Definition& definition : result.definitions) {
        const auto found = spellings.find(std::tuple{definition.name, definition.file, definition.line});
        if (found != spellings.end() && found->second != definition.name) {
            written.emplace(definition.name, found->second);
            definition.name = found->second;
        }
    }
    for (Reference& reference : result.references) {
        if (const auto found = written.find(reference.name); found != written.end())
            reference.name = found->second;
    }

    for (const auto& [word, entry] : context->instructions)
        result.mnemonics.emplace_back(word);
    for (const auto& [word, entry] : context->directives)
        result.directives.emplace_back(word);
    std::sort(result.mnemonics.begin(), result.mnemonics.end());
    std::sort(result.directives.begin(), result.directives.end());
    context->operations.finish(*context);
    return result;
}

} // namespace lumo::analysis
