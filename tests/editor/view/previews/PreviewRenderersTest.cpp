#include "PreviewFixture.h"

#include "editor/view/previews/BlockPreviewRenderer.h"
#include "editor/view/previews/PreviewPainting.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <climits>

using namespace zav;
using namespace zav::test;

namespace {

const QColor ink(0, 0, 0);
const QColor page(255, 255, 255);

bool isInk(QColor c) { return c.lightness() < 90; }

// The renderer drawn into `rect` of a white picture, under the caller's clip when given.
QImage drawn(const BlockPreviewRenderer& renderer, const QRectF& rect, std::optional<QRectF> clip = std::nullopt,
    QSize canvas = QSize(400, 300))
{
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(page);
    QPainter painter(&image);
    if (clip)
        painter.setClipRect(*clip);
    renderer.draw(painter, rect);
    return image;
}

// The bounding box of the ink pixels inside `area`; empty when there are none.
QRect inkBounds(const QImage& image, const QRect& area)
{
    QRect bounds;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (isInk(image.pixelColor(x, y)))
                bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A paint device that draws nothing and keeps, for every piece of text drawn, where it went and
// the clip it was drawn under: what a painter hands its engine once clips are whole pixels.
class TextRecorder : public QPaintDevice {
public:
    struct Text {
        QPointF position;
        std::optional<QRectF> clip; // none: not clipped
    };
    std::vector<Text> texts;

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmWidthMM:
            return 400;
        case PdmHeight:
        case PdmHeightMM:
            return 300;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder& owner)
            : QPaintEngine(QPaintEngine::AllFeatures)
            , owner_(owner)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyClipEnabled && !state.isClipEnabled())
                clip_.reset();
            if (state.state() & DirtyClipPath)
                clip_ = state.clipPath().boundingRect();
            if (state.state() & DirtyClipRegion)
                clip_ = QRectF(state.clipRegion().boundingRect());
        }
        void drawTextItem(const QPointF& position, const QTextItem&) override { owner_.texts.push_back({position, clip_}); }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        TextRecorder& owner_;
        std::optional<QRectF> clip_;
    };
    mutable Engine engine_{*const_cast<TextRecorder*>(this)};
};

} // namespace

TEST(PreviewRenderers, PlaceholderLabelsAreCentredInTheirBox)
{
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "loading");
        ImagePreviewRenderer box;
        box.failed = failed;
        box.size = QSizeF(240, 80);
        box.loadingLabel = QStringLiteral("Loading image\u2026");
        box.failedLabel = QStringLiteral("Image unavailable");
        box.fillColor = QColor(230, 240, 255);
        box.borderColor = QColor(0, 0, 255);
        box.labelColor = ink;
        const QRectF rect(20, 30, 240, 80);
        const QImage image = drawn(box, rect);
        const QRect text = inkBounds(image, rect.toRect());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_NEAR(text.center().x(), rect.center().x(), 2);
        EXPECT_NEAR(text.center().y(), rect.center().y(), 3);
        const QString label = failed ? box.failedLabel : box.loadingLabel;
        EXPECT_NEAR(text.width(), PreviewPainting::textSize(label, PreviewPainting::systemFont(11)).width(), 4);
        // The box is inset by half a point: filled inside, bordered at its edge, nothing outside.
        EXPECT_EQ(image.pixelColor(int(rect.left()) + 20, int(rect.top()) + 10), box.fillColor);
        EXPECT_EQ(image.pixelColor(int(rect.left()) - 1, int(rect.center().y())), page);
        EXPECT_GT(image.pixelColor(int(rect.left()), int(rect.center().y())).blue(), 200);
        EXPECT_LT(image.pixelColor(int(rect.left()), int(rect.center().y())).red(), 200);
    }
}

