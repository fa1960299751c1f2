/*
 * Draws Mermaid sources to images on hidden web pages, or through a supplied drawing function, and
 * keeps the results by appearance, theme and source. A request enters through image(), which
 * answers from the cache, waits out an edit pause or queues a job; enqueue() then starts pages as
 * needed and renderNext() hands out work. Each drawing ends in the cache or among the failures,
 * after which notify() runs and the queue moves on. render() asks for many sources and polls those
 * same two stores until its deadline. Callbacks hold a QPointer, because pages and timers can
 * answer after the renderer is gone.
 */
#include "render/MermaidRenderer.h"

#include "platform/AppPaths.h"
#include "platform/MainActor.h"
#include "platform/web/HiddenWebPage.h"
#include "themes/SystemColors.h"
#include "themes/Theme.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

using namespace std::chrono_literals;

// A result can be noticed up to this long after it is stored, since render() looks again only at
// each poll.
constexpr auto pollInterval = 150ms;
const QString hostPage = QStringLiteral("mermaid-host.html");
const QString hostScript = QStringLiteral("mermaid/mermaid.min.js");
const QString defaultFontFamily = QStringLiteral("-apple-system, BlinkMacSystemFont, sans-serif");

// The steady clock does not jump when the system time is changed, so deadlines computed from it
// stay put.
class SteadyClock final : public MermaidRenderer::Clock {
public:
    std::chrono::nanoseconds now() override { return std::chrono::steady_clock::now().time_since_epoch(); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override { co_await QCoro::sleepFor(duration); }
};

// The hidden host page behind the renderer's web view interface.
class HostPageView final : public MermaidRenderer::WebView {
public:
    HostPageView(const QString& pagePath, const QString& scriptPath)
        : page_(pagePath, scriptPath.isEmpty() ? QStringList{} : QStringList{scriptPath})
    {
    }

    // The death signal is connected before the settled check, so a page started ahead reports it
    // too. With page_ as the context object, neither callback runs once the page has been
    // destroyed.
    void load(std::function<void(bool)> finished, std::function<void()> gone) override
    {
        QObject::connect(&page_, &HiddenWebPage::terminated, &page_, [gone = std::move(gone)] { gone(); });
        if (page_.hasSettled()) {
            // Started ahead and already loaded (or failed): answer as a fresh load would, later.
            QTimer::singleShot(0, &page_, [finished = std::move(finished), ok = page_.isReady()] { finished(ok); });
            return;
        }
        QObject::connect(&page_, &HiddenWebPage::loaded, &page_, [finished = std::move(finished)](bool ok) { finished(ok); });
        page_.load();
    }

    // Starts loading before anyone waits for it.
    void start() { page_.load(); }

    void render(const QString& src, const QString& theme, const QString& background, const QVariantMap& vars,
                std::function<void(std::optional<QVariant>)> done) override
    {
        page_.callAsync(QStringLiteral("__zavRender"), {src, theme, background, vars},
                        [done = std::move(done)](std::optional<QVariant> value, const QString&) { done(std::move(value)); });
    }

    void setFrame(const QRect& frame) override { page_.resize(frame.size()); }

    void snapshot(const QRect& rect, std::function<void(QImage)> done) override { page_.snapshot(rect, std::move(done)); }

    // Sends this view through renderKept and snapshotKept; the renderer uses render, setFrame and
    // snapshot only for views that answer false here.
    bool drawsTogether() const override { return true; }

    // The pixel limit travels as a double, which holds 33554432 exactly.
    void renderKept(const QString& ticket, const QString& src, const QString& theme, const QString& background,
                    const QVariantMap& vars, std::function<void(std::optional<QVariant>)> done) override
    {
        // The page snapshots each drawing as soon as it is drawn, within the same limits.
        page_.callAsync(QStringLiteral("__zavRenderKept"),
                        {ticket, src, theme, background, vars, MermaidRenderer::maxSnapshotSide,
                         static_cast<double>(MermaidRenderer::maxSnapshotPixels)},
                        [done = std::move(done)](std::optional<QVariant> value, const QString&) { done(std::move(value)); });
    }

