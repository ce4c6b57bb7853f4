#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::protocols {

// The framing the Debug Adapter and Language Server protocols share: header
// lines ended by CRLF, among them "Content-Length: N", an empty line, then
// N bytes of JSON.

// The next message's body; none at the end of the input or when the
// header has no usable length (the stream cannot be followed after that).
std::optional<std::string> readFramedMessage(std::istream& in);

// The body with its header.
std::string framedMessage(std::string_view body);

} // namespace lumo::protocols
