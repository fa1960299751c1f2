// The caret of a styled Markdown view under the keys a writer uses: vertical moves through every
// kind of line, Page Down and Up by a screen, and the caret kept in view when styling moves lines.
#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "editor/text/MarkdownTextView.h"
#include "preview/PreviewThemeSelection.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A shown view restyled after every change, as the editor host does.
struct StyledEditor {
    MarkdownTextView view;
    MarkdownSyntaxStyler styler;
    EditorMode mode;

    explicit StyledEditor(EditorMode mode, QSize size = QSize(700, 320))
        : mode(mode)
    {
        styler.theme = PreviewThemeSelection::quickLookTheme(false);
        QObject::connect(&view, &TextView::textChanged, &view, [this] { restyle(false); });
        view.resize(size);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }

    void restyle(bool force)
    {
        styler.style(view, mode, force);
        view.setTypingAttributes(styler.baseAttributes());
        while (!styler.unstyled().empty() && styler.catchUp(view, mode, std::nullopt, std::chrono::milliseconds(50))) {
        }
    }

    void load(const QString& text, qsizetype caret = 0)
    {
        view.setPlainText(text);
        view.setSelectedRange({caret, 0});
        restyle(true);
        // Drawn once and settled: the scroll bar that the text needs takes its width now, not
        // in the middle of a test.
        view.repaint();
        test::processEvents();
        view.repaint();
    }

    void press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&view, key, modifiers);
    }

    qsizetype caret() const { return view.selectedRange().location; }
    qsizetype lineOf(qsizetype offset) const { return view.layoutManager().paragraphIndexForOffset(offset); }
    qsizetype caretLine() const { return lineOf(caret()); }

    // The caret rectangle in viewport coordinates after the view has drawn.
    QRectF shownCaret()
    {
        view.repaint();
        test::processEvents();
        view.repaint();
        return view.caretRectInView();
    }
    bool caretShown()
    {
        const QRectF caret = shownCaret();
        return caret.top() >= -0.5 && caret.bottom() <= view.viewport()->height() + 0.5;
    }
};

const char* modeName(EditorMode mode) { return mode == EditorMode::preview ? "preview" : "source"; }

// One of every kind of line, none of them wrapping: front matter, a heading, links and images
// whose syntax hides, bulleted and numbered lists, a table (all hidden in preview), a fence, a
// quote, blank lines.
const QString everyKindOfLine = QStringLiteral(
    "---\ntitle: Front\n---\n# Heading\n\nPara with a [link](http://x.y) and ![img](a.png) inside.\n\n"
    "* plain item\n* second item\n\n1. first\n2. second\n\nBefore the table.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
    "```js\ncode\n```\n\n> quote\n\n[only a link](http://x.y)\n\nAfter\n");

} // namespace

// Down and Up stop at every line in turn, through list items and lines whose syntax is hidden,
// in both modes, with Shift too; the caret keeps its x position.
TEST(MarkdownTextViewCaret, VerticalMovesStopAtEveryLine)
{
    for (const EditorMode mode : {EditorMode::preview, EditorMode::source}) {
        SCOPED_TRACE(modeName(mode));
        StyledEditor e(mode);
        e.load(everyKindOfLine);
        const qsizetype lines = e.view.layoutManager().paragraphCount();
        for (qsizetype line = 1; line < lines; ++line) {
            e.press(Qt::Key_Down);
            ASSERT_EQ(e.caretLine(), line) << "after Down " << line << " times";
        }
        e.press(Qt::Key_Down);
        EXPECT_EQ(e.caret(), e.view.string().size());
        for (qsizetype line = lines - 2; line >= 0; --line) {
            e.press(Qt::Key_Up);
            ASSERT_EQ(e.caretLine(), line) << "Up back to line " << line;
        }

        // The note: Down five times from the start reaches "After".
        const QString note = QStringLiteral("Para\n\n* plain item\n* second item\n\nAfter\n");
        for (const QString& list : {note, QString(note).replace(QStringLiteral("* "), QStringLiteral("1. "))}) {
            e.load(list);
            e.press(Qt::Key_Down, 5);
            EXPECT_EQ(e.caret(), list.indexOf(QStringLiteral("After")));
            e.press(Qt::Key_Up, 5);
            EXPECT_EQ(e.caret(), 0);
            e.press(Qt::Key_Down, 3, Qt::ShiftModifier);
            EXPECT_EQ(e.view.selectedRange().location, 0);
            EXPECT_EQ(e.lineOf(e.view.selectedRange().end()), 3);
        }

        // The x position is kept across shorter and hidden lines.
        const QString text = QStringLiteral("wordy line one\n\n* b\n\n| a |\n|---|\n\nwordy line two\n");
        e.load(text, 5);
        e.press(Qt::Key_Down, 7);
        EXPECT_EQ(e.caret(), text.indexOf(QStringLiteral("wordy line two")) + 5);
    }
}

