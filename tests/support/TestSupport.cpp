/*
 * Pumps the calling thread's Qt event loop while a test waits, and makes fixtures: images encoded
 * in memory and paths under the compiled-in source folder.
 */
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QThread>

namespace zav::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void processEvents(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    // The body runs before the check, so the default duration of zero still makes one pass.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < duration.count());
}

QByteArray encodedImage(const char* format, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString sourcePath(const QString& relative) { return QStringLiteral(ZAV_SOURCE_DIR "/") + relative; }

} // namespace zav::test