    void snapshotKept(const QString& ticket, const QSize& size, std::function<void(QImage)> done) override
    {
        page_.callAsync(QStringLiteral("__zavSnapshotKept"), {ticket, size.width(), size.height()},
                        [done = std::move(done)](std::optional<QVariant> value, const QString&) {
                            done(HiddenWebPage::pngFromDataURL(value ? value->toString() : QString()));
                        });
    }

    void forgetKept(const QString& ticket) override
    {
        page_.callAsync(QStringLiteral("__zavForgetKept"), {ticket}, [](std::optional<QVariant>, const QString&) {});
    }

private:
    HiddenWebPage page_;
};

// Gives null only when the host page itself has no path. A missing script still makes a page, with
// an empty script list.
std::unique_ptr<HostPageView> newHostPageView()
{
    const QString page = AppPaths::resourcePath(hostPage);
    if (page.isEmpty())
        return nullptr;
    return std::make_unique<HostPageView>(page, AppPaths::resourcePath(hostScript));
}

// The pages started ahead for the next renderer, if any (main thread only).
std::deque<std::unique_ptr<MermaidRenderer::WebView>>* startedPages = nullptr;

// Ownership of a started page moves out of the HostPageStart, so that page outlives it. Once the
// deque is empty, further calls make fresh pages that have not begun loading.
std::unique_ptr<MermaidRenderer::WebView> makeHostPageView()
{
    if (startedPages && !startedPages->empty()) {
        auto page = std::move(startedPages->front());
        startedPages->pop_front();
        return page;
    }
    return newHostPageView();
}

std::optional<QColor> hexColor(const std::optional<QString>& text)
{
    return Theme::color(text);
}

// The system's colours for the application's appearance (taken from its palette).
struct FallbackColors {
    QColor textBackground;
    QColor text;
    QColor blue;
    QColor separator;
    QColor faintLabel;
};

// Every colour comes from the same appearance, judged by whether the palette's window colour is
// darker than half lightness.
FallbackColors systemColors()
{
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    const DrawingAppearance appearance = dark ? DrawingAppearance::dark : DrawingAppearance::light;
    const QColor background = SystemColors::textBackground().resolved(appearance);
    const QColor text = SystemColors::text().resolved(appearance);
    // Translucent system colours are laid over the background: with their alpha dropped they
    // would turn into the full text colour and hide the labels drawn on them.
    auto over = [&](double alpha) {
        // A plain mix per channel with an opaque result: black text over a white background at
        // alpha 0.1 gives 0.9, which cssRGB writes as 229.
        return QColor::fromRgbF(static_cast<float>(text.redF() * alpha + background.redF() * (1 - alpha)),
                                static_cast<float>(text.greenF() * alpha + background.greenF() * (1 - alpha)),
                                static_cast<float>(text.blueF() * alpha + background.blueF() * (1 - alpha)));
    };
    return {background, text, SystemColors::blue().resolved(appearance), over(0.1), over(0.2)};
}

// Booleans and numeric strings do not count as numbers here, so parseAnswer skips them instead of
// converting them.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

// The pages are offered to renderers only after all of them were made; a page that cannot be made
// ends the constructor before that. A later HostPageStart takes the place of an earlier one.
MermaidRenderer::HostPageStart::HostPageStart(std::size_t pages)
{
    assertMainActor("MermaidRenderer::HostPageStart");
    for (std::size_t i = 0; i < pages; ++i) {
        auto page = newHostPageView();
        if (!page)
            return;
        page->start();
        pages_.push_back(std::move(page));
    }
    startedPages = &pages_;
}

MermaidRenderer::HostPageStart::~HostPageStart()
{
    // Another HostPageStart may have replaced this one since, and its pages must stay on offer.
    if (startedPages == &pages_)
        startedPages = nullptr;
}

// Division rounded up, then bounded: 7 diagrams at 3 per page give (7 + 2) / 3 = 3 pages, cut to 2
// if that is the limit. No diagrams still give one page, and a limit of 0 counts as 1, which also
// keeps the clamp's bounds in order.
std::size_t MermaidRenderer::pagesFor(qsizetype diagrams, std::size_t limit)
{
    const auto wanted = static_cast<std::size_t>(std::max<qsizetype>(1, (diagrams + diagramsPerPage - 1) / diagramsPerPage));
    return std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(limit, 1));
}

