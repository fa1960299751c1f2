// After an edit the view repaints only the bands of the viewport whose picture changed: the
// paragraphs laid out again and everything that moved. Whatever it leaves alone must look
// exactly as a full repaint would draw it.
#include "platform/text/TextView.h"
#include "support/RepaintRecorder.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace zav;
using zav::test::RepaintRecorder;

namespace {

struct RepaintView {
    TextView view;
    RepaintView(const QString& text, qsizetype caret)
    {
        // A blinking caret would repaint by itself.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        QFont font("DejaVu Sans");
        font.setPixelSize(14);
        view.setFont(font);
        view.resize(360, 400);
        view.show();
        view.activateWindow();
        view.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setPlainText(text);
        view.setSelectedRange({caret, 0});
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // The band of the paragraph holding an offset, in viewport coordinates.
    QRect paragraphBand(qsizetype offset)
    {
        TextLayoutManager& layout = view.layoutManager();
        const qsizetype index = layout.paragraphIndexForOffset(offset);
        const double top = layout.paragraphTop(index) - view.documentOffset().y();
        return QRectF(0, top, view.viewport()->width(), layout.paragraphHeight(index)).toAlignedRect();
    }
};

QString paragraphs(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("Paragraph %1 of a note, short enough for one line.").arg(i);
    return lines.join(u'\n');
}

struct RepaintCase {
    const char* name;
    QString text;
    qsizetype caret;
    std::function<void(TextView&)> edit;
    // Whether the first paragraph, far above the edit, must be left alone.
    bool leavesTheTopAlone;
};

} // namespace

TEST(TextViewRepaint, RepaintsWhatChangedAndLeavesTheRestAsAFullRepaintDrawsIt)
{
    const QString text = paragraphs(14);
    const qsizetype middle = text.indexOf(QStringLiteral("Paragraph 6")) + 10;
    const qsizetype lastStart = text.lastIndexOf(u'\n') + 1;
    const RepaintCase cases[] = {
        {"a letter inside a paragraph", text, middle, [](TextView& v) { QTest::keyClick(&v, Qt::Key_X); }, true},
        {"a line break moves every line below", text, middle, [](TextView& v) { QTest::keyClick(&v, Qt::Key_Return); }, true},
        {"a word that wraps its paragraph onto a second line", text, middle,
            [](TextView& v) { v.insertText(QStringLiteral(" and a good many more words to wrap it")); }, true},
        {"joining the last two paragraphs moves the end of the text", text, lastStart,
            [](TextView& v) { QTest::keyClick(&v, Qt::Key_Backspace); }, true},
        {"deleting a whole middle stretch", text, middle,
            [](TextView& v) {
                const qsizetype at = v.selectedRange().location;
                v.insertText(QString(), {at, v.string().indexOf(QStringLiteral("Paragraph 10")) - at});
            },
            true},
        {"a colour laid over a stretch", text, middle,
            [](TextView& v) { v.layoutManager().addRenderingAttribute({v.selectedRange().location, 30}, AttributeName::foregroundColor, QColor(255, 0, 0)); },
            true},
        {"an edit of the first paragraph", text, 3, [](TextView& v) { QTest::keyClick(&v, Qt::Key_Return); }, false},
    };
    for (const RepaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        RepaintView f(c.text, c.caret);
        const QRect top = f.paragraphBand(0);
        const QImage before = f.view.viewport()->grab().toImage();
        RepaintRecorder recorder;
        f.view.viewport()->installEventFilter(&recorder);
        c.edit(f.view);
        RepaintView::settle();
        f.view.viewport()->removeEventFilter(&recorder);
        const QImage after = f.view.viewport()->grab().toImage();
        ASSERT_EQ(before.size(), after.size());

        const RepaintRecorder::Changes changes = recorder.changesBetween(before, after);
        EXPECT_GT(changes.changed, 0);
        EXPECT_EQ(changes.missed, 0) << "pixels that changed but were not repainted";
        if (c.leavesTheTopAlone) {
            EXPECT_FALSE(recorder.painted.intersects(top)) << "repainted the first paragraph";
        }
    }
}

TEST(TextViewRepaint, TypingInsideALineLeavesTheScrollRangeAndBarAlone)
{
    // Taller than the view, so the bar shows; the typed paragraph, in a larger font than the
    // view's (as a heading is), is taller than its estimate and keeps its line count.
    const QString text = paragraphs(60);
    const qsizetype start = text.indexOf(QStringLiteral("Paragraph 6"));
    RepaintView f(text, start + 10);
    QFont large("DejaVu Sans");
    large.setPixelSize(26);
    f.view.textStorage().addAttribute({start, 20}, AttributeName::font, large);
    RepaintView::settle();
    QScrollBar* bar = f.view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int maximum = bar->maximum();
    std::vector<int> maximums;
    QObject::connect(bar, &QScrollBar::rangeChanged, [&](int, int max) { maximums.push_back(max); });
    RepaintRecorder recorder;
    bar->installEventFilter(&recorder);
    QTest::keyClick(&f.view, Qt::Key_X);
    RepaintView::settle();
    bar->removeEventFilter(&recorder);
    EXPECT_TRUE(maximums.empty()) << "the range moved to " << maximums.front() << " from " << maximum;
    EXPECT_TRUE(recorder.painted.isEmpty());
}
