#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>

namespace zav::test {

// Runs the event loop until `done` holds or `timeout` passes; true when `done` held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop for a while (queued main-thread work gets to run).
void processEvents(std::chrono::milliseconds duration = std::chrono::milliseconds(0));

// The bytes of a small image filled with one colour, encoded as `format` ("PNG", "JPEG", "TIFF"...).
QByteArray encodedImage(const char* format, QSize size = QSize(3, 2), QColor colour = Qt::red);

// The path of a file in the source tree, for fixtures: sourcePath("examples/tour/Welcome.md").
QString sourcePath(const QString& relative);

} // namespace zav::test
