#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zav {

class WebView;

// What a preview host needs of the object that prepares previews: one request per file, ended
// by the completion (with the error when the file could not be previewed), and the web view
// that shows the page.
class PreviewingController {
public:
    struct Error {
        QString message;
    };
    using Completion = std::function<void(const std::optional<Error>& error)>;

    virtual ~PreviewingController() = default;
    virtual void preparePreviewOfFile(const QString& path, Completion completion) = 0;
    virtual WebView* previewWebView() = 0;
};

} // namespace zav
