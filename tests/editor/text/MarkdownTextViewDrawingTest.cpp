/*
 * Checks what the text view really paints in its margins, by grabbing its viewport and counting
 * pixels near a known colour. A canvas shows a view and lays out its text; a test then sets the
 * view's gutters, continuation ranges or author marks, or lets the authorship painter hand them
 * over, and grabs an image. The rectangles to inspect are computed from the view's own layout, so
 * layout has to be complete before they are read. The view stays unscrolled, which keeps view and
 * image coordinates aligned.
 */
#include "editor/text/MarkdownTextView.h"

#include <QFontDatabase>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace zav;

namespace {

// The three colours differ from each other, and from black and white, by more than the tolerance
// of 70 in at least one channel, so text and background are not counted as marks.
const QColor numberRed(220, 0, 0);
const QColor strokeGreen(0, 180, 0);
const QColor strokeBlue(0, 0, 220);

// A shown view whose left margin leaves room for numbers and strokes.
struct Canvas {
    MarkdownTextView view;

    // The default origin of 60 puts author strokes at x 50, ten points to the left of the text,
    // and leaves them clear of the image's edge.
    explicit Canvas(const QString& text, double originX = 60)
    {
        view.resize(420, 360);
        view.setTextContainerInset(QSizeF(originX, 4));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setPlainText(text);
        // Lays out the whole text at once, because `lineOf` and the tests read segments and
        // fragments directly.
        view.layoutManager().ensureLayout(TextRange{0, text.size()});
    }

    // A character's line box in view coordinates.
    QRectF lineOf(qsizetype offset)
    {
        // The offset must lie in laid-out text: `front()` needs at least one segment. The
        // translation turns container coordinates into view coordinates.
        return view.layoutManager().textSegments({offset, 1}).front().translated(view.textContainerOrigin());
    }

    // Counts the pixels of a rectangle (view coordinates; the view is not scrolled) close to a colour.
    static int count(const QImage& image, const QRectF& rect, const QColor& colour)
    {
        int n = 0;
        // The rectangle grows outward to whole pixels and is then clipped, so a band partly
        // outside the image is no error. A point counts as one image pixel.
        const QRect r = rect.toAlignedRect().intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Every channel must be within the tolerance. Red blended half and half with white
                // is about (237, 127, 127) and does not count, so faint antialiased edges are
                // ignored.
                if (std::abs(c.red() - colour.red()) < 70 && std::abs(c.green() - colour.green()) < 70
                    && std::abs(c.blue() - colour.blue()) < 70)
                    ++n;
            }
        return n;
    }

    QImage grab() { return view.viewport()->grab().toImage(); }
};

} // namespace

