#include "platform/web/WebView.h"

#include "platform/web/WebViewSchemeHandler.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

namespace zav {

class WebViewPage : public QWebEnginePage {
public:
    WebViewPage(QWebEngineProfile* profile, WebView* owner)
        : QWebEnginePage(profile, nullptr)
        , owner_(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        WebView::NavigationAction action;
        action.type = convert(type);
        action.url = url;
        action.isMainFrame = isMainFrame;
        // Only the load this view started; a refresh or a form aimed at the page is not one.
        action.isOwnPageLoad = isMainFrame && url == owner_->pageURL_ && type == NavigationTypeTyped
            && !owner_->pageLoadStarted_;
        if (action.isOwnPageLoad)
            owner_->pageLoadStarted_ = true;
        return owner_->decide(action) == WebView::NavigationPolicy::Allow;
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

    WebView* owner_;
};

// The page shows what it was given and nothing else: no request of the page, its frames or its
// styles leaves the machine, whatever the page's own policy says. Links still reach the
// navigation policy, which opens them outside.
class WebViewRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool isLocal(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        return scheme == QLatin1String(WebViewSchemeHandler::scheme) || scheme == QLatin1String("data")
            || scheme == QLatin1String("file") || scheme == QLatin1String("about") || scheme == QLatin1String("blob");
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!isLocal(info.requestUrl()))
            info.block(true);
    }
};

WebView::WebView(bool contentJavaScriptEnabled, QObject* parent)
    : QObject(parent)
    , profile_(std::make_unique<QWebEngineProfile>())
    , schemeHandler_(std::make_unique<WebViewSchemeHandler>())
    , requestGuard_(std::make_unique<WebViewRequestGuard>())
    , view_(std::make_unique<QWebEngineView>())
{
    profile_->installUrlSchemeHandler(WebViewSchemeHandler::scheme, schemeHandler_.get());
    profile_->setUrlRequestInterceptor(requestGuard_.get());
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    page_ = new WebViewPage(profile_.get(), this);
    page_->setParent(view_.get());
    auto* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, contentJavaScriptEnabled);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view_->setPage(page_);
    appearance_ = systemAppearance();
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        loadingChanged(info.url(), static_cast<int>(info.status()), info.errorString());
    });
}

WebView::~WebView()
{
    // The page belongs to the view; both go before the profile they use.
    view_.reset();
    profile_->setUrlRequestInterceptor(nullptr);
}

void WebView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    html_ = html;
    baseURL_ = baseURL;
    pageLoadStarted_ = false;
    pageURL_ = QUrl(QStringLiteral("%1://page/%2").arg(QString::fromLatin1(WebViewSchemeHandler::scheme)).arg(++serial_));
    schemeHandler_->setPage(pageURL_, html, baseURL);
    page_->load(pageURL_);
}

WebView::NavigationPolicy WebView::decide(const NavigationAction& action)
{
    if (!decidePolicy)
        return NavigationPolicy::Allow;
    return decidePolicy(action);
}

void WebView::loadingChanged(const QUrl& url, int status, const QString& error)
{
    if (url != pageURL_)
        return;
    switch (static_cast<QWebEngineLoadingInfo::LoadStatus>(status)) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (onFinish)
            onFinish();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        if (onFail)
            onFail(error);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (onProvisionalFail)
            onProvisionalFail(error);
        break;
    default:
        break;
    }
}

void WebView::setUnderPageBackgroundColor(const QColor& color)
{
    page_->setBackgroundColor(color);
}

QColor WebView::underPageBackgroundColor() const
{
    return page_->backgroundColor();
}

WebView::Appearance WebView::systemAppearance()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

void WebView::runJavaScript(const QString& script, std::function<void(const QVariant&)> callback)
{
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
        [callback = std::move(callback)](const QVariant& result) {
            if (callback)
                callback(result);
        });
}

void WebView::snapshot(int width, std::function<void(const QImage&)> completion)
{
    const int pageWidth = std::max(width, 1);
    view_->resize(pageWidth, 600);
    view_->show();
    // Let the page lay out at the new width, then measure its height and draw it at full size.
    QTimer::singleShot(200, this, [this, pageWidth, completion = std::move(completion)]() mutable {
        runJavaScript(QStringLiteral("Math.ceil(Math.max(document.documentElement.scrollHeight,"
                                     " document.body ? document.body.scrollHeight : 0))"),
            [this, pageWidth, completion = std::move(completion)](const QVariant& height) mutable {
                const int pageHeight = std::clamp(height.toInt(), 1, 16384);
                view_->resize(pageWidth, pageHeight);
                QTimer::singleShot(1500, this, [this, completion = std::move(completion)] {
                    completion(view_->grab().toImage());
                });
            });
    });
}

bool WebView::openInDefaultApplication(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace zav