// Page Down moves the caret and the view by one screen less a line: the last line shown stays
// in view, nothing is skipped, press after press; Page Up comes back the same way.
TEST(MarkdownTextViewCaret, PageMovesShowEveryLine)
{
    QString text;
    for (int i = 0; i < 120; ++i)
        text += i % 3 == 0 ? QStringLiteral("* item %1\n").arg(i) : QStringLiteral("Line %1 of the note.\n\n").arg(i);
    for (const EditorMode mode : {EditorMode::preview, EditorMode::source}) {
        SCOPED_TRACE(modeName(mode));
        StyledEditor e(mode);
        e.load(text);
        TextLayoutManager& layout = e.view.layoutManager();
        const double height = e.view.viewport()->height();
        const auto lineRect = [&](qsizetype paragraph) { return layout.caretRect(layout.paragraphRange(paragraph).location); };
        const auto whollyShown = [&](qsizetype paragraph) {
            const double top = e.view.documentOffset().y();
            const QRectF line = lineRect(paragraph);
            return line.top() >= top - 0.5 && line.bottom() <= top + height + 0.5;
        };
        for (int press = 0; press < 6; ++press) {
            SCOPED_TRACE(press);
            e.view.repaint();
            const double top = e.view.documentOffset().y();
            qsizetype lastShown = layout.paragraphIndexAtY(top + height);
            while (lastShown > 0 && !whollyShown(lastShown))
                --lastShown;
            e.press(Qt::Key_PageDown);
            ASSERT_TRUE(e.caretShown());
            EXPECT_GT(e.view.documentOffset().y(), top + height / 2);
            EXPECT_TRUE(whollyShown(lastShown)) << "the last line shown, " << lastShown << ", went out of view";
        }
        for (int press = 0; press < 6; ++press) {
            SCOPED_TRACE(press);
            e.view.repaint();
            const double top = e.view.documentOffset().y();
            if (top <= 0)
                break;
            qsizetype firstShown = layout.paragraphIndexAtY(top);
            while (firstShown + 1 < layout.paragraphCount() && !whollyShown(firstShown))
                ++firstShown;
            e.press(Qt::Key_PageUp);
            ASSERT_TRUE(e.caretShown());
            EXPECT_LE(e.view.documentOffset().y(), std::max(0.0, top - height / 2));
            EXPECT_TRUE(whollyShown(firstShown)) << "the first line shown, " << firstShown << ", went out of view";
        }
    }
}

// A block whose syntax is all hidden (a table, an image alone on its line) keeps one line of
// room, and a selection over it is drawn at least one line high, so it cannot be deleted unseen.
TEST(MarkdownTextViewCaret, HiddenBlocksKeepALineAndShowTheirSelection)
{
    const QString text = QStringLiteral("Before the table.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![pic](a.png)\n\nAfter\n");
    StyledEditor e(EditorMode::preview);
    e.load(text, text.indexOf(u'\n'));
    TextLayoutManager& layout = e.view.layoutManager();
    const double line = 0.9 * QFontMetricsF(layout.defaultFont()).height();
    const qsizetype table = text.indexOf(u'|');
    const qsizetype afterTable = text.indexOf(QStringLiteral("\n\n!")) + 1;
    const qsizetype image = text.indexOf(u'!');
    const auto top = [&](qsizetype offset) { return layout.paragraphTop(layout.paragraphIndexForOffset(offset)); };
    EXPECT_GE(top(afterTable) - top(table), line) << "the table's place";
    EXPECT_GE(layout.paragraphHeight(layout.paragraphIndexForOffset(image)), line) << "the image's line";

    for (const int presses : {2, 4}) {
        SCOPED_TRACE(presses);
        e.view.setSelectedRange({text.indexOf(u'\n'), 0});
        e.press(Qt::Key_Down, presses, Qt::ShiftModifier);
        ASSERT_GT(e.view.selectedRange().end(), table);
        // Rows of the table's place drawn in the selection colour, across the middle of the view.
        e.view.repaint();
        const QImage shot = e.view.viewport()->grab().toImage();
        const QColor highlight = e.view.palette().color(QPalette::Active, QPalette::Highlight);
        const double offset = e.view.documentOffset().y();
        int rows = 0;
        for (int y = static_cast<int>(top(table) - offset); y < static_cast<int>(top(afterTable) - offset); ++y)
            rows += y >= 0 && y < shot.height() && QColor(shot.pixel(shot.width() / 2, y)) == highlight ? 1 : 0;
        EXPECT_GE(rows, static_cast<int>(line) - 1);
    }
}

