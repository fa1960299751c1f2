#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <map>

namespace zav {

// Serves the pages of one WebView under the private "zav-page" scheme.
class WebViewSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static const QByteArray scheme;
    // Registers the scheme; it must happen before the application object exists, so it runs when
    // the program starts.
    static void registerScheme();

    explicit WebViewSchemeHandler(QObject* parent = nullptr);

    // Keeps `html` (with a <base href> for `baseURL`) under `url`, replacing the page kept before.
    void setPage(const QUrl& url, const QString& html, const QUrl& baseURL);

    // The served bytes: the page with a <base> element placed first inside <head>.
    static QByteArray pageBytes(const QString& html, const QUrl& baseURL);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QUrl url_;
    QByteArray bytes_;
};

} // namespace zav
