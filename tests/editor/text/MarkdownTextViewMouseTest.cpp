/*
 * Drives the Markdown view with synthetic mouse, wheel, hover and context-menu events and checks
 * which part of the view takes them. Clicker loads a short text with a task box and a link, parks
 * the caret at the end and records the links followed; pointOf() turns a character offset into the
 * point to click. Mouse events go to the viewport, not to the view. The same setup serves the
 * tests of menus, overlay cursors and authorship, where hooks must be in place before the event is
 * sent.
 */
#include "authorship/AuthorshipTracker.h"
#include "editor/text/MarkdownTextView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace zav;

namespace {

const QString taskAndLink = QStringLiteral("- [ ] task\nread [the docs](https://example.org) now\nplain");
const QUrl linkTarget(QStringLiteral("https://example.org"));

struct Clicker {
    MarkdownTextView view;
    std::vector<std::pair<QVariant, qsizetype>> followed;

    Clicker()
    {
        view.resize(480, 320);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setPlainText(taskAndLink);
        const qsizetype text = taskAndLink.indexOf(u"the docs");
        // The attribute is set by hand and after the text, since its range refers to that text. It
        // covers offsets 17 to 24, the eight characters of the link's label.
        view.textStorage().addAttribute({text, 8}, AttributeName::link, linkTarget);
        view.clickedOnLink = [this](const QVariant& link, qsizetype index) {
            followed.emplace_back(link, index);
            return true;
        };
        // With the caret parked at 57, on the last line, a click that sets it anywhere on the
        // first two lines is seen as a change.
        view.setSelectedRange({taskAndLink.size(), 0});
    }

    // The middle of a character, in viewport coordinates.
    QPoint pointOf(qsizetype offset)
    {
        // front() needs at least one segment, so the character's layout is forced first.
        view.layoutManager().ensureLayout(TextRange{offset, 1});
        const QRectF segment = view.layoutManager().textSegments({offset, 1}).front();
        // Segments are in document coordinates; taking off the document offset gives the viewport
        // point that mouse events use.
        return (segment.center() - view.documentOffset()).toPoint();
    }
};

} // namespace

TEST(MarkdownTextViewMouse, ClickMatrix)
{
    // Offset 3 is the blank between the brackets, the character a toggle turns into x.
    const qsizetype box = taskAndLink.indexOf(u"[ ]") + 1;
    const qsizetype link = taskAndLink.indexOf(u"docs");
    struct Case {
        const char* name;
        qsizetype at;
        Qt::KeyboardModifiers modifiers;
        bool drag;
        bool previewClaims;
        bool toggled;
        bool followed;
        bool caretMoved;
    };
    // A preview's claim beats the toggle, and a link acts on release so that the press can still
    // become a drag. In the drag case the pointer goes from 21 to 24, inside the link's label,
    // which leaves a selection and follows nothing.
    const std::vector<Case> cases = {
        {"a plain click toggles a task", box, Qt::NoModifier, false, false, true, false, true},
        {"shift-click does not toggle a task", box, Qt::ShiftModifier, false, false, false, false, true},
        {"a claimed preview click does nothing else", box, Qt::NoModifier, false, true, false, false, false},
        {"a click on a link follows it on release", link, Qt::NoModifier, false, false, false, true, false},
        {"shift-click still follows a link", link, Qt::ShiftModifier, false, false, false, true, false},
        {"ctrl-click on a link is an ordinary click", link, Qt::ControlModifier, false, false, false, false, true},
        {"pressing on a link and dragging selects", link, Qt::NoModifier, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clicker k;
        std::vector<qsizetype> previewIndexes;
        k.view.onPreviewClick = [&](qsizetype index, QPointF) {
            previewIndexes.push_back(index);
            return c.previewClaims;
        };
        const TextRange before = k.view.selectedRange();
        const QPoint at = k.pointOf(c.at);
        // Press and release are sent apart so that a drag can put a move between them.
        QTest::mousePress(k.view.viewport(), Qt::LeftButton, c.modifiers, at);
        if (c.drag)
            QTest::mouseMove(k.view.viewport(), k.pointOf(c.at + 3));
        QTest::mouseRelease(k.view.viewport(), Qt::LeftButton, c.modifiers, c.drag ? k.pointOf(c.at + 3) : at);

        EXPECT_EQ(k.view.string().startsWith(u"- [x]"), c.toggled);
        ASSERT_EQ(k.followed.size(), c.followed ? 1u : 0u);
        if (c.followed) {
            EXPECT_EQ(k.followed.front().first.toUrl(), linkTarget);
            EXPECT_EQ(k.followed.front().second, c.at);
        }
        EXPECT_EQ(k.view.selectedRange() != before, c.caretMoved);
        if (c.drag) {
            EXPECT_GT(k.view.selectedRange().length, 0);
        }
        // Only plain clicks are offered to the previews.
        EXPECT_EQ(previewIndexes.size(), c.modifiers == Qt::NoModifier ? 1u : 0u);
    }
}

TEST(MarkdownTextViewMouse, ContextMenuPutsCritiqueItemsFirst)
{
    Clicker k;
    const std::unique_ptr<QMenu> base = k.view.menuForPoint(QPointF(10, 10));
    QStringList baseTexts;
    for (QAction* a : base->actions())
        baseTexts << a->text();

    // A hook that returns no items must leave the menu as it was, with no stray separator.
    k.view.critiqueMenuItems = [](QPointF) { return QList<QAction*>{}; };
    QStringList unchanged;
    // The menu is held while its actions are read: they die with it.
    const std::unique_ptr<QMenu> withoutItems = k.view.menuForPoint(QPointF(10, 10));
    for (QAction* a : withoutItems->actions())
        unchanged << a->text();
    EXPECT_EQ(unchanged, baseTexts);

    QPointF asked;
    k.view.critiqueMenuItems = [&](QPointF p) {
        asked = p;
        return QList<QAction*>{new QAction(QStringLiteral("Use \"use\"")), new QAction(QStringLiteral("Ignore"))};
    };
    const std::unique_ptr<QMenu> menu = k.view.menuForPoint(QPointF(12, 34));
    EXPECT_EQ(asked, QPointF(12, 34));
    const QList<QAction*> actions = menu->actions();
    // Two items and a separator stand before the base entries, so the first of those moves from
    // index 0 to 3.
    ASSERT_EQ(actions.size(), baseTexts.size() + 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Use \"use\""));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Ignore"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), baseTexts.front());

    // A right click in the text asks for the items at that point of the text, whatever the frame
    // around the viewport; the shown menu is closed as soon as it is up.
    asked = {};
    const QPoint click(40, 30);
    // Queued before the event is sent: a menu that runs its own event loop would hold sendEvent
    // until something closes it.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, click, k.view.viewport()->mapToGlobal(click));
    QApplication::sendEvent(k.view.viewport(), &rightClick);
    EXPECT_EQ(asked, k.view.viewPointFromViewport(click));
}

