// A note with 200 block previews (images, tables, formulas, diagrams and embedded notes), all
// content loaded, in the editor's real view offscreen, each preview paragraph drawn by its block
// preview fragment: the first layout and paint of the viewport; a scroll of one screen, from
// the scroll to the end of the paint (frame_ms: median; worst_ms: the slowest frame of the run);
// and the making of one fragment (its renderers, the fragment, its layout).
#include "editor/text/MarkdownTextView.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "editor/view/previews/PreviewRendererContext.h"
#include "preview/WikiEmbedLoader.h"
#include "render/ImageLoader.h"
#include "render/MathRenderer.h"
#include "render/MermaidRenderer.h"
#include "tables/TableLayout.h"
#include "themes/Theme.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace zav;

namespace {

constexpr int previewCount = 200;

// Runs the event loop in slices of up to 20 ms until the condition holds or 30 s have passed. The
// condition is asked once more on return, so it runs at least twice and may itself do work, as the
// loading pass in Note does.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The factory captures this object and the renderer context points at its members, so a Note has
// to stay in place for as long as its view can ask for fragments.
struct Note {
    QTemporaryDir folder;
    Theme theme = Theme::defaultTheme();
    TableLayoutCache tableLayouts;
    ImageLoader images;
    std::unique_ptr<WikiEmbedLoader> embeds;
    std::unique_ptr<MermaidRenderer> diagrams;
    std::vector<BlockPreview> previews;
    std::vector<qsizetype> diagramStarts;
    std::map<qsizetype, std::size_t> previewAt; // paragraph start -> preview
    QString text;
    std::unique_ptr<MarkdownTextView> view;

    Note()
    {
        // Four widths, 800 to 1100 pixels, each in its own hue; the image previews take them in
        // turn by i % 4.
        for (int i = 0; i < 4; ++i) {
            QImage image(800 + 100 * i, 400, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 60, 120, 220));
            image.save(folder.filePath(QStringLiteral("image%1.png").arg(i)));
        }
        QFile note(folder.filePath("Embedded.md"));
        note.open(QIODevice::WriteOnly);
        for (int i = 0; i < 40; ++i)
            note.write(QStringLiteral("A line of the embedded note, number %1.\n\n").arg(i).toUtf8());
        note.close();
        embeds = std::make_unique<WikiEmbedLoader>(QUrl::fromLocalFile(folder.path()));
        embeds->resolve = [this](const QString& target) -> std::optional<QUrl> {
            return QUrl::fromLocalFile(folder.filePath(target + ".md"));
        };
        // Diagrams are drawn as a fixed picture: the web page's time is not the editor's.
        diagrams = std::make_unique<MermaidRenderer>([](const QString&, bool, MermaidRenderer::DrawCompletion done) {
            // The picture is handed over within the drawing call itself, not later from the event
            // loop.
            QImage image(600, 300, QImage::Format_RGB32);
            image.fill(Qt::lightGray);
            done(image);
        });

        TableData table;
        table.header = {AttributedString("Name"), AttributedString("Value"), AttributedString("Note")};
        for (int r = 0; r < 8; ++r)
            table.rows.push_back({AttributedString(QStringLiteral("Row %1").arg(r)), AttributedString(QString::number(r * 17)),
                AttributedString("Some words in a cell")});
        for (int i = 0; i < previewCount; ++i) {
            // Taken before the text grows, so it is the offset of the preview line's first
            // character. Each round adds two paragraphs, the preview line and the prose after it,
            // and only the first is entered in previewAt.
            const qsizetype start = text.size();
            text += QStringLiteral("Preview paragraph %1\nSome prose between the previews, long enough to wrap once or twice in a "
                                   "normal window so the layout has real lines to do.\n")
                        .arg(i);
            BlockPreviewKind kind;
            // Each ten previews hold three images, three tables, two formulas, one embedded note
            // and one diagram: 60, 60, 40, 20 and 20 of the 200.
            switch (i % 10) {
            case 0:
            case 1:
            case 2:
                kind = ImagePreview{QStringLiteral("image%1.png").arg(i % 4), std::nullopt};
                break;
            case 3:
            case 4:
            case 5: {
                TableData numbered = table;
                // The header carries the number, so no two tables have the same content; formulas
                // and diagrams differ by number in the same way, while images and embeds repeat.
                numbered.header[0] = AttributedString(QStringLiteral("Table %1").arg(i));
                kind = numbered;
                break;
            }
            case 6:
            case 7:
                kind = MathPreview{QStringLiteral("\\sum_{k=1}^{%1} k^2 = \\frac{n(n+1)(2n+1)}{6}").arg(i)};
                break;
            case 8:
                kind = WikiEmbed{"Embedded", {}, "Embedded"};
                break;
            default:
                kind = MermaidPreview{QStringLiteral("graph TD; A%1-->B").arg(i)};
                break;
            }
            // The size before the push is the index the new preview gets, so this line must stay
            // ahead of the push_back.
            previewAt[start] = previews.size();
            previews.push_back({{start, 20}, {start, 20}, std::move(kind)});
        }
        // Qualified because the member of the same name hides the free function here.
        diagramStarts = zav::diagramStarts(previews);

