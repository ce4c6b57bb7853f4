/*
 * Keeps the records that the steps of a build share: address and line tables, the text of the
 * lines, errors and messages, and the limits on a build's size. Lines only view their text, which
 * TextStore owns, so texts and lines are dropped together. clearBuildState empties the tables but
 * keeps line and text memory for the next build, while release gives that memory back.
 * LineAddressTable must be sealed after its last add and before find.
 */
#include "asm/common/AssemblerContext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace lumo::assembler {

std::size_t AddressLineTable::count() const
{
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [](auto* line) { return line != nullptr; }));
}

void LineAddressTable::seal()
{
    // The sort must be stable: unique keeps the first entry of equal lines, which is then the
    // first one added. Entries (12, 64), (10, 62), (12, 65) become (10, 62), (12, 64).
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const auto& left, const auto& right) { return left.first == right.first; }),
                   entries_.end());
}

const std::int32_t* LineAddressTable::find(std::int32_t lineNumber) const
{
    // The binary search relies on the order seal() makes. The pointer returned is good only until
    // the table changes.
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), lineNumber,
                                        [](const auto& entry, std::int32_t line) { return entry.first < line; });
    if (found == entries_.end() || found->first != lineNumber)
        return nullptr;
    return &found->second;
}

std::string TextStore::takeBuffer()
{
    if (spareBuffers_.empty())
        return {};
    std::string buffer = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    buffer.clear();
    return buffer;
}

std::string_view TextStore::keepFile(std::string content)
{
    files_.push_back(std::make_unique<std::string>(std::move(content)));
    return *files_.back();
}

std::string_view TextStore::copy(std::string_view text)
{
    constexpr std::size_t standardBlock = 256 * 1024;
    if (text.empty())
        return {};
    // A text is never split, so a block without enough room is left behind and its tail stays
    // unused until clear(): with 262000 of 262144 bytes used, a text of 200 goes to the next
    // block.
    while (currentBlock_ < blocks_.size() && blockUsed_ + text.size() > blocks_[currentBlock_].size) {
        ++currentBlock_;
        blockUsed_ = 0;
    }
    if (currentBlock_ == blocks_.size()) {
        // A text longer than the standard block gets a block of its own size. Blocks never grow,
        // so earlier views stay valid.
        const std::size_t size = std::max(standardBlock, text.size());
        blocks_.push_back({std::make_unique<char[]>(size), size});
        blockUsed_ = 0;
    }
    char* place = blocks_[currentBlock_].bytes.get() + blockUsed_;
    std::copy(text.begin(), text.end(), place);
    blockUsed_ += text.size();
    return std::string_view(place, text.size());
}

void TextStore::clear()
{
    // The lines that viewed the files are gone; their buffers serve the
    // next build.
    for (auto& file : files_)
        spareBuffers_.push_back(std::move(*file));
    files_.clear();
    // The blocks themselves stay and are filled again from the first, overwriting the old texts.
    currentBlock_ = 0;
    blockUsed_ = 0;
}

void TextStore::release()
{
    files_.clear();
    spareBuffers_.clear();
    blocks_.clear();
    currentBlock_ = 0;
    blockUsed_ = 0;
}

std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    // The first vsnprintf uses up the argument list, so a second pass needs its own copy.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    std::string text;
    if (length < 0) {
        va_end(copy);
        return text;
    }
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        text.assign(buffer, static_cast<std::size_t>(length));
    } else {
        // The length excludes the terminating null: a result of 600 characters needs 601 bytes for
        // writing and is then cut back to 600.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), pattern, copy);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(copy);
    return text;
}

bool reportError(AssemblerContext& context, SourceLine* line, std::string text)
{
    if (line == nullptr) {
        context.messages.push_back(std::move(text));
        return false;
    }
    // The build output shows errors as "file(line): text"; a parenthesis
    // pair inside the text would make that ambiguous.
    if (const auto open = text.find('('); open != std::string::npos)
        text.erase(open, 1);
    if (const auto close = text.find(')'); close != std::string::npos)
        text.erase(close, 1);
    // The message is only a view, so the local text must be copied into the store to outlive this
    // call.
    line->message = context.texts.copy(text);
    context.errors.push_back(line);
    return true;
}

bool fail(AssemblerContext& context, SourceLine& line, std::string text)
{
    reportError(context, &line, std::move(text));
    return false;
}

void addMessage(AssemblerContext& context, std::string text) { context.messages.push_back(std::move(text)); }

void clearBuildState(AssemblerContext& context)
{
    // Messages, variables, bit symbols and the image are not touched here.
    context.files.clear();
    context.includeDirs.clear();
    context.directives.clear();
    context.instructions.clear();
    context.operators.clear();
    context.openFiles.clear();
    context.macros.clear();
    context.labels.clear();
    context.symbols.clear();
    context.listedLines.clear();
    context.errors.clear();
    context.lines.clear();
    context.texts.clear();
    context.familyTokens.clear();
    context.addressLines.clear();
    context.fileLineAddresses.clear();
    context.conditionStack.clear();
    context.romOverflowReported = false;
    context.expansionDepth = 0;
    context.passStopped = false;
    context.lineTextBytes = 0;
}

bool admitLine(AssemblerContext& context, std::size_t textBytes)
{
    // A stopped build ends quietly: the build driver says why.
    if (context.stopRequested()) {
        context.passStopped = true;
        return false;
    }
    // The check comes before the line is added, so exactly lineLimit lines fit and the next is
    // refused. Refused text is not counted, and passStopped keeps the message from repeating.
    if (context.lines.size() >= context.lineLimit || context.lineTextBytes + textBytes > context.textByteLimit) {
        if (!context.passStopped)
            addMessage(context, "Too many lines, stop compile !!!");
        context.passStopped = true;
        return false;
    }
    context.lineTextBytes += textBytes;
    return true;
}

void release(AssemblerContext& context)
{
    // This moves the file buffers to the spare list, so the texts must be released after it.
    clearBuildState(context);
    context.lines.release();
    context.texts.release();
    context.variables.clear();
    context.bitSymbols.clear();
    context.image.clear();
    context.image.shrink_to_fit();
    context.imageSize = 0;
}

} // namespace lumo::assembler
