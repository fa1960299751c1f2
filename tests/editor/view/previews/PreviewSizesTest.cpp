/*
 * Checks the sizes and states that preview renderers take from their content, the column width and
 * the window height, mostly without painting. Each test builds its own folder and loaders, asks
 * the fixture for a renderer and reads the concrete type back from it. Images and notes load
 * asynchronously: the first request starts a load and yields a placeholder, so tests wait on the
 * loader and then make a second renderer to see the loaded result.
 */
#include "PreviewFixture.h"

#include "editor/view/previews/PreviewPainting.h"
#include "editor/view/previews/RichTextBlock.h"
#include "render/MathRenderer.h"

#include <QFontMetricsF>

#include <cmath>

using namespace zav;
using namespace zav::test;

namespace {

// Rounds to a hundredth of a point so that floating-point remainders from scaling don't fail an
// exact comparison: 319.999 becomes 320.
QSizeF rounded(QSizeF size) { return QSizeF(std::round(size.width() * 100) / 100, std::round(size.height() * 100) / 100); }

} // namespace

TEST(PreviewSizes, ImagesScaleIntoTheColumnOrStandInWithABox)
{
    PreviewWorld world;
    // 2835 dots per metre is 72 dpi, where a pixel is a point. The 5669 used for the height of
    // hair.png is 144 dpi, so its single pixel is 72 / 144 = 0.5 pt high.
    const QPoint at72dpi(2835, 2835);
    world.write("wide.png", pngBytes(QSize(2000, 1000), Qt::red));
    world.write("tall.png", pngBytes(QSize(400, 1600), Qt::red));
    world.write("small.png", pngBytes(QSize(100, 50), Qt::red));
    // 300 points wide and half a point high: one pixel at 144 dpi.
    world.write("hair.png", pngBytes(QSize(300, 1), Qt::red, QPoint(at72dpi.x(), 5669)));
    // A header that promises 200 × 100 and nothing after it: it is measured but never decodes.
    world.write("broken.png", pngBytes(QSize(200, 100), Qt::red).left(40));

    struct Case {
        const char* name;
        QString source;
        std::optional<std::int64_t> suffix;
        double width;
        QSizeF size;
        bool failed;
    };
    // Both dimensions scale by one factor: 2000 × 1000 in a 600 column is scaled by 0.3 to 600 ×
    // 300, and 400 × 1600 under the 320 cap by 0.2 to 80 × 320. A suffix asks for a width but
    // still yields to the column, so 300 becomes 200. Without a usable natural size the box is 240
    // × 80, or as wide as the suffix.
    const std::vector<Case> cases = {
        {"wide image scaled to the column", "wide.png", std::nullopt, 600, {600, 300}, false},
        {"tall image capped at 320 high", "tall.png", std::nullopt, 600, {80, 320}, false},
        {"size suffix wider than the column", "small.png", 300, 200, {200, 100}, false},
        {"empty source", "  ", std::nullopt, 600, {240, 80}, true},
        {"empty source with a suffix", "", 100, 600, {100, 80}, true},
        {"natural height under a point", "hair.png", std::nullopt, 600, {240, 80}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto renderer = world.make(ImagePreview{c.source, c.suffix}, c.width);
        const auto* image = renderer.as<ImagePreviewRenderer>();
        ASSERT_TRUE(image);
        EXPECT_EQ(rounded(image->size), c.size);
        EXPECT_EQ(image->failed, c.failed);
        EXPECT_TRUE(image->isCentered);
        EXPECT_TRUE(image->isResizable);
        // Asked before the loads finish: still a placeholder, sized from the file's header.
        EXPECT_FALSE(image->image.has_value());
        EXPECT_EQ(image->loadingLabel, QStringLiteral("Loading image\u2026"));
        EXPECT_EQ(image->failedLabel, QStringLiteral("Image unavailable"));
    }

    // Loaded, the same sizes come from the pictures.
    const QUrl wide = QUrl::fromLocalFile(world.folder.filePath("wide.png"));
    const QUrl broken = QUrl::fromLocalFile(world.folder.filePath("broken.png"));
    // The loop above already requested wide.png, but nothing has asked for broken.png yet. This
    // call is made only to start that load, and its renderer is dropped.
    world.make(ImagePreview{"broken.png", std::nullopt}, 600);
    ASSERT_TRUE(waitUntil([&] { return world.images.image(wide) && world.images.hasFailed(broken); }));
    const auto loaded = world.make(ImagePreview{"wide.png", std::nullopt}, 600);
    EXPECT_TRUE(loaded.as<ImagePreviewRenderer>()->image.has_value());
    EXPECT_EQ(rounded(loaded.size()), QSizeF(600, 300));

    // A failed URL ignores what its header said.
    const auto failed = world.make(ImagePreview{"broken.png", std::nullopt}, 600);
    EXPECT_TRUE(failed.as<ImagePreviewRenderer>()->failed);
    EXPECT_FALSE(failed.as<ImagePreviewRenderer>()->naturalSize.has_value());
    // The header's 200 × 100 would have fitted the column, so 240 × 80 shows that the fallback box
    // is used once decoding has failed.
    EXPECT_EQ(failed.size(), QSizeF(240, 80));
}

TEST(PreviewSizes, DiagramsTakeTheirSlotInDocumentOrderWhoeverAsksFirst)
{
    const std::vector<BlockPreview> previews = {
        {{90, 5}, {90, 5}, MermaidPreview{"c"}},
        {{10, 5}, {10, 5}, MermaidPreview{"a"}},
        {{30, 5}, {30, 5}, MathPreview{"x"}},
        {{50, 5}, {50, 5}, MermaidPreview{"b"}},
    };
    const std::vector<qsizetype> starts = diagramStarts(previews);
    // Starts are sorted by location and hold diagrams only, so the formula at 30 takes no slot. A
    // diagram's slot is its index here: 90 is third and gets 2, whatever order the layout asks in.
    EXPECT_EQ(starts, (std::vector<qsizetype>{10, 50, 90}));
    // Laid out last to first.
    EXPECT_EQ(mermaidSlot(starts, 90), 2);
    EXPECT_EQ(mermaidSlot(starts, 50), 1);
    EXPECT_EQ(mermaidSlot(starts, 10), 0);
    // A start that isn't in the list falls back to slot 0.
    EXPECT_EQ(mermaidSlot({}, 10), 0);

    // Without a diagram renderer a diagram shows the error box.
    PreviewWorld world;
    const auto renderer = world.make(MermaidPreview{"graph TD; A-->B"}, 200);
    const auto* box = renderer.as<ImagePreviewRenderer>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->failed);
    EXPECT_FALSE(box->isResizable);
    // The box is normally 240 wide and narrows to fit the 200 column.
    EXPECT_EQ(box->size, QSizeF(200, 80));
    EXPECT_EQ(box->failedLabel, QStringLiteral("Diagram error"));
    EXPECT_EQ(box->loadingLabel, QStringLiteral("Rendering diagram\u2026"));
}

