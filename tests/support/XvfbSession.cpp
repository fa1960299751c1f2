#include "support/XvfbSession.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <array>
#include <utility>

namespace zav::test {

namespace {

constexpr int xwdHeaderFields = 25;
constexpr quint32 xwdZPixmap = 2;
constexpr qsizetype xwdColourSize = 12;

QString toolPath(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The number of bits a mask is shifted by and its width, to scale a channel to 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
    int of(quint32 pixel, quint32 mask) const
    {
        if (bits == 0)
            return 0;
        const quint32 value = (pixel & mask) >> shift;
        return static_cast<int>(value * 255 / ((1U << bits) - 1));
    }
};

Channel channelOf(quint32 mask)
{
    Channel channel;
    if (mask == 0)
        return channel;
    while (!(mask & (1U << channel.shift)))
        ++channel.shift;
    while (channel.shift + channel.bits < 32 && (mask & (1U << (channel.shift + channel.bits))))
        ++channel.bits;
    return channel;
}

} // namespace

std::optional<QString> XvfbSession::missingTool()
{
    for (const char* name : {"Xvfb", "xdotool", "xwd"}) {
        if (toolPath(name).isEmpty())
            return QString::fromLatin1(name);
    }
    return std::nullopt;
}

XvfbSession::XvfbSession(QString screen)
    : screen_(std::move(screen))
{
}

XvfbSession::~XvfbSession()
{
    stop();
}

void XvfbSession::stop()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    log_ += server_.readAllStandardError();
}

bool XvfbSession::start(QString* error)
{
    // A server that said it was ready yet refused the first client was seen on loaded machines;
    // a client's answer is the readiness that counts, and a server that never gives one is
    // replaced by a new one on another display.
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!launch(error))
            continue;
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        while (running() && !deadline.hasExpired()) {
            if (xdotool({QStringLiteral("getdisplaygeometry")}, std::chrono::seconds(10)))
                return true;
            QThread::msleep(200);
        }
        stop();
        *error = QStringLiteral("Xvfb on %1 took no client: %2").arg(display_, serverLog());
        display_.clear();
    }
    return false;
}

bool XvfbSession::launch(QString* error)
{
    // The server writes the display number it chose to its output once it takes connections.
    // -noreset: the server does not reset each time its last client leaves, so a program
    // connecting just after a helper tool disconnected does not meet a server in mid-reset.
    server_.start(toolPath("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), screen_, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                        QStringLiteral("-noreset")});
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    QByteArray said;
    while (!said.contains('\n')) {
        if (server_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            stop();
            *error = QStringLiteral("Xvfb did not start: ") + serverLog();
            return false;
        }
        if (server_.waitForReadyRead(1000))
            said += server_.readAllStandardOutput();
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(said.trimmed());
    return true;
}

QString XvfbSession::serverLog()
{
    log_ += server_.readAllStandardError();
    return QString::fromLocal8Bit(log_);
}

QProcessEnvironment XvfbSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    // With a display and no session bus, the bus library forks a launcher, and a sanitizer's
    // locks held at the fork can leave that child hanging; a bus that is not there just fails.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zav-test-no-bus"));
    return environment;
}

std::optional<QByteArray> XvfbSession::xdotool(const QStringList& arguments, std::chrono::milliseconds timeout) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(toolPath("xdotool"), arguments);
    if (!tool.waitForFinished(static_cast<int>(timeout.count()))) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

std::optional<QString> XvfbSession::waitForWindow(const QString& pattern, std::chrono::milliseconds timeout) const
{
    // Asked again until it answers: xdotool's own --sync wait ends in an X error when a window
    // it looks at goes away meanwhile, as a program's windows do while it starts.
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
        if (found && !found->trimmed().isEmpty())
            return QString::fromLatin1(found->trimmed().split('\n').front());
        QThread::msleep(100);
    }
    return std::nullopt;
}

bool XvfbSession::key(const QStringList& keys) const
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys).has_value();
}

bool XvfbSession::type(const QString& text) const
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--"), text}).has_value();
}

QImage XvfbSession::grab(const QString& window) const
{
    return xwd({QStringLiteral("-id"), window});
}

QImage XvfbSession::grabScreen() const
{
    return xwd({QStringLiteral("-root")});
}

QImage XvfbSession::xwd(const QStringList& arguments) const
{
    QProcess xwd;
    xwd.setProcessEnvironment(environment());
    xwd.start(toolPath("xwd"), QStringList{QStringLiteral("-silent")} + arguments);
    if (!xwd.waitForFinished(30000) || xwd.exitCode() != 0) {
        xwd.kill();
        xwd.waitForFinished();
        return {};
    }
    return decodeXwd(xwd.readAllStandardOutput());
}

QImage XvfbSession::decodeXwd(const QByteArray& bytes)
{
    if (bytes.size() < xwdHeaderFields * 4)
        return {};
    std::array<quint32, xwdHeaderFields> header{};
    for (int i = 0; i < xwdHeaderFields; ++i)
        header[i] = qFromBigEndian<quint32>(bytes.constData() + 4 * i);
    const quint32 headerSize = header[0];
    const quint32 format = header[2];
    const quint32 width = header[4];
    const quint32 height = header[5];
    const bool leastSignificantFirst = header[7] == 0;
    const quint32 bitsPerPixel = header[11];
    const quint32 bytesPerLine = header[12];
    const quint32 redMask = header[14];
    const quint32 greenMask = header[15];
    const quint32 blueMask = header[16];
    const quint32 colours = header[19];
    if (format != xwdZPixmap || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0
        || width > 16384 || height > 16384 || bytesPerLine < width * (bitsPerPixel / 8))
        return {};
    const qint64 pixelsAt = qint64(headerSize) + qint64(colours) * xwdColourSize;
    if (pixelsAt + qint64(bytesPerLine) * height > bytes.size())
        return {};
    const Channel red = channelOf(redMask);
    const Channel green = channelOf(greenMask);
    const Channel blue = channelOf(blueMask);
    const int bytesPerPixel = static_cast<int>(bitsPerPixel / 8);
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uchar*>(bytes.constData() + pixelsAt + qint64(y) * bytesPerLine);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar* at = line + x * bytesPerPixel;
            quint32 pixel = 0;
            for (int b = 0; b < bytesPerPixel; ++b) {
                const int shift = leastSignificantFirst ? 8 * b : 8 * (bytesPerPixel - 1 - b);
                pixel |= quint32(at[b]) << shift;
            }
            out[x] = qRgb(red.of(pixel, redMask), green.of(pixel, greenMask), blue.of(pixel, blueMask));
        }
    }
    return image;
}

} // namespace zav::test
