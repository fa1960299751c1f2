#include "preview/PreviewViewController.h"

#include "export/ExportRules.h"
#include "export/HTMLExporter.h"
#include "export/RemoteImageDownloader.h"
#include "export/PageColors.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownSource.h"
#include "markdown/MarkdownParser.h"
#include "platform/FileError.h"
#include "platform/MainActor.h"
#include "preview/PreviewText.h"
#include "preview/PreviewThemeSelection.h"
#include "preview/QuickLookVault.h"
#include "authorship/MarkdownAnnotations.h"
#include "preview/WikiLinkFlattening.h"
#include "render/MermaidRenderer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QPointer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <set>

namespace zav {

namespace {

// A note's file URL as link text for a Markdown destination: percent-encoded, parentheses too.
QString linkDestination(const QUrl& url)
{
    QString text = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
    text.replace(QLatin1Char('('), QStringLiteral("%28"));
    text.replace(QLatin1Char(')'), QStringLiteral("%29"));
    return text;
}

// The math hook with a time budget for one page: once the typesetting has taken that long, only
// formulas already in the shared cache still draw; the others show as their source.
HTMLExporter::Serializer::MathImage withinTimeBudget(HTMLExporter::Serializer::MathImage typeset,
    std::chrono::milliseconds budget)
{
    if (!typeset)
        return typeset;
    auto spent = std::make_shared<std::chrono::nanoseconds>(0);
    return [typeset = std::move(typeset), budget, spent](const QString& latex, double fontSize,
               bool dark) -> std::optional<QImage> {
        if (*spent >= budget)
            return MathRenderer::cachedImage(latex, fontSize, dark);
        QElapsedTimer clock;
        clock.start();
        auto image = typeset(latex, fontSize, dark);
        *spent += std::chrono::nanoseconds(clock.nsecsElapsed());
        return image;
    };
}

// The engines start early only for the built-in renderers; replaced ones (tests) start nothing.
bool drawsWithBuiltInRenderer(const PreviewViewController::MermaidRender& render)
{
    const auto* function = render.target<decltype(&PreviewViewController::renderWithNewRenderer)>();
    return function && *function == &PreviewViewController::renderWithNewRenderer;
}

bool typesetsWithBuiltInRenderer(const HTMLExporter::Serializer::MathImage& typeset)
{
    const auto* function = typeset.target<decltype(&MathRenderer::image)>();
    return function && *function == &MathRenderer::image;
}

bool isOpenableScheme(const QString& scheme)
{
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
        QStringLiteral("file")};
    return schemes.contains(scheme.toLower());
}

} // namespace

PreviewViewController::PreviewViewController(QObject* parent)
    : QObject(parent)
{
}

PreviewViewController::~PreviewViewController() = default;

WebView* PreviewViewController::webView()
{
    assertMainActor("PreviewViewController::webView");
    if (!webView_) {
        webView_ = std::make_unique<WebView>(false);
        webView_->onFinish = [this] { resumeLoad(); };
        webView_->onFail = [this](const QString&) { resumeLoad(); };
        webView_->onProvisionalFail = [this](const QString&) { resumeLoad(); };
        webView_->decidePolicy = [this](const WebView::NavigationAction& action) { return decide(action); };
        if (appearance_)
            webView_->setAppearance(*appearance_);
    }
    return webView_.get();
}

void PreviewViewController::setAppearance(WebView::Appearance appearance)
{
    appearance_ = appearance;
    if (webView_)
        webView_->setAppearance(appearance);
}

WebView::Appearance PreviewViewController::appearance() const
{
    if (webView_)
        return webView_->appearance();
    return appearance_.value_or(WebView::systemAppearance());
}

WebView::NavigationPolicy PreviewViewController::decide(const WebView::NavigationAction& action)
{
    assertMainActor("PreviewViewController::decide");
    if (action.isOwnPageLoad)
        return WebView::NavigationPolicy::Allow;
    // A link to a place in this page resolves against the note folder ("file:///folder/#part");
    // it stays in the page and scrolls there when something carries that name.
    if (action.type == WebView::NavigationType::LinkActivated && action.url.hasFragment() && webView_
        && action.url.adjusted(QUrl::RemoveFragment) == webView_->baseURL()) {
        const QString name = QString::fromUtf8(
            QJsonDocument(QJsonArray{action.url.fragment(QUrl::FullyDecoded)}).toJson(QJsonDocument::Compact));
        webView_->runJavaScript(QStringLiteral("(function (name) { var e = document.getElementById(name) || "
                                               "document.getElementsByName(name)[0]; if (e) e.scrollIntoView(); })(%1[0])")
                                    .arg(name),
            {});
        return WebView::NavigationPolicy::Cancel;
    }
    // A clicked link opens outside the preview, for the schemes a default application can take;
    // anything else (a refresh, a form, a frame) stays cancelled.
    if (action.type == WebView::NavigationType::LinkActivated && action.url.isValid()
        && isOpenableScheme(action.url.scheme()) && openURL) {
        openURL(action.url);
    }
    return WebView::NavigationPolicy::Cancel;
}

