/*
 * Draws real Mermaid diagrams with a renderer that has no drawing function and judges the pictures
 * by size, corner colour and the pixels that stand out from it. A test starts the collectReal
 * coroutine, which fills an optional, and then runs the event loop until that optional holds a
 * map. The renderer gets 120 s and the wait around it 150 s, so a render that runs into its own
 * deadline can still hand back what it has before the wait gives up.
 */
#include "render/MermaidRenderer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

// A QCoro task starts running at the call, and dropping the returned task does not stop it, so a
// plain test can call this and go on. The renderer and the optional behind the pointer must
// outlive the run. An empty optional means still running; an empty map means finished without a
// picture.
QCoro::Task<> collectReal(MermaidRenderer* renderer, QStringList sources, bool dark, double timeout, std::optional<std::map<QString, QImage>>* out)
{
    QCoro::Task<std::map<QString, QImage>> work = renderer->render(std::move(sources), dark, timeout);
    *out = co_await work;
}

// Pixels that differ clearly from the corner colour (the background).
int drawnPixels(const QImage& image)
{
    // The corner must belong to the background: were it covered by the drawing, the count would
    // give the background instead.
    const QColor corner = image.pixelColor(0, 0);
    int count = 0;
    // Steps of two in both directions look at a quarter of the pixels: a 200 x 100 image gives 100
    // x 50 = 5000 samples. The result counts samples, so limits set against it are in samples too.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            // The differences of the three channels are added up: 20 in each gives 60 and is not
            // counted, 21 in each gives 63 and is. Faint smoothing at edges stays out this way.
            if (std::abs(pixel.red() - corner.red()) + std::abs(pixel.green() - corner.green()) + std::abs(pixel.blue() - corner.blue()) > 60)
                ++count;
        }
    }
    return count;
}