        view = std::make_unique<MarkdownTextView>();
        view->resize(900, 700);
        view->setTextContainerInset(QSizeF(60, 20));
        view->show();
        view->setPlainText(text);
        install();
        // Load everything once: lay the whole note out until no preview waits for content.
        waitUntil([&] {
            // Setting the factory again drops the layouts, so each round judges newly made
            // renderers instead of ones made before their content arrived.
            view->layoutManager().setFragmentFactory(factory());
            view->layoutManager().ensureLayout(TextRange{0, text.size()});
            return !std::any_of(previewAt.begin(), previewAt.end(), [&](const auto& entry) {
                const auto index = view->layoutManager().paragraphIndexForOffset(entry.first);
                auto* fragment = dynamic_cast<BlockPreviewLayoutFragment*>(view->layoutManager().layoutFragment(index));
                // A paragraph without a block preview fragment counts as waiting. The factory
                // gives each fragment exactly one renderer, so front() is the whole preview.
                return !fragment || isWaiting(fragment->renderers().front());
            });
        });
    }

    // Only images and embeds can hold up the loading. A failed image counts as finished, or the
    // wait would run to its 30 s limit.
    static bool isWaiting(const BlockPreviewRenderer& renderer)
    {
        if (const auto* image = renderer.as<ImagePreviewRenderer>())
            return !image->image && !image->failed;
        if (const auto* embed = renderer.as<EmbedPreviewRenderer>())
            return !embed->body;
        return false;
    }

    PreviewRendererContext context()
    {
        PreviewRendererContext c;
        c.theme = &theme;
        c.tableLayouts = &tableLayouts;
        c.imageLoader = &images;
        c.mermaidRenderer = diagrams.get();
        c.embedLoader = embeds.get();
        // The closing slash makes relative names resolve inside the folder; without it
        // "image1.png" would replace the folder's own name in the URL.
        c.documentBaseURL = QUrl::fromLocalFile(folder.path() + "/");
        c.diagramStarts = diagramStarts;
        c.visibleHeight = 700;
        c.fill = QColor(245, 245, 245);
        c.border = QColor(210, 210, 210);
        c.label = QColor(120, 120, 120);
        return c;
    }

    TextLayoutManager::FragmentFactory factory()
    {
        return [this](TextRange paragraph) -> std::unique_ptr<TextLayoutFragment> {
            // Only an exact paragraph start matches, so prose paragraphs get null and no block
            // preview.
            const auto found = previewAt.find(paragraph.location);
            if (found == previewAt.end())
                return nullptr;
            // 780 is the view's width of 900 less twice the inset of 60; BM_MakeOneFragment lays
            // out at the same width.
            return std::make_unique<BlockPreviewLayoutFragment>(
                std::vector<BlockPreviewRenderer>{makePreviewRenderer(previews[found->second], 780, context())},
                std::nullopt, std::vector<FragmentDecoration>{}, 780);
        };
    }

    void install() { view->layoutManager().setFragmentFactory(factory()); }
};

// Made on first use and kept to the end: its widgets must not outlive the application object.
Note& note()
{
    // The benchmarks call this before their timed loops, so building and loading the note is not
    // measured.
    static Note* shared = new Note;
    return *shared;
}

void BM_FirstViewportLayout(benchmark::State& state)
{
    Note& n = note();
    for (auto _ : state) {
        n.view->verticalScrollBar()->setValue(0);
        n.install(); // every layout dropped
        // repaint() paints before it returns, where update() would only queue the paint and leave
        // it outside the iteration.
        n.view->viewport()->repaint();
    }
}
BENCHMARK(BM_FirstViewportLayout)->Unit(benchmark::kMillisecond);

void BM_ScrollOneScreen(benchmark::State& state)
{
    Note& n = note();
    QScrollBar* bar = n.view->verticalScrollBar();
    // The top is painted before timing starts, so the first timed frame is a scroll and not the
    // first layout.
    bar->setValue(0);
    n.view->viewport()->repaint();
    double worst = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const int next = bar->value() + n.view->viewport()->height();
        // A step past the end goes back to the top: with a 700-pixel viewport and a maximum of
        // 10000, 9800 is followed by 0, not 10500. The jump back is timed like any other frame.
        bar->setValue(next > bar->maximum() ? 0 : next);
        n.view->viewport()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        // The library takes seconds, while the worst frame is kept in milliseconds.
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_ScrollOneScreen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MakeOneFragment(benchmark::State& state)
{
    Note& n = note();
    const auto factory = n.factory();
    std::size_t i = 0;
    const std::vector<qsizetype> starts = [&] {
        std::vector<qsizetype> s;
        for (const auto& entry : n.previewAt)
            s.push_back(entry.first);
        return s;
    }();
    for (auto _ : state) {
        // Goes round all 200 starts in document order, so the time is an average over the mix of
        // kinds. Every start comes from previewAt, which keeps the factory off its null branch;
        // the layout call below relies on that.
        const qsizetype start = starts[i++ % starts.size()];
        const qsizetype index = n.view->layoutManager().paragraphIndexForOffset(start);
        const TextRange paragraph = n.view->layoutManager().paragraphRange(index);
        auto fragment = factory(paragraph);
        // Leaves out the paragraph's last unit, its line break: a length of 20 gives 19 units of
        // text. The lower bound keeps an empty paragraph from asking for -1.
        const AttributedString text = n.view->textStorage().attributedString().substring({paragraph.location, std::max<qsizetype>(paragraph.length - 1, 0)});
        TextLayoutContext context;
        // The context holds only a pointer, so the text has to live until the layout call is done.
        context.text = &text;
        context.range = paragraph;
        context.width = 780;
        context.defaultFont = n.view->layoutManager().defaultFont();
        fragment->layout(context);
        benchmark::DoNotOptimize(fragment->frame());
    }
}
BENCHMARK(BM_MakeOneFragment)->Unit(benchmark::kMicrosecond);

} // namespace
