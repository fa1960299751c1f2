#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace zav {

// Serves the pages of one WebView under its private scheme.
class WebViewSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // Registers the scheme; the web engine takes it only before its first profile is made.
    static void registerScheme();

    explicit WebViewSchemeHandler(QObject* parent = nullptr);

    // Keeps `bytes` under `url`, replacing the page kept before.
    void setPage(const QUrl& url, const QByteArray& bytes);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QUrl url_;
    QByteArray bytes_;
};

} // namespace zav