TEST(PreviewSizes, MathTocAndTables)
{
    PreviewWorld world;
    const QFont mono = PreviewPainting::monospacedSystemFont(11);

    // LaTeX that does not typeset shows its source in a box 32 high.
    const QString unfinished = QStringLiteral("x").repeated(MathRenderer::maxLatexLength + 1);
    const QString shortFailure = QStringLiteral("\\frac{a}{b");
    for (const auto& [latex, width] : std::vector<std::pair<QString, double>>{{unfinished, 600}, {shortFailure, 600}}) {
        const auto renderer = world.make(MathPreview{latex}, width);
        const auto* math = renderer.as<MathPreviewRenderer>();
        ASSERT_TRUE(math);
        if (math->image)
            continue; // the typesetter took it after all
        // The box is the source's width in the monospaced font plus 24, limited to the column, so
        // the overlong source can't widen it past 600.
        EXPECT_EQ(math->size, QSizeF(std::min(QFontMetricsF(mono).horizontalAdvance(latex) + 24, width), 32));
    }
    // A typeset formula is 12 pt taller than its picture, for 6 pt above and below.
    const auto formula = world.make(MathPreview{"a^2+b^2=c^2"}, 600);
    ASSERT_TRUE(formula.as<MathPreviewRenderer>()->image);
    // The height is compared in device-independent units because the picture may hold more than
    // one pixel per point.
    EXPECT_EQ(formula.size().height(), formula.as<MathPreviewRenderer>()->image->deviceIndependentSize().height() + 12);

    // An empty table of contents is its padding alone.
    EXPECT_EQ(world.make(TocData{}, 600).size(), QSizeF(24, 24));
    const QFontMetricsF toc(PreviewPainting::systemFont(12.5));
    const auto contents = world.make(TocData{{{1, "Intro"}, {3, "Deeper"}}}, 600);
    // The width is that of the widest row with its indent, where level 3 is indented by 2 × 16 =
    // 32, plus 24 of padding. Two rows of 22 and the same padding make 68.
    EXPECT_EQ(contents.size(), QSizeF(24 + std::max(toc.horizontalAdvance("Intro"), toc.horizontalAdvance("Deeper") + 32), 68));

    // One table at two widths is two cache entries; asking again refreshes its entry.
    TableData data;
    data.header = {AttributedString("Name"), AttributedString("Value")};
    data.rows = {{AttributedString("alpha"), AttributedString("1")}};
    world.make(data, 300);
    world.make(data, 500);
    EXPECT_EQ(world.tableLayouts.layouts.size(), 2u);
    const TableLayoutCache::Key narrow{data, 300, true};
    // Copied before the third request, because that request updates the same entry. The count must
    // stay at 2 while the stamp grows, which shows a hit and not a new layout.
    const auto before = world.tableLayouts.layouts.entries().at(narrow).lastUsed;
    const auto again = world.make(data, 300);
    EXPECT_EQ(world.tableLayouts.layouts.size(), 2u);
    EXPECT_GT(world.tableLayouts.layouts.entries().at(narrow).lastUsed, before);
    const auto* table = again.as<TablePreviewRenderer>();
    ASSERT_TRUE(table);
    // A table wider than the column is narrowed to it but keeps its full height.
    EXPECT_EQ(table->size, QSizeF(std::min(300.0, table->layout.size.width()), table->layout.size.height()));
    EXPECT_FALSE(again.isCentered());
}

