/*
 * Gives each HTML text its own URL, has the engine's page object serve and load it, and passes
 * load reports and navigation questions back to the caller's callbacks. loadHTMLString stores the
 * new URL in pageURL_, and both the report filter and decide compare against it to recognise the
 * current page. The remaining calls mostly forward to the same page object.
 */
#include "platform/web/WebView.h"

#include "platform/web/WebEngine.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>

namespace zav {

namespace {

// Escapes in one pass over the input, so the ampersand of an entity just written is not escaped
// again: a&b becomes a&amp;b.
QString attributeEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

WebView::WebView(bool contentJavaScriptEnabled, QObject* parent)
    : QObject(parent)
{
    WebEnginePageView::Events events;
    events.decide = [this](const NavigationAction& action) { return decide(action); };
    events.loadingChanged = [this](const QUrl& url, WebEnginePageView::LoadStatus status, const QString& error) {
        // After a second page replaces the first, a late Stopped for the first carries the old URL
        // and ends here.
        if (url != pageURL_)
            return;
        switch (status) {
        case WebEnginePageView::LoadStatus::Succeeded:
            if (onFinish)
                onFinish();
            break;
        case WebEnginePageView::LoadStatus::Failed:
            if (onFail)
                onFail(error);
            break;
        case WebEnginePageView::LoadStatus::Stopped:
            if (onProvisionalFail)
                onProvisionalFail(error);
            break;
        case WebEnginePageView::LoadStatus::Started:
            break;
        }
    };
    page_ = WebEngine::instance().makePageView(contentJavaScriptEnabled, std::move(events));
    appearance_ = systemAppearance();
}

// Defined here because deleting page_ needs the complete WebEnginePageView, which the header only
// forward-declares.
WebView::~WebView() = default;

void WebView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    html_ = html;
    baseURL_ = baseURL;
    // The flag and the URL are set before load, since decide reads both as soon as the engine asks
    // about the navigation.
    pageLoadStarted_ = false;
    // The serial rises even when the same HTML is loaded again, so no two loads of a view share a
    // URL.
    pageURL_ = QUrl(QStringLiteral("%1://page/%2").arg(QLatin1String(webViewPageScheme)).arg(++serial_));
    page_->load(pageURL_, pageBytes(html, baseURL));
}

WebView::NavigationPolicy WebView::decide(NavigationAction action)
{
    // Only the load this view started; a refresh or a form aimed at the page is not one.
    action.isOwnPageLoad = action.isMainFrame && action.url == pageURL_ && action.type == NavigationType::Typed
        && !pageLoadStarted_;
    // Used up by the first match, whatever the policy answers: a second typed navigation to the
    // same URL is no longer the view's own.
    if (action.isOwnPageLoad)
        pageLoadStarted_ = true;
    if (!decidePolicy)
        return NavigationPolicy::Allow;
    return decidePolicy(action);
}

QByteArray WebView::pageBytes(const QString& html, const QUrl& baseURL)
{
    if (baseURL.isEmpty())
        return html.toUtf8();
    // The whitespace after the name keeps <header> from matching, while <head> and <head
    // lang="en"> both do.
    static const QRegularExpression headOpen(QStringLiteral("<head(\\s[^>]*)?>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString base = QStringLiteral("<base href=\"") + attributeEscaped(baseURL.toString(QUrl::FullyEncoded))
        + QStringLiteral("\">");
    QString page = html;
    // Without a head tag the element goes before everything else. Browsers use the first <base
    // href>, so this one wins over one further down in the page.
    const auto match = headOpen.match(page);
    if (match.hasMatch())
        page.insert(match.capturedEnd(), base);
    else
        page.prepend(base);
    return page.toUtf8();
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
    // A lightness of exactly 0.5 counts as light.
    return window.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

void WebView::runJavaScript(const QString& script, std::function<void(const QVariant&)> callback)
{
    page_->runJavaScript(script, std::move(callback));
}

void WebView::snapshot(int width, std::function<void(const QImage&)> completion)
{
    page_->snapshot(width, std::move(completion));
}

QWebEngineView* WebView::view() const
{
    return page_->view();
}

QWidget* WebView::widget() const
{
    return page_->widget();
}

bool WebView::openInDefaultApplication(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace zav
