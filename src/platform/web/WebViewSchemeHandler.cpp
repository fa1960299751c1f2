/*
 * Answers the engine's requests for the private scheme from a single page held in memory. The
 * scheme is registered during static initialization; later setPage stores a URL with its finished
 * bytes, and requestStarted replies with those bytes when the requested URL matches. setPage must
 * therefore run before the page is requested.
 */
#include "platform/web/WebViewSchemeHandler.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace zav {

// Must stay above schemeRegistered: objects in one source file are initialised in order of
// definition, and registerScheme reads this name.
const QByteArray WebViewSchemeHandler::scheme = QByteArrayLiteral("zav-page");

namespace {

// Registered when the program starts, before any application object can exist.
const bool schemeRegistered = [] {
    WebViewSchemeHandler::registerScheme();
    return true;
}();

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

void WebViewSchemeHandler::registerScheme()
{
    // An unknown scheme comes back with an empty name, so a repeated call ends here instead of
    // registering twice.
    if (QWebEngineUrlScheme::schemeByName(scheme).name() == scheme)
        return;
    QWebEngineUrlScheme page(scheme);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local access lets the page show images of the note folder (file: URLs).
    page.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(page);
}

WebViewSchemeHandler::WebViewSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{
    (void)schemeRegistered;
}

void WebViewSchemeHandler::setPage(const QUrl& url, const QString& html, const QUrl& baseURL)
{
    url_ = url;
    // The bytes are built once here, so requests for the page repeat no conversion.
    bytes_ = pageBytes(html, baseURL);
}

QByteArray WebViewSchemeHandler::pageBytes(const QString& html, const QUrl& baseURL)
{
    if (baseURL.isEmpty())
        return html.toUtf8();
    static const QRegularExpression headOpen(QStringLiteral("<head(\\s[^>]*)?>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString base = QStringLiteral("<base href=\"") + attributeEscaped(baseURL.toString(QUrl::FullyEncoded))
        + QStringLiteral("\">");
    // For example, <head><title> becomes <head><base href="..."><title>, leaving the tag's own
    // attributes untouched.
    QString page = html;
    const auto match = headOpen.match(page);
    if (match.hasMatch())
        page.insert(match.capturedEnd(), base);
    else
        page.prepend(base);
    return page.toUtf8();
}

void WebViewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    // Compares the whole URL, so a page replaced by setPage is no longer found under its old one.
    if (job->requestUrl() != url_) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer, which has to outlive this call because the engine reads it after
    // reply returns.
    auto* buffer = new QBuffer(job);
    // The buffer holds its own reference to the bytes, so a later setPage does not change a reply
    // under way. Data must be set before opening, as QBuffer ignores setData while open.
    buffer->setData(bytes_);
    buffer->open(QIODevice::ReadOnly);
    // The charset matches the toUtf8 in pageBytes.
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
}

} // namespace zav
