#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace zav {

// A failed file operation, carrying the system's error text and code so callers can pass it on unchanged.
class FileError : public std::runtime_error {
public:
    enum class Kind { NotFound, PermissionDenied, NotRegularFile, ReadFailed, WriteFailed };

    FileError(Kind kind, QString path, QString message);

    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }
    const QString& message() const { return message_; }

private:
    Kind kind_;
    QString path_;
    QString message_;
};

// Reads at most `maxBytes` bytes of a regular file (all of it when maxBytes < 0). Throws FileError.
QByteArray readFile(const QString& path, qint64 maxBytes = -1);

// Writes the whole file atomically (a temporary file renamed into place, through a symbolic link
// to its target). An existing node that is no regular file (a device, a pipe) is written into
// instead, never replaced; a folder is refused. Throws FileError, also when a write falls short.
void writeFile(const QString& path, const QByteArray& data);

} // namespace zav
