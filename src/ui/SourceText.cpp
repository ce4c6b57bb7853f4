#include "ui/SourceText.h"

#include "builder/TextEncoding.h"

#include <iconv.h>

#include <string>

namespace lumo::ui {

namespace {

std::optional<std::string> convert(const char* to, const char* from, const QByteArray& bytes)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string output(static_cast<std::size_t>(bytes.size()) * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

} // namespace

SourceText decodeSource(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QString::fromUtf8(bytes.mid(3)), SourceEncoding::Utf8WithMark};
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (isValidUtf8(view))
        return {QString::fromUtf8(bytes), SourceEncoding::Utf8};
    return {QString::fromStdString(sourceTextForDisplay(view)), SourceEncoding::Gbk};
}

std::optional<QByteArray> encodeSource(const QString& text, SourceEncoding encoding)
{
    switch (encoding) {
    case SourceEncoding::Utf8: return text.toUtf8();
    case SourceEncoding::Utf8WithMark: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case SourceEncoding::Gbk: {
        const std::optional<std::string> bytes = convert("GBK", "UTF-8", text.toUtf8());
        if (!bytes)
            return std::nullopt;
        return QByteArray::fromStdString(*bytes);
    }
    }
    return std::nullopt;
}

} // namespace lumo::ui