TEST(MarkdownTextViewDrawing, LineNumbersAndWrapMarksSitWhereTheGutterSays)
{
    // The offsets that follow are alpha 4, beta 10 and gamma 15; the closing fence starts at 21.
    const QString code = QStringLiteral("```\nalpha\nbeta\ngamma\n```\n");
    const QString longLine = QStringLiteral("wrapping code ").repeated(12);
    const QString text = code + longLine + "\n" + longLine + "\nend";
    Canvas c(text);
    const qsizetype alpha = text.indexOf(u"alpha");
    const qsizetype beta = text.indexOf(u"beta");
    const qsizetype gamma = text.indexOf(u"gamma");
    const qsizetype wrapped = code.size();
    const qsizetype unmarked = wrapped + longLine.size() + 1;

    // The first long line hangs its continuation lines by 40 points.
    ParagraphStyle hanging;
    hanging.headIndent = 40;
    AttributedString::Attributes attributes;
    attributes.paragraphStyle = hanging;
    // Only the first long paragraph gets the hanging indent. The change comes after the canvas
    // laid out the text, hence the second `ensureLayout` before the grab.
    c.view.textStorage().addAttributes({wrapped, longLine.size()}, attributes);

    const double indent = 30;
    QFont numberFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    numberFont.setPointSize(11);
    c.view.codeGutters = {{{alpha, gamma + 6 - alpha}, {alpha, gamma}, indent}};
    c.view.codeContinuations = {{wrapped, longLine.size()}};
    c.view.codeNumberStyle = MarkdownTextView::CodeNumberStyle{numberFont, numberRed, 10};
    c.view.layoutManager().ensureLayout(TextRange{0, text.size()});
    const QImage image = c.grab();
    if (qEnvironmentVariableIsSet("ZAV_SAVE_GRAB"))
        image.save(qEnvironmentVariable("ZAV_SAVE_GRAB"));

    // Numbers end `gap` points before the indent, on the first line's baseline.
    const double numberRight = c.view.textContainerOrigin().x() + indent - 10;
    // The baseline is relative to the fragment, so the fragment's top and the container's origin
    // are added to get a view coordinate.
    auto baselineOf = [&](qsizetype offset) {
        TextLayoutFragment* f = c.view.layoutManager().layoutFragmentForOffset(offset);
        return c.view.textContainerOrigin().y() + f->frame().top() + f->lineFragments().front().baseline;
    };
    // With the origin at 60, numbers end at 60 + 30 - 10 = 80. This band reaches to 80.5 and the
    // next one starts at 81.5, so after rounding to whole pixels they share no column.
    auto numberBand = [&](qsizetype offset) { return QRectF(numberRight - 20, baselineOf(offset) - 5, 20.5, 5); };
    auto pastNumber = [&](qsizetype offset) { return QRectF(numberRight + 1.5, baselineOf(offset) - 5, 20, 5); };
    EXPECT_GT(Canvas::count(image, numberBand(alpha), numberRed), 0) << "line 1";
    EXPECT_EQ(Canvas::count(image, numberBand(beta), numberRed), 0) << "not a numbered line";
    EXPECT_GT(Canvas::count(image, numberBand(gamma), numberRed), 0) << "line 2";
    EXPECT_EQ(Canvas::count(image, pastNumber(alpha), numberRed), 0) << "nothing right of the number's edge";
    EXPECT_EQ(c.view.gutterLine(alpha), std::make_pair(1, indent));
    EXPECT_EQ(c.view.gutterLine(gamma), std::make_pair(2, indent));
    EXPECT_FALSE(c.view.gutterLine(beta));
    EXPECT_FALSE(c.view.gutterLine(gamma + 6)) << "a gutter's end is outside it";

    // Wrap marks: centred in the 40-point hanging indent of each continuation line.
    TextLayoutFragment* fragment = c.view.layoutManager().layoutFragmentForOffset(wrapped);
    const auto& lines = fragment->lineFragments();
    // Three lines give at least two continuation lines, so the check covers more than the first
    // mark.
    ASSERT_GE(lines.size(), 3u);
    const QPointF origin = c.view.textContainerOrigin() + fragment->frame().topLeft();
    const double markWidth = QFontMetricsF(numberFont).horizontalAdvance(MarkdownTextView::wrapMark);
    // Centres the mark in the 40-point indent; a mark wider than that starts at the indent's left
    // edge and not before it.
    const double markLeft = origin.x() + std::max(0.0, (40 - markWidth) * 0.5);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRectF band(markLeft - 1, origin.y() + lines[i].typographicBounds.top(), markWidth + 2, lines[i].typographicBounds.height());
        if (i == 0) {
            EXPECT_EQ(Canvas::count(image, band, numberRed), 0) << "the first line has no mark";
        } else {
            EXPECT_GT(Canvas::count(image, band, numberRed), 0) << "continuation line " << i;
        }
    }
    // A wrapped line outside every continuation range has no marks.
    TextLayoutFragment* other = c.view.layoutManager().layoutFragmentForOffset(unmarked);
    // Covers the same 40-point strip over the paragraph's full height, so a mark on any of its
    // lines would be found.
    const QRectF otherBand(c.view.textContainerOrigin().x(), c.view.textContainerOrigin().y() + other->frame().top(), 40, other->frame().height());
    EXPECT_EQ(Canvas::count(image, otherBand, numberRed), 0);

    // Without a number style nothing is drawn, gutters or not.
    c.view.codeNumberStyle.reset();
    const QImage plain = c.grab();
    EXPECT_EQ(Canvas::count(plain, numberBand(alpha), numberRed), 0);
}

