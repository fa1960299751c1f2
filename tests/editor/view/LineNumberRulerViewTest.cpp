/*
 * Checks that the line-number ruler of a MarkdownTextView picks the right numbers, sets them on
 * the right baselines and takes its room from the view's left margin. The number lookup and the
 * right alignment are tested on plain values; the other tests go through RulerEditor, which shows
 * a view, paints it and then reads labels(). The tests fill the ruler's lineStartsUTF16 table
 * themselves, and it has to match the text, since the label numbers come from it.
 */
#include "editor/view/LineNumberRulerView.h"

#include "editor/text/MarkdownTextView.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

std::vector<qsizetype> lineStarts(const QString& text)
{
    // The first line starts at 0 even in an empty text, and a final line break opens one more,
    // empty line.
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\n')
            starts.push_back(i + 1);
    return starts;
}

struct RulerEditor {
    MarkdownTextView view;
    LineNumberRulerView* ruler = nullptr;

    explicit RulerEditor(const QString& text, QSize size = QSize(300, 400))
    {
        view.resize(size);
        view.setPlainText(text);
        ruler = new LineNumberRulerView(view);
        ruler->setRuleThickness(40);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.viewport()->repaint(); // lays out the viewport
    }
    std::vector<int> numbers() const
    {
        std::vector<int> result;
        for (const LineNumberRulerView::Label& label : ruler->labels())
            result.push_back(label.number);
        return result;
    }
};

} // namespace

TEST(LineNumberRuler, NumbersTheLineHoldingAnOffset)
{
    MarkdownTextView view;
    LineNumberRulerView ruler(view);
    EXPECT_EQ(ruler.lineNumber(57), 1) << "before the table is filled every number is 1";
    ruler.lineStartsUTF16 = {0, 6, 10};
    // An offset on a line start belongs to that line, so 5 still gives 1 and 6 gives 2. Past the
    // last start the last number stands, and a negative offset gives 1.
    const std::vector<std::pair<qsizetype, int>> cases = {{0, 1}, {5, 1}, {6, 2}, {9, 2}, {10, 3}, {500, 3}, {-4, 1}};
    for (const auto& [offset, line] : cases)
        EXPECT_EQ(ruler.lineNumber(offset), line) << offset;
}

TEST(LineNumberRuler, RightAlignsNumbersAgainstTheThickness)
{
    // One digit takes 6 of the 40 points and 6 more stay free on the right: 40 - 6 - 6 = 28. Three
    // digits give 40 - 18 - 6 = 16.
    EXPECT_DOUBLE_EQ(LineNumberRulerView::labelX(7, 40, 6), 28);
    EXPECT_DOUBLE_EQ(LineNumberRulerView::labelX(123, 40, 6), 16);
}

TEST(LineNumberRuler, OneNumberPerParagraphOnItsFirstBaseline)
{
    const QString text = QStringLiteral("short\n") + QString(20, u'w').append(u' ').repeated(6) + QStringLiteral("\nlast");
    RulerEditor editor(text);
    EXPECT_EQ(editor.numbers(), (std::vector<int>{1, 1, 1})) << "the initial table numbers everything 1";
    editor.ruler->lineStartsUTF16 = lineStarts(text);
    const std::vector<LineNumberRulerView::Label> labels = editor.ruler->labels();
    ASSERT_EQ(editor.numbers(), (std::vector<int>{1, 2, 3}));

    TextLayoutFragment* wrapped = editor.view.layoutManager().layoutFragmentForOffset(7);
    ASSERT_GT(wrapped->lineFragments().size(), 1u) << "the middle paragraph wraps";
    // The viewport's and the ruler's positions are both in the view's coordinates; their
    // difference turns a height in the viewport into one in the ruler, where the labels are given.
    const double baseline = editor.view.viewport()->y() - editor.ruler->y() + editor.view.textContainerOrigin().y()
        + wrapped->frame().top() + wrapped->lineFragments().front().baseline;
    EXPECT_DOUBLE_EQ(labels[1].baselineStart.y(), baseline);
    EXPECT_DOUBLE_EQ(labels[1].baselineStart.x(), LineNumberRulerView::labelX(2, 40, LineNumberRulerView::digitWidth()));
}

TEST(LineNumberRuler, NumbersOnlyWhatIsInView)
{
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("line\n");
    RulerEditor editor(text);
    editor.ruler->lineStartsUTF16 = lineStarts(text);
    editor.view.verticalScrollBar()->setValue(editor.view.verticalScrollBar()->maximum() / 2);
    editor.view.viewport()->repaint();
    const std::vector<int> shown = editor.numbers();
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.front(), 100) << "paragraphs before the laid-out viewport are not visited";
    EXPECT_LT(shown.size(), 100u) << "the pass ends below the visible rectangle";
    const qsizetype lastStart = editor.ruler->lineStartsUTF16[static_cast<std::size_t>(shown.back() - 1)];
    const double lastTop = editor.view.layoutManager().layoutFragmentForOffset(lastStart)->frame().top();
    EXPECT_LE(lastTop, editor.view.visibleRect().bottom());
}

TEST(LineNumberRuler, SitsInTheLeftViewportMarginWhileShown)
{
    RulerEditor editor("one\ntwo");
    EXPECT_EQ(editor.ruler->accessibleName(), QStringLiteral("Line numbers"));
    EXPECT_EQ(editor.view.viewportMargins().left(), 40);
    // QRect::right() is the last column inside the rectangle, so one is added to get the edge that
    // must meet the viewport.
    EXPECT_EQ(editor.ruler->geometry().right() + 1, editor.view.viewport()->x());
    EXPECT_EQ(editor.ruler->height(), editor.view.viewport()->height());

    editor.ruler->hide();
    EXPECT_EQ(editor.view.viewportMargins().left(), 0) << "a hidden ruler gives its room back";
    editor.ruler->show();
    editor.ruler->setRuleThickness(52);
    EXPECT_EQ(editor.view.viewportMargins().left(), 52);
    EXPECT_EQ(editor.ruler->geometry().right() + 1, editor.view.viewport()->x());
}
