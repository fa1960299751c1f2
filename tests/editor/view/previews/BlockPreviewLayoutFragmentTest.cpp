/*
 * Checks where a fragment with block previews, a leading label and decorations places its parts,
 * how far it may draw and what colour the pixels end up. FragmentView shows a real view and swaps
 * single paragraphs for fragments built by the test; the tests then read geometry from the
 * fragment or colours from a grabbed picture. Geometry is relative to the fragment's top-left, so
 * origin() is added before a pixel is looked up. Panels take a separate route:
 * drawPanelBackgrounds paints them, not draw().
 */
#include "editor/text/MarkdownTextView.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "editor/view/previews/PreviewPainting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPicture>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace zav;

namespace {

// A fixed background lets the tests check that nothing was drawn at a point by an exact colour,
// whatever palette the desktop has.
const QColor paper(255, 255, 255);

ImagePreviewRenderer picture(QSizeF size, QColor colour, bool centred = false)
{
    ImagePreviewRenderer renderer;
    QImage image(size.toSize(), QImage::Format_RGB32);
    image.fill(colour);
    renderer.image = image;
    renderer.size = size;
    renderer.isCentered = centred;
    return renderer;
}

FragmentDecoration decoration(FragmentDecoration::Shape shape, double inset, double width, double pad, bool start,
    bool end, double gapFill = 0)
{
    FragmentDecoration d(std::move(shape));
    d.inset = inset;
    d.width = width;
    d.pad = pad;
    d.isBlockStart = start;
    d.isBlockEnd = end;
    d.gapFill = gapFill;
    return d;
}

// A shown editor view whose paragraphs get the fragments `made` gives them (by paragraph index),
// plain ones otherwise.
struct FragmentView {
    MarkdownTextView view;
    // The factories stay stored and can run again when a paragraph is laid out anew, so whatever
    // they capture by reference has to live that long.
    std::map<qsizetype, std::function<std::unique_ptr<TextLayoutFragment>()>> made;

    explicit FragmentView(const QString& text)
    {
        view.resize(700, 600);
        // The 80 points on the left are room for the labels, bars and panels, which are drawn
        // outside the text's left edge.
        view.setTextContainerInset(QSizeF(80, 30));
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, paper);
        palette.setColor(QPalette::Text, Qt::black);
        view.setPalette(palette);
        view.viewport()->setPalette(palette);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setPlainText(text);
        view.layoutManager().setFragmentFactory([this](TextRange paragraph) -> std::unique_ptr<TextLayoutFragment> {
            const qsizetype index = view.layoutManager().paragraphIndexForOffset(paragraph.location);
            const auto it = made.find(index);
            return it == made.end() ? nullptr : it->second();
        });
    }

    // Stores the factory, drops the paragraph's layout so that the factory is asked for a new
    // fragment, and lays out the whole text, so that the frames of later paragraphs are up to date
    // too. Fetch fragments after this call, since the paragraph's earlier one is replaced.
    void give(qsizetype index, std::function<std::unique_ptr<TextLayoutFragment>()> make)
    {
        made[index] = std::move(make);
        view.layoutManager().invalidateLayout(view.layoutManager().paragraphRange(index));
        view.layoutManager().ensureLayout(TextRange{0, view.string().size()});
    }

    TextLayoutFragment& fragment(qsizetype index) { return *view.layoutManager().layoutFragment(index); }
    BlockPreviewLayoutFragment& preview(qsizetype index)
    {
        auto* fragment = dynamic_cast<BlockPreviewLayoutFragment*>(view.layoutManager().layoutFragment(index));
        EXPECT_TRUE(fragment);
        return *fragment;
    }
    // The fragment's top-left in the grabbed picture (the view is not scrolled).
    QPointF origin(qsizetype index) { return view.textContainerOrigin() + fragment(index).frame().topLeft(); }
    QImage grab()
    {
        view.viewport()->repaint();
        return view.viewport()->grab().toImage();
    }
};

