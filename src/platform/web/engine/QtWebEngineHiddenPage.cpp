#include "platform/web/engine/QtWebEngineHiddenPage.h"

#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace zav {

class QtWebEngineHiddenPage::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, const Events& events, QObject* parent)
        : QWebEnginePage(profile, parent)
        , events_(events)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return isMainFrame && events_.allowsNavigation && events_.allowsNavigation(url);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    const Events& events_;
};

class QtWebEngineHiddenPage::Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit Interceptor(const Events& events)
        : events_(events)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!events_.allowsRequest || !events_.allowsRequest(info.requestUrl()))
            info.block(true);
    }

private:
    const Events& events_;
};

QtWebEngineHiddenPage::QtWebEngineHiddenPage(Events events)
    : events_(std::move(events))
{
    // Off the record: nothing the page does is stored on disk.
    profile_ = std::make_unique<QWebEngineProfile>();
    interceptor_ = std::make_unique<Interceptor>(events_);
    profile_->setUrlRequestInterceptor(interceptor_.get());

    view_ = std::make_unique<QWebEngineView>();
    auto* page = new Page(profile_.get(), events_, view_.get());
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    page->setBackgroundColor(Qt::transparent);

    channel_ = std::make_unique<QWebChannel>();
    bridge_ = std::make_unique<HiddenWebPageBridge>();
    channel_->registerObject(QStringLiteral("zavBridge"), bridge_.get());
    page->setWebChannel(channel_.get());
    QObject::connect(bridge_.get(), &HiddenWebPageBridge::replied, bridge_.get(),
        [this](int id, bool ok, const QVariant& value) {
            if (events_.replied)
                events_.replied(id, ok, value);
        });
    QObject::connect(bridge_.get(), &HiddenWebPageBridge::pageReady, bridge_.get(), [this] {
        if (events_.channelReady)
            events_.channelReady();
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, bridge_.get(), [this](bool ok) {
        if (events_.loadFinished)
            events_.loadFinished(ok);
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, bridge_.get(),
        [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
            if (events_.terminated)
                events_.terminated();
        });

    view_->setPage(page);
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    // Never shown to anyone, so it never keeps a program running once its last window closes.
    view_->setAttribute(Qt::WA_QuitOnClose, false);
    view_->resize(800, 600);
    // On X11 the web view makes a native window of its own that `WA_DontShowOnScreen` does not
    // keep off the screen: it would cover the top-left corner of the program's windows. Placed
    // beyond the screen, taking neither focus nor input, it stays out of sight.
    view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
        | Qt::WindowTransparentForInput);
    view_->move(-32000, -32000);
    // Shown (off screen) so the page is not throttled as a background tab.
    view_->show();
}

QtWebEngineHiddenPage::~QtWebEngineHiddenPage()
{
    // No report reaches the owner once it lets the page go.
    QObject::disconnect(bridge_.get(), nullptr, nullptr, nullptr);
    if (view_) {
        QObject::disconnect(view_->page(), nullptr, bridge_.get(), nullptr);
        delete view_->page();
    }
    view_.reset();
}

void QtWebEngineHiddenPage::load(const QUrl& url)
{
    view_->page()->load(url);
}

void QtWebEngineHiddenPage::call(int id, const QString& function, const QVariantList& arguments)
{
    emit bridge_->call(id, function, arguments);
}

void QtWebEngineHiddenPage::resize(const QSize& size)
{
    view_->resize(size);
}

QSize QtWebEngineHiddenPage::size() const
{
    return view_->size();
}

} // namespace zav
