#pragma once

#include "export/FormulaImages.h"
#include "markdown/styler/BlockPreview.h"
#include "markdown/NoteSections.h"
#include "platform/text/AttributedString.h"
#include "themes/Theme.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace zav {

class MermaidRenderer;

// Turns an embed ("![[Note#Heading]]") into rich text for the editor's embed previews: finds the
// note, reads it on a worker thread, cuts out the anchored section, shows nested references as
// plain text and composes the result. It answers from its cache and never waits; a finished
// load (success or failure) is recorded on the main thread and reported through `onLoad`.
// One per editor, owned by its embed previews; used on the main thread only.
class WikiEmbedLoader : public QObject {
    Q_OBJECT
public:
    // Widths within one step share a rendering.
    static constexpr double widthStep = 20;
    // Notes are composed at least this wide.
    static constexpr double minimumWidth = 120;

    // One rendering: the note, the anchor, the width step, the theme and the appearance.
    struct Key {
        QUrl url;
        QString anchor; // "#heading", "#^block-id" or ""
        qint64 width = 0;
        QString theme;
        bool dark = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    struct Content {
        QString title;
        AttributedString body;
        QUrl url;
    };

    using Resolver = std::function<std::optional<QUrl>(const QString& target)>;
    // Reads a note's text; called on a worker thread. None when the note cannot be read.
    using Reader = std::function<std::optional<QString>(const QUrl& url)>;

    // The section of a note's text that an anchor names (see NoteSections).
    static std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor)
    {
        return NoteSections::section(text, anchor);
    }

    // The width divided by the step, rounded to the nearest whole number (halves away from zero).
    static qint64 widthBucket(double width);
    static QString anchorKey(const WikiLink::Anchor& anchor);

    // A note's text when the URL names a regular file inside `folder` (both judged with symbolic
    // links resolved): its first 524,288 bytes as strict UTF-8. Safe on any thread.
    static std::optional<QString> readNote(const QUrl& url, const QUrl& folder);

    // Notes are read only from inside `noteFolder`.
    explicit WikiEmbedLoader(QUrl noteFolder, QObject* parent = nullptr);

    // The rendered embed when a current rendering is cached; otherwise starts loading it (unless
    // it is loading, or failed and the note has not changed since) and answers nothing, or the
    // older rendering while a reload runs. `dark` picks the theme's variant.
    std::optional<Content> content(const WikiEmbed& embed, const Theme& theme, bool dark, double width);

    // The key `content` uses; none when the target does not resolve.
    std::optional<Key> key(const WikiEmbed& embed, const Theme& theme, bool dark, double width) const;
    bool hasFailed(const Key& key) const { return failed_.contains(key); }
    bool isLoading(const Key& key) const { return inflight_.contains(key); }

    Resolver resolve;
    std::function<void()> onLoad;
    QPointer<MermaidRenderer> mermaidRenderer;
    // Defaults to readNote within the note folder.
    Reader reader;

private:
    struct Request {
        Key key;
        std::optional<QDateTime> date;
        WikiEmbed embed;
        Theme theme;
        double width = 0;
    };

    QCoro::Task<> load(Request request);
    void finish(const Request& request, std::optional<Content> content);

    std::unordered_map<Key, Content, KeyHash> cache_;
    std::unordered_map<Key, QDateTime, KeyHash> modified_;
    std::unordered_set<Key, KeyHash> failed_;
    std::unordered_set<Key, KeyHash> inflight_;
    // The formulas of each embedded note, typeset once for all its compositions.
    std::map<QUrl, std::shared_ptr<FormulaImages>> formulas_;
};

} // namespace zav
