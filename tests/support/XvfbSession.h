#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zav::test {

// A virtual X server of its own for one test, and the X tools that drive it: real key presses
// through xdotool (XTEST, as a keyboard makes them) and pictures of windows through xwd.
class XvfbSession {
public:
    // Which of the tools this needs is missing ("Xvfb", "xdotool", "xwd"); none when all are there.
    static std::optional<QString> missingTool();

    // `screen` is the size and depth of the server's one screen, as Xvfb's -screen takes it.
    explicit XvfbSession(QString screen = QStringLiteral("1280x1024x24"));
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // Starts the server on a display number it picks itself and returns once a client has
    // connected to it; false with `error` set on failure.
    bool start(QString* error);
    bool running() const { return server_.state() == QProcess::Running; }
    // What the server has printed so far, for the message of a failed test.
    QString serverLog();
    QString display() const { return display_; }
    // The environment of a program shown on this display.
    QProcessEnvironment environment() const;

    // Runs xdotool with `arguments`; its output, or none when it failed or overran `timeout`.
    std::optional<QByteArray> xdotool(const QStringList& arguments,
        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // The first visible window whose name matches `pattern` (a regular expression), waited for
    // up to `timeout`.
    std::optional<QString> waitForWindow(const QString& pattern, std::chrono::milliseconds timeout) const;
    // Presses keys ("ctrl+z", "Return") on the window that has the focus.
    bool key(const QStringList& keys) const;
    // Types `text` key by key.
    bool type(const QString& text) const;
    // The picture of `window` as the server shows it; a null image on failure.
    QImage grab(const QString& window) const;
    // The picture of the whole screen; a null image on failure.
    QImage grabScreen() const;

    // An image from xwd's file format (ZPixmap, 24 or 32 bits per pixel); null when it is not one.
    static QImage decodeXwd(const QByteArray& bytes);

private:
    bool launch(QString* error);
    void stop();
    QImage xwd(const QStringList& arguments) const;

    QString screen_;
    QProcess server_;
    QString display_;
    QByteArray log_;
};

} // namespace zav::test
