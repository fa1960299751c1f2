#pragma once

#include "platform/web/WebView.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace zav {

// What a preview host needs of the object that prepares previews: one request per file, ended
// by the completion (with the error when the file could not be previewed), and the web view
// that shows the page.
class PreviewingController {
public:
    struct Error {
        QString message;
    };
    using Completion = std::function<void(const std::optional<Error>& error)>;
    // A preview's page: its HTML, the folder its relative links resolve against, and the colour
    // under the page when the theme gives one.
    struct Page {
        QString html;
        QUrl baseURL;
        std::optional<QColor> background;
    };
    using PageCompletion = std::function<void(const std::variant<Page, Error>& result)>;

    virtual ~PreviewingController() = default;
    virtual void preparePreviewOfFile(const QString& path, Completion completion) = 0;
    // Builds the page without showing it (no web view is needed).
    virtual void preparePageOfFile(const QString& path, PageCompletion completion) = 0;
    virtual void setAppearance(WebView::Appearance appearance) = 0;
    virtual WebView* previewWebView() = 0;
};

} // namespace zav
