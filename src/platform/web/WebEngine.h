#pragma once

#include "platform/web/WebView.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWebEngineView;
class QWidget;

namespace zav {

// The private scheme a WebView's pages are served under.
inline constexpr char webViewPageScheme[] = "zav-page";

// The web engine (Chromium) is a large library whose loading alone costs a program tens of
// megabytes and a noticeable start, while most previews never show a page or draw a diagram.
// So no program links it: the pages that need it live in a module loaded the first time a
// WebView or HiddenWebPage is made. These are the module's objects, seen through interfaces.

// The engine's side of one WebView: its page, served under the private scheme.
class WebEnginePageView {
public:
    enum class LoadStatus { Started, Succeeded, Stopped, Failed };
    struct Events {
        // Every navigation; `isOwnPageLoad` is left for the WebView to decide.
        std::function<WebView::NavigationPolicy(const WebView::NavigationAction&)> decide;
        std::function<void(const QUrl& url, LoadStatus status, const QString& error)> loadingChanged;
    };

    virtual ~WebEnginePageView() = default;
    // Serves `bytes` as HTML under `url` (replacing the page served before) and loads it.
    virtual void load(const QUrl& url, const QByteArray& bytes) = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual QColor backgroundColor() const = 0;
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> callback) = 0;
    virtual void snapshot(int width, std::function<void(const QImage&)> completion) = 0;
    virtual QWebEngineView* view() const = 0;
    virtual QWidget* widget() const = 0;
};

// The engine's side of one HiddenWebPage: the page, its request filter and its data channel.
class WebEngineHiddenPage {
public:
    struct Events {
        // Whether the page may request (or navigate its main frame to) a URL.
        std::function<bool(const QUrl&)> allowsRequest;
        std::function<bool(const QUrl&)> allowsNavigation;
        std::function<void(bool ok)> loadFinished;
        std::function<void()> channelReady;
        std::function<void(int id, bool ok, const QVariant& value)> replied;
        std::function<void()> terminated;
    };

    virtual ~WebEngineHiddenPage() = default;
    virtual void load(const QUrl& url) = 0;
    // Hands the call to the page's side of the channel.
    virtual void call(int id, const QString& function, const QVariantList& arguments) = 0;
    virtual void resize(const QSize& size) = 0;
    virtual QSize size() const = 0;
};

// The loaded module's maker of those objects.
class WebEngine {
public:
    virtual ~WebEngine() = default;
    virtual std::unique_ptr<WebEnginePageView> makePageView(bool contentJavaScriptEnabled,
        WebEnginePageView::Events events) = 0;
    virtual std::unique_ptr<WebEngineHiddenPage> makeHiddenPage(WebEngineHiddenPage::Events events) = 0;

    // The module, loaded on the first call: $ZAV_WEB_ENGINE_MODULE, else the one beside the
    // program, else the build's. Stops the program with the loader's error when the module
    // cannot be loaded (it is built and installed with every program that uses it).
    static WebEngine& instance();
    // Whether the module was loaded in this process.
    static bool isLoaded();

    // Loading the engine adds variables to the process environment, and adding one moves the
    // environment's array while another thread may be reading it (getenv reads freed memory).
    // Called in main before the first thread starts, this sets each such variable that is not
    // set yet to the value the engine gives it, so the engine's later write only replaces it.
    static void presetEnvironment();
};

} // namespace zav

// The module's one entry point.
extern "C" zav::WebEngine* zavWebEngine();
