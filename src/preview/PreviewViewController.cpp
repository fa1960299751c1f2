#include "preview/PreviewViewController.h"

#include "export/HTMLExporter.h"
#include "export/PageColors.h"
#include "export/MarkdownDocument.h"
#include "markdown/MarkdownFormatting.h"
#include "platform/FileError.h"
#include "platform/MainActor.h"
#include "preview/PreviewText.h"
#include "preview/PreviewThemeSelection.h"
#include "preview/QuickLookVault.h"
#include "authorship/MarkdownAnnotations.h"
#include "preview/WikiLinkFlattening.h"
#include "render/MermaidRenderer.h"

#include <QCoro/QCoroNetworkReply>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <set>

#include <cmark-gfm.h>

namespace zav {

namespace {

template <typename Visit>
void walk(cmark_node* document, Visit visit)
{
    cmark_iter* it = cmark_iter_new(document);
    cmark_event_type event;
    while ((event = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        if (event == CMARK_EVENT_ENTER)
            visit(cmark_iter_get_node(it));
    }
    cmark_iter_free(it);
}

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
    }
    return webView_.get();
}

WebView::NavigationPolicy PreviewViewController::decide(const WebView::NavigationAction& action)
{
    assertMainActor("PreviewViewController::decide");
    if (action.isOwnPageLoad)
        return WebView::NavigationPolicy::Allow;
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

QCoro::Task<> PreviewViewController::requestBody(const QString& path)
{
    const QString text = readText(path);
    const QString body = MarkdownAnnotations::split(text).body;
    const QFileInfo file(path);
    const QUrl folderURL = QUrl::fromLocalFile(file.absolutePath() + QLatin1Char('/'));

    const bool dark = webView()->appearance() == WebView::Appearance::Dark;
    const Theme theme = PreviewThemeSelection::quickLookTheme(dark);
    if (const auto background = Theme::color(theme.colors.background))
        webView()->setUnderPageBackgroundColor(*background);

    const QuickLookVault vault(folderURL);
    const QString flattened = WikiLinkFlattening::flattenWikiLinks(
        body, [&vault](const QString& target) { return vault.resolve(target); },
        [&vault](const QString& target) -> std::optional<QString> {
            const auto url = vault.resolve(target);
            if (!url)
                return std::nullopt;
            return linkDestination(*url);
        });
    const QString title = file.completeBaseName();

    QString stripped = flattened;
    if (const auto frontMatter = MarkdownFormatting::frontMatterRange(stripped))
        stripped.remove(frontMatter->location, frontMatter->length);

    MarkdownDocument document(stripped);
    const bool rendererDark = theme.isDark();

    MermaidImages mermaidImages;
    const QStringList mermaidSources = collectMermaidSources(document.root());
    if (!mermaidSources.isEmpty() && renderMermaid)
        mermaidImages = co_await renderMermaid(mermaidSources, theme, rendererDark, mermaidDeadline);

    std::map<QString, QString> remoteImages = co_await inlineRemoteImages(document.root());

    HTMLExporter::Serializer serializer;
    serializer.theme = theme;
    serializer.baseURL = folderURL;
    serializer.darkMode = rendererDark;
    serializer.mermaidImages = std::move(mermaidImages);
    serializer.remoteImages = std::move(remoteImages);
    serializer.placeholdersForUnreadableImages = true;
    serializer.source = stripped;
    serializer.sourceMap = SourceMap(stripped, 0);
    serializer.mathImage = withinTimeBudget(mathImage, mathTimeBudget);
    serializer.images = std::make_shared<ImageInliner>(imageLimits);
    serializer.tableFills = tableFills;
    const QString html = HTMLExporter::page(title, theme, serializer.render(document.root()));

    co_await load(html, folderURL);
}

QCoro::Task<PreviewViewController::MermaidImages> PreviewViewController::renderWithNewRenderer(QStringList sources,
    Theme theme, bool dark, std::chrono::milliseconds deadline)
{
    // The renderer and its caches live for this request only.
    MermaidRenderer renderer{MermaidRenderer::Draw{}};
    renderer.setTheme(theme, PageColors::codeThemeBackground(theme.codeTheme));
    co_return co_await renderer.render(std::move(sources), dark, std::chrono::duration<double>(deadline).count());
}

QStringList PreviewViewController::collectMermaidSources(cmark_node* document)
{
    QStringList sources;
    walk(document, [&sources](cmark_node* node) {
        if (cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK)
            return;
        const char* info = cmark_node_get_fence_info(node);
        const QStringList pieces = QString::fromUtf8(info ? info : "").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (pieces.isEmpty() || pieces.first().toLower() != QLatin1String("mermaid"))
            return;
        const char* code = cmark_node_get_literal(node);
        const QString trimmed = QString::fromUtf8(code ? code : "").trimmed();
        if (!trimmed.isEmpty())
            sources << trimmed;
    });
    return sources;
}

QStringList PreviewViewController::collectRemoteImageSources(cmark_node* document)
{
    QStringList sources;
    walk(document, [&sources](cmark_node* node) {
        if (cmark_node_get_type(node) != CMARK_NODE_IMAGE)
            return;
        const char* url = cmark_node_get_url(node);
        const QString source = QString::fromUtf8(url ? url : "");
        if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://")))
            sources << source;
    });
    return sources;
}

QCoro::Task<std::optional<QByteArray>> PreviewViewController::download(const QString& source,
    std::chrono::milliseconds timeLimit)
{
    const QUrl url(source, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return std::nullopt;
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    QPointer<QNetworkReply> reply = network_->get(request);
    // Wall time, not silence: a server that sends a byte now and then is cut off all the same.
    QTimer wallClock;
    wallClock.setSingleShot(true);
    wallClock.setTimerType(Qt::PreciseTimer);
    connect(&wallClock, &QTimer::timeout, reply, [reply] {
        if (reply)
            reply->abort();
    });
    wallClock.start(timeLimit);
    // A server that sends more than an image may hold is cut off.
    const qint64 limit = maxImageBytes;
    const auto announcedTooLarge = [limit](QNetworkReply* r) {
        return r->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit;
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, announcedTooLarge] {
        if (reply && announcedTooLarge(reply))
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        if (reply && (received > limit || total > limit))
            reply->abort();
    });
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    wallClock.stop();
    if (!reply)
        co_return std::nullopt;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError || announcedTooLarge(reply))
        co_return std::nullopt;
    QByteArray data = reply->readAll();
    if (data.isEmpty() || data.size() > limit)
        co_return std::nullopt;
    co_return data;
}

QCoro::Task<std::map<QString, QString>> PreviewViewController::inlineRemoteImages(cmark_node* document)
{
    std::map<QString, QString> images;
    std::set<QString> tried;
    const QDeadlineTimer deadline(allDownloadsTimeLimit, Qt::PreciseTimer);
    qint64 downloaded = 0;
    for (const QString& source : collectRemoteImageSources(document)) {
        if (!tried.insert(source).second)
            continue;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (deadline.hasExpired() || remaining.count() <= 0 || downloaded >= imageLimits.maxPageBytes)
            break;
        const auto data = co_await download(source, std::min(downloadTimeLimit, remaining));
        if (!data)
            continue;
        downloaded += data->size();
        // The content decides: bytes that do not decode as an image are not put on the page.
        if (const auto mime = ImageInliner::imageMimeType(*data))
            images[source] = QStringLiteral("data:") + *mime + QStringLiteral(";base64,") + QString::fromLatin1(data->toBase64());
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
