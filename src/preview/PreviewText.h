#pragma once

#include <QByteArray>
#include <QString>

namespace zav::PreviewText {

// Only this much of a file is previewed.
inline constexpr qsizetype maxBytes = 524'288;

// Keeps the first `limit` bytes; when the cut falls inside a UTF-8 sequence of otherwise valid
// UTF-8, the cut moves back to the start of that character.
QByteArray cut(const QByteArray& data, qsizetype limit = maxBytes);

// Strict UTF-8; none when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray& data);

// True when the bytes hold more well-formed multi-byte UTF-8 sequences than bytes that are not
// UTF-8: a UTF-8 text with some damage, not a text in a one-byte encoding.
bool isMostlyUtf8(const QByteArray& data);

// UTF-8, else UTF-16 (only for data that starts with a byte-order mark), else UTF-8 with
// replacement characters when the bytes are mostly UTF-8, else ISO Latin 1, which takes any
// bytes, so decoding never fails.
QString decode(const QByteArray& data);

// Reads a file's first maxBytes (and the few bytes that finish a character cut there; never the
// whole file), throwing FileError unchanged, and decodes them.
QString read(const QString& path);

} // namespace zav::PreviewText