std::unique_ptr<TextLayoutFragment> fragmentWith(std::vector<BlockPreviewRenderer> renderers,
    std::optional<LeadingLabel> label = std::nullopt, std::vector<FragmentDecoration> decorations = {}, double width = 500)
{
    return std::make_unique<BlockPreviewLayoutFragment>(std::move(renderers), std::move(label), std::move(decorations), width);
}

} // namespace

TEST(BlockPreviewLayoutFragment, PreviewsStackBelowTheTextAndGrowTheFrame)
{
    FragmentView v(QStringLiteral("First paragraph\nSecond paragraph\nThird"));
    // Taken before any preview is given, so it is the height of the text alone, on which each case
    // builds.
    const double plain = v.fragment(1).frame().height();

    struct Case {
        const char* name;
        std::vector<std::pair<QSizeF, bool>> previews; // size, centred
        std::vector<QPointF> topLefts;                 // relative to the text's bottom-left
        double growth;
    };
    // Each preview has 4 points above and 4 below it. One of 100 adds 4 + 100 + 4 = 108; with 40
    // then 60 the second starts at 4 + 40 + 4 + 4 = 52 and the total is 116. A centred one of 300
    // in the 500 column starts at (500 - 300) / 2 = 100; for 600 that would be -50, and 0 is
    // expected instead.
    const std::vector<Case> cases = {
        {"none", {}, {}, 0},
        {"one 100 high", {{{200, 100}, false}}, {{0, 4}}, 108},
        {"40 then 60", {{{200, 40}, false}, {{200, 60}, false}}, {{0, 4}, {0, 52}}, 116},
        {"300 centred in 500", {{{300, 20}, true}}, {{100, 4}}, 28},
        {"wider than the column, centred", {{{600, 20}, true}}, {{0, 4}}, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BlockPreviewRenderer> renderers;
        for (const auto& [size, centred] : c.previews)
            renderers.push_back(picture(size, QColor(255, 0, 0), centred));
        // The renderers are copied into the factory because the vector ends with this case, while
        // the view keeps the factory until the next give().
        v.give(1, [renderers] { return fragmentWith(renderers); });
        BlockPreviewLayoutFragment& f = v.preview(1);
        EXPECT_EQ(f.textFrame().height(), plain);
        EXPECT_EQ(f.frame().height(), plain + c.growth);
        EXPECT_EQ(v.fragment(2).frame().top(), f.frame().bottom()) << "the next paragraph moves down";
        const auto placed = f.placedRenderers();
        ASSERT_EQ(placed.size(), c.topLefts.size());
        for (std::size_t i = 0; i < placed.size(); ++i)
            EXPECT_EQ(placed[i].rect.topLeft(), c.topLefts[i] + QPointF(0, plain));
        if (placed.empty())
            continue;
        // Drawn where placed.
        const QImage image = v.grab();
        // One pixel inside the corner has the picture's colour; two pixels above it is still in
        // the 4-point gap, so it must be paper.
        const QPointF corner = v.origin(1) + placed.front().rect.topLeft();
        EXPECT_EQ(image.pixelColor(corner.toPoint() + QPoint(1, 1)), QColor(255, 0, 0));
        EXPECT_EQ(image.pixelColor(corner.toPoint() + QPoint(1, -2)), paper);
    }
}

TEST(BlockPreviewLayoutFragment, TheSurfaceReachesTheLabelAndTheDecorations)
{
    FragmentView v(QStringLiteral("Heading\nbody"));
    QFont font = PreviewPainting::systemFont(12);
    const LeadingLabel label{QStringLiteral("1.2"), font, QColor(0, 0, 0)};
    const double labelWidth = QFontMetricsF(font).horizontalAdvance(label.text);
    v.give(0, [&] { return fragmentWith({}, label); });
    BlockPreviewLayoutFragment& labelled = v.preview(0);
    EXPECT_EQ(labelled.labelWidth(), labelWidth);
    // The label ends 10 points left of the text, so the surface needs its width plus 10; the
    // expected 12 leaves 2 to spare.
    EXPECT_DOUBLE_EQ(labelled.renderingSurfaceBounds().left(), -(labelWidth + 12));
    // The label sits 10 pt left of the text, 3 pt below its top.
    const QImage image = v.grab();
    QRect ink;
    const QPointF origin = v.origin(0);
    // Collects the smallest rectangle round the dark pixels left of the text. The scan stops 2
    // pixels short of the text, so that its own glyphs are not taken for the label.
    for (int y = int(origin.y()); y < int(origin.y()) + 20; ++y)
        for (int x = 0; x < int(origin.x()) - 2; ++x)
            if (image.pixelColor(x, y).lightness() < 120)
                ink = ink.united(QRect(x, y, 1, 1));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.left(), origin.x() - labelWidth - 10, 2);
    EXPECT_LE(ink.right(), origin.x() - 10);
    EXPECT_GE(ink.right(), origin.x() - 10 - 5);

    const FragmentDecoration::Rule rule{QColor(0, 0, 0)};
    v.give(1, [&] {
        return fragmentWith({}, std::nullopt, {decoration(rule, 0, 1000, 0, true, true), decoration(rule, 20, 400, 3, true, false, 7)});
    });
    // The surface covers both rules at once. Its left comes from the second, 20 + 18 = 38 outside
    // the text, and its right from the first, 1000 + 18. The top is the second's pad of 3 and the
    // bottom its gapFill of 7, with no pad added to it.
    const QRectF surface = v.preview(1).renderingSurfaceBounds();
    EXPECT_EQ(surface.left(), -38);
    EXPECT_EQ(surface.right(), 1000 + 18);
    EXPECT_EQ(surface.top(), -3);
    EXPECT_EQ(surface.bottom(), v.preview(1).textFrame().height() + 7);
}

