#pragma once

#include "platform/web/WebEngine.h"

#include <QObject>

#include <memory>

class QWebChannel;
class QWebEngineProfile;

namespace zav {

// The object the page talks to over the channel.
class HiddenWebPageBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void call(int id, const QString& name, const QVariantList& args);
    void replied(int id, bool ok, const QVariant& value);
    void pageReady();

public slots:
    void reply(int id, bool ok, const QVariant& value) { emit replied(id, ok, value); }
    void ready() { emit pageReady(); }
};

// A HiddenWebPage's page in Qt WebEngine: JavaScript on, a clear background, its own profile
// with a request filter, and the "zavBridge" object on its data channel.
class QtWebEngineHiddenPage final : public WebEngineHiddenPage {
public:
    explicit QtWebEngineHiddenPage(Events events);
    ~QtWebEngineHiddenPage() override;

    void load(const QUrl& url) override;
    void call(int id, const QString& function, const QVariantList& arguments) override;
    void resize(const QSize& size) override;
    QSize size() const override;

private:
    class Page;
    class Interceptor;

    Events events_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<Interceptor> interceptor_;
    std::unique_ptr<QWebEngineView> view_;
    std::unique_ptr<QWebChannel> channel_;
    std::unique_ptr<HiddenWebPageBridge> bridge_;
};

} // namespace zav
