/*
 * Reads and writes whole files and reports failures as FileError, which pairs a coarse kind with
 * the path and a message. Reading checks the node before opening it. Writing takes one of two
 * routes: straight into devices and pipes, or through a temporary file for regular and new files.
 */
#include "platform/FileError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zav {

// The base class is initialised first, so the combined text is built before path and message are
// moved from.
FileError::FileError(Kind kind, QString path, QString message)
    : std::runtime_error((message + QStringLiteral(": ") + path).toStdString())
    , kind_(kind)
    , path_(std::move(path))
    , message_(std::move(message))
{
}

namespace {

FileError::Kind kindOf(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::PermissionsError:
        return FileError::Kind::PermissionDenied;
    case QFileDevice::OpenError:
        return FileError::Kind::NotFound;
    default:
        return FileError::Kind::ReadFailed;
    }
}

} // namespace

QByteArray readFile(const QString& path, qint64 maxBytes)
{
    QFileInfo info(path);
    if (!info.exists())
        throw FileError(FileError::Kind::NotFound, path, QStringLiteral("No such file"));
    if (!info.isFile())
        throw FileError(FileError::Kind::NotRegularFile, path, QStringLiteral("Not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Missing read permission is decided from the file info first; kindOf() only sorts the
        // remaining open failures.
        const auto kind = info.isReadable() ? kindOf(file.error()) : FileError::Kind::PermissionDenied;
        throw FileError(kind, path, file.errorString());
    }
    QByteArray data = maxBytes < 0 ? file.readAll() : file.read(maxBytes);
    // A failed read still returns an array, perhaps a partial one, so only the error state tells
    // it from a short file.
    if (file.error() != QFileDevice::NoError)
        throw FileError(FileError::Kind::ReadFailed, path, file.errorString());
    return data;
}

void writeFile(const QString& path, const QByteArray& data)
{
    // A device, a pipe or a socket is written into as any program writes to one; renaming a
    // file over it would replace the node itself ("/dev/null" become a regular file).
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile()) {
        if (existing.isDir())
            throw FileError(FileError::Kind::NotRegularFile, path, QStringLiteral("Is a folder"));
        QFile device(path);
        // Unbuffered, so write() reports the device's own result instead of leaving a failure to
        // surface at close.
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw FileError(FileError::Kind::WriteFailed, path, device.errorString());
        if (device.write(data) != data.size() || device.error() != QFileDevice::NoError)
            throw FileError(FileError::Kind::WriteFailed, path, device.errorString());
        return;
    }
    QSaveFile file(path);
    // The order matters: the target is replaced only by commit(), so a failed open or short write
    // leaves the old content in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw FileError(FileError::Kind::WriteFailed, path, file.errorString());
}

} // namespace zav
