#include "analysis/ProjectAnalysis.h"

#include "asm/common/AssemblerRegistry.h"
#include "asm/common/Names.h"
#include "asm/common/SourceFiles.h"
#include "asm/common/TextUtil.h"
#include "asm/family/FamilyAssembler.h"
#include "asm/sn/SnAssembler.h"
#include "builder/TextEncoding.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <map>
#include <tuple>
#include <set>
#include <unordered_map>

namespace lumo::analysis {

namespace {

// Names are looked up as the assemblers look them up: letter case does
// not count.
using assembler::toLower;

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
    const std::string lower = toLower(word);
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
        const std::string following = toLower(rest.substr(next, end - next));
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
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(platform::pathFromText(path), error);
    return error ? path : platform::pathText(canonical);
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
    const std::string wanted = toLower(name);
    for (const Definition& definition : definitions) {
        if (toLower(definition.name) == wanted)
            return &definition;
    }
    return nullptr;
}

namespace {

// Runs the chip's assembler over the input as a build does (pass 2 when
// pass 1 read everything), writes nothing, and hands the context and the
// canonical paths of the files it read to `read`. False when no assembler
// takes the chip.
bool assemble(const AnalysisInput& input,
              const std::function<void(assembler::AssemblerContext&, const std::vector<std::string>&)>& read)
{
    if (input.chip == nullptr)
        return false;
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
        return false;
    context->chip = input.chip;
    context->previousInstructionSet = input.previousInstructionSet;
    context->name = input.name;
    context->folder = input.folder;
    context->overlay = &input.overlay;
    context->stopRequest = input.stop;
    if (context->operations.initialise(*context)) {
        if (context->operations.assembleFiles(*context, input.sources, input.includeDirs))
            context->operations.resolve(*context);
    }
    std::vector<std::string> files;
    for (const std::string& file : context->files)
        files.push_back(canonicalPath(file));
    read(*context, files);
    context->operations.finish(*context);
    return true;
}

std::string fileOf(const std::vector<std::string>& files, const assembler::SourceLine* line)
{
    if (line == nullptr || line->fileIndex < 0 || static_cast<std::size_t>(line->fileIndex) >= files.size())
        return {};
    return files[static_cast<std::size_t>(line->fileIndex)];
}

// The names the program defines: labels, symbols (a macro's local names
// get a unique name in each expansion, "name??00000001": the assembler's,
// not the user's) and macros, each on the line that defines it.
std::vector<Definition> definitionsOf(const assembler::AssemblerContext& context, const std::vector<std::string>& files)
{
    std::vector<Definition> definitions;
    std::set<std::string> names;
    for (const auto& [key, label] : context.labels) {
        if (!label.anonymous && label.line != nullptr && label.name.find("??") == std::string::npos) {
            definitions.push_back({label.name, DefinitionKind::label, fileOf(files, label.line), label.line->lineNumber,
                                   label.address, -1});
            names.insert(toLower(label.name));
        }
    }
    for (const auto& [key, symbol] : context.symbols) {
        if (symbol.line == nullptr || symbol.name.find("??") != std::string::npos)
            continue;
        const bool bit = symbol.byteAddress >= 0;
        definitions.push_back({symbol.name, bit ? DefinitionKind::bitSymbol : DefinitionKind::symbol,
                               fileOf(files, symbol.line), symbol.line->lineNumber,
                               bit ? symbol.byteAddress : symbol.value, bit ? symbol.bit : -1});
        names.insert(toLower(symbol.name));
    }
    // A macro is defined on the line of its "macro" directive.
    for (const assembler::SourceLine& line : context.lines) {
        if (line.directive == nullptr || toLower(line.directive->name) != "macro" || line.lineName.empty())
            continue;
        const auto macro = context.macros.find(toLower(line.lineName));
        if (macro != context.macros.end() && names.insert(toLower(macro->second.name)).second)
            definitions.push_back({macro->second.name, DefinitionKind::macro, fileOf(files, &line), line.lineNumber, 0, -1});
    }
    return definitions;
}

// The text of a file as the run read it: its overlay, else the disk.
bool contentOf(const AnalysisInput& input, const std::string& file, std::string& content)
{
    if (const auto found = input.overlay.find(file); found != input.overlay.end()) {
        content = found->second;
        return true;
    }
    return assembler::readWholeFile(file, content);
}

// Calls `each(number, text)` for every line of a text, without its comment.
template <typename Each>
void forEachLine(std::string_view content, Each&& each)
{
    int number = 0;
    for (std::size_t start = 0; start < content.size();) {
        std::size_t stop = content.find('\n', start);
        if (stop == std::string_view::npos)
            stop = content.size();
        each(++number, withoutComment(content.substr(start, stop - start)));
        start = stop + 1;
    }
}

// The two command words of a line: the first (after a label ended by a
// colon) and the one after it, lower case.
std::pair<std::string, std::string> commandWords(std::string_view text)
{
    const std::string_view first = commandWord(text);
    const std::size_t after = static_cast<std::size_t>(first.data() - text.data()) + first.size();
    return {toLower(first), toLower(commandWord(text.substr(std::min(after, text.size()))))};
}

// The names listed after a word of a line ("wait macro cycles,n" after
// "macro"; "local a,b" after "local"), each with its column.
std::vector<std::pair<std::string_view, std::size_t>> namesAfter(std::string_view text, std::string_view word)
{
    std::vector<std::pair<std::string_view, std::size_t>> names;
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        if ((i == 0 || !isNamePart(text[i - 1])) && toLower(text.substr(i, word.size())) == word
            && (i + word.size() == text.size() || !isNamePart(text[i + word.size()]))) {
            at = i + word.size();
            break;
        }
    }
    if (at == std::string_view::npos)
        return names;
    for (std::size_t i = at; i < text.size();) {
        if (!isNameStart(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isNamePart(text[end]))
            ++end;
        names.emplace_back(text.substr(i, end - i), i);
        i = end;
    }
    return names;
}

// The lines of "macro" directives that no "endm" closes in a text.
std::vector<int> unclosedMacros(std::string_view content)
{
    std::vector<int> open;
    forEachLine(content, [&open](int number, std::string_view text) {
        const auto [word, second] = commandWords(text);
        if (word == "endm") {
            if (!open.empty())
                open.pop_back();
        } else if (word == "macro" || second == "macro") {
            open.push_back(number);
        }
    });
    return open;
}

// What "Not need char here !!!" means on a line: a macro called with more
// arguments than it has parameters, a bit written with a second '.', or
// words where the command takes none.
void explainNotNeeded(const assembler::AssemblerContext& context, const assembler::SourceLine& line,
                      Diagnostic& diagnostic)
{
    const std::string_view text = withoutComment(line.text);
    const std::string_view word = commandWord(text);
    const std::size_t after = static_cast<std::size_t>(word.data() - text.data()) + word.size();
    const std::string_view operands = text.substr(std::min(after, text.size()));
    if (const auto macro = context.macros.find(toLower(word)); macro != context.macros.end()) {
        const std::size_t first = operands.find_first_not_of(" \t\r\n");
        const std::size_t given =
            first == std::string_view::npos ? 0 : static_cast<std::size_t>(std::count(operands.begin(), operands.end(), ',')) + 1;
        const std::size_t wanted = macro->second.params.size();
        diagnostic.explanation = "`" + std::string(word) + "` takes " + std::to_string(wanted)
                                 + (wanted == 1 ? " argument" : " arguments") + "; this call gives "
                                 + std::to_string(given);
        // The arguments, as the offending text.
        if (given > 0) {
            diagnostic.column = static_cast<int>(after + first);
            diagnostic.length = static_cast<int>(operands.find_last_not_of(" \t\r\n") + 1 - first);
        }
        return;
    }
    const std::size_t firstDot = operands.find('.');
    if (firstDot != std::string_view::npos && operands.find('.', firstDot + 1) != std::string_view::npos) {
        diagnostic.explanation = "a bit is written `register.bit`, with one `.`";
        return;
    }
    diagnostic.explanation = "`" + std::string(word) + "` takes no more than is written before this text";
}

// What some of the assemblers' texts mean, where nothing closer to the
// line is known.
constexpr std::pair<std::string_view, std::string_view> meanings[] = {
    {"MOV R,R symbol err!", "`mov R,R` names one register twice: both operands must be the same register"},
    {"Need a const here!", "this operand is a constant: `@` and a value"},
    {"Not need ELSE here !!!", "this `else` has no open `if` block to belong to"},
    {"Redefined EQU", "the name has a value from an `equ` before this line: a name is defined once"},
    {"Need file name here !!!", "`include` takes the name of a file"},
    {"The Code has overwrite from here, please check it !!!",
     "what this line places falls on what was placed before it, or past the end of the chip's program memory"},
};

Diagnostic diagnosticAt(std::string file, int line, std::string message, bool warning)
{
    Diagnostic diagnostic;
    diagnostic.file = std::move(file);
    diagnostic.line = line;
    diagnostic.message = std::move(message);
    diagnostic.warning = warning;
    return diagnostic;
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

Analysis analyse(const AnalysisInput& input)
{
    Analysis result;
    std::vector<std::string> files;
    result.ran = assemble(input, [&](assembler::AssemblerContext& context, const std::vector<std::string>& read) {
        files = read;
        std::set<const assembler::SourceLine*> failed(context.errors.begin(), context.errors.end());
        for (const assembler::SourceLine* line : context.errors) {
            Diagnostic diagnostic = diagnosticAt(fileOf(files, line), line->lineNumber, sourceTextForDisplay(line->message), false);
            explainUnknownCommand(context, *line, diagnostic);
            if (line->message == "Not need char here !!!")
                explainNotNeeded(context, *line, diagnostic);
            for (const auto& [text, meaning] : meanings) {
                if (diagnostic.explanation.empty() && line->message == text)
                    diagnostic.explanation = meaning;
            }
            result.diagnostics.push_back(std::move(diagnostic));
        }
        // A value the encoder cut to its field builds without a word; the
        // editor warns of it.
        for (const auto& cut : context.cutOperands) {
            if (failed.contains(cut.line))
                continue;
            result.diagnostics.push_back(diagnosticAt(fileOf(files, cut.line), cut.line->lineNumber,
                                                      hex(static_cast<std::uint32_t>(cut.value))
                                                          + " does not fit the operand: the code holds " + hex(cut.kept),
                                                      true));
        }
        for (const std::string& message : context.messages)
            result.messages.push_back(sourceTextForDisplay(message));
        result.definitions = definitionsOf(context, files);
        for (const auto& [word, entry] : context.instructions) {
            result.mnemonics.emplace_back(word);
            std::array<unsigned, 2> kinds{};
            for (const isa::Form& form : entry->operation->forms) {
                using isa::Shape;
                switch (form.shape) {
                case Shape::none: break;
                case Shape::reg:
                case Shape::regReg:
                case Shape::port: kinds[0] |= registerOperand; break;
                case Shape::regBit: kinds[0] |= registerOperand | bitOperand; break;
                case Shape::accReg: kinds[0] |= accumulatorOperand; kinds[1] |= registerOperand; break;
                case Shape::regAcc: kinds[0] |= registerOperand; kinds[1] |= accumulatorOperand; break;
                case Shape::accImm: kinds[0] |= accumulatorOperand; kinds[1] |= constantOperand; break;
                case Shape::regImm: kinds[0] |= registerOperand; kinds[1] |= constantOperand; break;
                case Shape::address: kinds[0] |= addressOperand; break;
                case Shape::literal: kinds[0] |= constantOperand; break;
                }
            }
            result.operandKinds.emplace(toLower(word), kinds);
        }
        for (const auto& [word, entry] : context.directives)
            result.directives.emplace_back(word);
    });
    const auto stopped = [&input] { return input.stop != nullptr && input.stop->load(); };
    if (!result.ran || stopped())
        return result;
    std::sort(result.mnemonics.begin(), result.mnemonics.end());
    std::sort(result.directives.begin(), result.directives.end());
    result.files = files;

    std::map<std::string, std::string> contents;
    for (const std::string& file : files) {
        if (std::string content; !contents.contains(file) && contentOf(input, file, content))
            contents.emplace(file, std::move(content));
    }

    // A macro without "endm" takes the rest of its file as its body, and
    // the assembly stops there: the names after it are found by a second
    // run in which the macro line is a comment (lines keep their numbers).
    AnalysisInput patched;
    for (const auto& [file, content] : contents) {
        const std::vector<int> open = unclosedMacros(content);
        if (open.empty())
            continue;
        if (patched.chip == nullptr)
            patched = input;
        std::string text = content;
        for (int line : open) {
            std::size_t start = 0;
            for (int row = 1; row < line && start != std::string::npos; ++row)
                start = text.find('\n', start) == std::string::npos ? std::string::npos : text.find('\n', start) + 1;
            if (start != std::string::npos)
                text.insert(start, ";");
        }
        patched.overlay[file] = std::move(text);
    }
    if (patched.chip != nullptr) {
        assemble(patched, [&](assembler::AssemblerContext& context, const std::vector<std::string>& read) {
            std::set<std::string> known;
            for (const Definition& definition : result.definitions)
                known.insert(toLower(definition.name));
            for (Definition& definition : definitionsOf(context, read)) {
                if (known.insert(toLower(definition.name)).second)
                    result.definitions.push_back(std::move(definition));
            }
        });
    }
    std::sort(result.definitions.begin(), result.definitions.end(), [](const Definition& a, const Definition& b) {
        return std::tie(a.file, a.line, a.name) < std::tie(b.file, b.line, b.name);
    });

    // The uses of the defined names, found in the files' texts (so a macro
    // body's line counts once, where it is written); the names of a macro's
    // body are its own there.
    std::unordered_map<std::string, std::string> defined;
    for (const Definition& definition : result.definitions)
        defined.emplace(toLower(definition.name), definition.name);
    const bool snAnonymous = input.chip->Class == 41;
    // How each name is written where it is used, by name, file and line.
    std::map<std::tuple<std::string, std::string, int>, std::string> spellings;
    std::set<std::string> scanned;
    for (const std::string& file : files) {
        const auto text = contents.find(file);
        if (text == contents.end() || !scanned.insert(file).second)
            continue;
        const std::string& content = text->second;
        std::vector<int> openConditions;
        // The macro bodies open at a line (innermost last), as indexes of
        // result.macroScopes.
        std::vector<std::size_t> openMacros;
        forEachLine(content, [&](int lineNumber, std::string_view text) {
            const auto [word, second] = commandWords(text);
            if (word == "endif") {
                if (!openConditions.empty())
                    openConditions.pop_back();
            } else if (word.starts_with("if") && std::binary_search(result.directives.begin(), result.directives.end(), word)) {
                openConditions.push_back(lineNumber);
            }
            if (word == "macro" || second == "macro") {
                MacroScope scope{file, lineNumber, 0, {}, {}};
                for (const auto& [name, column] : namesAfter(text, "macro"))
                    scope.declarations.push_back({std::string(name), file, lineNumber, static_cast<int>(column),
                                                  static_cast<int>(name.size())});
                result.macroScopes.push_back(std::move(scope));
                openMacros.push_back(result.macroScopes.size() - 1);
            } else if (word == "local" && !openMacros.empty()) {
                for (const auto& [name, column] : namesAfter(text, "local"))
                    result.macroScopes[openMacros.back()].declarations.push_back(
                        {std::string(name), file, lineNumber, static_cast<int>(column), static_cast<int>(name.size())});
            }
            MacroScope* scope = openMacros.empty() ? nullptr : &result.macroScopes[openMacros.back()];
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
                const std::string name = toLower(span.text);
                const Reference place{std::string(span.text), file, lineNumber, static_cast<int>(span.start),
                                      static_cast<int>(span.text.size())};
                const bool macroLine = scope != nullptr && lineNumber == scope->firstLine;
                const bool local = scope != nullptr
                                   && std::any_of(scope->declarations.begin(), scope->declarations.end(),
                                                  [&name](const Reference& d) { return toLower(d.name) == name; });
                if (local && !(macroLine && span.start < text.size() && name == toLower(commandWord(text)))) {
                    scope->uses.push_back(place);
                } else if (name == "@@") {
                    const bool label = end < text.size() && text[end] == ':';
                    result.anonymousWords.push_back({file, lineNumber, place.column, place.length,
                                                     label ? AnonymousWord::Role::label : AnonymousWord::Role::backward});
                } else if (snAnonymous && span.start > 0 && text[span.start - 1] == '@' && (name == "b" || name == "f")) {
                    result.anonymousWords.push_back({file, lineNumber, place.column - 1, place.length + 1,
                                                     name == "b" ? AnonymousWord::Role::backward
                                                                 : AnonymousWord::Role::forward});
                } else if (const auto found = defined.find(name); found != defined.end()) {
                    result.references.push_back({found->second, file, lineNumber, place.column, place.length});
                    spellings.emplace(std::tuple{found->second, file, lineNumber}, std::string(span.text));
                }
                i = end;
            }
            if (word == "endm" && !openMacros.empty()) {
                result.macroScopes[openMacros.back()].lastLine = lineNumber;
                openMacros.pop_back();
            }
        });
        // The assembler closes what a file leaves open without a word.
        for (int line : openConditions)
            result.diagnostics.push_back(diagnosticAt(file, line, unclosedConditionText, true));
        const int lastLine = static_cast<int>(std::count(content.begin(), content.end(), '\n')) + 1;
        for (std::size_t index : openMacros) {
            MacroScope& scope = result.macroScopes[index];
            scope.lastLine = lastLine;
            const int line = scope.firstLine;
            const auto error = std::find_if(result.diagnostics.begin(), result.diagnostics.end(), [&](const Diagnostic& d) {
                return d.file == file && d.line == line && !d.warning;
            });
            if (error != result.diagnostics.end())
                error->explanation = unclosedMacroText;
            else
                result.diagnostics.push_back(diagnosticAt(file, line, unclosedMacroText, true));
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
    return result;
}

} // namespace lumo::analysis
