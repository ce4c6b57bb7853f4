// Reading source files into lines, finding each line's labels, name word,
// command word and operand text, and cutting operand texts into tokens.
#include "asm/common/Expression.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/SnAssembler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace lumo::assembler::sn {

namespace {

// One read takes at most this many characters, line end included; a longer
// physical line arrives as several lines.
constexpr std::size_t maximumReadLength = 1023;

// Reads a whole file as a file read in text mode sees it: a carriage return
// before a line feed is dropped.
bool readWholeFile(const std::filesystem::path& path, std::string& content)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    content.clear();
    content.reserve(static_cast<std::size_t>(std::filesystem::file_size(path, error)));
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    if (content.find('\r') != std::string::npos) {
        std::size_t out = 0;
        for (std::size_t in = 0; in < content.size(); ++in) {
            if (content[in] == '\r' && in + 1 < content.size() && content[in + 1] == '\n')
                continue;
            content[out++] = content[in];
        }
        content.resize(out);
    }
    return true;
}

// Opens `path`; when it does not exist, a file in the same folder whose name
// differs only in letter case stands in, as it would on a file system that
// ignores case (projects name their includes without minding case).
bool readFileAnyCase(const std::filesystem::path& path, std::string& content, std::string& openedPath)
{
    if (readWholeFile(path, content)) {
        openedPath = path.string();
        return true;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string wanted = path.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (equalsIgnoreCase(entry->path().filename().string(), wanted) && readWholeFile(entry->path(), content)) {
            openedPath = path.has_parent_path() ? entry->path().string() : entry->path().filename().string();
            return true;
        }
    }
    return false;
}

// A name that carries a drive or starts at the root is opened as written.
bool namesAPlace(std::string_view name)
{
    return name.find(':') != std::string_view::npos || (!name.empty() && (name[0] == '/' || name[0] == '\\'));
}

bool isOperatorCharacter(char c)
{
    switch (c) {
    case '(': case ')': case '~': case '!': case '*': case '/': case '%': case '+': case '-': case '>':
    case '<': case '&': case '^': case '|':
        return true;
    default:
        return false;
    }
}

} // namespace

int openSource(AssemblerContext& context, std::string_view name, std::int32_t includeFlag)
{
    OpenFile file;
    std::string content = context.texts.takeBuffer();
    std::string openedPath;
    bool opened = false;
    if (namesAPlace(name))
        opened = readFileAnyCase(std::filesystem::path(std::string(name)), content, openedPath);
    for (std::size_t i = 0; !opened && i < context.includeDirs.size(); ++i) {
        const std::string composed = context.includeDirs[i] + "/" + std::string(name);
        opened = readFileAnyCase(composed, content, openedPath);
    }
    if (!opened) {
        context.texts.keepFile(std::move(content));
        return -1;
    }
    std::error_code error;
    file.canonicalPath = std::filesystem::weakly_canonical(openedPath, error).string();
    if (error)
        file.canonicalPath = openedPath;
    for (const OpenFile& open : context.openFiles) {
        if (open.canonicalPath == file.canonicalPath) {
            context.texts.keepFile(std::move(content));
            return -2;
        }
    }
    file.content = context.texts.keepFile(std::move(content));
    file.fromInclude = includeFlag;
    file.fileIndex = static_cast<std::int32_t>(context.files.size());
    file.lineCounter = 0;
    context.openFiles.push_back(std::move(file));
    context.files.push_back(namesAPlace(name) ? std::string(name) : openedPath);
    return 0;
}

bool atEndOfFile(const AssemblerContext& context)
{
    return context.openFiles.empty() || context.openFiles.back().position >= context.openFiles.back().content.size();
}

int readLine(AssemblerContext& context, std::string_view& text)
{
    if (context.openFiles.empty())
        return -1;
    OpenFile& file = context.openFiles.back();
    if (file.position >= file.content.size()) {
        context.openFiles.pop_back();
        return 1;
    }
    // One read stops after the line feed or at the length limit.
    const std::size_t start = file.position;
    const std::size_t available = std::min(file.content.size() - start, maximumReadLength);
    const void* found = std::memchr(file.content.data() + start, '\n', available);
    const std::size_t length =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - (file.content.data() + start)) + 1
                         : available;
    text = file.content.substr(start, length);
    file.position = start + length;
    return 0;
}

SourceLine* newLine(AssemblerContext& context, std::string_view text)
{
    if (!admitLine(context, text.size()))
        return nullptr;
    SourceLine& line = context.lines.emplace_back();
    line.sequence = static_cast<std::int32_t>(context.lines.size() - 1);
    if (!context.openFiles.empty()) {
        OpenFile& file = context.openFiles.back();
        line.fromInclude = file.fromInclude;
        line.fileIndex = file.fileIndex;
        line.lineNumber = ++file.lineCounter;
    }
    line.kind = kindUnclassified;
    line.code = 0;
    line.anonymousBase = context.anonymousLabelCount;
    line.address = context.segment == 0 ? context.codeCounter : context.dataCounter;
    line.text = text;
    return &line;
}

