#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWebEngineView;
class QWidget;

namespace zav {

class WebEnginePageView;

// A web view that shows one HTML page at a time. Pages are served through a private URL scheme,
// so they may be of any size (setHtml stops at 2 MB), while relative links and image paths still
// resolve against the base URL the caller gives (a <base> element is added to the served bytes).
// Content JavaScript is off unless asked for; runJavaScript still reads the DOM in the
// application's own world. The page reaches nothing outside the machine: every request to a
// scheme other than the page's own, data:, file:, about: and blob: is blocked.
// Making the first one loads the web engine (see WebEngine).
class WebView : public QObject {
    Q_OBJECT
public:
    enum class NavigationType { LinkActivated, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };
    enum class NavigationPolicy { Allow, Cancel };
    struct NavigationAction {
        NavigationType type = NavigationType::Other;
        QUrl url;
        bool isMainFrame = true;
        // True for the load of the page this view was asked to show, false for everything else.
        bool isOwnPageLoad = false;
    };
    enum class Appearance { Light, Dark };

    explicit WebView(bool contentJavaScriptEnabled = false, QObject* parent = nullptr);
    ~WebView() override;

    // Starts loading `html`; relative URLs in it resolve against `baseURL`.
    void loadHTMLString(const QString& html, const QUrl& baseURL);
    // The HTML text most recently given to loadHTMLString (without the added <base> element).
    const QString& loadedHTML() const { return html_; }
    const QUrl& baseURL() const { return baseURL_; }

    // Load reports for the page given last; a report of an earlier, replaced page is not passed on.
    std::function<void()> onFinish;
    std::function<void(const QString& error)> onFail;
    // The load stopped before the page was shown (cancelled or replaced).
    std::function<void(const QString& error)> onProvisionalFail;
    // Asked for every navigation; without a callback everything is allowed.
    std::function<NavigationPolicy(const NavigationAction&)> decidePolicy;

    void setUnderPageBackgroundColor(const QColor& color);
    QColor underPageBackgroundColor() const;

    void setAppearance(Appearance appearance) { appearance_ = appearance; }
    Appearance appearance() const { return appearance_; }
    // The desktop's appearance: dark when the application palette's window colour is dark.
    static Appearance systemAppearance();

    // Runs a script in the application's world (works with content JavaScript off).
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> callback);
    // Lays the loaded page out at `width` pixels and draws it at its full height (up to 16,384
    // pixels), waiting until every line of its text is drawn; a null image when the display
    // does not draw the whole page.
    void snapshot(int width, std::function<void(const QImage&)> completion);

    // Opens a URL in the user's default application for it.
    static bool openInDefaultApplication(const QUrl& url);

    QWebEngineView* view() const;
    // The same view as a widget (for callers that only place and show it).
    QWidget* widget() const;

    // The served bytes of a page: `html` with a <base> element placed first inside <head>.
    static QByteArray pageBytes(const QString& html, const QUrl& baseURL);

private:
    NavigationPolicy decide(NavigationAction action);

    std::unique_ptr<WebEnginePageView> page_;
    QString html_;
    QUrl baseURL_;
    QUrl pageURL_;
    quint64 serial_ = 0;
    bool pageLoadStarted_ = false;
    Appearance appearance_ = Appearance::Light;
};

} // namespace zav