TEST(PreviewSizes, EmbeddedNotesAreCutToPartOfTheWindowWithAFade)
{
    PreviewWorld world;
    QString longNote;
    for (int i = 0; i < 60; ++i)
        longNote += QStringLiteral("Line %1 of a long note.\n\n").arg(i);
    world.write("Long.md", longNote.toUtf8());
    const WikiEmbed embed{"Long", {}, "Long"};

    // A 130 pt column loads the note 120 wide (key width 6) and measures it 102 wide.
    const auto loading = world.make(embed, 130);
    const auto* card = loading.as<EmbedPreviewRenderer>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->placeholder, QStringLiteral("Loading note\u2026"));
    // Content is keyed by the width it is loaded for. 120 gives 6, while 102 gives another key
    // that is not loading, so the narrower measuring width must not be used to look the note up.
    EXPECT_EQ(world.embeds->key(embed, world.theme, false, 120)->width, 6);
    EXPECT_TRUE(world.embeds->isLoading(*world.embeds->key(embed, world.theme, false, 120)));
    EXPECT_FALSE(world.embeds->isLoading(*world.embeds->key(embed, world.theme, false, 102)));
    ASSERT_TRUE(waitUntil([&] { return world.embeds->content(embed, world.theme, false, 120).has_value(); }));
    const auto body = world.embeds->content(embed, world.theme, false, 120)->body;
    // Measured at 102, the width of the body area, because wrapping decides the height.
    const double needed = std::ceil(RichTextBlock(body, 102).height());
    // Keeps the clipped cases meaningful: the note must be far taller than a card in the fixture's
    // 600-high window.
    ASSERT_GT(needed, 700);

    // The window height that leaves the body area `available` high.
    const auto windowFor = [&](double available) {
        // Inverts the card's height limit of 0.66 of the window, which covers the title, a gap of
        // 8, the body and 28 of padding. With a title of 20 and 100 available, the window is 156 /
        // 0.66, about 236.4. The title height comes from a card of the same width, since it
        // depends on the font.
        const double title = world.make(embed, 130).as<EmbedPreviewRenderer>()->titleHeight;
        return (available + title + 8 + 28) / 0.66;
    };
    struct Case {
        const char* name;
        double available;
        bool clipped;
    };
    // A shortfall of 0.9 is tolerated without clipping or a fade, while one of 2 is not. The body
    // height follows the available space in both cases, so a card can be slightly short and still
    // count as whole.
    for (const Case& c : {Case{"as tall as needed", needed, false}, Case{"a point short", needed - 0.9, false},
             Case{"two points short", needed - 2, true}, Case{"far too short", needed / 2, true}}) {
        SCOPED_TRACE(c.name);
        PreviewRendererContext context = world.context();
        context.visibleHeight = windowFor(c.available);
        const auto made = world.make(embed, 130, context);
        const auto* shown = made.as<EmbedPreviewRenderer>();
        ASSERT_TRUE(shown->body);
        EXPECT_EQ(shown->isClipped, c.clipped);
        EXPECT_EQ(shown->fade.has_value(), c.clipped);
        EXPECT_NEAR(shown->bodyHeight, std::min(needed, c.available), 0.01);
        // The total is rounded up to a whole point, whereas the body height keeps its fraction.
        EXPECT_EQ(made.size(), QSizeF(130, std::ceil(shown->titleHeight + 8 + shown->bodyHeight + 28)));
    }

    // A target that resolves to nothing is a card that says so.
    const auto missing = world.make(WikiEmbed{"Nowhere", {}, "Nowhere"}, 300);
    // The fixture's resolve finds no Nowhere.md in the folder and returns nullopt, so no wait is
    // needed before the card can report it.
    EXPECT_EQ(missing.as<EmbedPreviewRenderer>()->placeholder, QStringLiteral("Note not found"));
    EXPECT_EQ(missing.as<EmbedPreviewRenderer>()->title.string(), QStringLiteral("Nowhere"));
}