// Restyling after a paste or a change of mode moves lines; the caret's line stays in view.
TEST(MarkdownTextViewCaret, CaretStaysInViewWhenStylingMovesLines)
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("Table %1:\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n").arg(i);
    text += QStringLiteral("The end.");

    StyledEditor paste(EditorMode::preview);
    paste.load(text);
    paste.press(Qt::Key_End, 1, Qt::ControlModifier);
    EXPECT_TRUE(paste.caretShown()) << "after Ctrl+End";
    auto* data = new QMimeData;
    data->setText(QStringLiteral("\n\n| x | y |\n|---|---|\n| 5 | 6 |\n\n# A pasted heading"));
    QGuiApplication::clipboard()->setMimeData(data);
    paste.press(Qt::Key_V, 1, Qt::ControlModifier);
    ASSERT_TRUE(paste.view.string().endsWith(QStringLiteral("# A pasted heading")));
    EXPECT_TRUE(paste.caretShown()) << "caret at " << paste.shownCaret().top() << " in " << paste.view.viewport()->height();

    // The hidden tables take their full height in source mode: the caret moves down, out of a
    // view that keeps its top line.
    StyledEditor mode(EditorMode::preview);
    mode.load(text);
    // Down until the caret sits on the last line of the view, with tables above it in view.
    mode.press(Qt::Key_Down, 30);
    EXPECT_TRUE(mode.caretShown()) << "after Down";
    mode.mode = EditorMode::source;
    mode.restyle(true);
    EXPECT_TRUE(mode.caretShown()) << "caret at " << mode.shownCaret().top() << " in " << mode.view.viewport()->height();

    // Scrolled away by hand, the view stays where the writer put it.
    mode.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    mode.mode = EditorMode::preview;
    mode.restyle(true);
    mode.view.repaint();
    EXPECT_EQ(mode.view.verticalScrollBar()->value(), 0);
}

// The completion list opens below the caret, or above it on the last visible lines.
TEST(MarkdownTextViewCaret, CompletionListOpensWhereItFits)
{
    StyledEditor e(EditorMode::source, QSize(500, 240));
    e.view.wikiCandidates = [] { return QStringList{"Alpha", "Alpine", "Altitude", "Alto"}; };
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Line %1\n").arg(i);
    for (const bool atBottom : {false, true}) {
        SCOPED_TRACE(atBottom ? "last visible line" : "first line");
        e.load(atBottom ? text + QStringLiteral("[[Al") : QStringLiteral("[[Al\n") + text);
        if (atBottom)
            e.press(Qt::Key_End, 1, Qt::ControlModifier);
        else
            e.press(Qt::Key_End);
        ASSERT_TRUE(e.caretShown());
        e.view.complete();
        ASSERT_TRUE(e.view.isCompleting());
        const QRect list = e.view.completionList()->geometry();
        const QRectF caret = e.view.caretRectInView();
        EXPECT_TRUE(e.view.viewport()->rect().contains(list)) << list.top() << "-" << list.bottom();
        if (atBottom)
            EXPECT_LE(list.bottom(), caret.top());
        else
            EXPECT_GE(list.top(), caret.bottom());
        QTest::keyClick(&e.view, Qt::Key_Escape);
    }
}