namespace {

// Finds the command word of a line: labels, at most one bare word, then the
// first word found in the directive, instruction or macro table.
class LineScanner {
public:
    LineScanner(AssemblerContext& context, SourceLine& line) : context_(context), line_(line), text_(line.text) {}

    void run()
    {
        line_.labelNames.clear();
        line_.kind = kindUnclassified;
        line_.setOperands(0, 0);
        if (context_.inBlockComment) {
            const auto close = text_.find("*/");
            if (close == std::string_view::npos) {
                line_.kind = kindBlank;
                return;
            }
            context_.inBlockComment = false;
            pos_ = close + 2;
        }
        skipBlanks();
        while (true) {
            const Step step = collectWord();
            if (step == Step::Stop)
                return;
            if (lookup())
                return;
            if (!line_.lineName.empty() || bareWordTaken_)
                return;
            line_.lineName = context_.texts.copy(word_);
            bareWordTaken_ = true;
            word_.clear();
        }
    }

private:
    enum class Step { Complete, Stop };

    char at(std::size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
    bool atEnd() const { return pos_ >= text_.size() || isLineEnd(text_[pos_]); }

    void skipBlanks()
    {
        while (pos_ < text_.size() && isBlank(text_[pos_]))
            ++pos_;
    }

    bool nothingYet() const { return word_.empty() && !bareWordTaken_; }

    // Skips a "/*" comment starting at pos_; true when it closed on this line.
    bool skipBlockComment()
    {
        context_.inBlockComment = true;
        const auto close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) {
            pos_ = text_.size();
            return false;
        }
        context_.inBlockComment = false;
        pos_ = close + 2;
        return true;
    }

    Step completeWord() { return word_.empty() ? Step::Stop : Step::Complete; }

    Step collectWord()
    {
        while (true) {
            if (atEnd()) {
                if (word_.empty()) {
                    if (!bareWordTaken_)
                        line_.kind = kindBlank;
                    return Step::Stop;
                }
                return Step::Complete;
            }
            const char c = text_[pos_];
            if (isBlank(c)) {
                skipBlanks();
                if (at(pos_) == ':') {
                    takeLabel();
                    continue;
                }
                if (word_.empty())
                    continue;
                return Step::Complete;
            }
            if (c == ':') {
                takeLabel();
                continue;
            }
            if (c == ',') {
                if (word_.empty())
                    word_ = ",";
                return Step::Complete;
            }
            if (c == ';' || (c == '/' && at(pos_ + 1) == '/')) {
                if (nothingYet())
                    line_.kind = kindBlank;
                return completeWord();
            }
            if (c == '/' && at(pos_ + 1) == '*') {
                if (nothingYet())
                    line_.kind = kindBlank;
                if (!skipBlockComment())
                    return completeWord();
                continue;
            }
            word_.push_back(c);
            ++pos_;
        }
    }

    void takeLabel()
    {
        line_.labelNames.push_back(word_);
        word_.clear();
        ++pos_;
    }

    bool lookup()
    {
        char buffer[256];
        const std::string_view lower = lowerInto(word_, buffer);
        if (const auto found = context_.directives.find(lower); found != context_.directives.end()) {
            line_.kind = kindDirective;
            line_.directive = found->second;
        } else if (const auto found = context_.instructions.find(lower); found != context_.instructions.end()) {
            line_.kind = kindInstruction;
            line_.instruction = found->second;
        } else if (const auto found = context_.macros.find(lower); found != context_.macros.end()) {
            line_.kind = kindMacroCall;
            line_.macro = &found->second;
        } else {
            return false;
        }
        copyOperands();
        return true;
    }

    // Phase 2: the rest of the line up to a comment or the line end.
    void copyOperands()
    {
        const std::size_t start = pos_;
        std::size_t end = pos_;
        while (end < text_.size()) {
            const char c = text_[end];
            if (isLineEnd(c) || c == ';')
                break;
            if (c == '/' && (at(end + 1) == '/' || at(end + 1) == '*'))
                break;
            ++end;
        }
        line_.setOperands(start, end - start);
        if (at(end) == '/' && at(end + 1) == '*') {
            pos_ = end;
            skipBlockComment();
        }
    }

    AssemblerContext& context_;
    SourceLine& line_;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string word_;
    bool bareWordTaken_ = false;
};

} // namespace

void scanLine(AssemblerContext& context, SourceLine& line)
{
    line.directive = nullptr;
    line.instruction = nullptr;
    line.macro = nullptr;
    line.lineName = {};
    LineScanner(context, line).run();
}