TEST(BlockPreviewLayoutFragment, PanelsComeOnlyFromTheBackgroundPassAndJoinAcrossFragments)
{
    // A quote over three paragraphs with 10 pt between paragraphs, then a plain one.
    FragmentView v(QStringLiteral("quote one\nquote two\nquote three\nafter"));
    const QColor tint(200, 220, 255);
    const double gap = 10;
    // Every box but the last fills the 10 points below it, so that the next one joins on without a
    // stripe of paper between them.
    const auto panelOf = [&](bool start, bool end) {
        return decoration(FragmentDecoration::Panel{tint}, 12, 300, 6, start, end, end ? 0 : gap);
    };
    v.give(0, [&] { return fragmentWith({}, std::nullopt, {panelOf(true, false)}); });
    v.give(1, [&] { return fragmentWith({}, std::nullopt, {panelOf(false, false)}); });
    v.give(2, [&] { return fragmentWith({}, std::nullopt, {panelOf(false, true)}); });

    // Drawn by the fragment alone, an all-panel fragment leaves its picture untouched but for the text.
    const BlockPreviewLayoutFragment& middle = v.preview(1);
    QImage alone(700, 200, QImage::Format_ARGB32);
    alone.fill(paper);
    {
        QPainter painter(&alone);
        TextDrawContext context;
        context.origin = QPointF(100, 50);
        context.dirtyRect = QRectF(0, 0, 700, 200);
        middle.draw(painter, context);
    }
    // The box reaches 12 + 8 = 20 points left of the text, which starts at x = 100. So x = 84 lies
    // inside it and would be tinted if draw() painted panels.
    EXPECT_EQ(alone.pixelColor(100 - 12 - 4, 55), paper);

    // The background pass: the middle box extends 6 pt above its lines and gap + 6 below them.
    QImage panels(700, 200, QImage::Format_ARGB32);
    panels.fill(paper);
    {
        QPainter painter(&panels);
        middle.drawPanelBackgrounds(painter, QPointF(100, 50));
    }
    const double height = middle.textBodyRect().height();
    const int x = 150; // clear of the rounded corners
    // The top edge is at 50 - 6 = 44, so row 44 is tinted and row 43 is not. At the bottom the row
    // holding the edge itself is left out, because the text height can be fractional and the edge
    // may fall within a pixel.
    EXPECT_EQ(panels.pixelColor(x, 50 - 6), tint);
    EXPECT_EQ(panels.pixelColor(x, 50 - 7), paper);
    EXPECT_EQ(panels.pixelColor(x, int(50 + height + gap + 6) - 1), tint);
    EXPECT_EQ(panels.pixelColor(x, int(50 + height + gap + 6) + 1), paper);

    // In the view the three boxes make one band behind the text, from pad above the first
    // to pad below the last.
    const QImage image = v.grab();
    const QPointF first = v.origin(0);
    const QPointF last = v.origin(2);
    const double lastBottom = last.y() + v.preview(2).textBodyRect().height();
    // The box starts 20 points left of the text. A column 4 points inside it meets no glyphs, so
    // each row there must show the plain tint; a seam between two boxes would fail the loop.
    const int bandX = int(first.x()) - 12 - 8 + 4;
    for (int y = int(first.y() - 6) + 2; y < int(lastBottom + 6) - 2; ++y)
        ASSERT_EQ(image.pixelColor(bandX, y), tint) << y;
    EXPECT_EQ(image.pixelColor(bandX, int(first.y() - 6) - 2), paper);
    EXPECT_EQ(image.pixelColor(bandX, int(lastBottom + 6) + 2), paper);
}

