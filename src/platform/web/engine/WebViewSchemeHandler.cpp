/*
 * Answers requests from memory: one URL and its bytes are held at a time, and only a request for
 * exactly that URL gets them.
 */
#include "platform/web/engine/WebViewSchemeHandler.h"

#include "platform/web/WebEngine.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace zav {

void WebViewSchemeHandler::registerScheme()
{
    const QByteArray name(webViewPageScheme);
    // An unknown name yields a scheme with an empty name, so a match means it is registered
    // already and a repeated call does nothing.
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme page(name);
    page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local access lets the page show images of the note folder (file: URLs).
    page.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(page);
}

WebViewSchemeHandler::WebViewSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void WebViewSchemeHandler::setPage(const QUrl& url, const QByteArray& bytes)
{
    url_ = url;
    bytes_ = bytes;
}

void WebViewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestUrl() != url_) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer, which therefore lasts as long as the reply is being read. It has
    // its own hold on the bytes, so a later `setPage` does not change an answer under way.
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes_);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
}

} // namespace zav