TEST(PreviewRenderers, MathShowsItsPictureOrItsSourceInsideTheBox)
{
    // The picture fills the width and stays 6 pt clear of the top and the bottom.
    MathPreviewRenderer formula;
    formula.image = solid(QSize(50, 20), QColor(255, 0, 0));
    formula.size = QSizeF(100, 52);
    const QImage picture = drawn(formula, QRectF(10, 10, 100, 52));
    for (const auto& [y, red] : std::vector<std::pair<int, bool>>{{10, false}, {15, false}, {16, true}, {55, true}, {56, false}}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(picture.pixelColor(10, y) == QColor(255, 0, 0), red);
        EXPECT_EQ(picture.pixelColor(109, y) == QColor(255, 0, 0), red);
    }

    // A long source is cut 6 pt inside the box's sides.
    MathPreviewRenderer source;
    source.latex = QStringLiteral("M").repeated(100);
    source.size = QSizeF(200, 32);
    source.fillColor = page;
    source.borderColor = QColor(170, 200, 255);
    source.textColor = ink;
    const QRectF rect(20, 20, 200, 32);
    const QImage box = drawn(source, rect);
    EXPECT_TRUE(inkBounds(box, QRect(20, 20, 6, 32)).isEmpty());
    EXPECT_TRUE(inkBounds(box, QRect(214, 20, 6, 32)).isEmpty());
    const QRect text = inkBounds(box, rect.toRect());
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LE(text.left() - 26, 1);
    EXPECT_GE(text.right() - 213, -1);
}

TEST(PreviewRenderers, ATableUnderACallersClipPaintsNothingOutsideIt)
{
    TableData data;
    data.header = {AttributedString("Head"), AttributedString("Other")};
    data.rows = {{AttributedString("WWWW"), AttributedString("2")}};
    TableLayout layout(data, true, nullptr, 300);
    const QSizeF size = layout.size;
    const BlockPreviewRenderer table = TablePreviewRenderer{std::move(layout), size, QColor(255, 0, 0),
        QColor(0, 200, 0), TableHighlightPalette{}, DrawingAppearance::light};
    const QRectF rect(QPointF(10, 10), size);
    const QRectF clip(0, 0, 10 + size.width() / 2, 400);
    const QImage image = drawn(table, rect, clip);
    EXPECT_EQ(image.pixelColor(14, 14), QColor(0, 200, 0)) << "inside both";
    for (int y = 0; y < image.height(); ++y)
        for (int x = int(clip.right()) + 1; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), page) << x << "," << y;
}

TEST(PreviewRenderers, TocEntriesIndentByLevelInsideTheBox)
{
    TocPreviewRenderer toc;
    toc.data.entries = {{0, "Same"}, {1, "Same"}, {3, "Same"}, {1, QStringLiteral("W").repeated(80)}};
    toc.size = QSizeF(300, 22 * 4 + 24);
    toc.entryColor = ink;
    toc.borderColor = QColor(170, 200, 255);
    const QRectF rect(QPointF(20, 20), toc.size);
    const QImage image = drawn(toc, rect);
    const auto rowLeft = [&](int row) {
        return inkBounds(image, QRect(21, 20 + 12 + row * 22, 298, 22)).left();
    };
    const int levelOne = rowLeft(1);
    EXPECT_NEAR(levelOne, 20 + 12, 2);
    EXPECT_EQ(rowLeft(0), levelOne);
    EXPECT_NEAR(rowLeft(2) - levelOne, 32, 1);
    // A long entry stops 2 pt inside the box.
    EXPECT_LE(inkBounds(image, QRect(21, 20 + 12 + 3 * 22, 310, 22)).right(), 20 + 300 - 3);
}