TEST(BlockPreviewLayoutFragment, BulletsAndCheckboxesSitOnTheirMarkers)
{
    FragmentView v(QStringLiteral("- [ ] ab \n-"));
    QFont font = PreviewPainting::systemFont(14);
    const QColor blue(0, 0, 255);
    // The cell runs past the end of the line: the box is still drawn against the line's end.
    v.give(0, [&] {
        return fragmentWith({}, std::nullopt,
            {decoration(FragmentDecoration::Checkbox{false, blue, paper, font, 2, 50}, 0, 0, 0, true, true)});
    });
    // A marker that is its line's last character.
    v.give(1, [&] {
        return fragmentWith({}, std::nullopt,
            {decoration(FragmentDecoration::Bullet{QStringLiteral("\u25A0"), font, QColor(255, 0, 0), 0}, 0, 0, 0, true, true)});
    });
    const QImage image = v.grab();

    BlockPreviewLayoutFragment& task = v.preview(0);
    const TextLineFragment& taskLine = task.lineFragments().front();
    const double lastX = task.locationForCharacter(task.range().location + task.range().length - 1).x();
    // The side the box is expected to have: a cap height of 10 would give 15.5, rounded to 16.
    const double side = std::round(QFontMetricsF(font).capHeight() * 1.55);
    const QPointF taskOrigin = v.origin(0);
    // The box's right edge is at the line's last character, never left of the marker.
    const QPointF boxRight(taskOrigin.x() + lastX - 1, taskOrigin.y() + taskLine.baseline - QFontMetricsF(font).capHeight() / 2);
    // Paper has full blue as well, so the red has to be low too before the pixel counts as part of
    // the box.
    EXPECT_GT(image.pixelColor(boxRight.toPoint()).blue(), 200);
    EXPECT_LT(image.pixelColor(boxRight.toPoint()).red(), 200);
    // A box set at the opening bracket, character 2, would end left of lastX. This makes the blue
    // pixel above proof that the box is placed against the end of the line.
    EXPECT_GT(lastX - side, task.locationForCharacter(task.range().location + 2).x());

    BlockPreviewLayoutFragment& item = v.preview(1);
    const QPointF itemOrigin = v.origin(1);
    const double markerX = item.locationForCharacter(item.range().location).x();
    const double glyphWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("\u25A0"));
    QRect red;
    for (int y = int(itemOrigin.y()); y < int(itemOrigin.y() + item.textFrame().height()); ++y)
        for (int x = 0; x < 300; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Paper fails on its full green and the black text on its missing red, so the
            // rectangle grows round the bullet alone.
            if (c.red() > 200 && c.green() < 80)
                red = red.united(QRect(x, y, 1, 1));
        }
    ASSERT_FALSE(red.isEmpty());
    // The glyph ends where the marker begins.
    EXPECT_NEAR(red.right() + 1, itemOrigin.x() + markerX, 3);
    EXPECT_GT(red.left(), itemOrigin.x() + markerX - glyphWidth - 2);
}

