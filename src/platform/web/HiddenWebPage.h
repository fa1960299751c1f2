#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zav {

class WebEngineHiddenPage;

// A web page that is never put on screen, with JavaScript on and a clear background, used to run
// a local page's drawing script (the Mermaid host page). It loads one local HTML file and lets it
// load only the files named at creation; every other navigation or request is refused.
// The application reaches the page only through a data channel: `callAsync` hands the function
// name and its arguments over as values, never as script text.
//
// The page's side of the channel: qwebchannel.js from qrc:///qtwebchannel/qwebchannel.js, the
// object "zavBridge" with the signal call(id, name, args) and the slots reply(id, ok, value) and
// ready(). A page that can draw itself for a snapshot defines window.__zavSnapshot(width,
// height) answering a PNG data URL: the page's own renderer is reliable where grabbing an
// offscreen view is not. Making the first one loads the web engine (see WebEngine).
class HiddenWebPage : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(std::optional<QVariant> value, const QString& error)>;

    HiddenWebPage(const QString& pagePath, const QStringList& allowedFiles, QObject* parent = nullptr);
    ~HiddenWebPage() override;

    // Starts loading the page (once); `loaded` follows.
    void load();
    bool isReady() const { return ready_; }
    // Whether `loaded` was already emitted (a page started ahead of its user).
    bool hasSettled() const { return settled_; }

    // Calls the page's global (possibly asynchronous) function with the arguments and hands
    // `done` what it resolved to, or none with the error, later on the main thread. Calls still
    // open when the page object is destroyed are dropped unanswered.
    void callAsync(const QString& function, const QVariantList& arguments, Reply done);

    // The visible size of the page.
    void resize(const QSize& size);
    QSize size() const;

    // The page's own drawing of `rect` (through window.__zavSnapshot); a null image on failure.
    void snapshot(const QRect& rect, std::function<void(QImage)> done);

    // The image of a "data:image/png;base64," URL; a null image for anything else.
    static QImage pngFromDataURL(const QString& url);

    // Whether a URL may be loaded by the page: the page itself and the allowed files.
    bool allows(const QUrl& url) const;

signals:
    // The page finished loading and its channel is up (true), or the load failed (false).
    void loaded(bool ok);
    // The page's process ended; open calls were answered with an error, later calls fail.
    void terminated();

private:
    void settleLoad(bool ok);
    void answer(int id, bool ok, const QVariant& value);
    void pageTerminated();

    QUrl pageUrl_;
    QStringList allowedPaths_;
    std::unique_ptr<WebEngineHiddenPage> page_;
    bool loading_ = false;
    bool ready_ = false;
    bool settled_ = false;
    int nextCall_ = 1;
    std::map<int, Reply> pending_;
};

} // namespace zav
