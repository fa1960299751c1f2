// The module's entry point: the makers of Qt WebEngine's pages for WebView and HiddenWebPage.
#include "platform/web/engine/QtWebEngineHiddenPage.h"
#include "platform/web/engine/QtWebEnginePageView.h"
#include "platform/web/engine/WebViewSchemeHandler.h"

namespace zav {
namespace {

class QtWebEngine final : public WebEngine {
public:
    QtWebEngine()
    {
        // Before the engine's first profile: the scheme is taken only until then.
        WebViewSchemeHandler::registerScheme();
    }

    std::unique_ptr<WebEnginePageView> makePageView(bool contentJavaScriptEnabled,
        WebEnginePageView::Events events) override
    {
        return std::make_unique<QtWebEnginePageView>(contentJavaScriptEnabled, std::move(events));
    }

    std::unique_ptr<WebEngineHiddenPage> makeHiddenPage(WebEngineHiddenPage::Events events) override
    {
        return std::make_unique<QtWebEngineHiddenPage>(std::move(events));
    }
};

} // namespace
} // namespace zav

extern "C" Q_DECL_EXPORT zav::WebEngine* zavWebEngine()
{
    static zav::QtWebEngine engine;
    return &engine;
}
