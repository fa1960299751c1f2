#pragma once

#include "platform/web/WebView.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QVariant>

#include <ostream>

namespace zav::test {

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

// The value of a script run in the page, once it has one.
inline QVariant evaluate(WebView& view, const QString& script)
{
    QVariant result;
    bool done = false;
    view.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    test::waitUntil([&] { return done; });
    return result;
}

} // namespace zav::test