void PreviewViewController::preparePreviewOfFile(const QString& path, Completion completion)
{
    assertMainActor("PreviewViewController::preparePreviewOfFile");
    run(path, std::move(completion));
}

QCoro::Task<> PreviewViewController::run(QString path, Completion completion)
{
    std::optional<Error> error;
    try {
        co_await requestBody(path);
    } catch (const FileError& failure) {
        error = Error{QString::fromStdString(failure.what())};
    }
    if (completion)
        completion(error);
}

QString PreviewViewController::readText(const QString& path)
{
    return PreviewText::read(path);
}

void PreviewViewController::preparePageOfFile(const QString& path, PageCompletion completion)
{
    assertMainActor("PreviewViewController::preparePageOfFile");
    runToPage(path, std::move(completion));
}

QCoro::Task<> PreviewViewController::runToPage(QString path, PageCompletion completion)
{
    std::variant<Page, Error> result;
    try {
        result = co_await makePage(path);
    } catch (const FileError& failure) {
        result = Error{QString::fromStdString(failure.what())};
    }
    if (completion)
        completion(result);
}

QCoro::Task<> PreviewViewController::requestBody(const QString& path)
{
    const Page page = co_await makePage(path);
    if (page.background)
        webView()->setUnderPageBackgroundColor(*page.background);
    co_await load(page.html, page.baseURL);
}

QString PreviewViewController::flattenedNoteText(const QString& path)
{
    const QString text = readText(path);
    const QString body = MarkdownAnnotations::split(text).body;
    const QFileInfo file(path);
    const QUrl folderURL = QUrl::fromLocalFile(file.absolutePath() + QLatin1Char('/'));

    const QuickLookVault vault(folderURL);
    return WikiLinkFlattening::flattenWikiLinks(
        body, [&vault](const QString& target) { return vault.resolve(target); },
        [&vault, destinations = std::map<QString, std::optional<QString>>()](const QString& target) mutable {
            // A note linked many times is resolved once.
            auto [entry, added] = destinations.try_emplace(target);
            if (added) {
                if (const auto url = vault.resolve(target))
                    entry->second = linkDestination(*url);
            }
            return entry->second;
        });
}

