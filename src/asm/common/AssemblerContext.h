#pragma once

#include "workspace/ChipRecord.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::assembler {

struct SourceLine;
struct AssemblerContext;

// Line kinds.
inline constexpr std::int32_t kindBlank = 0;
inline constexpr std::int32_t kindDirective = 2;
inline constexpr std::int32_t kindInstruction = 3;
inline constexpr std::int32_t kindMacroCall = 4;
inline constexpr std::int32_t kindUnclassified = 5;

// Hashing for string-keyed maps that are searched with string views.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <typename Value>
using NameMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

struct LabelRecord {
    bool anonymous = false;
    std::string name;
    std::int32_t address = 0;
    const SourceLine* line = nullptr;
};

struct SymbolRecord {
    std::string name;
    // Operand class of the defining operand's first token; a use of the
    // symbol as an operand takes this class.
    std::int32_t symbolClass = 0;
    std::int32_t value = 0;
    const SourceLine* line = nullptr;
};

struct MacroRecord {
    std::string name;
    std::vector<std::string> params;
    std::vector<std::string> locals;
    std::vector<SourceLine*> body;
};

struct ConditionFrame {
    // 0 first branch, 1 after else, 2 no further branch can become active.
    std::int32_t state = 0;
    bool active = false;
};

// One row of a mnemonic table.
struct InstructionEntry {
    std::string_view mnemonic;
    std::int32_t id = 0;
    // 0 "(1)", 1 "(2)", 2 "(1+S)".
    std::int32_t cycles = 0;
    // Base code word of each operand form, -1 when the form does not exist.
    std::int32_t forms[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// One row of a directive table; `operation` selects the handler.
struct DirectiveEntry {
    std::string_view name;
    std::int32_t operation = 0;
};

// One row of an operator table.
struct OperatorEntry {
    std::string_view text;
    std::int32_t level = 0;
    std::int32_t code = 0;
};

// An operand token: its tokenizer type (a word, a comma or an operator
// code), after resolution its operand class, and its value. The text views
// the line's operand text, or a piece of it.
struct OperandToken {
    std::int32_t type = 0;
    std::int32_t value = 0;
    std::string_view text;
};

// One line as read from a source file or produced by a macro expansion.
struct SourceLine {
    std::int32_t sequence = 0;
    std::int32_t fromInclude = 0;
    std::int32_t fileIndex = 0;
    std::int32_t kind = kindUnclassified;
    std::int32_t lineNumber = 0;
    std::int32_t anonymousBase = 0;
    std::vector<std::string> labelNames;
    std::vector<const LabelRecord*> definedLabels;
    const MacroRecord* macro = nullptr;
    const DirectiveEntry* directive = nullptr;
    std::string lineName;
    const InstructionEntry* instruction = nullptr;
    std::vector<std::uint16_t> dataWords;
    std::int32_t code = 0;
    std::int32_t address = 0;
    std::string message;
    // The line as read, including its line end.
    std::string text;

    // The text after the command word, without comment and line end; always
    // a piece of `text`.
    std::string_view operands() const { return std::string_view(text).substr(operandsOffset, operandsLength); }
    void setOperands(std::size_t offset, std::size_t length)
    {
        operandsOffset = static_cast<std::uint32_t>(offset);
        operandsLength = static_cast<std::uint32_t>(length);
    }

private:
    std::uint32_t operandsOffset = 0;
    std::uint32_t operandsLength = 0;
};

// A source file being read: its whole content and the read position.
struct OpenFile {
    std::string content;
    std::size_t position = 0;
    std::int32_t fromInclude = 0;
    std::int32_t fileIndex = 0;
    std::int32_t lineCounter = 0;
};

// Code address to the line of the instruction there.
class AddressLineTable {
public:
    void clear() { lines_.clear(); }
    void resize(std::size_t words) { lines_.assign(words, nullptr); }
    void set(std::int32_t address, const SourceLine* line)
    {
        if (address >= 0 && static_cast<std::size_t>(address) < lines_.size())
            lines_[static_cast<std::size_t>(address)] = line;
    }
    const SourceLine* find(std::int32_t address) const
    {
        if (address < 0 || static_cast<std::size_t>(address) >= lines_.size())
            return nullptr;
        return lines_[static_cast<std::size_t>(address)];
    }
    std::size_t count() const;

private:
    std::vector<const SourceLine*> lines_;
};

// Line number to code address for one file: the first instruction placed
// from that line.
class LineAddressTable {
public:
    void add(std::int32_t lineNumber, std::int32_t address) { entries_.push_back({lineNumber, address}); }
    // Sorts by line, keeping the first address entered for a line.
    void seal();
    const std::int32_t* find(std::int32_t lineNumber) const;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::int32_t, std::int32_t>> entries_;
};

struct AssemblerOperations {
    bool (*initialise)(AssemblerContext&) = nullptr;
    bool (*finish)(AssemblerContext&) = nullptr;
    bool (*assembleFiles)(AssemblerContext&, const std::vector<std::string>& sources,
                          const std::vector<std::string>& includeDirs) = nullptr;
    bool (*resolve)(AssemblerContext&) = nullptr;
    bool (*writeOutput)(AssemblerContext&) = nullptr;
};

// The state of one built-in assembler: everything one build reads, makes and
// leaves behind for the build driver and the debugger.
struct AssemblerContext {
    std::string name;
    std::string folder;
    std::int32_t key = 0;
    const ChipRecord* chip = nullptr;
    std::uint32_t checksum = 0;
    std::vector<std::uint32_t> optionWords;
    std::vector<std::uint8_t> optionBytes;
    std::vector<std::uint8_t> image;
    std::int32_t imageSize = 0;
    bool previousInstructionSet = false;
    std::vector<OpenFile> openFiles;
    std::vector<std::string> files;
    std::vector<std::string> includeDirs;
    std::vector<ConditionFrame> conditionStack;
    bool inBlockComment = false;
    std::int32_t anonymousLabelCount = 0;
    std::int32_t localNameCount = 0;
    NameMap<LabelRecord> labels;
    std::map<std::string, std::int32_t> variables;
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> bitSymbols;
    NameMap<SymbolRecord> symbols;
    NameMap<MacroRecord> macros;
    std::unordered_map<std::string_view, const OperatorEntry*> operators;
    std::unordered_map<std::string_view, const DirectiveEntry*> directives;
    std::unordered_map<std::string_view, const InstructionEntry*> instructions;
    std::deque<SourceLine> lines;
    std::vector<SourceLine*> listedLines;
    std::vector<SourceLine*> errors;
    AddressLineTable addressLines;
    std::map<std::string, LineAddressTable> fileLineAddresses;
    std::int32_t segment = 0;
    std::int32_t dataCounter = 0;
    std::int32_t ramNext = 0;
    std::int32_t ramStart = 0;
    std::int32_t ramLimit = 0;
    std::int32_t codeCounter = 0;
    std::int32_t highWater = 0;
    std::int32_t romTop = 0;
    std::int32_t ramUsed = 0;
    std::int32_t codeWordCount = 0;
    std::vector<std::string> messages;
    AssemblerOperations operations;

    // Set once code has run past the end of ROM in this build, so that the
    // overflow is reported on its first line only.
    bool romOverflowReported = false;
    // Nesting depth of macro expansions in progress.
    std::int32_t expansionDepth = 0;
    // Set when a line stops pass 1 (a duplicate label, too many lines).
    bool passStopped = false;

    bool inActiveRegion() const
    {
        return conditionStack.empty() || (conditionStack.back().state != 2 && conditionStack.back().active);
    }

    // Bytes per program word.
    std::int32_t wordSize() const { return chip != nullptr ? (chip->InstructionWidth + 7) / 8 : 2; }
};

// Records an error on `line` (the text loses its first "(" and then its
// first ")") and returns true, or, without a line, adds the text to the
// message list and returns false.
bool reportError(AssemblerContext& context, SourceLine* line, std::string text);

// Adds a text to the message list.
void addMessage(AssemblerContext& context, std::string text);

// printf-style formatting into a string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Empties every per-build table and closes the open files (not the image).
void clearBuildState(AssemblerContext& context);

// Closes the files, deletes every line, label, symbol and macro, frees the
// image.
void release(AssemblerContext& context);

// The most lines one build may read, expansions included, and the deepest
// include and macro nesting: past these a build stops with an error instead
// of exhausting memory or the stack.
inline constexpr std::size_t maximumLines = 20'000'000;
inline constexpr std::size_t maximumOpenFiles = 32;
inline constexpr std::int32_t maximumExpansionDepth = 64;

} // namespace lumo::assembler