namespace {

// An overlay with a resize cursor over its right half.
class ResizeOverlay : public QWidget, public PointerCursorProvider {
public:
    using QWidget::QWidget;
    // Rectangles are in the overlay's own coordinates; the view has to move them to the
    // viewport's.
    std::vector<std::pair<QRectF, QCursor>> cursorRects() const override
    {
        return {{QRectF(width() / 2.0, 0, width() / 2.0, height()), QCursor(Qt::SizeAllCursor)}};
    }
    std::optional<QCursor> cursorAt(QPointF point) const override
    {
        // The dividing line belongs to the right half, in step with the left edge of the rectangle
        // above.
        if (point.x() >= width() / 2.0)
            return QCursor(Qt::SizeAllCursor);
        return std::nullopt;
    }
};

} // namespace

TEST(MarkdownTextViewMouse, OverlayCursorsAndHover)
{
    Clicker k;
    auto* overlay = new ResizeOverlay(k.view.viewport());
    overlay->setGeometry(100, 40, 80, 40);
    overlay->show();
    // The overlay must not take the test's mouse events: the view decides the shape.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    k.view.resetCursorRects();
    ASSERT_EQ(k.view.cursorRects().size(), 1u);
    // The right half starts at 40 inside the overlay, and 100 + 40 gives 140 in the viewport.
    EXPECT_EQ(k.view.cursorRects().front().first, QRectF(140, 40, 40, 40));

    std::vector<std::optional<QPointF>> hovers;
    k.view.onHover = [&](std::optional<QPointF> p) { hovers.push_back(p); };
    // 150 is 50 within the overlay, past its middle at 40; the 110 used next is only 10.
    QTest::mouseMove(k.view.viewport(), QPoint(150, 60));
    EXPECT_EQ(k.view.viewport()->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseMove(k.view.viewport(), QPoint(110, 60));
    EXPECT_EQ(k.view.viewport()->cursor().shape(), Qt::IBeamCursor);
    overlay->hide();
    // The overlay's old right half is hit again, but a hidden overlay has no say. 151 differs from
    // the earlier 150, so the last hover can only come from this move.
    QTest::mouseMove(k.view.viewport(), QPoint(151, 60));
    EXPECT_EQ(k.view.viewport()->cursor().shape(), Qt::IBeamCursor);

    ASSERT_GE(hovers.size(), 3u);
    EXPECT_EQ(hovers.back(), std::optional<QPointF>(QPointF(151, 60)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(k.view.viewport(), &leave);
    EXPECT_EQ(hovers.back(), std::nullopt);
    // A made-up point, so that the nullopt expected from the wheel cannot be the one the leave
    // event left behind.
    hovers.push_back(QPointF(1, 1));
    QWheelEvent wheel(QPointF(50, 50), k.view.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(k.view.viewport(), &wheel);
    EXPECT_EQ(hovers.back(), std::nullopt);
}

TEST(MarkdownTextViewMouse, FrameGrowsOnlyPastHalfAPoint)
{
    Clicker k;
    // Dereferenced directly, which holds only while the view is vertically resizable; the end of
    // this test shows that the value is empty otherwise.
    const double content = *k.view.contentHeight();
    k.view.setFrameSize(QSizeF(400, 10));
    EXPECT_EQ(k.view.frameSize().height(), content); // never shorter than the text
    k.view.setFrameSize(QSizeF(400, 5000));
    EXPECT_EQ(k.view.frameSize().height(), 5000); // a taller request is kept

    struct Case {
        const char* name;
        double extraInset; // each point of inset adds two to the content height
        bool grows;
    };
    const std::vector<Case> cases = {
        {"0.4 pt taller text keeps the frame", 0.2, false},
        {"0.6 pt taller text grows it", 0.3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same inset with a frame asked to be 0 high, which settles at
        // the content height. An inset of 4.2 then adds 0.4, under the half point, and 4.3 adds
        // 0.6, over it.
        k.view.setTextContainerInset(QSizeF(4, 4));
        k.view.setFrameSize(QSizeF(400, 0));
        const double frame = k.view.frameSize().height();
        k.view.setTextContainerInset(QSizeF(4, 4 + c.extraInset));
        k.view.growToFit();
        EXPECT_DOUBLE_EQ(k.view.frameSize().height(), c.grows ? *k.view.contentHeight() : frame);
    }

    k.view.verticallyResizable = false;
    EXPECT_FALSE(k.view.contentHeight());
}

TEST(MarkdownTextViewMouse, EndOfDocumentScrollsToTheBottom)
{
    MarkdownTextView view;
    view.resize(300, 200);
    view.show();
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("line %1 of a long document that wraps in a narrow view\n").arg(i);
    view.setPlainText(text);
    view.doCommand(QStringLiteral("moveToEndOfDocument"));
    EXPECT_EQ(view.selectedRange().location, text.size());
    // The maximum is read after the command, so a range that grows while the end is laid out must
    // be followed to its new end.
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    // The frame may stay up to half a point short, the slack growToFit() allows.
    EXPECT_GE(view.frameSize().height(), *view.contentHeight() - 0.5);
}

TEST(MarkdownTextViewMouse, ATaskToggleInheritsItsNeighboursAuthors)
{
    Clicker k;
    AuthorshipTracker tracker(Authorship(), k.view);
    const Author ai{Author::Kind::ai, std::nullopt, std::nullopt};
    tracker.setAttribution(Authorship::Attribution(ai));
    k.view.authorshipTracker = &tracker;
    std::vector<std::optional<Authorship::Attribution>> during;
    // Runs before the text changes, so it sees the attribution in force for the toggle; returning
    // true lets the change go ahead.
    k.view.shouldChangeHook = [&](const std::vector<TextRange>&, const std::optional<QStringList>&) {
        during.push_back(tracker.attribution());
        return true;
    };
    QTest::mouseClick(k.view.viewport(), Qt::LeftButton, Qt::NoModifier, k.pointOf(taskAndLink.indexOf(u"[ ]") + 1));
    ASSERT_EQ(during.size(), 1u);
    ASSERT_TRUE(during.front());
    EXPECT_TRUE(std::holds_alternative<Authorship::Inherit>(*during.front()));
    // The pending attribution is back as it was.
    ASSERT_TRUE(tracker.attribution());
    EXPECT_EQ(std::get<Author>(*tracker.attribution()), ai);
    // The tracker is declared after the view and dies first, so the view must not keep pointing at
    // it.
    k.view.authorshipTracker = nullptr;
}

// A click ends an open completion list, also one the view itself takes (a task toggle, a preview):
// the list must not stay open over text that moved under it.
TEST(MarkdownTextViewMouse, AClickEndsAnOpenCompletionList)
{
    struct Case {
        const char* name;
        bool previewClaims;
        const char* expectedTask;
    };
    const Case cases[] = {
        {"a task toggle", false, "- [x] task"},
        {"a preview's click", true, "- [ ] task"},
    };
    for (const Case& c : cases) {
        Clicker k;
        k.view.wikiCandidates = [] { return QStringList{"Notebook"}; };
        k.view.onPreviewClick = [&](qsizetype, QPointF) { return c.previewClaims; };
        k.view.setSelectedRange({k.view.string().size(), 0});
        // Several characters inserted at once do not open the list by themselves, hence the
        // explicit command. The text goes in at the end, so the task box keeps its offset.
        k.view.insertText(QStringLiteral("\nsee [[No"));
        k.view.doCommand(QStringLiteral("complete"));
        ASSERT_TRUE(k.view.isCompleting()) << c.name;
        QTest::mouseClick(k.view.viewport(), Qt::LeftButton, Qt::NoModifier, k.pointOf(taskAndLink.indexOf(u"[ ]") + 1));
        EXPECT_FALSE(k.view.isCompleting()) << c.name;
        // A click confirms the shown choice, as a click does in the base view.
        EXPECT_TRUE(k.view.string().endsWith(QStringLiteral("see [[Notebook]]"))) << c.name;
        EXPECT_TRUE(k.view.string().startsWith(QString::fromUtf8(c.expectedTask))) << c.name;
    }
}