TEST(PreviewRenderers, EmbedCardsCutTheirBodyAndFadeItsLastPart)
{
    AttributedString::Attributes black;
    black.font = PreviewPainting::systemFont(13);
    black.color = ink;
    EmbedPreviewRenderer card;
    card.size = QSizeF(300, 200);
    card.title = AttributedString("Title", black);
    card.titleHeight = 20;
    card.bodyHeight = 100;
    card.fillColor = page;
    card.borderColor = QColor(170, 200, 255);
    card.accentColor = QColor(0, 0, 255);
    card.placeholderFont = PreviewPainting::systemFont(12);
    card.labelColor = ink;
    const QRectF rect(10, 10, 300, 200);
    const QRect area = card.bodyArea(rect).toRect();
    ASSERT_EQ(area, QRect(24, 52, 272, 100));

    // Card, bar and title only: no body, no placeholder.
    const QImage bare = drawn(card, rect);
    EXPECT_FALSE(inkBounds(bare, QRect(24, 24, 272, 20)).isEmpty()) << "title";
    EXPECT_TRUE(inkBounds(bare, area).isEmpty());
    const QColor bar = bare.pixelColor(11, 100);
    EXPECT_NEAR(bar.blue(), 255, 2);
    EXPECT_NEAR(bar.red(), 127, 3) << "the accent at half alpha";

    // A body taller than its area is cut at the area's bottom, its last 28 pt faded away.
    QString lines;
    for (int i = 0; i < 30; ++i)
        lines += QStringLiteral("Body line number %1\n").arg(i);
    card.body = AttributedString(lines, black);
    card.fade = EmbedPreviewRenderer::Fade{QColor(255, 255, 255, 0), page};
    const QImage cut = drawn(card, rect);
    // Drawn through an engine that takes clips in whole pixels, the body's lines still show:
    // the rectangle the body is drawn into has a height such an engine can hold.
    TextRecorder recorder;
    {
        QPainter painter(&recorder);
        card.draw(painter, rect);
    }
int bodyLines = 0;
    for (const TextRecorder::Text& text : recorder.texts) {
        if (text.position.y() < area.top())
            continue; // the title
        ++bodyLines;
        EXPECT_TRUE(!text.clip || text.clip->intersects(QRectF(area))) << "a body line under the clip " << text.clip->height();
    }
    EXPECT_GT(bodyLines, 0);
    EXPECT_FALSE(inkBounds(cut, QRect(area.left(), area.top(), area.width(), 40)).isEmpty()) << "the body's top";
    EXPECT_TRUE(inkBounds(cut, QRect(area.left(), area.bottom() - 3, area.width(), 60)).isEmpty())
        << "faded out at the bottom and cut below";

    // With a placeholder and no body the placeholder sits at the area's top-left.
    card.body.reset();
    card.fade.reset();
    card.placeholder = QStringLiteral("Loading note\u2026");
    const QRect placeholder = inkBounds(drawn(card, rect), area);
    ASSERT_FALSE(placeholder.isEmpty());
    EXPECT_NEAR(placeholder.left(), area.left(), 2);
    EXPECT_LT(placeholder.top(), area.top() + 8);
}

// An embedded note keeps its paragraphs: its heading and each paragraph stand on lines of their
// own, and the card is as tall as the lines drawn.
TEST(PreviewRenderers, EmbeddedNotesKeepTheirParagraphs)
{
    PreviewWorld world;
    world.write("Short.md", "# Heading\n\nFirst words.\n\nSecond words.\n");
    const WikiEmbed embed{"Short", {}, "Short"};
    world.make(embed, 500);
    ASSERT_TRUE(waitUntil(
        [&] { return world.embeds->content(embed, world.theme, false, embedContentWidth(500)).has_value(); }));
    const BlockPreviewRenderer made = world.make(embed, 500);
    const auto* card = made.as<EmbedPreviewRenderer>();
    ASSERT_TRUE(card && card->body);
    EXPECT_FALSE(card->isClipped);
    const QRectF rect(QPointF(0, 0), made.size());
    const QImage image = drawn(made, rect, std::nullopt, made.size().toSize() + QSize(2, 2));
    const QRect area = card->bodyArea(rect).toRect();
    // Rows with ink in the body area come in one band per paragraph, all inside the area.
    int bands = 0;
    bool inBand = false;
    int lastInk = -1;
    for (int y = area.top(); y < image.height(); ++y) {
        const bool inked = !inkBounds(image, QRect(area.left(), y, area.width(), 1)).isEmpty();
        if (inked && !inBand)
            ++bands;
        if (inked)
            lastInk = y;
        inBand = inked;
    }
    EXPECT_EQ(bands, 3);
    EXPECT_LE(lastInk, area.bottom());
}
