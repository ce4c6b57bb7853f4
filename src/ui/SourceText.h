#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumo::ui {

// How a source file's bytes are text: UTF-8 (with or without the byte-order
// mark) or GBK, the 8-bit code page older sources are written in. A file is
// saved in the encoding it came in.
enum class SourceEncoding { Utf8, Utf8WithMark, Gbk };

struct SourceText {
    QString text;
    SourceEncoding encoding = SourceEncoding::Utf8;
};

// Bytes that read as UTF-8 are UTF-8; anything else is GBK (a byte no GBK
// sequence explains becomes U+FFFD).
SourceText decodeSource(const QByteArray& bytes);

// The bytes of a text in an encoding; none when a GBK file is given
// characters GBK cannot hold.
std::optional<QByteArray> encodeSource(const QString& text, SourceEncoding encoding);

} // namespace lumo::ui