TEST(MarkdownTextViewDrawing, AuthorshipStrokesMergeAcrossLinesOfOneColour)
{
    const QString text = QStringLiteral("first line\nsecond line\nthird line\nfourth line\n");
    auto lineRange = [&](int n) {
        qsizetype start = 0;
        for (int i = 0; i < n; ++i)
            start = text.indexOf(u'\n', start) + 1;
        return TextRange{start, text.indexOf(u'\n', start) - start};
    };
    struct Case {
        const char* name;
        std::vector<AuthorshipPainter::Stroke> strokes;
        std::size_t rects;
    };
    const std::vector<Case> cases = {
        {"adjacent lines of one colour are one stroke", {{lineRange(0), strokeGreen}, {lineRange(1), strokeGreen}}, 1},
        {"a line between them keeps two strokes", {{lineRange(0), strokeGreen}, {lineRange(2), strokeGreen}}, 2},
        {"different colours never merge", {{lineRange(0), strokeGreen}, {lineRange(1), strokeBlue}}, 2},
        {"one stroke over two lines is one rectangle", {{{0, lineRange(1).end()}, strokeGreen}}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(text);
        // Set directly on the view, without the painter, so this test covers only how the view
        // merges and draws strokes.
        c.view.authorMarks = k.strokes;
        const auto rects = c.view.strokeRects();
        ASSERT_EQ(rects.size(), k.rects);
        for (const auto& [rect, colour] : rects) {
            EXPECT_EQ(rect.left(), 50); // ten points left of the container
            EXPECT_EQ(rect.width(), 3);
        }
        const QImage image = c.grab();
        // Where the first two lines meet, a merged stroke is one unbroken fill.
        const double seam = c.lineOf(lineRange(1).location).top();
        const QRectF across(50.5, seam - 2, 2, 4);
        const bool merged = k.rects == 1;
        const QRect pixels = across.toAlignedRect();
        EXPECT_EQ(Canvas::count(image, across, strokeGreen) == pixels.width() * pixels.height(), merged);
    }

    // A stroke normally starts ten points left of the container, so 40 gives 30. For an origin of
    // 8 that would be -2, outside the view, and the stroke is held at 1.
    for (const auto& [originX, strokeX] : {std::pair{8.0, 1.0}, std::pair{40.0, 30.0}}) {
        Canvas c(text, originX);
        c.view.authorMarks = {{lineRange(0), strokeGreen}};
        ASSERT_EQ(c.view.strokeRects().size(), 1u);
        EXPECT_EQ(c.view.strokeRects().front().first.left(), strokeX) << originX;
        EXPECT_GT(Canvas::count(c.grab(), QRectF(strokeX + 0.5, c.lineOf(0).center().y() - 2, 2, 4), strokeGreen), 0);
    }
}

// The authorship painter gives the editor's view the marks of a code block inside an AI run, and
// the view draws them in its margin; switched off, the marks and their stroke go.
TEST(MarkdownTextViewDrawing, AuthorshipPainterHandsTheViewItsCodeMarks)
{
    const QString text = QStringLiteral("intro\n```\ncode\n```\nafter\n");
    Canvas c(text);
    const qsizetype fence = text.indexOf(u"```"_qs);
    const TextRange block{fence, text.indexOf(u"after"_qs) - fence};
    AuthorshipPainter painter;
    painter.isEnabled = true;
    // With a single colour in the list, the AI run has to be drawn in the green that the pixel
    // check counts.
    painter.theme.colors.authorship = Theme::AuthorshipColors{QStringList{strokeGreen.name()}, std::nullopt, std::nullopt};
    painter.code = {block};
    // The run spans the whole text, yet the view must receive one mark, for the code block alone:
    // offsets 6 to 19, both fences included.
    const std::vector<AuthorRun> runs{{{0, text.size()}, Author{Author::Kind::ai, std::nullopt, std::nullopt}}};
    painter.paint(c.view, runs);
    ASSERT_EQ(c.view.authorMarks.size(), 1u);
    EXPECT_EQ(c.view.authorMarks.front().range, block);
    EXPECT_EQ(c.view.authorMarks, painter.marks());
    const double codeLine = c.lineOf(text.indexOf(u"code"_qs)).center().y();
    EXPECT_GT(Canvas::count(c.grab(), QRectF(50.5, codeLine - 2, 2, 4), strokeGreen), 0);

    painter.isEnabled = false;
    // Switching the painter off changes nothing in the view until it paints again; that call
    // clears the marks handed over earlier.
    painter.paint(c.view, runs);
    EXPECT_TRUE(c.view.authorMarks.empty());
    EXPECT_EQ(Canvas::count(c.grab(), QRectF(50.5, codeLine - 2, 2, 4), strokeGreen), 0);
}
