#pragma once

#include "platform/web/WebEngine.h"

#include <QObject>

#include <memory>

class QWebEngineProfile;

namespace zav {

class WebViewSchemeHandler;
class WebViewRequestGuard;
class WebViewPage;

// A WebView's page in Qt WebEngine: its own profile kept in memory, the private scheme's
// handler, and a guard that blocks every request leaving the machine.
class QtWebEnginePageView final : public QObject, public WebEnginePageView {
public:
    QtWebEnginePageView(bool contentJavaScriptEnabled, Events events);
    ~QtWebEnginePageView() override;

    void load(const QUrl& url, const QByteArray& bytes) override;
    void setBackgroundColor(const QColor& color) override;
    QColor backgroundColor() const override;
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> callback) override;
    void snapshot(int width, std::function<void(const QImage&)> completion) override;
    QWebEngineView* view() const override { return view_.get(); }
    QWidget* widget() const override;

private:
    Events events_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<WebViewSchemeHandler> schemeHandler_;
    std::unique_ptr<WebViewRequestGuard> requestGuard_;
    std::unique_ptr<QWebEngineView> view_;
    WebViewPage* page_ = nullptr;
};

} // namespace zav
