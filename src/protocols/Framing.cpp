/*
 * Turns a byte stream into message bodies and wraps bodies for sending. FrameReader::next collects
 * header lines through readLine until a blank one, then reads exactly as many bytes as the header
 * gave. An unusable header returns a FramingProblem at once and sets resynchronise_, so the
 * skipping happens at the start of the following call. That state lives in the reader, so one
 * reader has to serve the whole stream for recovery to work.
 */
#include "protocols/Framing.h"

#include "asm/common/TextUtil.h"

#include <charconv>
#include <istream>

namespace lumo::protocols {

namespace {

constexpr std::string_view headerName = "Content-Length:";

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && assembler::equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

Frame FrameReader::next()
{
    std::string line;
    if (resynchronise_) {
        if (!skipToHeaderName())
            return EndOfInput{};
        resynchronise_ = false;
        // The scan has already consumed the name, so it is put back here and the first readLine
        // supplies only the value, such as " 12".
        line = std::string(headerName);
    }
    std::optional<std::size_t> length;
    bool sawHeader = !line.empty();
    for (;;) {
        std::string rest;
        const LineRead read = readLine(rest);
        if (read == LineRead::end)
            return EndOfInput{};
        if (read == LineRead::tooLong) {
            resynchronise_ = true;
            return FramingProblem{"a message header line longer than " + std::to_string(headerLineLimit)
                                  + " bytes: the message is skipped"};
        }
        line += rest;
        if (line.empty()) {
            // Blank lines before a header are tolerated.
            if (!sawHeader)
                continue;
            break;
        }
        sawHeader = true;
        if (startsWithNoCase(line, headerName)) {
            std::string_view value(line);
            value.remove_prefix(headerName.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            std::size_t parsed = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            // The whole value must be digits: "12x" stops before its end and "-1" does not parse
            // as unsigned. 16777216 passes and 16777217 does not, which bounds the allocation of
            // the body below.
            if (value.empty() || error != std::errc() || end != value.data() + value.size() || parsed > bodyLimit) {
                resynchronise_ = true;
                return FramingProblem{"a message header with the Content-Length \"" + std::string(value)
                                      + "\", which is not a length from 0 to " + std::to_string(bodyLimit >> 20)
                                      + " MiB: the message is skipped"};
            }
            // Where the header is repeated, the last value counts.
            length = parsed;
        }
        line.clear();
    }
    if (!length) {
        resynchronise_ = true;
        return FramingProblem{"a message header without Content-Length: the message is skipped"};
    }
    std::string body(*length, '\0');
    in_.read(body.data(), static_cast<std::streamsize>(body.size()));
    if (static_cast<std::size_t>(in_.gcount()) != body.size())
        return EndOfInput{};
    return body;
}

// A header line without its CR LF.
FrameReader::LineRead FrameReader::readLine(std::string& line)
{
    line.clear();
    char c = 0;
    while (in_.get(c)) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return LineRead::line;
        }
        // Tested before appending, so 4096 characters, a CR included, still pass and the next one
        // that is not a line feed ends the attempt.
        if (line.size() >= headerLineLimit)
            return LineRead::tooLong;
        line += c;
    }
    // A last line without its line feed is dropped.
    return LineRead::end;
}

// Reads up to and through the next "Content-Length:" (in any case); false
// at the end of the input.
bool FrameReader::skipToHeaderName()
{
    std::size_t matched = 0;
    char c = 0;
    while (in_.get(c)) {
        // On "CContent-Length:" the second C fails against 'o' but matches the first letter, so
        // matched stays 1 and the name is still found.
        const auto same = [&](std::size_t at) { return assembler::lowerAscii(c) == assembler::lowerAscii(headerName[at]); };
        // The name has no repeated start, so a mismatch starts over.
        matched = same(matched) ? matched + 1 : same(0) ? 1 : 0;
        if (matched == headerName.size())
            return true;
    }
    return false;
}

// The reader ends with the call and its resynchronise_ with it, so a further call after a bad
// header starts wherever the stream stopped.
std::optional<std::string> readFramedMessage(std::istream& in)
{
    FrameReader reader(in);
    Frame frame = reader.next();
    if (auto* body = std::get_if<std::string>(&frame))
        return std::move(*body);
    return std::nullopt;
}

// The length counts bytes, not characters: "{}" gives 2, and a two-byte UTF-8 letter adds 2.
std::string framedMessage(std::string_view body)
{
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    message += body;
    return message;
}

} // namespace lumo::protocols
