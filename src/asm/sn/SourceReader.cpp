// Reading source files into lines, finding each line's labels, name word,
// command word and operand text, and cutting operand texts into tokens.
#include "asm/common/Expression.h"
#include "asm/common/TextUtil.h"
#include "asm/sn/Messages.h"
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
                    word_.push_back(',');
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
                reportError(context, &line, message::unsupportedSymbols);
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
    default: reportError(context, &line, message::unknownCommand); break;
    }
}

namespace {

// Pass 1 for one line read from a file: scan, labels (a duplicate stops the
// pass), dispatch.
bool processReadLine(AssemblerContext& context, SourceLine& line)
{
    scanLine(context, line);
    if (!defineLabels(context, line)) {
        stopPass(context);
        return false;
    }
    dispatchLine(context, line);
    return true;
}

} // namespace

bool assembleFile(AssemblerContext& context, std::string_view name, std::int32_t includeFlag, SourceLine* includeLine)
{
    return readSourceFile(context, name, includeFlag, includeLine, processReadLine);
}

bool passStopped(const AssemblerContext& context) { return context.passStopped; }

void stopPass(AssemblerContext& context) { context.passStopped = true; }

} // namespace lumo::assembler::sn