std::int32_t recogniseOperator(std::string_view text, std::size_t& length)
{
    const char c = text[0];
    const char next = text.size() > 1 ? text[1] : '\0';
    length = 1;
    switch (c) {
    case '(': return op::openParen;
    case ')': return op::closeParen;
    case '*': return op::times;
    case '/': return op::divide;
    case '%': return op::remainder;
    case '+': return op::plus;
    case '-': return op::minus;
    case '^': return op::bitXor;
    case '&':
        if (next == '&')
            length = 2;
        return op::bitAnd;
    case '|':
        if (next == '|')
            length = 2;
        return op::bitOr;
    case '<':
        if (next == '=' || next == '<')
            length = 2;
        return next == '=' ? op::lessEqual : next == '<' ? op::shiftLeft : op::less;
    case '>':
        if (next == '=' || next == '>')
            length = 2;
        return next == '=' ? op::greaterEqual : next == '>' ? op::shiftRight : op::greater;
    case '!':
        if (next == '=')
            length = 2;
        return next == '=' ? op::notEqual : op::logicalNot;
    default:
        return 0; // "~": no supported operator starts with it
    }
}

bool tokenize(AssemblerContext& context, SourceLine& line, std::string_view text, std::vector<OperandToken>& tokens)
{
    tokens.clear();
    std::size_t wordStart = std::string_view::npos;
    const auto endWord = [&](std::size_t pos) {
        if (wordStart != std::string_view::npos) {
            tokens.push_back({tokenWord, 0, text.substr(wordStart, pos - wordStart)});
            wordStart = std::string_view::npos;
        }
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (isLineEnd(c))
            break;
        if (isBlank(c)) {
            endWord(pos);
            ++pos;
        } else if (c == ',') {
            endWord(pos);
            tokens.push_back({tokenComma, 0, text.substr(pos, 1)});
            ++pos;
        } else if (c == '@' && pos + 1 < text.size()
                   && (text[pos + 1] == 'b' || text[pos + 1] == 'B' || text[pos + 1] == 'f' || text[pos + 1] == 'F')) {
            endWord(pos);
            tokens.push_back({tokenWord, 0, text.substr(pos, 2)});
            pos += 2;
        } else if (isOperatorCharacter(c)) {
            endWord(pos);
            std::size_t length = 1;
            const std::int32_t code = recogniseOperator(text.substr(pos), length);
            if (code == 0) {
                reportError(context, &line, "Unsupported Symbols!");
                return false;
            }
            tokens.push_back({code, 0, text.substr(pos, length)});
            pos += length;
        } else {
            if (wordStart == std::string_view::npos)
                wordStart = pos;
            ++pos;
        }
    }
    endWord(pos);
    return true;
}

void dispatchLine(AssemblerContext& context, SourceLine& line)
{
    switch (line.kind) {
    case kindBlank:
        if (line.fromInclude == 0)
            context.listedLines.push_back(&line);
        break;
    case kindDirective: runDirective(context, line); break;
    case kindInstruction: placeInstruction(context, line); break;
    case kindMacroCall: expandMacro(context, line); break;
    default: reportError(context, &line, "Unknown Command !!!"); break;
    }
}

bool assembleFile(AssemblerContext& context, std::string_view name, std::int32_t includeFlag, SourceLine* includeLine)
{
    if (context.openFiles.size() >= maximumOpenFiles) {
        // A file that includes itself, directly or through others, ends here.
        reportError(context, includeLine, format("Include nesting deeper than %zu files, stop compile !!!",
                                                 maximumOpenFiles));
        return false;
    }
    const int opened = openSource(context, name, includeFlag);
    if (opened == -2) {
        reportError(context, includeLine, format("The file %.*s includes itself, stop compile !!!",
                                                 static_cast<int>(name.size()), name.data()));
        return false;
    }
    if (opened != 0) {
        addMessage(context, format("Open file %.*s failed, stop compile !!!", static_cast<int>(name.size()), name.data()));
        return false;
    }
    const std::size_t depth = context.openFiles.size();
    std::string_view text;
    while (true) {
        const int result = context.openFiles.size() < depth ? 1 : readLine(context, text);
        if (result == 1)
            return true;
        if (result < 0) {
            addMessage(context, "Source error, stop compile !!!");
            return false;
        }
        SourceLine* line = newLine(context, text);
        if (line == nullptr)
            return false;
        scanLine(context, *line);
        if (!defineLabels(context, *line)) {
            stopPass(context);
            return false;
        }
        dispatchLine(context, *line);
        if (context.passStopped)
            return false;
    }
}

bool passStopped(const AssemblerContext& context) { return context.passStopped; }

void stopPass(AssemblerContext& context) { context.passStopped = true; }

} // namespace lumo::assembler::sn
