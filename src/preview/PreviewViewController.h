#pragma once

#include "export/HTMLSerializer.h"
#include "export/ImageInliner.h"
#include "platform/quicklook/PreviewingController.h"
#include "platform/web/WebView.h"
#include "render/MathRenderer.h"
#include "themes/Theme.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zav {

// The preview's entry point: reads one Markdown file, turns it into one themed, self-contained
// HTML page and shows it in its web view. Main-thread bound.
class PreviewViewController : public QObject, public PreviewingController {
    Q_OBJECT
public:
    using MermaidImages = std::map<QString, QImage>;
    // Renders the diagrams of one request (sources trimmed, in document order) by the deadline.
    using MermaidRender = std::function<QCoro::Task<MermaidImages>(QStringList sources, Theme theme, bool dark,
        std::chrono::milliseconds deadline)>;

    static constexpr std::chrono::milliseconds loadTimeLimit{4000};
    static constexpr std::chrono::milliseconds mermaidDeadline{8000};

    explicit PreviewViewController(QObject* parent = nullptr);
    ~PreviewViewController() override;

    // Created on first use, the same afterwards.
    WebView* webView();
    WebView* previewWebView() override { return webView(); }

    // Starts one request; the completion is called once, when the page has loaded, failed or
    // the time limit passed, or with the read error.
    void preparePreviewOfFile(const QString& path, Completion completion) override;
    // The same request up to the page, without a web view: the web engine is not started.
    void preparePageOfFile(const QString& path, PageCompletion completion) override;
    // The appearance previews are made for: the web view's once it exists; until then the one
    // set here, or the desktop's.
    void setAppearance(WebView::Appearance appearance) override;
    WebView::Appearance appearance() const;

    // The themed page of one file and the folder its relative links resolve against; throws
    // FileError when the file cannot be read.
    QCoro::Task<Page> makePage(QString path);

    // The decoded text of a file (its first 524,288 bytes); throws FileError.
    static QString readText(const QString& path);
    // A note's text as the preview shows it: without its annotations, wiki references made
    // links to the notes beside it or plain text; throws FileError.
    static QString flattenedNoteText(const QString& path);
    static QStringList collectMermaidSources(const SyntaxNode& document);
    static QStringList collectRemoteImageSources(const SyntaxNode& document);
    // Each distinct remote image, downloaded once, one after another, as a data URL under its
    // source text; only bytes that decode as an image, typed by their content.
    QCoro::Task<std::map<QString, QString>> inlineRemoteImages(SyntaxNode document);
    // Shows the page; returns when it finished, failed, or the time limit passed.
    QCoro::Task<> load(const QString& html, const QUrl& baseURL);
    void resumeLoad();
    bool isLoadPending() const { return static_cast<bool>(loadContinuation_); }

    // Draws the diagrams of one request with a renderer of its own, on its hidden page.
    static QCoro::Task<MermaidImages> renderWithNewRenderer(QStringList sources, Theme theme, bool dark,
        std::chrono::milliseconds deadline);

    // Hooks: diagrams go through a new renderer per request, math through the shared math
    // renderer, table fills through the tables' highlight rules.
    MermaidRender renderMermaid = &PreviewViewController::renderWithNewRenderer;
    HTMLExporter::Serializer::MathImage mathImage = &MathRenderer::image;
    HTMLExporter::Serializer::TableFills tableFills = &HTMLExporter::tableHighlightFills;
    // Where clicked links go; the user's default application unless replaced.
    std::function<void(const QUrl&)> openURL = [](const QUrl& url) { WebView::openInDefaultApplication(url); };

    // Limits of the remote image downloads: each stops at its wall time (not at a pause of the
    // server), all of one request share theirs, and together they stop at the page's image budget.
    std::chrono::milliseconds downloadTimeLimit{15000};
    std::chrono::milliseconds allDownloadsTimeLimit{30000};
    qint64 maxImageBytes = 32 * 1024 * 1024;
    // The page's own images: local files read and checked once, one budget for all inlined images.
    ImageInliner::Limits imageLimits;
    // Typesetting time of one note; formulas past it show as their source (cached ones still draw).
    std::chrono::milliseconds mathTimeBudget{5000};

private:
    struct LoadAwaiter {
        PreviewViewController* controller;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { controller->loadContinuation_ = handle; }
        void await_resume() const noexcept {}
    };

    QCoro::Task<> run(QString path, Completion completion);
    QCoro::Task<> runToPage(QString path, PageCompletion completion);
    QCoro::Task<> requestBody(const QString& path);
    WebView::NavigationPolicy decide(const WebView::NavigationAction& action);

    std::unique_ptr<WebView> webView_;
    std::optional<WebView::Appearance> appearance_;
    std::coroutine_handle<> loadContinuation_;
    quint64 loadSerial_ = 0;
};

} // namespace zav
