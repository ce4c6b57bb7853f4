#pragma once

#include "isa/InstructionSet.h"
#include "workspace/ChipRecord.h"

#include <atomic>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo::assembler {

struct SourceLine;
struct AssemblerContext;

// Location counter segments.
inline constexpr std::int32_t segmentCode = 0;
inline constexpr std::int32_t segmentData = 1;

// Line kinds.
inline constexpr std::int32_t kindBlank = 0;
inline constexpr std::int32_t kindDirective = 2;
inline constexpr std::int32_t kindInstruction = 3;
inline constexpr std::int32_t kindMacroCall = 4;
inline constexpr std::int32_t kindUnclassified = 5;

// Hashing for string-keyed maps that are searched with string views.
struct StringHash {
    using is_transparent = void;
    // FNV-1a: names are short, and this is cheaper than the library's hash.
    std::size_t operator()(std::string_view text) const
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }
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
    // Families: the bit number of a bit symbol, and the RAM byte it names
    // (the value of the [byte].bit form packs the bit in for the encoder);
    // -1 for other symbols.
    std::int32_t bit = 0;
    std::int32_t byteAddress = -1;
    const SourceLine* line = nullptr;
};

struct MacroRecord {
    std::string name;
    std::vector<std::string> params;
    std::vector<std::string> locals;
    std::vector<SourceLine*> body;
};

// Where a conditional block stands.
enum class ConditionState {
    firstBranch, // in the if branch (or an elseif that followed it)
    elseBranch,  // after else
    settled,     // no further branch can become active: a branch was taken, or the block is inside a skipped region
};

struct ConditionFrame {
    ConditionState state = ConditionState::firstBranch;
    bool active = false;
};

// A mnemonic of the loaded set and the instruction-set row it names.
struct InstructionEntry {
    std::string_view mnemonic;
    const isa::Operation* operation = nullptr;
    // Families: how the encoder treats the operands (a family Encoding).
    std::int32_t encoding = 0;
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

// A token of the family assemblers: kind (group in the high byte, number in
// the low byte), value, bit number of a bit symbol, and text (a view into the
// line or the context's text store).
struct Token {
    std::int32_t kind = 0;
    std::int32_t value = 0;
    std::int32_t extra = 0;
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
    // The bare word before the command word (held by the context's text store).
    std::string_view lineName;
    const InstructionEntry* instruction = nullptr;
    std::vector<std::uint16_t> dataWords;
    std::int32_t code = 0;
    std::int32_t address = 0;
    // The error text, once an error is reported on the line (held by the
    // context's text store).
    std::string_view message;
    // The line as read, including its line end (held by the context's text store).
    std::string_view text;

    // The text after the command word, without comment and line end; always
    // a piece of `text`.
    std::string_view operands() const { return text.substr(operandsOffset, operandsLength); }

    // Family assemblers: the operand tokens an instruction line keeps for
    // pass 2, as a range of the context's familyTokens.
    std::uint32_t tokenStart = 0;
    std::uint32_t tokenCount = 0;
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
    // The file's text, held by the context's text store.
    std::string_view content;
    // The file's place on disk, to find a file that includes itself.
    std::string canonicalPath;
    std::size_t position = 0;
    std::int32_t fromInclude = 0;
    std::int32_t fileIndex = 0;
    std::int32_t lineCounter = 0;
};

// Storage for the text of a build's lines: whole source files as read, and
// the lines that macro expansions generate. Lines view into it, so reading a
// line copies nothing; everything is freed together with the build.
class TextStore {
public:
    // A buffer to read a file into, reusing one of an earlier build.
    std::string takeBuffer();
    // Keeps a whole file's content; the view stays valid until clear().
    std::string_view keepFile(std::string content);
    // Copies a generated text into the store.
    std::string_view copy(std::string_view text);
    // Forgets every text, keeping the memory for the next build.
    void clear();
    // Forgets every text and gives the memory back.
    void release();

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    // Held through pointers: a short text lives inside its string object,
    // which must not move while lines view it.
    std::vector<std::unique_ptr<std::string>> files_;
    std::vector<std::string> spareBuffers_;
    std::vector<Block> blocks_;
    std::size_t currentBlock_ = 0;
    std::size_t blockUsed_ = 0;
};

// A growing sequence whose elements never move: lines are referred to from
// labels, symbols, macros and the error list while more lines are added.
// Elements are made in chunks, so adding one rarely allocates.
template <typename T, std::size_t ChunkSize = 2048>
class StableList {
public:
    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;
        using List = std::conditional_t<Const, const StableList, StableList>;

        Iterator() = default;
        Iterator(List* list, std::size_t index) : list_(list), index_(index) {}
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        Iterator& operator++()
        {
            ++index_;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++index_;
            return old;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        List* list_ = nullptr;
        std::size_t index_ = 0;
    };

