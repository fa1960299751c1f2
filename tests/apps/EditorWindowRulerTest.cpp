// The line numbers as the editor host draws them beside the tour note: each number on its line's
// first baseline, none stacked over another, none beside source hidden behind a preview.
#include "EditorWindow.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zav;

namespace {

// The tour note in preview mode with the line numbers on.
struct NumberedTour {
    EditorWindow window{test::sourcePath(QStringLiteral("examples/tour/Welcome.md"))};

    NumberedTour()
    {
        QString error;
        EXPECT_TRUE(window.open(&error)) << error.toStdString();
        window.resize(900, 700);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (QAction* action : window.findChildren<QAction*>())
            if (action->text() == QStringLiteral("&Line Numbers") && !action->isChecked())
                action->trigger();
        EXPECT_TRUE(window.ruler().isVisible());
    }
    MarkdownTextView& view() { return window.textView(); }
    // Puts the line holding `offset` near the top of the window and lets it lay out and draw.
    void scrollTo(qsizetype offset)
    {
        QTest::qWait(50);
        const QRectF caret = view().layoutManager().caretRect(offset);
        view().verticalScrollBar()->setValue(int(caret.top()) - 40);
        for (int i = 0; i < 5; ++i) {
            view().viewport()->repaint();
            QTest::qWait(20);
        }
    }
};

} // namespace

// Beside the tour's table and the headings around it: every number sits on the first baseline
// of the line it numbers, no two numbers' boxes overlap, the table's hidden source lines (which
// take no height of their own) get none, and the ruler's picture has ink only in those boxes.
TEST(EditorWindowRuler, NumbersStandOnTheirLinesBaselinesBesideTheTourTable)
{
    NumberedTour tour;
    MarkdownTextView& view = tour.view();
    const QString text = view.string();
    const qsizetype table = text.indexOf(QStringLiteral("| Item"));
    const qsizetype heading = text.indexOf(QStringLiteral("## A table"));
    const qsizetype tableEnd = text.indexOf(QStringLiteral("-->"), table); // the end of its comment
    const qsizetype afterTable = text.indexOf(QStringLiteral("## Alerts"));
    ASSERT_GT(table, heading);
    ASSERT_GT(tableEnd, table);
    ASSERT_GT(afterTable, tableEnd);
    tour.scrollTo(heading);

    LineNumberRulerView& ruler = tour.window.ruler();
    const std::vector<LineNumberRulerView::Label> labels = ruler.labels();
    ASSERT_GE(labels.size(), 4u);
    const QFontMetricsF metrics(LineNumberRulerView::labelFont());
    const auto lineOf = [&](qsizetype offset) { return ruler.lineNumber(offset); };
    const auto lineStart = [&](int number) { return ruler.lineStartsUTF16.at(std::size_t(number - 1)); };
    const QPointF viewportInRuler = view.viewport()->pos() - ruler.pos();

    bool headingNumbered = false;
    bool lineAfterTableNumbered = false;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const LineNumberRulerView::Label& label = labels[i];
        SCOPED_TRACE(label.number);
        const qsizetype start = lineStart(label.number);
        EXPECT_FALSE(start >= table && start <= tableEnd) << "a hidden table line is numbered";
        const TextLayoutFragment* fragment = view.layoutManager().layoutFragmentForOffset(start);
        ASSERT_NE(fragment, nullptr);
        ASSERT_FALSE(fragment->lineFragments().empty());
        EXPECT_GE(fragment->lineFragments().front().typographicBounds.height(), 1.0);
        const double baseline = view.viewportPointFromView(QPointF(0, view.textContainerOrigin().y() + fragment->frame().top()
                                                               + fragment->lineFragments().front().baseline))
                                    .y()
            + viewportInRuler.y();
        EXPECT_NEAR(label.baselineStart.y(), baseline, 0.5) << "the number is off its line's baseline";
        if (i > 0) {
            const LineNumberRulerView::Label& above = labels[i - 1];
            EXPECT_GT(label.number, above.number);
            EXPECT_GE(label.baselineStart.y() - metrics.ascent(), above.baselineStart.y() + metrics.descent())
                << "overlaps number " << above.number;
        }
        headingNumbered |= label.number == lineOf(heading);
        lineAfterTableNumbered |= label.number == lineOf(afterTable);
    }
    EXPECT_TRUE(headingNumbered);
    EXPECT_TRUE(lineAfterTableNumbered) << "the table and what follows it are in view";
    // Every line of the table's source is hidden behind its preview and takes no height.
    for (int number = lineOf(table); number <= lineOf(tableEnd); ++number) {
        const TextLayoutFragment* fragment = view.layoutManager().layoutFragmentForOffset(lineStart(number));
        ASSERT_NE(fragment, nullptr);
        EXPECT_LT(fragment->lineFragments().front().typographicBounds.height(), 1.0) << "line " << number;
    }

    // What is drawn: the ink of the ruler's picture lies in the numbers' boxes only.
    const QImage image = ruler.grab().toImage();
    const double scale = image.devicePixelRatio();
    std::vector<bool> inked(std::size_t(image.height()), false);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0 && image.pixelColor(x, y) != ruler.palette().color(QPalette::Window))
                inked[std::size_t(y)] = true;
    int rowsWithInk = 0;
    for (int y = 0; y < image.height(); ++y) {
        if (!inked[std::size_t(y)])
            continue;
        ++rowsWithInk;
        const double at = y / scale;
        const bool inABox = std::any_of(labels.begin(), labels.end(), [&](const LineNumberRulerView::Label& label) {
            return at >= label.baselineStart.y() - metrics.ascent() - 1 && at <= label.baselineStart.y() + metrics.descent() + 1;
        });
        EXPECT_TRUE(inABox) << "ink at row " << y;
    }
    EXPECT_GT(rowsWithInk, 0);
}
