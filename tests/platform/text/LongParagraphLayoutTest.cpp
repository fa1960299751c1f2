// A paragraph far longer than a screen (a note of one endless line) is laid out only as far down
// as it is shown or asked for; the rest of its height is estimated. What is laid out must be
// exactly what a whole layout gives, wherever the caret, a click or the view goes.
#include "platform/text/BasicTextStorage.h"
#include "platform/text/TextLayoutFragment.h"
#include "platform/text/TextLayoutManager.h"
#include "platform/text/TextView.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace zav;

namespace {

QFont longParagraphFont()
{
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    return font;
}

// Words of varied length, so that lines wrap at varied places; no line break anywhere.
QString endlessLine(qsizetype length)
{
    QString text;
    text.reserve(length + 16);
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral("w%1%2 ").arg(i * 7919 % 1000).arg(QString(i % 5, u'o'));
    text.truncate(length);
    return text;
}

struct LongParagraphHost {
    BasicTextStorage storage;
    TextLayoutManager layout{storage};
    explicit LongParagraphHost(const QString& text)
        : storage(AttributedString(text))
    {
        layout.setDefaultFont(longParagraphFont());
        layout.setContainerWidth(400);
    }
};

// The same text laid out whole: what every partial layout must agree with.
struct WholeLayout : LongParagraphHost {
    explicit WholeLayout(const QString& text)
        : LongParagraphHost(text)
    {
        layout.ensureLayout(TextRange{0, storage.length()});
    }
};

QImage drawn(TextLayoutManager& layout, const QRectF& area)
{
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    layout.ensureLayout(area);
    for (qsizetype i = layout.paragraphIndexAtY(area.top()); i < layout.paragraphCount() && layout.paragraphTop(i) < area.bottom(); ++i) {
        TextLayoutFragment* fragment = layout.layoutFragment(i);
        TextDrawContext context;
        context.origin = fragment->frame().topLeft();
        context.dirtyRect = area;
        fragment->draw(painter, context);
    }
    return image;
}

constexpr qsizetype longParagraphLength = 300000;

} // namespace

TEST(LongParagraphLayout, OnlyTheShownStartIsLaidOutAndTheRestIsEstimated)
{
    const QString text = endlessLine(longParagraphLength) + QStringLiteral("\nafter");
    LongParagraphHost host(text);
    WholeLayout whole(text);
    ASSERT_FALSE(whole.layout.layoutFragment(0)->isLaidOutInPart());
    const double realHeight = whole.layout.paragraphHeight(0);

    host.layout.ensureLayout(QRectF(0, 0, 400, 700));
    TextLayoutFragment* fragment = host.layout.layoutFragment(0);
    ASSERT_TRUE(fragment->isLaidOutInPart());
    EXPECT_LT(fragment->laidOutEnd(), longParagraphLength / 10);
    EXPECT_GE(fragment->laidOutHeight(), 700);
    EXPECT_EQ(fragment->lineFragments().back().characterRange.end(), fragment->laidOutEnd());
    // The estimate stands for the rest: close to the real height, and the paragraph after starts below it.
    EXPECT_NEAR(host.layout.paragraphHeight(0), realHeight, realHeight * 0.1);
    EXPECT_DOUBLE_EQ(host.layout.paragraphHeight(0), fragment->frame().height());
    EXPECT_DOUBLE_EQ(host.layout.paragraphTop(1), host.layout.paragraphHeight(0));
    EXPECT_DOUBLE_EQ(host.layout.documentHeight(), host.layout.paragraphHeight(0) + host.layout.paragraphHeight(1));

    // Every laid-out line is the whole layout's line, to the character and the pixel.
    const auto& wholeLines = whole.layout.layoutFragment(0)->lineFragments();
    const auto& lines = fragment->lineFragments();
    ASSERT_LT(lines.size(), wholeLines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].characterRange, wholeLines[i].characterRange) << "line " << i;
        ASSERT_EQ(lines[i].typographicBounds, wholeLines[i].typographicBounds) << "line " << i;
    }
    WholeLayout reference(text);
    EXPECT_EQ(drawn(host.layout, QRectF(0, 0, 400, 700)), drawn(reference.layout, QRectF(0, 0, 400, 700)));
}

TEST(LongParagraphLayout, TheFarEndIsExactOnceReached)
{
    const QString text = endlessLine(longParagraphLength) + QStringLiteral("\nafter");
    const qsizetype end = longParagraphLength; // the separator: the last place of the long paragraph
    LongParagraphHost host(text);
    WholeLayout whole(text);
    host.layout.ensureLayout(QRectF(0, 0, 400, 700));

    // The caret at the far end stands where a whole layout puts it; so do the segments of a
    // range over the last lines, and a click on the caret finds the offset again.
    EXPECT_EQ(host.layout.caretRect(end), whole.layout.caretRect(end));
    EXPECT_EQ(host.layout.caretRect(end - 1, SelectionAffinity::upstream), whole.layout.caretRect(end - 1, SelectionAffinity::upstream));
    EXPECT_EQ(host.layout.textSegments({end - 300, 300}), whole.layout.textSegments({end - 300, 300}));
    const QRectF caret = host.layout.caretRect(end - 40);
    EXPECT_EQ(host.layout.characterIndexForPoint(caret.center()), end - 40);
    // Reaching the end laid the whole paragraph out: its height is real and the next one moved to it.
    EXPECT_FALSE(host.layout.layoutFragment(0)->isLaidOutInPart());
    EXPECT_DOUBLE_EQ(host.layout.paragraphHeight(0), whole.layout.paragraphHeight(0));
    EXPECT_DOUBLE_EQ(host.layout.paragraphTop(1), whole.layout.paragraphTop(1));
    EXPECT_EQ(host.layout.characterIndexForPoint(QPointF(1, host.layout.paragraphTop(1) + 2)), end + 1);

    // Scrolled to the end, the view draws what a whole layout draws.
    const QRectF bottom(0, host.layout.documentHeight() - 700, 400, 700);
    EXPECT_EQ(drawn(host.layout, bottom), drawn(whole.layout, bottom));
}