// One core gives 0 after halving and is raised to 1; twelve give 6 and are cut to 4.
std::size_t MermaidRenderer::defaultPageLimit()
{
    return static_cast<std::size_t>(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

MermaidRenderer::MermaidRenderer(Draw draw, QObject* parent)
    : MermaidRenderer(std::move(draw), makeHostPageView, std::make_shared<SteadyClock>(), parent)
{
}

// An empty factory or null clock is replaced by the built-in one, so the other methods use both
// without checking.
MermaidRenderer::MermaidRenderer(Draw draw, WebViewFactory webViews, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , draw_(std::move(draw))
    , webViews_(webViews ? std::move(webViews) : WebViewFactory(makeHostPageView))
    , clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>())
{
    assertMainActor("MermaidRenderer");
    // With a drawing function there is no page to wait for, so renderNext may start the first job
    // at once.
    pageReady_ = static_cast<bool>(draw_);
}

MermaidRenderer::~MermaidRenderer() = default;

// Everything besides the source that changes a drawing's look. It prefixes each cache key and also
// decides whether a slot's old image may still stand in, so a new theme or appearance matches
// neither.
QString MermaidRenderer::style(bool dark) const
{
    return (dark ? QStringLiteral("true") : QStringLiteral("false")) + QChar(0x0001) + themeKey_;
}

QString MermaidRenderer::cacheKey(const QString& source, bool dark) const
{
    return style(dark) + QChar(0x0001) + source;
}

// An invalid colour becomes white. Channels are cut, not rounded: 0.9 * 255 = 229.5 gives 229.
QString MermaidRenderer::cssRGB(const QColor& color)
{
    QColor srgb = color.toRgb();
    if (!srgb.isValid())
        srgb = QColor(Qt::white);
    auto channel = [](float value) { return static_cast<int>(std::trunc(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    return QStringLiteral("rgb(%1, %2, %3)").arg(channel(srgb.redF())).arg(channel(srgb.greenF())).arg(channel(srgb.blueF()));
}

std::vector<std::pair<QString, QString>> MermaidRenderer::mermaidThemeVariables(const ThemeColors& theme)
{
    const FallbackColors system = systemColors();
    const QString b = cssRGB(hexColor(theme.background).value_or(system.textBackground));
    // The panel colour is chosen in order: the theme's own code background, then the code theme's
    // background, then the faint system colour. A code background text that yields no colour falls
    // through to the next choice.
    QColor panel = system.faintLabel;
    if (const auto code = hexColor(theme.codeBackground))
        panel = *code;
    else if (theme.codeThemeBackground)
        panel = *theme.codeThemeBackground;
    const QString c = cssRGB(panel);
    const QString t = cssRGB(hexColor(theme.text).value_or(system.text));
    const QString a = cssRGB(hexColor(theme.accent).value_or(system.blue));
    const QString r = cssRGB(hexColor(theme.tableBorder).value_or(system.separator));
    const QString family = theme.fontFamily && !theme.fontFamily->isEmpty() ? *theme.fontFamily : defaultFontFamily;
    // Fractions are dropped, so 15.8 becomes "15px". A size that is not finite is replaced first,
    // because converting it to an integer would be undefined.
    const double size = std::isfinite(theme.baseFontSize) ? std::trunc(theme.baseFontSize) : 14.0;
    return {
        {QStringLiteral("background"), b},
        {QStringLiteral("primaryColor"), c},
        {QStringLiteral("primaryTextColor"), t},
        {QStringLiteral("primaryBorderColor"), a},
        {QStringLiteral("secondaryColor"), c},
        {QStringLiteral("secondaryTextColor"), t},
        {QStringLiteral("secondaryBorderColor"), r},
        {QStringLiteral("tertiaryColor"), b},
        {QStringLiteral("tertiaryTextColor"), t},
        {QStringLiteral("tertiaryBorderColor"), r},
        {QStringLiteral("mainBkg"), c},
        {QStringLiteral("nodeBorder"), a},
        {QStringLiteral("nodeTextColor"), t},
        {QStringLiteral("textColor"), t},
        {QStringLiteral("lineColor"), a},
        {QStringLiteral("edgeLabelBackground"), b},
        {QStringLiteral("clusterBkg"), b},
        {QStringLiteral("clusterBorder"), r},
        {QStringLiteral("titleColor"), t},
        {QStringLiteral("noteBkgColor"), c},
        {QStringLiteral("noteTextColor"), t},
        {QStringLiteral("noteBorderColor"), r},
        {QStringLiteral("fontFamily"), family},
        {QStringLiteral("fontSize"), QString::number(static_cast<long long>(size)) + QStringLiteral("px")},
    };
}

// Leaves codeThemeBackground empty, as the theme does not hold that colour; setTheme fills it in.
MermaidRenderer::ThemeColors MermaidRenderer::themeColors(const Theme& theme)
{
    ThemeColors colors;
    colors.background = theme.colors.background;
    colors.codeBackground = theme.colors.codeBackground;
    colors.text = theme.colors.text;
    colors.accent = theme.colors.accent;
    colors.tableBorder = theme.colors.tableBorder;
    colors.fontFamily = theme.fontFamily;
    colors.baseFontSize = theme.baseFontSize;
    return colors;
}

void MermaidRenderer::setTheme(const Theme& theme, std::optional<QColor> codeThemeBackground)
{
    ThemeColors colors = themeColors(theme);
    // The passed background counts only for a theme that names a code theme; otherwise the
    // argument is ignored.
    if (theme.codeTheme)
        colors.codeThemeBackground = codeThemeBackground;
    setTheme(colors);
}

// Must run on the main thread like the requests, since it changes the key under which they look up
// images. Images of the former theme stay cached under their old keys and are found again if that
// theme returns.
void MermaidRenderer::setTheme(const ThemeColors& theme)
{
    assertMainActor("MermaidRenderer::setTheme");
    // When this stays empty, the system's text background is looked up at each drawing instead.
    pageBackground_ = hexColor(theme.background);
    themeVariables_.clear();
    for (const auto& [name, value] : mermaidThemeVariables(theme))
        themeVariables_.insert(name, value);
    QStringList parts;
    // QMap iterates in key order, so equal variables give the same text whatever order they were
    // inserted in.
    for (auto it = themeVariables_.cbegin(); it != themeVariables_.cend(); ++it)
        parts.append(it.key() + QLatin1Char('=') + it.value());
    themeKey_ = parts.join(QLatin1Char(';'));
}

// Elements that are not numbers are skipped before counting: ["ok", 120, 80] gives 120 by 80,
// while [120] or [120, 80, 1] gives none. A list of strings holds no numbers and is refused as
// well.
std::optional<QSizeF> MermaidRenderer::parseAnswer(const QVariant& answer)
{
    if (answer.typeId() != QMetaType::QVariantList && answer.typeId() != QMetaType::QStringList)
        return std::nullopt;
    std::vector<double> numbers;
    for (const QVariant& element : answer.toList()) {
        if (isNumber(element))
            numbers.push_back(element.toDouble());
    }
    // Written as !(x > 0) so that NaN is refused along with zero and negatives; infinity needs the
    // separate check.
    if (numbers.size() != 2 || !(numbers[0] > 0) || !(numbers[1] > 0) || !std::isfinite(numbers[0]) || !std::isfinite(numbers[1]))
        return std::nullopt;
    return QSizeF(numbers[0], numbers[1]);
}

// Checks run from cheapest to dearest: cache, known failure, already in flight, too long, and only
// then a new job. Without a slot there is no held image, so a miss returns none.
std::optional<QImage> MermaidRenderer::image(const QString& source, bool dark, std::optional<int> slot)
{
    assertMainActor("MermaidRenderer::image");
    const QString key = cacheKey(source, dark);
    const QString jobStyle = style(dark);
    if (const QImage* cached = cache_.find(key)) {
        if (slot) {
            standIns_[*slot] = StandIn{jobStyle, *cached};
            pendingEdits_.erase(*slot);
        }
        return *cached;
    }
    if (failed_.contains(key) || pageFailed_)
        return std::nullopt;
    std::optional<QImage> held;
    if (slot) {
        const auto it = standIns_.find(*slot);
        // An image in another theme or appearance would look wrong in place, so the slot then
        // shows none and its new drawing skips the edit pause.
        if (it != standIns_.end() && it->second.style == jobStyle)
            held = it->second.image;
    }
    if (inflight_.contains(key))
        return held;
    // A source this long is refused before it reaches the page.
    if (source.size() > maxSourceLength) {
        failed_.insert(true, key);
        return held;
    }
    Job job{source, dark, slot};
    // Only a slot with something to show can afford to wait. Its newer text replaces the one
    // waiting, so texts passed over while typing are not drawn; a first drawing goes straight to
    // the queue.
    if (slot && held) {
        pendingEdits_[*slot] = std::move(job);
        flushPendingEdits();
        return held;
    }
    enqueue(std::move(job));
    return held;
}

// Each call outdates the flushes still sleeping. Three edits within 400 ms start generations 1, 2
// and 3, and only the third finds its number current and queues the jobs. The dropped task keeps
// running, as QCoro tasks start at once and outlive their handle.
void MermaidRenderer::flushPendingEdits()
{
    const std::uint64_t generation = ++editGeneration_;
    runEditFlush(generation);
}

// The renderer may be destroyed during the pause, so its members are reached through self
// afterwards, and the local clock pointer keeps the clock alive while it sleeps.
QCoro::Task<> MermaidRenderer::runEditFlush(std::uint64_t generation)
{
    QPointer<MermaidRenderer> self(this);
    std::shared_ptr<Clock> clock = clock_;
    QCoro::Task<> pause = clock->sleep(std::chrono::duration_cast<std::chrono::milliseconds>(editDelay));
    co_await pause;
    if (!self || self->editGeneration_ != generation)
        co_return;
    std::map<int, Job> jobs;
    // Emptied before any job is queued, because enqueue can reach onRender, whose handler may call
    // image() and add new edits while this loop runs.
    jobs.swap(self->pendingEdits_);
    for (auto& [slot, job] : jobs) {
        if (!self)
            co_return;
        // The same diagram may have been started by another request during the pause.
        if (!self->inflight_.contains(self->cacheKey(job.source, job.darkMode)))
            self->enqueue(std::move(job));
    }
}

void MermaidRenderer::enqueue(Job job)
{
    // A newer text of a slot replaces its jobs still in the queue, and their keys leave the
    // in-flight set so those sources can be asked for again. A job already handed to a page is not
    // stopped; its result still goes into the cache.
    if (job.slot) {
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->slot == job.slot) {
                inflight_.remove(cacheKey(it->source, it->darkMode));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Must come before renderNext: a drawing function may finish within the call, and storeResult
    // then removes the key. Inserted afterwards, the key would stay in flight and the diagram
    // would not be asked for again.
    inflight_.insert(cacheKey(job.source, job.darkMode));
    queue_.push_back(std::move(job));
    if (!draw_)
        loadHostPage();
    renderNext();
}

// The first page is made only when a job needs one. Failing to make it sets pageFailed_, which
// nothing resets, so image() then answers from the cache alone.
void MermaidRenderer::loadHostPage()
{
    if (pages_.empty()) {
        if (!addPage())
            pageFailed_ = true;
        return;
    }
    // More pages only for a page that draws together, as the diagrams waiting for one grow.
    if (!pages_.front().view->drawsTogether() || pageFailed_)
        return;
    // Diagrams being drawn count too: 5 queued and 2 with pages make 7, worth 3 pages if pageLimit
    // allows. Dead pages keep their place in pages_ and count towards the total.
    const std::size_t wanted = pagesFor(static_cast<qsizetype>(queue_.size() + onPage_.size()), pageLimit);
    while (pages_.size() < wanted && addPage()) {
    }
}

// The callbacks carry an index instead of a reference, because the vector may move its elements as
// it grows; indices stay valid since entries are never erased. The entry is stored before load()
// so that a callback finds it.
bool MermaidRenderer::addPage()
{
    std::unique_ptr<WebView> view = webViews_();
    if (!view)
        return false;
    const std::size_t index = pages_.size();
    pages_.push_back(HostPage{std::move(view)});
    QPointer<MermaidRenderer> self(this);
    pages_.back().view->load(
        [self, index](bool ok) {
            if (self)
                self->pageLoaded(index, ok);
        },
        [self, index] {
            if (self)
                self->pageGone(index);
        });
    return true;
}

bool MermaidRenderer::anyPageAlive() const
{
    return std::any_of(pages_.cbegin(), pages_.cend(), [](const HostPage& page) { return !page.gone; });
}

// A page that died earlier stays gone whatever its load reports. One ready page is enough to set
// pageReady_ and start work, while the others may still be loading.
void MermaidRenderer::pageLoaded(std::size_t index, bool ok)
{
    HostPage& page = pages_[index];
    if (page.gone)
        return;
    if (ok) {
        page.ready = true;
        pageReady_ = true;
        renderNext();
        return;
    }
    page.gone = true;
    // Another page may still draw the queue; without one, nothing queued can be drawn.
    if (!anyPageAlive()) {
        pageFailed_ = true;
        failAll();
    }
}

// Diagrams held by the dead page become failures and are not handed to another page. If two pages
// hold two diagrams each and one dies, its two fail, the other two go on, and the survivor is
// offered the queue. With no page left, the queue fails as well.
void MermaidRenderer::pageGone(std::size_t index)
{
    // The page died: the diagrams with it never answer.
    HostPage& page = pages_[index];
    page.gone = true;
    page.ready = false;
    page.drawing = 0;
    const bool alone = !anyPageAlive();
    pageReady_ = std::any_of(pages_.cbegin(), pages_.cend(), [](const HostPage& p) { return p.ready; });
    if (alone) {
        pageFailed_ = true;
        failAll();
    }
    bool lost = false;
    for (auto it = onPage_.begin(); it != onPage_.end();) {
        if (it->second.page == index) {
            inflight_.remove(it->second.key);
            failed_.insert(true, it->second.key);
            it = onPage_.erase(it);
            lost = true;
        } else {
            ++it;
        }
    }
    // A page that draws one at a time leaves no entry in onPage_, so its diagram is found as what
    // remains in flight after the queue was failed.
    if (alone && rendering_) {
        // The diagram with a page that draws one at a time.
        for (const QString& key : std::as_const(inflight_))
            failed_.insert(true, key);
        inflight_.clear();
        lost = true;
    }
    // Recomputed from the tickets left, since surviving pages may still be drawing.
    if (alone || lost)
        rendering_ = !onPage_.empty();
    if (lost)
        notify();
    if (!alone)
        renderNext();
}

// One job at a time for a drawing function or a simple page: rendering_ bars a second start until
// storeResult or fail clears it and calls back here, which is how the queue drains.
void MermaidRenderer::renderNext()
{
    if (!draw_ && !pages_.empty() && pages_.front().view->drawsTogether()) {
        renderTogether();
        return;
    }
    if (!pageReady_ || rendering_ || queue_.empty())
        return;
    rendering_ = true;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    const QString key = cacheKey(job.source, job.darkMode);
    QPointer<MermaidRenderer> self(this);
    if (draw_) {
        draw_(job.source, job.darkMode, [self, key](std::optional<QImage> image) {
            if (self)
                self->storeResult(key, image);
        });
        return;
    }
    if (pages_.empty()) {
        // Without a page the job cannot be drawn; failing it keeps `render` from waiting for it.
        fail(key);
        return;
    }
    const QColor background = pageBackground_.value_or(systemColors().textBackground);
    QVariantMap vars;
    for (auto it = themeVariables_.cbegin(); it != themeVariables_.cend(); ++it)
        vars.insert(it.key(), it.value());
    pages_.front().view->render(job.source, job.darkMode ? QStringLiteral("dark") : QStringLiteral("default"),
                                cssRGB(background), vars, [self, key](std::optional<QVariant> answer) {
                                    if (self)
                                        self->takeSnapshot(answer, key);
                                });
}

// Unlike the single path, this does not stop at rendering_, as pages accept more work while
// drawing. With two ready pages and five diagrams, each page takes two and the fifth waits until
// settleKept lowers a page's count.
void MermaidRenderer::renderTogether()
{
    if (!pageReady_ || queue_.empty())
        return;
    const QColor background = pageBackground_.value_or(systemColors().textBackground);
    QVariantMap vars;
    for (auto it = themeVariables_.cbegin(); it != themeVariables_.cend(); ++it)
        vars.insert(it.key(), it.value());
    // A page alone takes the whole queue; pages that share it take a few each, so that the
    // page that is free first takes the next diagram.
    const bool shared = pages_.size() > 1;
    QPointer<MermaidRenderer> self(this);
    for (std::size_t index = 0; index < pages_.size() && !queue_.empty(); ++index) {
        HostPage& page = pages_[index];
        while (page.ready && !page.gone && !queue_.empty() && (!shared || page.drawing < keptPerPage)) {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            const QString ticket = QString::number(++nextTicket_);
            // Recorded before the call, because the answer is matched by ticket and one without an
            // entry is ignored. The counter only grows, so a late answer cannot be taken for a
            // newer job's.
            onPage_.emplace(ticket, OnPage{cacheKey(job.source, job.darkMode), index});
            ++page.drawing;
            rendering_ = true;
            page.view->renderKept(ticket, job.source, job.darkMode ? QStringLiteral("dark") : QStringLiteral("default"),
                                  cssRGB(background), vars, [self, ticket](std::optional<QVariant> answer) {
                                      if (self)
                                          self->takeKeptSnapshot(ticket, answer);
                                  });
        }
    }
}

// Each side is rounded up and padded twice: 100.2 by 50 becomes 133 by 82. Both limits matter:
// 8192 by 4096 just fits, while 8192 by 8192 passes on its sides but exceeds the pixel count. The
// side check also keeps the conversion to int in range.
std::optional<QSize> MermaidRenderer::snapshotSize(const std::optional<QVariant>& answer)
{
    const auto size = answer ? parseAnswer(*answer) : std::nullopt;
    if (!size)
        return std::nullopt;
    const double width = std::ceil(size->width()) + 2 * padding;
    const double height = std::ceil(size->height()) + 2 * padding;
    // A huge answer must not turn into a huge bitmap.
    if (width > maxSnapshotSide || height > maxSnapshotSide || width * height > static_cast<double>(maxSnapshotPixels))
        return std::nullopt;
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

// The first of two steps: the answer gives the size, then the kept drawing is fetched at that
// size. An error or refused size skips the fetch, and a living page is told to forget the drawing,
// which it would otherwise keep.
void MermaidRenderer::takeKeptSnapshot(const QString& ticket, const std::optional<QVariant>& answer)
{
    const auto it = onPage_.find(ticket);
    if (it == onPage_.end())
        return;
    HostPage& page = pages_[it->second.page];
    const auto size = snapshotSize(answer);
    if (!size || page.gone) {
        if (!page.gone)
            page.view->forgetKept(ticket);
        settleKept(ticket, std::nullopt);
        return;
    }
    QPointer<MermaidRenderer> self(this);
    page.view->snapshotKept(ticket, *size, [self, ticket](QImage shot) {
        if (self)
            self->settleKept(ticket, shot.isNull() ? std::nullopt : std::optional<QImage>(std::move(shot)));
    });
}

void MermaidRenderer::settleKept(const QString& ticket, const std::optional<QImage>& image)
{
    // The entry is missing when the page died meanwhile; pageGone has then already recorded the
    // failure.
    const auto it = onPage_.find(ticket);
    if (it == onPage_.end())
        return;
    const QString key = it->second.key;
    HostPage& page = pages_[it->second.page];
    page.drawing = std::max(0, page.drawing - 1);
    onPage_.erase(it);
    inflight_.remove(key);
    if (image && !image->isNull() && image->width() > 0)
        cache_.insert(*image, key);
    else
        failed_.insert(true, key);
    // All state is settled before notify, because the handler may call image() at once and must
    // find the result and not a key in flight.
    rendering_ = !onPage_.empty();
    notify();
    renderNext();
}

// Continues a drawing made by a simple page. After that page died its key is no longer in flight,
// so a late answer is dropped here.
void MermaidRenderer::takeSnapshot(const std::optional<QVariant>& answer, const QString& key)
{
    if (!rendering_ || !inflight_.contains(key))
        return;
    const auto size = snapshotSize(answer);
    if (!size || pages_.empty()) {
        fail(key);
        return;
    }
    WebView& view = *pages_.front().view;
    const QRect frame(QPoint(0, 0), *size);
    // The page takes the drawing's size first, so that the area to be captured lies within it.
    view.setFrame(frame);
    QPointer<MermaidRenderer> self(this);
    view.snapshot(frame, [self, key](QImage shot) {
        if (self)
            self->storeResult(key, shot.isNull() ? std::nullopt : std::optional<QImage>(std::move(shot)));
    });
}

// Ends the single job in progress without an image and moves on to the next; jobs with tickets end
// in settleKept instead.
void MermaidRenderer::fail(const QString& key)
{
    inflight_.remove(key);
    failed_.insert(true, key);
    rendering_ = false;
    notify();
    renderNext();
}

// Takes the result of a drawing function or a simple page. A null or empty image counts as a
// failure, so the source is not drawn again while the failure is remembered.
void MermaidRenderer::storeResult(const QString& key, const std::optional<QImage>& image)
{
    if (!rendering_ && !inflight_.contains(key))
        return;
    inflight_.remove(key);
    if (image && !image->isNull() && image->width() > 0)
        cache_.insert(*image, key);
    else
        failed_.insert(true, key);
    rendering_ = false;
    notify();
    renderNext();
}

// Covers only jobs still waiting; pageGone handles those already with a page. Waiting edits are
// dropped too, as no page is left to draw them.
void MermaidRenderer::failAll()
{
    for (const Job& job : queue_) {
        const QString key = cacheKey(job.source, job.darkMode);
        inflight_.remove(key);
        failed_.insert(true, key);
    }
    queue_.clear();
    pendingEdits_.clear();
    notify();
}

void MermaidRenderer::notify()
{
    if (onRender)
        onRender();
}

// The list is taken by value because the coroutine goes on after the caller's expression has
// ended. Sources are requested without a slot, so they skip the edit pause.
QCoro::Task<std::map<QString, QImage>> MermaidRenderer::render(QStringList sources, bool dark, double timeout)
{
    assertMainActor("MermaidRenderer::render");
    QPointer<MermaidRenderer> self(this);
    std::shared_ptr<Clock> clock = clock_;
    for (const QString& source : std::as_const(sources))
        image(source, dark);
    // A negative or non-finite timeout becomes 0: the loop does not run and only images already
    // cached come back.
    const auto limit = std::chrono::duration<double>(std::isfinite(timeout) ? std::max(timeout, 0.0) : 0.0);
    const auto deadline = clock->now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
    // The pause is not shortened to fit the deadline: with a timeout of 0.2 s the checks fall at 0
    // and 150 ms, and the wait ends at about 300 ms.
    while (clock->now() < deadline) {
        if (!self)
            co_return std::map<QString, QImage>{};
        const bool settled = std::all_of(sources.cbegin(), sources.cend(), [&](const QString& source) {
            const QString key = self->cacheKey(source, dark);
            // A failed source counts as settled, as does every source once the page has failed, so
            // neither holds the wait until the deadline.
            return self->cache_.contains(key) || self->pageFailed_ || self->failed_.contains(key);
        });
        if (settled)
            break;
        QCoro::Task<> pause = clock->sleep(pollInterval);
        co_await pause;
    }
    std::map<QString, QImage> images;
    if (!self)
        co_return images;
    // Failed or unfinished sources are simply absent from the result, and a source listed twice
    // gives one entry.
    for (const QString& source : std::as_const(sources)) {
        if (const QImage* drawn = self->cache_.find(self->cacheKey(source, dark)))
            images.insert_or_assign(source, *drawn);
    }
    co_return images;
}

} // namespace zav
