#include "protocols/Framing.h"

#include <charconv>
#include <istream>

namespace lumo::protocols {

namespace {

// A body larger than this is not a message of ours: the header is wrong.
constexpr std::size_t bodyLimit = 64 * 1024 * 1024;

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        const char b = prefix[i] >= 'A' && prefix[i] <= 'Z' ? static_cast<char>(prefix[i] + 32) : prefix[i];
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> readFramedMessage(std::istream& in)
{
    std::optional<std::size_t> length;
    std::string line;
    bool sawHeader = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty()) {
            // Blank lines before a header are tolerated.
            if (!sawHeader)
                continue;
            break;
        }
        sawHeader = true;
        constexpr std::string_view name = "content-length:";
        if (startsWithNoCase(line, name)) {
            std::string_view value(line);
            value.remove_prefix(name.size());
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            std::size_t parsed = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (error != std::errc() || end != value.data() + value.size() || parsed > bodyLimit)
                return std::nullopt;
            length = parsed;
        }
    }
    if (!in || !length)
        return std::nullopt;
    std::string body(*length, '\0');
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    if (static_cast<std::size_t>(in.gcount()) != body.size())
        return std::nullopt;
    return body;
}

std::string framedMessage(std::string_view body)
{
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    message += body;
    return message;
}

} // namespace lumo::protocols