TEST(LongParagraphLayout, AMiddleRectangleIsLaidOutAsTheWholeLayoutHasIt)
{
    const QString text = endlessLine(longParagraphLength);
    LongParagraphHost host(text);
    WholeLayout whole(text);
    // Halfway down the estimate: the lines down to there are laid out (more than asked, as the
    // estimate was a guess) and agree with the whole layout there.
    const QRectF middle(0, host.layout.documentHeight() / 2, 400, 700);
    host.layout.ensureLayout(middle);
    TextLayoutFragment* fragment = host.layout.layoutFragment(0);
    ASSERT_TRUE(fragment->isLaidOutInPart());
    EXPECT_GE(fragment->laidOutHeight(), middle.bottom());
    EXPECT_EQ(fragment->lineFragments().size() < whole.layout.layoutFragment(0)->lineFragments().size(), true);
    EXPECT_EQ(drawn(host.layout, middle), drawn(whole.layout, middle));
}

TEST(LongParagraphLayout, TypingAtTheStartLaysOutOnlyTheStartAgain)
{
    LongParagraphHost host(endlessLine(longParagraphLength));
    host.layout.ensureLayout(QRectF(0, 0, 400, 700));
    const qsizetype laidOut = host.layout.layoutFragment(0)->laidOutEnd();
    host.storage.replaceCharacters({10, 0}, QStringLiteral("typed "));
    EXPECT_FALSE(host.layout.isLaidOut(0));
    host.layout.ensureLayout(QRectF(0, 0, 400, 700));
    TextLayoutFragment* fragment = host.layout.layoutFragment(0);
    EXPECT_TRUE(fragment->isLaidOutInPart());
    EXPECT_LT(fragment->laidOutEnd(), 2 * laidOut);
    WholeLayout whole(host.storage.string());
    EXPECT_EQ(drawn(host.layout, QRectF(0, 0, 400, 700)), drawn(whole.layout, QRectF(0, 0, 400, 700)));
}

TEST(LongParagraphLayout, ShortParagraphsAreAlwaysLaidOutWhole)
{
    LongParagraphHost host(endlessLine(8000));
    host.layout.ensureLayout(QRectF(0, 0, 400, 100));
    EXPECT_FALSE(host.layout.layoutFragment(0)->isLaidOutInPart());
}

TEST(LongParagraphLayout, TheCaretWalksEveryLineOfAParagraphLaidOutInPart)
{
    // Down through the laid-out end goes line by line; Up from the paragraph below lands on the
    // long paragraph's last line, not on the last laid-out one.
    const QString text = endlessLine(longParagraphLength) + QStringLiteral("\nafter");
    TextView view;
    view.setFont(longParagraphFont());
    view.resize(420, 300);
    view.show();
    QApplication::processEvents();
    view.setPlainText(text);
    view.viewport()->grab();
    TextLayoutManager& layout = view.layoutManager();
    ASSERT_TRUE(layout.layoutFragment(0)->isLaidOutInPart());
    const qsizetype laidOutEnd = layout.layoutFragment(0)->laidOutEnd();
    // The start of the third line from the laid-out end.
    const auto& lines = layout.layoutFragment(0)->lineFragments();
    view.setSelectedRange({lines[lines.size() - 3].characterRange.location, 0});
    qsizetype previous = view.selectedRange().location;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(view.doCommand(QStringLiteral("moveDown")));
        const qsizetype now = view.selectedRange().location;
        ASSERT_GT(now, previous) << "step " << i;
        ASSERT_LT(now - previous, 120) << "step " << i << " skipped a line";
        previous = now;
    }
    EXPECT_GT(previous, laidOutEnd);

    view.setSelectedRange({text.size() - 2, 0}); // in "after"
    ASSERT_TRUE(view.doCommand(QStringLiteral("moveUp")));
    EXPECT_GT(view.selectedRange().location, longParagraphLength - 120);
    EXPECT_LE(view.selectedRange().location, longParagraphLength);
}

// A paragraph laid out in part that an edit above moves up: an offset just past its laid-out
// lines is laid out when asked for, not taken as laid out where the paragraph used to reach.
TEST(LongParagraphLayout, AnEditAboveMovesWhereThePartLaidOutEnds)
{
    LongParagraphHost host(QStringLiteral("A short line above\n") + endlessLine(longParagraphLength));
    host.layout.ensureLayout(QRectF(0, 0, 400, 600));
    const TextLayoutFragment* before = host.layout.layoutFragment(1);
    ASSERT_TRUE(before->isLaidOutInPart());
    const qsizetype laidOutEnd = before->laidOutEnd();
    host.storage.replaceCharacters({2, 10}, QString());

    const qsizetype asked = laidOutEnd - 5;
    TextLayoutFragment* fragment = host.layout.layoutFragmentForOffset(asked);
    EXPECT_GT(fragment->laidOutEnd(), asked);
    int line = -1;
    fragment->locationForCharacter(asked, &line);
    ASSERT_GE(line, 0);
    EXPECT_TRUE(fragment->lineFragments()[std::size_t(line)].characterRange.contains(asked));
    EXPECT_EQ(fragment->range().location, 9);
}