QCoro::Task<PreviewingController::Page> PreviewViewController::makePage(QString path)
{
    const QFileInfo file(path);
    const QUrl folderURL = QUrl::fromLocalFile(file.absolutePath() + QLatin1Char('/'));
    QString flattened = flattenedNoteText(path);

    // The engines the note looks like needing start now, so that their start-up (a web engine,
    // a script engine) overlaps the parsing and serialising below.
    // The math engine first: it loads on a thread of its own while the web engine's start,
    // which holds this thread, goes on.
    const ExportRules::EngineHints hints = ExportRules::engineHints(flattened);
    if (hints.math && typesetsWithBuiltInRenderer(mathImage))
        MathRenderer::startTypesetter();
    std::optional<MermaidRenderer::HostPageStart> diagramPage;
    if (hints.mermaid && drawsWithBuiltInRenderer(renderMermaid))
        diagramPage.emplace(MermaidRenderer::pagesFor(hints.mermaidFences, MermaidRenderer::defaultPageLimit()));

    const bool dark = appearance() == WebView::Appearance::Dark;
    const Theme theme = PreviewThemeSelection::quickLookTheme(dark);

    const QString title = file.completeBaseName();

    QString stripped = flattened;
    if (const auto frontMatter = MarkdownSource::frontMatterRange(stripped)) {
        // Built anew rather than removed in place: the flattened text may share its buffer.
        stripped = QString();
        stripped.reserve(flattened.size() - frontMatter->length);
        stripped += QStringView(flattened).left(frontMatter->location);
        stripped += QStringView(flattened).mid(frontMatter->end());
    }
    // Only the stripped text is read from here on; the note is not held twice while the page is built.
    flattened = QString();

    // Parsed for this request alone: in the parser's shared cache the tree would outlive the
    // page, and a one-page program would write its page with the whole tree still held.
    const auto [document, sourceMap] = MarkdownParser::parseUncached(stripped);
    const bool rendererDark = theme.isDark();

    // Diagrams draw while the remote images download: both wait on other processes.
    MermaidImages mermaidImages;
    const QStringList mermaidSources = collectMermaidSources(document.root());
    std::optional<QCoro::Task<MermaidImages>> diagrams;
    if (!mermaidSources.isEmpty() && renderMermaid)
        diagrams.emplace(renderMermaid(mermaidSources, theme, rendererDark, mermaidDeadline));
    QCoro::Task<std::map<QString, QString>> downloads = inlineRemoteImages(document.root());
    if (diagrams)
        mermaidImages = co_await std::move(*diagrams);
    std::map<QString, QString> remoteImages = co_await std::move(downloads);

    HTMLExporter::Serializer serializer;
    serializer.theme = theme;
    serializer.baseURL = folderURL;
    serializer.darkMode = rendererDark;
    serializer.mermaidImages = std::move(mermaidImages);
    serializer.remoteImages = std::move(remoteImages);
    serializer.placeholdersForUnreadableImages = true;
    serializer.source = stripped;
    serializer.sourceMap = sourceMap;
    serializer.mathImage = withinTimeBudget(mathImage, mathTimeBudget);
    serializer.images = std::make_shared<ImageInliner>(imageLimits);
    serializer.tableFills = tableFills;
    // The body is written in place, after the page's head.
    QString html = HTMLExporter::pageHead(title, theme);
    serializer.render(document.root(), html);
    html += HTMLExporter::pageTail();
    co_return Page{std::move(html), folderURL, Theme::color(theme.colors.background)};
}

QCoro::Task<PreviewViewController::MermaidImages> PreviewViewController::renderWithNewRenderer(QStringList sources,
    Theme theme, bool dark, std::chrono::milliseconds deadline)
{
    // The renderer and its caches live for this request only; many diagrams share a few pages.
    MermaidRenderer renderer{MermaidRenderer::Draw{}};
    renderer.pageLimit = MermaidRenderer::defaultPageLimit();
    renderer.setTheme(theme, PageColors::codeThemeBackground(theme.codeTheme));
    co_return co_await renderer.render(std::move(sources), dark, std::chrono::duration<double>(deadline).count());
}

QStringList PreviewViewController::collectMermaidSources(const SyntaxNode& document)
{
    return ExportRules::mermaidSources(document);
}

QStringList PreviewViewController::collectRemoteImageSources(const SyntaxNode& document)
{
    return ExportRules::remoteImageSources(document);
}

QCoro::Task<std::map<QString, QString>> PreviewViewController::inlineRemoteImages(SyntaxNode document)
{
    RemoteImageDownloader downloader({downloadTimeLimit, allDownloadsTimeLimit, maxImageBytes, imageLimits.maxPageBytes});
    const std::map<QString, QByteArray> downloaded = co_await downloader.downloadAll(collectRemoteImageSources(document));
    std::map<QString, QString> images;
    for (const auto& [source, data] : downloaded) {
        // The content decides: bytes that do not decode as an image are not put on the page.
        if (const auto mime = ImageInliner::imageMimeType(data))
            images[source] = QStringLiteral("data:") + *mime + QStringLiteral(";base64,") + QString::fromLatin1(data.toBase64());
    }
    co_return images;
}

QCoro::Task<> PreviewViewController::load(const QString& html, const QUrl& baseURL)
{
    assertMainActor("PreviewViewController::load");
    // One pending load per controller: a new one ends the wait of the one before.
    resumeLoad();
    const quint64 serial = ++loadSerial_;
    webView()->loadHTMLString(html, baseURL);
    QTimer::singleShot(loadTimeLimit, this, [this, serial] {
        if (serial == loadSerial_)
            resumeLoad();
    });
    co_await LoadAwaiter{this};
}

void PreviewViewController::resumeLoad()
{
    if (!loadContinuation_)
        return;
    const std::coroutine_handle<> handle = std::exchange(loadContinuation_, {});
    // Resumed from the event loop, never from inside a web view callback.
    QTimer::singleShot(0, this, [handle] { handle.resume(); });
}

} // namespace zav
