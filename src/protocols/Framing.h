#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumo::protocols {

// The framing the Debug Adapter and Language Server protocols share: header
// lines ended by CRLF, among them "Content-Length: N", an empty line, then
// N bytes of JSON.

// A header that could not be used, and what became of its message.
struct FramingProblem {
    std::string text;
};
struct EndOfInput {};
using Frame = std::variant<std::string, FramingProblem, EndOfInput>;

// Framing as a client writes it, read with the errors a client can make
// reported: a header without a usable Content-Length is skipped with the
// bytes after it up to the next "Content-Length:", so one bad message does
// not end the session.
class FrameReader {
public:
    explicit FrameReader(std::istream& in) : in_(in) {}

    // The next message's body, a problem with a header, or the end of the
    // input (a body cut short by it included).
    Frame next();

    // No message of either protocol comes near this.
    static constexpr std::size_t bodyLimit = 16 * 1024 * 1024;
    static constexpr std::size_t headerLineLimit = 4096;

private:
    enum class LineRead { line, tooLong, end };

    LineRead readLine(std::string& line);
    bool skipToHeaderName();

    std::istream& in_;
    bool resynchronise_ = false;
};

// The next message's body; none at the end of the input or when the
// header has no usable length (a server reads with a FrameReader instead,
// which goes on after a bad header).
std::optional<std::string> readFramedMessage(std::istream& in);

// The body with its header.
std::string framedMessage(std::string_view body);

} // namespace lumo::protocols