TEST(BlockPreviewLayoutFragment, AnEmptyLastLineEndsTheDecorations)
{
    // The document's last paragraph ends in a line separator, so its last line is empty.
    FragmentView v(QStringLiteral("before\n  indented\u2028"));
    const QColor bar(0, 150, 0);
    v.give(1, [&] {
        return fragmentWith({}, std::nullopt, {decoration(FragmentDecoration::LeftBar{bar}, 0, 300, 0, true, true)});
    });
    BlockPreviewLayoutFragment& f = v.preview(1);
    // U+2028 breaks the line without ending the paragraph, so one fragment holds two lines, the
    // second without characters.
    ASSERT_EQ(f.lineFragments().size(), 2u);
    ASSERT_EQ(f.lineFragments().back().characterRange.length, 0);
    const QRectF body = f.textBodyRect();
    // The body ends where the empty line begins, so a decoration drawn along it covers the first
    // line only.
    EXPECT_EQ(body.height(), f.lineFragments().back().typographicBounds.top());
    EXPECT_EQ(body.left(), f.lineFragments().front().typographicBounds.left());
    const QImage image = v.grab();
    const QPointF origin = v.origin(1);
    // The bar starts 8 points left of the body; the extra 1 puts the tested column inside it.
    const int x = int(origin.x() + body.left() - 8) + 1;
    EXPECT_EQ(image.pixelColor(x, int(origin.y() + body.height()) - 5), bar);
    EXPECT_EQ(image.pixelColor(x, int(origin.y() + body.height()) + 2), paper);
}

TEST(BlockPreviewLayoutFragment, TableRenderingIsTheFirstTableBelowTheOthers)
{
    FragmentView v(QStringLiteral("one\ntwo"));
    TableData data;
    data.header = {AttributedString("A"), AttributedString("B")};
    TableLayout layout(data, true, nullptr, 300);
    const QSizeF size = layout.size;
    const TablePreviewRenderer table{layout, size, QColor(0, 0, 0), QColor(0, 200, 0), {}, DrawingAppearance::light};
    v.give(0, [&] { return fragmentWith({picture({100, 50}, Qt::red)}); });
    // The two tables are equal, so their position alone tells which one is reported: the second
    // would lie lower by the table's height plus 8.
    v.give(1, [&] { return fragmentWith({picture({100, 50}, Qt::red, true), table, table}); });
    EXPECT_FALSE(v.preview(0).tableRendering().has_value());
    const auto rendering = v.preview(1).tableRendering();
    ASSERT_TRUE(rendering.has_value());
    const double text = v.preview(1).textFrame().height();
    // The picture takes 4 + 50 + 4 and the table has 4 above it, so it starts 62 points below the
    // text. Its x stays 0, as centring the picture does not move the table.
    EXPECT_EQ(rendering->rect, QRectF(QPointF(0, text + 4 + 50 + 8), size));
    EXPECT_EQ(rendering->layout->size, size);
}

