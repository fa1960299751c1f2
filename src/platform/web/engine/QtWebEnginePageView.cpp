/*
 * Shows one page whose HTML is handed over as bytes: `load` leaves the bytes with the scheme
 * handler and sends the page to their URL, and the engine then asks the handler for them. On the
 * way, the guard blocks requests for schemes that are not local, and navigations are put to the
 * owner's `decide`. Load reports go back through `loadingChanged`. The page and the load reports
 * read the same `events_`, so it has to outlive the view, as the profile has to outlive the page.
 */
#include "platform/web/engine/QtWebEnginePageView.h"

#include "platform/web/engine/PageSnapshot.h"
#include "platform/web/engine/WebViewSchemeHandler.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace zav {

// Holds the events by reference, not as a copy: the object that owns them must stay alive as long
// as the page.
class WebViewPage : public QWebEnginePage {
public:
    WebViewPage(QWebEngineProfile* profile, const WebEnginePageView::Events& events)
        : QWebEnginePage(profile, nullptr)
        , events_(events)
    {
    }

protected:
    // The engine waits for this answer, so `decide` runs inside the call and must settle the
    // matter before it returns.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        WebView::NavigationAction action;
        action.type = convert(type);
        action.url = url;
        action.isMainFrame = isMainFrame;
        // With no policy set, every navigation goes ahead; the request guard still applies to what
        // it fetches.
        if (!events_.decide)
            return true;
        return events_.decide(action) == WebView::NavigationPolicy::Allow;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    static WebView::NavigationType convert(NavigationType type)
    {
        switch (type) {
        case NavigationTypeLinkClicked: return WebView::NavigationType::LinkActivated;
        case NavigationTypeTyped: return WebView::NavigationType::Typed;
        case NavigationTypeFormSubmitted: return WebView::NavigationType::FormSubmitted;
        case NavigationTypeBackForward: return WebView::NavigationType::BackForward;
        case NavigationTypeReload: return WebView::NavigationType::Reload;
        case NavigationTypeRedirect: return WebView::NavigationType::Redirect;
        default: return WebView::NavigationType::Other;
        }
    }

    const WebEnginePageView::Events& events_;
};

// The page shows what it was given and nothing else: no request of the page, its frames or its
// styles leaves the machine, whatever the page's own policy says. Links still reach the
// navigation policy, which opens them outside.
class WebViewRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Compares the scheme alone, never the host or path: "data" and "file" pass, "https" does not.
    static bool isLocal(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        return scheme == QLatin1String(webViewPageScheme) || scheme == QLatin1String("data")
            || scheme == QLatin1String("file") || scheme == QLatin1String("about") || scheme == QLatin1String("blob");
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!isLocal(info.requestUrl()))
            info.block(true);
    }
};

namespace {

WebEnginePageView::LoadStatus convert(QWebEngineLoadingInfo::LoadStatus status)
{
    switch (status) {
    case QWebEngineLoadingInfo::LoadSucceededStatus: return WebEnginePageView::LoadStatus::Succeeded;
    case QWebEngineLoadingInfo::LoadFailedStatus: return WebEnginePageView::LoadStatus::Failed;
    case QWebEngineLoadingInfo::LoadStoppedStatus: return WebEnginePageView::LoadStatus::Stopped;
    // The start of a load lands here, as would any status not named above.
    default: return WebEnginePageView::LoadStatus::Started;
    }
}

} // namespace

QtWebEnginePageView::QtWebEnginePageView(bool contentJavaScriptEnabled, Events events)
    : events_(std::move(events))
    , profile_(std::make_unique<QWebEngineProfile>())
    , schemeHandler_(std::make_unique<WebViewSchemeHandler>())
    , requestGuard_(std::make_unique<WebViewRequestGuard>())
    , view_(std::make_unique<QWebEngineView>())
{
    profile_->installUrlSchemeHandler(QByteArray(webViewPageScheme), schemeHandler_.get());
    // The profile does not own the guard or the handler; both are members here and must exist
    // while pages load.
    profile_->setUrlRequestInterceptor(requestGuard_.get());
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    page_ = new WebViewPage(profile_.get(), events_);
    // Parented to the view, so that resetting the view deletes the page too.
    page_->setParent(view_.get());
    auto* settings = page_->settings();
    // This switch governs the page's own scripts in the main world. `runJavaScript` below uses
    // another world, so it works even when this is off.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, contentJavaScriptEnabled);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view_->setPage(page_);
    // `this` is the context object, so the connection ends with this object and the lambda cannot
    // run after it.
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (events_.loadingChanged)
            events_.loadingChanged(info.url(), convert(info.status()), info.errorString());
    });
}

QtWebEnginePageView::~QtWebEnginePageView()
{
    // The page belongs to the view; both go before the profile they use.
    view_.reset();
    // Members are destroyed in reverse order, the guard before the profile, so the profile must
    // let go of its pointer first.
    profile_->setUrlRequestInterceptor(nullptr);
}

void QtWebEnginePageView::load(const QUrl& url, const QByteArray& bytes)
{
    // The bytes go in before the load starts: the handler fails a request for any URL other than
    // the one it holds.
    schemeHandler_->setPage(url, bytes);
    page_->load(url);
}

void QtWebEnginePageView::setBackgroundColor(const QColor& color)
{
    page_->setBackgroundColor(color);
}

QColor QtWebEnginePageView::backgroundColor() const
{
    return page_->backgroundColor();
}

QWidget* QtWebEnginePageView::widget() const
{
    return view_.get();
}

void QtWebEnginePageView::runJavaScript(const QString& script, std::function<void(const QVariant&)> callback)
{
    // The application world sees the same document as the page's scripts but not their variables,
    // so neither can disturb the other's names. The result arrives later, through the callback.
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
        [callback = std::move(callback)](const QVariant& result) {
            // An empty callback is allowed, for a script run only for its effect.
            if (callback)
                callback(result);
        });
}

void QtWebEnginePageView::snapshot(int width, std::function<void(const QImage&)> completion)
{
    PageSnapshot::take(this, view_.get(), width, std::move(completion));
}

} // namespace zav