    T& emplace_back()
    {
        if (size_ % ChunkSize == 0 && size_ / ChunkSize == chunks_.size())
            chunks_.push_back(std::make_unique<T[]>(ChunkSize));
        T& item = (*this)[size_];
        ++size_;
        return item;
    }
    T& operator[](std::size_t index) { return chunks_[index / ChunkSize][index % ChunkSize]; }
    const T& operator[](std::size_t index) const { return chunks_[index / ChunkSize][index % ChunkSize]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Empties the list but keeps its chunks for the next build, so that a
    // build of the same size takes no new memory from the system.
    void clear()
    {
        for (std::size_t i = 0; i < size_; ++i)
            (*this)[i] = T{};
        size_ = 0;
    }
    // Empties the list and gives its memory back.
    void release()
    {
        chunks_.clear();
        size_ = 0;
    }
    Iterator<false> begin() { return {this, 0}; }
    Iterator<false> end() { return {this, size_}; }
    Iterator<true> begin() const { return {this, 0}; }
    Iterator<true> end() const { return {this, size_}; }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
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

// Texts that stand in for files, by the file's canonical path: the
// editors' unsaved buffers while the project is analysed. A file found
// here is read from here instead of the disk.
using SourceOverlay = std::map<std::string, std::string, std::less<>>;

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
    StableList<SourceLine> lines;
    TextStore texts;
    std::vector<Token> familyTokens;
    std::vector<SourceLine*> listedLines;
    std::vector<SourceLine*> errors;
    AddressLineTable addressLines;
    std::map<std::string, LineAddressTable> fileLineAddresses;
    std::int32_t segment = segmentCode;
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
    // Operand values the family encoder cut to their fields: the code holds
    // the low bits, as the assemblers specify, and a build says nothing of
    // it; the live analysis warns.
    struct CutOperand {
        const SourceLine* line = nullptr;
        std::int32_t value = 0;
        std::uint32_t kept = 0;
    };
    std::vector<CutOperand> cutOperands;
    AssemblerOperations operations;
    // None in a build: every source comes from the disk.
    const SourceOverlay* overlay = nullptr;
    // Set from another thread to end the build between two lines; none
    // when nobody can stop it.
    const std::atomic<bool>* stopRequest = nullptr;

    // Set once code has run past the end of ROM in this build, so that the
    // overflow is reported on its first line only.
    bool romOverflowReported = false;
    // Nesting depth of macro expansions in progress.
    std::int32_t expansionDepth = 0;
    // Set when a line stops pass 1 (a duplicate label, too many lines).
    bool passStopped = false;
    // Bytes of line text read or generated in this build.
    std::size_t lineTextBytes = 0;
    // The limits one build may not exceed (see maximumLines).
    std::size_t lineLimit = 2'000'000;
    std::size_t textByteLimit = std::size_t{128} * 1024 * 1024;

    bool stopRequested() const { return stopRequest != nullptr && stopRequest->load(std::memory_order_relaxed); }

    bool inActiveRegion() const
    {
        return conditionStack.empty()
               || (conditionStack.back().state != ConditionState::settled && conditionStack.back().active);
    }

    // The counter of the current segment: where the next line goes.
    std::int32_t locationCounter() const { return segment == segmentCode ? codeCounter : dataCounter; }

    // Bytes per program word.
    std::int32_t wordSize() const { return chip != nullptr ? (chip->InstructionWidth + 7) / 8 : 2; }
};

// Records an error on `line` (the text loses its first "(" and then its
// first ")") and returns true, or, without a line, adds the text to the
// message list and returns false.
bool reportError(AssemblerContext& context, SourceLine* line, std::string text);

// Records an error on `line` and returns false: how a step of the
// assembly that cannot go on ends.
bool fail(AssemblerContext& context, SourceLine& line, std::string text);

// Adds a text to the message list.
void addMessage(AssemblerContext& context, std::string text);

// printf-style formatting into a string. With MinGW the C++ library's
// printf is MinGW's own (it reads %zu and %llX); MinGW's headers name the
// format check that goes with it.
#if defined(__MINGW_PRINTF_FORMAT)
std::string format(const char* pattern, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
#else
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
#endif

// Counts a new line of `textBytes` bytes against the limits of one build;
// false (after a message, with pass 1 stopped) when it would exceed them.
bool admitLine(AssemblerContext& context, std::size_t textBytes);

// Empties every per-build table and closes the open files (not the image).
void clearBuildState(AssemblerContext& context);

// Closes the files, deletes every line, label, symbol and macro, frees the
// image.
void release(AssemblerContext& context);

// The deepest include and macro nesting: past these a build stops with an
// error instead of exhausting the stack. (The number of lines and the bytes
// of text one build may read or generate are limited by the context's
// lineLimit and textByteLimit.)
inline constexpr std::size_t maximumOpenFiles = 32;
inline constexpr std::int32_t maximumExpansionDepth = 64;
// The longest line a macro expansion may generate: arguments that grow from
// one nesting level to the next would otherwise double a line's length each
// time.
inline constexpr std::size_t maximumExpandedLine = 64 * 1024;
inline constexpr const char* expansionTooLongText = "Macro expansion line too long, stop compile !!!";

} // namespace lumo::assembler