TEST(BlockPreviewLayoutFragment, DecorationsSortPanelsFirstOuterBeforeInnerKeepingTheRest)
{
    const QFont font = PreviewPainting::systemFont(11);
    // The tag goes into the colour, so that decorations alike in everything else can be told apart
    // and a changed order shows in the comparison.
    const auto panel = [](double inset, int tag) {
        return decoration(FragmentDecoration::Panel{QColor(tag, 0, 0)}, inset, 100, 0, true, true);
    };
    const auto bar = [](double inset, int tag) {
        return decoration(FragmentDecoration::LeftBar{QColor(0, tag, 0)}, inset, 100, 0, true, true);
    };
    const auto label = decoration(FragmentDecoration::CodeLanguage{"swift", font, QColor(0, 0, 1)}, 0, 100, 0, true, true);
    struct Case {
        const char* name;
        std::vector<FragmentDecoration> made;
        std::vector<FragmentDecoration> sorted;
    };
    // Panels move to the front, the larger inset first, because that is the outer box and the
    // inner one has to be painted over it. The others keep their order whatever their inset: a bar
    // at 0, the label and a bar at 9 stay as they are.
    const std::vector<Case> cases = {
        {"code in an alert", {panel(20, 1), bar(20, 2), panel(0, 3), label}, {panel(20, 1), panel(0, 3), bar(20, 2), label}},
        {"inner panel made first", {panel(0, 1), bar(0, 2), panel(20, 3)}, {panel(20, 3), panel(0, 1), bar(0, 2)}},
        {"equal insets keep their order", {bar(0, 1), panel(5, 2), bar(0, 3), panel(5, 4)}, {panel(5, 2), panel(5, 4), bar(0, 1), bar(0, 3)}},
        {"no panels", {bar(0, 1), label, bar(9, 2)}, {bar(0, 1), label, bar(9, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FragmentDecoration> decorations = c.made;
        FragmentDecoration::sort(decorations);
        EXPECT_EQ(decorations, c.sorted);
    }
    // Fonts and colours compare by value.
    EXPECT_EQ(label, decoration(FragmentDecoration::CodeLanguage{"swift", PreviewPainting::systemFont(11), QColor(0, 0, 1)}, 0, 100, 0, true, true));
    EXPECT_NE(label, decoration(FragmentDecoration::CodeLanguage{"swift", PreviewPainting::systemFont(12), QColor(0, 0, 1)}, 0, 100, 0, true, true));
    EXPECT_EQ((LeadingLabel{"1.", font, QColor(1, 2, 3)}), (LeadingLabel{"1.", PreviewPainting::systemFont(11), QColor(1, 2, 3)}));
}

TEST(BlockPreviewLayoutFragment, ALongTableDrawsOnlyTheRowsInTheDirtyRectangle)
{
    const auto tableOf = [](int rows) {
        TableData data;
        data.header = {AttributedString("id"), AttributedString("name")};
        for (int i = 0; i < rows; ++i)
            data.rows.push_back({AttributedString(QString::number(i)), AttributedString(QStringLiteral("item %1").arg(i))});
        TableLayout layout(data, true, nullptr, 300);
        // The size is read before the layout is moved into the renderer, since a moved-from layout
        // cannot be relied on to keep it.
        const QSizeF size = layout.size;
        return TablePreviewRenderer{std::move(layout), size, QColor(0, 0, 0), QColor(0, 200, 0), {},
            DrawingAppearance::light};
    };
    // What drawing the fragment records, with the band from `top` to `bottom` (fragment
    // coordinates) as the dirty rectangle.
    const auto recorded = [](const BlockPreviewLayoutFragment& fragment, double top, double bottom) {
        // A QPicture stores paint commands, not pixels, so the size of its data grows with what
        // was drawn and measures the work without timing it.
        QPicture picture;
        QPainter painter(&picture);
        TextDrawContext context;
        context.origin = QPointF(0, 0);
        context.dirtyRect = QRectF(0, top, 700, bottom - top);
        fragment.draw(painter, context);
        painter.end();
        return picture.size();
    };
    FragmentView v(QStringLiteral("long\nshort"));
    const TablePreviewRenderer longTable = tableOf(2000);
    const TablePreviewRenderer shortTable = tableOf(40);
    v.give(0, [&] { return fragmentWith({longTable}); });
    v.give(1, [&] { return fragmentWith({shortTable}); });
    // A band of 200 points in the middle of the long table against the whole short one.
    const double middle = v.preview(0).frame().height() / 2;
    const auto band = recorded(v.preview(0), middle, middle + 200);
    const auto whole = recorded(v.preview(1), 0, v.preview(1).frame().height());
    EXPECT_GT(band, 0);
    // Drawing all 2000 rows would record far more than the short table's 40 do, so the smaller
    // recording shows that rows outside the band are skipped.
    EXPECT_LT(band, whole);
}