TEST(MermaidRendererReal, DrawsDiagramsInTheThemeAndFailsSyntaxErrors)
{
    const QString flowchart = QStringLiteral("graph TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C[OK]\n  B -->|No| D[End]");
    const QString sequence = QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello Bob\n  Bob-->>Alice: Hi Alice");
    const QString broken = QStringLiteral("graph TD\n  A -->> -->");

    // One renderer serves both passes, so the dark pass also shows that a new theme takes hold
    // after diagrams were drawn in another one.
    MermaidRenderer renderer(MermaidRenderer::Draw{});
    for (const bool dark : {false, true}) {
        MermaidRenderer::ThemeColors theme;
        theme.background = dark ? QStringLiteral("#1e1e1e") : QStringLiteral("#ffffff");
        theme.text = dark ? QStringLiteral("#eeeeee") : QStringLiteral("#222222");
        theme.codeBackground = dark ? QStringLiteral("#2d2d2d") : QStringLiteral("#f3f3f3");
        renderer.setTheme(theme);
        std::optional<std::map<QString, QImage>> images;
        collectReal(&renderer, {flowchart, sequence, broken}, dark, 120.0, &images);
        ASSERT_TRUE(test::waitUntil([&] { return images.has_value(); }, std::chrono::seconds(150)));
        ASSERT_FALSE(renderer.pageFailed());
        for (const QString& source : {flowchart, sequence}) {
            // Checked before the lookup below, because at() throws for a source that has no
            // picture.
            ASSERT_TRUE(images->count(source)) << dark << " " << source.toStdString();
            const QImage image = images->at(source);
            EXPECT_GT(image.width(), 100) << source.toStdString();
            EXPECT_GT(image.height(), 100) << source.toStdString();
            EXPECT_LT(image.width(), 2000) << source.toStdString();
            EXPECT_LT(image.height(), 2000) << source.toStdString();
            // The snapshot sits on the page background and shows a drawing.
            const QColor corner = image.pixelColor(0, 0);
            // The comparison is exact, so the corner has to lie in the plain margin around the
            // diagram, untouched by smoothing.
            EXPECT_EQ(corner, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
            EXPECT_GT(drawnPixels(image), 50) << source.toStdString();
        }
        // A source that fails to parse is left out of the map instead of coming back as an empty
        // image, and its key is remembered as failed.
        EXPECT_FALSE(images->count(broken));
        EXPECT_TRUE(renderer.hasFailed(renderer.cacheKey(broken, dark)));
    }
}

// A chart that takes the width of the page it is drawn in comes out the same whatever was
// drawn before it.
TEST(MermaidRendererReal, ADiagramDoesNotTakeItsSizeFromTheOneBefore)
{
    const QString narrow = QStringLiteral("graph TD\n  A --> B");
    const QString gantt = QStringLiteral("gantt\n  dateFormat HH:mm\n  section One\n  Build :a, 01:00, 60m\n  Test :after a, 30m");
    // Each call has a renderer of its own, so no picture comes from the cache of the call before,
    // and the order of the sources is what differs between the two runs.
    auto draw = [](const QStringList& sources) {
        MermaidRenderer renderer(MermaidRenderer::Draw{});
        std::optional<std::map<QString, QImage>> images;
        collectReal(&renderer, sources, false, 120.0, &images);
        EXPECT_TRUE(test::waitUntil([&] { return images.has_value(); }, std::chrono::seconds(150)));
        return images.value_or(std::map<QString, QImage>{});
    };
    const auto alone = draw({gantt});
    const auto afterNarrow = draw({narrow, gantt});
    ASSERT_TRUE(alone.count(gantt) && afterNarrow.count(gantt) && afterNarrow.count(narrow));
    // Without a first diagram that is really narrower than the chart, the equal sizes below would
    // prove nothing.
    EXPECT_LT(afterNarrow.at(narrow).width(), alone.at(gantt).width());
    EXPECT_EQ(afterNarrow.at(gantt).size(), alone.at(gantt).size());
}

// Diagrams shared by several pages come out exactly as one page draws them. (Only kinds that
// draw the same every time: a gantt chart's line for today moves with the clock, and class
// diagrams differ by a few hundred pixels from one renderer to the next even on one page.)
TEST(MermaidRendererReal, SeveralPagesDrawWhatOnePageDraws)
{
    const QStringList sources = {
        QStringLiteral("graph TD\n  A --> B"),
        QStringLiteral("sequenceDiagram\n  Alice->>Bob: Hello"),
        QStringLiteral("graph TD\n  P{Ready?} -->|Yes| Q[Go]\n  P -->|No| R[Wait]"),
        QStringLiteral("pie\n  \"One\" : 1\n  \"Two\" : 2"),
        QStringLiteral("graph LR\n  X --> Y --> Z"),
    };
    auto draw = [&](std::size_t pages) {
        MermaidRenderer renderer(MermaidRenderer::Draw{});
        // Set before the render starts, so that it applies when the renderer decides how many
        // pages to make for the five sources.
        renderer.pageLimit = pages;
        std::optional<std::map<QString, QImage>> images;
        collectReal(&renderer, sources, false, 120.0, &images);
        EXPECT_TRUE(test::waitUntil([&] { return images.has_value(); }, std::chrono::seconds(150)));
        return images.value_or(std::map<QString, QImage>{});
    };
    const auto alone = draw(1);
    const auto shared = draw(2);
    // The sources are all different, so equal counts mean that each one was drawn and the lookups
    // below find their key.
    ASSERT_EQ(alone.size(), static_cast<std::size_t>(sources.size()));
    ASSERT_EQ(shared.size(), alone.size());
    for (const QString& source : sources)
        EXPECT_EQ(shared.at(source), alone.at(source)) << source.toStdString();
}

TEST(MermaidRendererReal, APageStartedAheadIsTakenLoadedOrStillLoading)
{
    const QString flowchart = QStringLiteral("graph LR\n  A --> B");
    {
        // Nobody takes it: it closes with its start.
        MermaidRenderer::HostPageStart unused;
    }
    // In the first round the event loop runs for three seconds before a renderer exists, which
    // gives the page time to load. In the second the renderer comes at once and has to cope with a
    // page still on its way.
    for (const bool letItLoad : {true, false}) {
        MermaidRenderer::HostPageStart early;
        if (letItLoad)
            test::processEvents(std::chrono::milliseconds(3000));
        MermaidRenderer renderer(MermaidRenderer::Draw{});
        std::optional<std::map<QString, QImage>> images;
        collectReal(&renderer, {flowchart}, false, 120.0, &images);
        ASSERT_TRUE(test::waitUntil([&] { return images.has_value(); }, std::chrono::seconds(150))) << letItLoad;
        EXPECT_FALSE(renderer.pageFailed()) << letItLoad;
        EXPECT_TRUE(images->count(flowchart)) << letItLoad;
    }
}

} // namespace
} // namespace zav
