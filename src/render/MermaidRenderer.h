#pragma once

#include "shared/RecentCache.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zav {

struct Theme;

// Turns Mermaid diagram sources into images. A hidden web page (the "mermaid-host" resource)
// draws one diagram at a time through window.__zavRender(src, theme, background, vars), then
// the drawing is snapshotted; a page that draws together takes many, and up to `pageLimit` such
// pages (each its own web process, so its own core) share a request's diagrams. Results are cached by light or dark, theme and source; failures
// are remembered; a diagram already queued or being drawn is never started twice.
//
// The preview makes one renderer per request and awaits `render`; the editor keeps one and
// calls `image` on every draw, redrawing from `onRender`. Main thread only.
class MermaidRenderer : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t cacheCapacity = 64;
    // Longer sources are not drawn (the diagram script refuses them anyway).
    static constexpr qsizetype maxSourceLength = 50000;
    // A drawing answered larger than this, padding included, is not snapshotted.
    static constexpr int maxSnapshotSide = 8192;
    static constexpr qint64 maxSnapshotPixels = 32LL * 1024 * 1024;
    static constexpr int padding = 16;

    using DrawCompletion = std::function<void(std::optional<QImage>)>;
    // Draws instead of the web page when given; the completion runs on the main thread.
    using Draw = std::function<void(const QString& source, bool dark, DrawCompletion completion)>;

    // The page that draws: load it once, then one diagram at a time.
    class WebView {
    public:
        virtual ~WebView() = default;
        // Starts loading the host page; `finished` gets true when it is ready, false when it
        // failed. `gone` is called if the page dies later.
        virtual void load(std::function<void(bool ok)> finished, std::function<void()> gone) = 0;
        // Calls window.__zavRender with the four values as arguments; `done` gets the answer,
        // or none on a script error.
        virtual void render(const QString& src, const QString& theme, const QString& background, const QVariantMap& vars,
                            std::function<void(std::optional<QVariant> answer)> done) = 0;
        virtual void setFrame(const QRect& frame) = 0;
        // An image of `rect`; a null image when there is none.
        virtual void snapshot(const QRect& rect, std::function<void(QImage)> done) = 0;

        // Whether the page takes many diagrams at once: it draws them in turn, keeps each
        // drawing under the ticket it came with until its snapshot is asked or it is forgotten,
        // and so goes on to the next diagram without waiting for the application.
        virtual bool drawsTogether() const { return false; }
        // As `render`, the drawing kept under `ticket`.
        virtual void renderKept(const QString& /*ticket*/, const QString& /*src*/, const QString& /*theme*/,
                                const QString& /*background*/, const QVariantMap& /*vars*/,
                                std::function<void(std::optional<QVariant> answer)> done)
        {
            done(std::nullopt);
        }
        // An image of the kept drawing of `ticket`, `size` large; a null image when there is none.
        virtual void snapshotKept(const QString& /*ticket*/, const QSize& /*size*/, std::function<void(QImage)> done)
        {
            done(QImage());
        }
        virtual void forgetKept(const QString& /*ticket*/) {}
    };
    // Makes the web view; none when the host page resource is missing.
    using WebViewFactory = std::function<std::unique_ptr<WebView>()>;

    // The host page started ahead of the renderer that will use it, so the web engine starts
    // while the note is still being read: while this lives, the next renderer made with the
    // built-in page takes this one's page instead of starting its own. A page nobody took is
    // closed with it. Main thread only.
    class HostPageStart {
    public:
        // `pages` pages, for a renderer that will draw on that many (see `pagesFor`).
        explicit HostPageStart(std::size_t pages = 1);
        ~HostPageStart();
        HostPageStart(const HostPageStart&) = delete;
        HostPageStart& operator=(const HostPageStart&) = delete;

    private:
        friend class MermaidRenderer;
        std::deque<std::unique_ptr<WebView>> pages_;
    };

    // The continuous clock the deadline and the edit delay run on.
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual std::chrono::nanoseconds now() = 0;
        virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
    };

    // What the renderer takes from the theme: hex colour texts ("#rrggbb" or "#rrggbbaa"), the
    // code theme's background when the theme names a code theme, and the text font.
    struct ThemeColors {
        std::optional<QString> background;
        std::optional<QString> codeBackground;
        std::optional<QColor> codeThemeBackground;
        std::optional<QString> text;
        std::optional<QString> accent;
        std::optional<QString> tableBorder;
        std::optional<QString> fontFamily;
        double baseFontSize = 14.0;
    };

    struct Job {
        QString source;
        bool darkMode = false;
        std::optional<int> slot;
    };

    // A renderer with the hidden host page; with `draw` it draws through that instead and never
    // makes a page.
    explicit MermaidRenderer(Draw draw, QObject* parent = nullptr);
    MermaidRenderer(Draw draw, WebViewFactory webViews, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~MermaidRenderer() override;

    void setTheme(const ThemeColors& theme);
    // The theme's colours and text font; `codeThemeBackground` is the background of the theme's
    // code theme when it names one (the code highlighter knows it).
    void setTheme(const Theme& theme, std::optional<QColor> codeThemeBackground = std::nullopt);
    static ThemeColors themeColors(const Theme& theme);

    // The editor's request: the cached image, or the slot's held image while a new one is drawn;
    // never waits. `slot` names the diagram among the document's previews while it is edited.
    std::optional<QImage> image(const QString& source, bool dark, std::optional<int> slot = std::nullopt);

    // How many pages that draw together a request of `diagrams` diagrams is worth: one more for
    // every `diagramsPerPage`, at most `limit`. A page costs its start (the diagram script is
    // read anew in each) and a web process, so a page of its own pays only for a few diagrams.
    static constexpr qsizetype diagramsPerPage = 3;
    static std::size_t pagesFor(qsizetype diagrams, std::size_t limit);
    // Half the cores this process may run on, at least one and at most four.
    static std::size_t defaultPageLimit();

    // Queues the sources and waits until each is drawn or failed, or `timeout` seconds pass; the
    // images drawn in time, by source text. Diagrams still drawing go on into the cache.
    QCoro::Task<std::map<QString, QImage>> render(QStringList sources, bool dark, double timeout);

    QString cacheKey(const QString& source, bool dark) const;
    QString style(bool dark) const;

    // Width and height from a page answer: its number elements must be exactly two positive ones.
    static std::optional<QSizeF> parseAnswer(const QVariant& answer);
    // The 24 Mermaid theme variables for a theme, in their fixed order.
    static std::vector<std::pair<QString, QString>> mermaidThemeVariables(const ThemeColors& theme);
    // "rgb(r, g, b)" of a colour in sRGB, alpha dropped.
    static QString cssRGB(const QColor& color);

    bool pageReady() const { return pageReady_; }
    bool pageFailed() const { return pageFailed_; }
    // Whether a key failed; looking does not refresh the entry.
    bool hasFailed(const QString& key) const { return failed_.contains(key); }
    bool isCached(const QString& key) const { return cache_.contains(key); }
    bool isInFlight(const QString& key) const { return inflight_.contains(key); }
    qsizetype queuedJobs() const { return static_cast<qsizetype>(queue_.size()); }
    const QMap<QString, QString>& themeVariables() const { return themeVariables_; }
    const QString& themeKey() const { return themeKey_; }
    std::optional<QColor> pageBackground() const { return pageBackground_; }

    std::function<void()> onRender;
    std::chrono::milliseconds editDelay{400};
    // How many pages that draw together may share the queued diagrams; more are made as the
    // queue grows (see `pagesFor`). A page that draws one at a time is always alone.
    std::size_t pageLimit = 1;

private:
    // One host page. A page that draws together has up to `keptPerPage` diagrams at a time
    // when it shares the queue with other pages, so that whichever is free takes the next.
    struct HostPage {
        std::unique_ptr<WebView> view;
        bool ready = false;
        bool gone = false;
        int drawing = 0;
    };
    static constexpr int keptPerPage = 2;
    struct OnPage {
        QString key;
        std::size_t page = 0;
    };

    struct StandIn {
        QString style;
        QImage image;
    };

    void enqueue(Job job);
    void loadHostPage();
    // Makes and starts loading one more page; false when no page can be made.
    bool addPage();
    void pageLoaded(std::size_t page, bool ok);
    void pageGone(std::size_t page);
    bool anyPageAlive() const;
    void renderNext();
    void takeSnapshot(const std::optional<QVariant>& answer, const QString& key);
    // The size a page answered, padding included, when it may be snapshotted.
    static std::optional<QSize> snapshotSize(const std::optional<QVariant>& answer);
    // Hands every queued job to a page that draws them together.
    void renderTogether();
    void takeKeptSnapshot(const QString& ticket, const std::optional<QVariant>& answer);
    void settleKept(const QString& ticket, const std::optional<QImage>& image);
    void storeResult(const QString& key, const std::optional<QImage>& image);
    void fail(const QString& key);
    void flushPendingEdits();
    QCoro::Task<> runEditFlush(std::uint64_t generation);
    void failAll();
    void notify();

    Draw draw_;
    WebViewFactory webViews_;
    std::shared_ptr<Clock> clock_;
    std::vector<HostPage> pages_;
    bool pageReady_ = false;
    bool pageFailed_ = false;
    RecentCache<QString, QImage> cache_{cacheCapacity};
    RecentCache<QString, bool> failed_{cacheCapacity};
    QSet<QString> inflight_;
    std::deque<Job> queue_;
    // One job is with the page or the drawing function; with a page that draws together, any.
    bool rendering_ = false;
    // Tickets of the jobs with pages that draw together, their cache keys and pages.
    std::map<QString, OnPage> onPage_;
    std::uint64_t nextTicket_ = 0;
    std::map<int, StandIn> standIns_;
    std::map<int, Job> pendingEdits_;
    std::uint64_t editGeneration_ = 0;
    std::optional<QColor> pageBackground_;
    QMap<QString, QString> themeVariables_;
    QString themeKey_;
};

} // namespace zav
