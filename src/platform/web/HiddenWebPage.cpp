/*
 * Runs one local HTML file in a hidden page and turns calls to its functions into callbacks. The
 * engine reports through the handlers built in the constructor: requests are checked against the
 * allowed paths, load and channel events settle the load once, and replies find their callback by
 * call id. Calls go out only between the channel coming up and the process ending; outside that
 * span they are answered with an error.
 */
#include "platform/web/HiddenWebPage.h"

#include "platform/MainActor.h"
#include "platform/web/WebEngine.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

namespace zav {

namespace {

Q_LOGGING_CATEGORY(hiddenPageLog, "zav.web.hidden", QtWarningMsg)

// A page whose channel does not come up this long after loading counts as failed.
constexpr int channelGraceMs = 10000;

const QString channelScript = QStringLiteral("/qtwebchannel/qwebchannel.js");

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file; without the fallback, all missing files
    // would compare equal.
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace

HiddenWebPage::HiddenWebPage(const QString& pagePath, const QStringList& allowedFiles, QObject* parent)
    : QObject(parent)
    , pageUrl_(QUrl::fromLocalFile(QFileInfo(pagePath).absoluteFilePath()))
{
    assertMainActor("HiddenWebPage");
    // The page must be entry 0: navigation is compared with that entry alone, so the other files
    // can be requested but not navigated to.
    allowedPaths_.append(canonical(pagePath));
    for (const QString& file : allowedFiles)
        allowedPaths_.append(canonical(file));

    WebEngineHiddenPage::Events events;
    events.allowsRequest = [this](const QUrl& url) {
        const bool allowed = allows(url);
        if (!allowed)
            qCDebug(hiddenPageLog) << "blocked request for" << url;
        return allowed;
    };
    events.allowsNavigation = [this](const QUrl& url) {
        const bool accepted = url.isLocalFile() && canonical(url.toLocalFile()) == allowedPaths_.value(0);
        if (!accepted)
            qCDebug(hiddenPageLog) << "refused navigation to" << url;
        return accepted;
    };
    events.loadFinished = [this](bool ok) {
        if (!ok) {
            settleLoad(false);
            return;
        }
        // A finished load does not settle as a success by itself; channelReady does that. If the
        // process ends during the wait, the load has already settled and this timer changes
        // nothing.
        QTimer::singleShot(channelGraceMs, this, [this] {
            if (!ready_)
                settleLoad(false);
        });
    };
    events.channelReady = [this] { settleLoad(true); };
    events.replied = [this](int id, bool ok, const QVariant& value) { answer(id, ok, value); };
    events.terminated = [this] { pageTerminated(); };
    page_ = WebEngine::instance().makeHiddenPage(std::move(events));
}

HiddenWebPage::~HiddenWebPage()
{
    // Emptied first, so a reply that comes while the page is torn down finds no callback to run.
    pending_.clear();
    page_.reset();
}

void HiddenWebPage::pageTerminated()
{
    ready_ = false;
    settleLoad(false);
    std::map<int, Reply> open;
    // Swapped out so that callbacks cannot alter the map being walked. A callAsync() made from one
    // sees ready_ false and gets its own error later.
    open.swap(pending_);
    for (auto& [id, done] : open)
        done(std::nullopt, QStringLiteral("The page's process ended"));
    emit terminated();
}

void HiddenWebPage::load()
{
    if (loading_)
        return;
    loading_ = true;
    page_->load(pageUrl_);
}

void HiddenWebPage::settleLoad(bool ok)
{
    // The first outcome stands: a channel that comes up after the grace period has run out leaves
    // ready_ false.
    if (settled_)
        return;
    settled_ = true;
    ready_ = ok;
    emit loaded(ok);
}

bool HiddenWebPage::allows(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc"))
        return url.path() == channelScript;
    // The page's own drawing uses in-memory images.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    // Both sides are canonical, so a link to an existing file is judged by the file it leads to.
    if (url.isLocalFile())
        return allowedPaths_.contains(canonical(url.toLocalFile()));
    return false;
}

void HiddenWebPage::callAsync(const QString& function, const QVariantList& arguments, Reply done)
{
    assertMainActor("HiddenWebPage::callAsync");
    if (!ready_) {
        // Deferred to the event loop, so the caller does not get the error before callAsync()
        // returns.
        QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt, QStringLiteral("The page is not ready")); });
        return;
    }
    const int id = nextCall_++;
    // Stored before the call goes out, so even an immediate reply finds its callback.
    pending_.emplace(id, std::move(done));
    page_->call(id, function, arguments);
}

void HiddenWebPage::answer(int id, bool ok, const QVariant& value)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // Taken out before it runs, so done may start new calls and a repeated reply for this id is
    // ignored.
    Reply done = std::move(it->second);
    pending_.erase(it);
    if (ok)
        done(value, QString());
    else
        done(std::nullopt, value.toString());
}

void HiddenWebPage::resize(const QSize& size)
{
    page_->resize(size);
}

QSize HiddenWebPage::size() const
{
    return page_->size();
}

void HiddenWebPage::snapshot(const QRect& rect, std::function<void(QImage)> done)
{
    callAsync(QStringLiteral("__zavSnapshot"), {rect.width(), rect.height()}, [done = std::move(done)](std::optional<QVariant> value, const QString&) {
        // A failed call passes an empty URL, which lacks the prefix and so gives a null image.
        done(pngFromDataURL(value ? value->toString() : QString()));
    });
}

QImage HiddenWebPage::pngFromDataURL(const QString& url)
{
    static const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return QImage();
    // With this option a stray character fails the whole decoding instead of being skipped, so
    // damaged data gives a null image.
    const auto bytes = QByteArray::fromBase64Encoding(QStringView(url).mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes ? QImage::fromData(*bytes, "PNG") : QImage();
}

} // namespace zav
