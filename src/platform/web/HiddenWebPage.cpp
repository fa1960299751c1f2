#include "platform/web/HiddenWebPage.h"

#include "platform/MainActor.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace zav {

namespace {

Q_LOGGING_CATEGORY(hiddenPageLog, "zav.web.hidden", QtWarningMsg)

// A page whose channel does not come up this long after loading counts as failed.
constexpr int channelGraceMs = 10000;

const QString channelScript = QStringLiteral("/qtwebchannel/qwebchannel.js");

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace

class HiddenWebPage::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, HiddenWebPage* owner, QObject* parent)
        : QWebEnginePage(profile, parent)
        , owner_(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        const bool accepted = isMainFrame && url.isLocalFile() && canonical(url.toLocalFile()) == owner_->allowedPaths_.value(0);
        if (!accepted)
            qCDebug(hiddenPageLog) << "refused navigation to" << url;
        return accepted;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line, const QString& source) override
    {
        qCDebug(hiddenPageLog) << source << line << message;
    }

private:
    HiddenWebPage* owner_;
};

class HiddenWebPage::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit Interceptor(const HiddenWebPage* owner)
        : owner_(owner)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!owner_->allows(info.requestUrl())) {
            qCDebug(hiddenPageLog) << "blocked request for" << info.requestUrl();
            info.block(true);
        }
    }

private:
    const HiddenWebPage* owner_;
};

HiddenWebPage::HiddenWebPage(const QString& pagePath, const QStringList& allowedFiles, QObject* parent)
    : QObject(parent)
    , pageUrl_(QUrl::fromLocalFile(QFileInfo(pagePath).absoluteFilePath()))
{
    assertMainActor("HiddenWebPage");
    allowedPaths_.append(canonical(pagePath));
    for (const QString& file : allowedFiles)
        allowedPaths_.append(canonical(file));

    // Off the record: nothing the page does is stored on disk.
    profile_ = std::make_unique<QWebEngineProfile>();
    interceptor_ = std::make_unique<Interceptor>(this);
    profile_->setUrlRequestInterceptor(interceptor_.get());

    view_ = std::make_unique<QWebEngineView>();
    auto* page = new Page(profile_.get(), this, view_.get());
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    page->setBackgroundColor(Qt::transparent);

    channel_ = new QWebChannel(this);
    bridge_ = new HiddenWebPageBridge(this);
    channel_->registerObject(QStringLiteral("zavBridge"), bridge_);
    page->setWebChannel(channel_);
    connect(bridge_, &HiddenWebPageBridge::replied, this, &HiddenWebPage::answer);
    connect(bridge_, &HiddenWebPageBridge::pageReady, this, [this] { settleLoad(true); });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok) {
            settleLoad(false);
            return;
        }
        QTimer::singleShot(channelGraceMs, this, [this] {
            if (!ready_)
                settleLoad(false);
        });
    });

    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
        ready_ = false;
        settleLoad(false);
        std::map<int, Reply> open;
        open.swap(pending_);
        for (auto& [id, done] : open)
            done(std::nullopt, QStringLiteral("The page's process ended"));
        emit terminated();
    });

    view_->setPage(page);
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    // Never shown to anyone, so it never keeps a program running once its last window closes.
    view_->setAttribute(Qt::WA_QuitOnClose, false);
    view_->resize(800, 600);
    // On X11 the web view makes a native window of its own that `WA_DontShowOnScreen` does not
    // keep off the screen: it would cover the top-left corner of the program's windows. Placed
    // beyond the screen, taking neither focus nor input, it stays out of sight.
    view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
        | Qt::WindowTransparentForInput);
    view_->move(-32000, -32000);
    // Shown (off screen) so the page is not throttled as a background tab.
    view_->show();
}

HiddenWebPage::~HiddenWebPage()
{
    pending_.clear();
    if (view_)
        delete view_->page();
    view_.reset();
}

void HiddenWebPage::load()
{
    if (loading_)
        return;
    loading_ = true;
    view_->page()->load(pageUrl_);
}

void HiddenWebPage::settleLoad(bool ok)
{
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
    if (url.isLocalFile())
        return allowedPaths_.contains(canonical(url.toLocalFile()));
    return false;
}

void HiddenWebPage::callAsync(const QString& function, const QVariantList& arguments, Reply done)
{
    assertMainActor("HiddenWebPage::callAsync");
    if (!ready_) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt, QStringLiteral("The page is not ready")); });
        return;
    }
    const int id = nextCall_++;
    pending_.emplace(id, std::move(done));
    emit bridge_->call(id, function, arguments);
}

void HiddenWebPage::answer(int id, bool ok, const QVariant& value)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    Reply done = std::move(it->second);
    pending_.erase(it);
    if (ok)
        done(value, QString());
    else
        done(std::nullopt, value.toString());
}

void HiddenWebPage::resize(const QSize& size)
{
    view_->resize(size);
}

QSize HiddenWebPage::size() const
{
    return view_->size();
}

void HiddenWebPage::snapshot(const QRect& rect, std::function<void(QImage)> done)
{
    callAsync(QStringLiteral("__zavSnapshot"), {rect.width(), rect.height()}, [done = std::move(done)](std::optional<QVariant> value, const QString&) {
        done(pngFromDataURL(value ? value->toString() : QString()));
    });
}

QImage HiddenWebPage::pngFromDataURL(const QString& url)
{
    static const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return QImage();
    const auto bytes = QByteArray::fromBase64Encoding(QStringView(url).mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes ? QImage::fromData(*bytes, "PNG") : QImage();
}

} // namespace zav
