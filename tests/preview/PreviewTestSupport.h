/*
 * Helpers shared by the preview tests: one puts bytes on disk and returns the path, the other
 * encodes a tiny image in memory.
 */
#pragma once

#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "support/WebViewScripts.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <ostream>

namespace zav::test {

// The name may contain subfolders, which are created first. An existing file is overwritten.
inline QString writeNote(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A small PNG filled with one colour.
inline QByteArray pngBytes(Qt::GlobalColor colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace zav::test
