#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace zav {

// The bytes of a note's file and the text the window holds. Notes are UTF-8; the byte-order
// mark a note was read with is no part of its text and is written back. A note whose every line
// ends in CR LF is held with LF alone, so the line breaks the editor writes (Return, continued
// lists and quotes, pastes) are the note's own, and each LF is written back as CR LF; any other
// mix of line ends is held, and written, as it was read.
namespace NoteFile {

struct Format {
    bool byteOrderMark = false;
    bool crlf = false;
    friend bool operator==(const Format&, const Format&) = default;
};

// What a file held when it was last read or written, known by its size and a digest: a change
// made by another program is seen without keeping a copy of the note.
struct Stamp {
    bool exists = false;
    qint64 size = 0;
    QByteArray digest;

    static Stamp of(const QByteArray& bytes);
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// What a look at a file tells without reading it. A program still writing the file changes
// its size or its time of change.
struct SizeAndTime {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    friend bool operator==(const SizeAndTime&, const SizeAndTime&) = default;
};

struct Contents {
    Format format;
    QString text; // the whole note as held: body and annotation block
    Stamp stamp;  // of the bytes it was read from
};

// The text and format of a file's bytes; none when they are not UTF-8.
std::optional<Contents> decode(const QByteArray& bytes);

// The whole file at `path`; none, with the reason in `error`, when it cannot be read.
std::optional<QByteArray> readBytes(const QString& path, QString* error = nullptr);

// The stamp of what is at `path` now; a missing or unreadable file's stamp does not exist.
Stamp stampOf(const QString& path);

// The size and the time of change of what is at `path` now, read afresh.
SizeAndTime sizeAndTimeOf(const QString& path);

// Writes `parts` in `format` to `path`, atomically by a new file renamed over the old one. When
// the folder refuses a new file but the file itself may be written, the file is written in place
// (it keeps its permissions). The stamp of what was written; none, with the reason in `error`,
// when it could not be written.
std::optional<Stamp> write(const QString& path, Format format, std::initializer_list<QStringView> parts, QString* error);

} // namespace NoteFile

} // namespace zav
