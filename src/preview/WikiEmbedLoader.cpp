/*
 * Serves the composed content of embedded notes from a cache and loads what is missing or out of
 * date. A call to content() answers at once; when it starts a load, the file is read on a worker
 * thread, then the wanted section is cut out and composed on the main thread. Every load that
 * outlives its suspensions ends in finish(), which records the content or the failure and then
 * calls onLoad, so that the owner can ask again. The file's modification date decides whether a
 * recorded result still holds.
 */
#include "preview/WikiEmbedLoader.h"

#include "authorship/MarkdownAnnotations.h"
#include "export/ExportComposer.h"
#include "platform/MainActor.h"
#include "preview/QuickLookVault.h"
#include "preview/WikiLinkFlattening.h"
#include "render/MermaidRenderer.h"

#include <QFileInfo>
#include <QFuture>
#include <QHashFunctions>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <cmath>

namespace zav {

namespace {

// Empty for a URL that is not local and for a file that does not exist.
std::optional<QDateTime> modificationDate(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QDateTime date = QFileInfo(url.toLocalFile()).lastModified();
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// A plain function makes the future: captures inside a co_await expression are where GCC 12
// coroutines go wrong.
QFuture<std::optional<QString>> readInBackground(WikiEmbedLoader::Reader reader, QUrl url)
{
    return QtConcurrent::run([reader = std::move(reader), url = std::move(url)] { return reader(url); });
}

} // namespace

std::size_t WikiEmbedLoader::KeyHash::operator()(const Key& key) const
{
    return qHashMulti(0, key.url, key.anchor, key.width, key.theme, key.dark);
}

// Widths that round to the same multiple of widthStep share one cache entry, so small resizes do
// not compose the note again. The clamp comes before the rounding because llround has no defined
// result for values beyond its integer type.
qint64 WikiEmbedLoader::widthBucket(double width)
{
    if (!std::isfinite(width))
        return 0;
    return static_cast<qint64>(std::llround(std::clamp(width, -1e12, 1e12) / widthStep));
}

// The prefix keeps the kinds apart in the cache key: heading "a" gives "#a", block "a" gives
// "#^a", and the whole note gives an empty string.
QString WikiEmbedLoader::anchorKey(const WikiLink::Anchor& anchor)
{
    switch (anchor.kind) {
    case WikiLink::Anchor::Kind::heading:
        return QLatin1Char('#') + anchor.value;
    case WikiLink::Anchor::Kind::block:
        return QStringLiteral("#^") + anchor.value;
    case WikiLink::Anchor::Kind::none:
        break;
    }
    return {};
}

std::optional<QString> WikiEmbedLoader::readNote(const QUrl& url, const QUrl& folder)
{
    if (!url.isLocalFile() || !folder.isLocalFile())
        return std::nullopt;
    // The file is read by its resolved path, the one that was checked.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty() || !QuickLookVault::isInside(path, folder.toLocalFile()))
        return std::nullopt;
    return WikiLinkFlattening::readNote(QUrl::fromLocalFile(path));
}

// The default reader captures the folder by value and not the loader, because it runs on a worker
// thread and may still be running when the loader is destroyed.
WikiEmbedLoader::WikiEmbedLoader(QUrl noteFolder, QObject* parent)
    : QObject(parent)
    , reader([folder = std::move(noteFolder)](const QUrl& url) { return readNote(url, folder); })
{
}

std::optional<WikiEmbedLoader::Key> WikiEmbedLoader::key(const WikiEmbed& embed, const Theme& theme, bool dark,
                                                         double width) const
{
    if (!resolve)
        return std::nullopt;
    const std::optional<QUrl> url = resolve(embed.target);
    if (!url)
        return std::nullopt;
    return Key{*url, anchorKey(embed.anchor), widthBucket(width), theme.name, dark};
}

std::optional<WikiEmbedLoader::Content> WikiEmbedLoader::content(const WikiEmbed& embed, const Theme& theme, bool dark,
                                                                 double width)
{
    assertMainActor("WikiEmbedLoader::content");
    const std::optional<Key> found = key(embed, theme, dark, width);
    if (!found)
        return std::nullopt;
    const Key& k = *found;
    // Taken before the read starts and recorded when it ends. If the file changes in between, the
    // recorded date is the older one, and the next call sees a difference and loads again.
    const std::optional<QDateTime> date = modificationDate(k.url);
    const auto recorded = modified_.find(k);
    // A missing record matches only a missing date, so a file that disappears after it was loaded
    // counts as changed.
    const bool sameDate = recorded == modified_.end() ? !date : date == recorded->second;

    const auto cached = cache_.find(k);
    if (cached != cache_.end() && sameDate)
        return cached->second;
    // One load per key at a time. While a changed note is being loaded again, callers keep getting
    // its previous content.
    if (inflight_.contains(k))
        return cached != cache_.end() ? std::optional<Content>(cached->second) : std::nullopt;
    // A failure is remembered until the date changes; otherwise each call for a missing section
    // would read the file again.
    if (failed_.contains(k) && sameDate)
        return std::nullopt;
    // Must precede load(), which runs at once up to its first suspension; finish() takes the key
    // out again.
    inflight_.insert(k);
    load(Request{k, date, embed, theme, width});
    return std::nullopt;
}

QCoro::Task<> WikiEmbedLoader::load(Request request)
{
    // The loader can be destroyed while this coroutine is suspended, so members are touched after
    // a co_await only once this pointer has been checked. The request is held by value for the
    // same reason.
    QPointer<WikiEmbedLoader> self(this);
    QPointer<MermaidRenderer> mermaid = mermaidRenderer;
    // The file is read on a worker thread; everything after it runs back on the main thread.
    QFuture<std::optional<QString>> reading = readInBackground(reader, request.key.url);
    // A read the worker finished at once must still land from the event loop, never inside the
    // `content` call that asked for it (whose caller expects no load yet).
    if (reading.isFinished())
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const std::optional<QString> text = co_await reading;
    if (!self)
        co_return;
    std::optional<Content> result;
    std::optional<QString> part;
    // An unreadable file or a section that is not found leaves this empty, and finish() then
    // records a failure.
    if (text)
        part = NoteSections::section(MarkdownAnnotations::split(*text).body, request.embed.anchor);
    if (part) {
        const QString flattened = WikiLinkFlattening::referencesAsText(*part);
        const QUrl folder = request.key.url.adjusted(QUrl::RemoveFilename);
        // The note's formulas are kept across its compositions: each width step composes it again.
        ExportComposer::Options options;
        // The reference into the map is used only before the next suspension. The options share
        // ownership of the images, which therefore outlive the loader if it goes away during the
        // composition.
        auto& formulas = formulas_[request.key.url];
        if (!formulas)
            formulas = std::make_shared<FormulaImages>();
        options.formulas = formulas;
        // The exact width of the request that started the load is used, not its bucket; later
        // widths in the same bucket get this result.
        QCoro::Task<ExportComposer::Result> composing = ExportComposer::compose(flattened,
            request.theme.resolved(request.key.dark), std::max(request.width, minimumWidth), folder, mermaid, nullptr,
            options);
        ExportComposer::Result composed = co_await composing;
        result = Content{request.embed.title, std::move(composed.text), request.key.url};
    }
    if (self)
        self->finish(request, std::move(result));
}

void WikiEmbedLoader::finish(const Request& request, std::optional<Content> content)
{
    assertMainActor("WikiEmbedLoader::finish");
    const Key& k = request.key;
    inflight_.erase(k);
    // Without a date the old record has to go, so that a later call that again finds no date still
    // matches.
    if (request.date)
        modified_.insert_or_assign(k, *request.date);
    else
        modified_.erase(k);
    // A key is either cached or failed, never both; a failed reload also drops the content of the
    // earlier load.
    if (content) {
        cache_.insert_or_assign(k, std::move(*content));
        failed_.erase(k);
    } else {
        cache_.erase(k);
        failed_.insert(k);
    }
    // Comes last, so that a callback that calls content() finds the new state and no load in
    // flight for this key.
    if (onLoad)
        onLoad();
}

} // namespace zav
