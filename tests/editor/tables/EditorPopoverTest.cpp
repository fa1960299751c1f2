/*
 * Checks the popover that floats a content widget beside an anchor inside the text view: where it
 * is placed, what it follows and what dismisses it. Shown bundles an editor, a content widget and
 * a popover that counts its dismissals; Content and Target count the events that reach them.
 * Showing borrows the content into a panel, and reposition places it again or dismisses it once
 * the anchor is out of sight. The content is the test's own and has to come back without a parent,
 * so the popover must go before the content does.
 */
#include "editor/tables/EditorPopover.h"

#include "EditorWindowFixture.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Content with a size hint the test sets, that records the keys and clicks it receives.
class Content : public QWidget {
public:
    // After changing this on a shown widget, call updateGeometry(), or the layout will not learn
    // of it.
    QSize hint{120, 80};
    int keys = 0;
    QSize sizeHint() const override { return hint; }

protected:
    // The base class is not called, so the key counts as handled here and does not travel on to
    // the parent.
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// Records the presses, keys and wheel turns that reach it.
class Target : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int keys = 0;
    int wheels = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void wheelEvent(QWheelEvent*) override { ++wheels; }
};

struct Shown {
    test::EditorWindow editor;
    Content* content = new Content;
    // Owns the content. It stands before popover so that the popover is destroyed first and hands
    // the content back; the other way round, the popover would be left pointing at a deleted
    // widget.
    std::unique_ptr<QWidget> owned{content};
    EditorPopover popover;
    int dismissals = 0;

    Shown()
    {
        popover.content = content;
        popover.onDismiss = [this] { ++dismissals; };
    }
    void show(QRectF rect = QRectF(20, 10, 40, 20)) { popover.show(editor.overlay, rect); }
    // Maps through the overlay's present position, so call it again after the overlay has moved.
    QRect anchorOnScreen(QRectF rect = QRectF(20, 10, 40, 20)) const
    {
        return QRect(editor.overlay->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
    }
};

} // namespace

TEST(EditorPopover, PanelFramePlacesBelowAboveOrOnTheBottomEdge)
{
    const QRectF bounds(0, 0, 400, 300);
    // The gap to the anchor is 6. Below: 40 + 10 + 6 = 56, centred at 160 - 50 = 110. Above: below
    // would end at 326, past 300, so the top is 260 - 6 - 50 = 204. Neither: below would end at
    // 336 and above start at -86, so the frame sits on the edge at 300 - 200 = 100.
    const struct {
        const char* name;
        QSizeF size;
        QRectF anchor;
        QRectF frame;
    } cases[] = {
        {"below, centred", {100, 50}, {150, 40, 20, 10}, {110, 56, 100, 50}},
        {"no room below: above", {100, 50}, {150, 260, 20, 10}, {110, 204, 100, 50}},
        {"room on neither side: bottom edge", {100, 200}, {150, 120, 20, 10}, {110, 100, 100, 200}},
        {"clamped to the left edge", {100, 50}, {0, 40, 10, 10}, {0, 56, 100, 50}},
        {"clamped to the right edge", {100, 50}, {390, 40, 10, 10}, {300, 56, 100, 50}},
        {"larger than the bounds: shrunk", {500, 400}, {150, 40, 20, 10}, {0, 0, 400, 300}},
        {"negative size counts as zero", {-5, -5}, {150, 40, 20, 10}, {160, 56, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorPopover::panelFrame(c.size, c.anchor, bounds), c.frame) << c.name;
}

TEST(EditorPopover, ShowsNothingWithoutTextViewWindowOrContent)
{
    test::EditorWindow editor;
    Content content;
    EditorPopover popover;
    popover.content = &content;

    // A child on the stack must be declared after its parent, so that it is destroyed first and
    // the parent does not delete it.
    QWidget outsideAnyTextView(editor.window.get());
    outsideAnyTextView.setGeometry(0, 0, 50, 50);
    popover.show(&outsideAnyTextView, QRectF(0, 0, 10, 10));
    EXPECT_FALSE(popover.isShown());

    TextView windowless;
    QWidget inside(windowless.viewport());
    popover.show(&inside, QRectF(0, 0, 10, 10));
    EXPECT_FALSE(popover.isShown()) << "the text view is not shown in a window of its own";

    popover.content = nullptr;
    popover.show(editor.overlay, QRectF(0, 0, 10, 10));
    EXPECT_FALSE(popover.isShown());

    // The same popover as in the refused calls, which shows that a refusal leaves it usable.
    popover.content = &content;
    popover.show(editor.overlay, QRectF(0, 0, 10, 10));
    EXPECT_TRUE(popover.isShown());
    popover.dismiss();
    EXPECT_EQ(content.parent(), nullptr) << "the content is handed back";
}

TEST(EditorPopover, FollowsTheVisiblePartOfItsAnchor)
{
    Shown s;
    s.show();
    ASSERT_TRUE(s.popover.isShown());
    const QRect anchor = s.anchorOnScreen();
    const QRect frame = s.popover.panel()->geometry();
    // The hint of 120 by 80 grows by 6 on both sides to 132 by 92.
    EXPECT_EQ(frame.size(), QSize(132, 92)) << "content plus a 6 pt margin on every side";
    // QRect's bottom is the last row inside, one less than top plus height, so the 1 completes it
    // before the gap of 6.
    EXPECT_EQ(frame.top(), anchor.bottom() + 1 + 6);
    EXPECT_NEAR(frame.center().x(), anchor.center().x(), 1);

    // Partly visible: the anchor is cut by the viewport's left edge; the panel centres on the
    // visible part.
    s.editor.overlay->setGeometry(-100, 100, 400, 60);
    // The overlay now starts at -100, so the anchor runs from -80 to 220 in the viewport. Only 0
    // to 220 is visible, and the middle of that is 110.
    s.show(QRectF(20, 10, 300, 20));
    ASSERT_TRUE(s.popover.isShown());
    const int viewportLeft = s.editor.textView->viewport()->mapToGlobal(QPoint(0, 0)).x();
    EXPECT_NEAR(s.popover.panel()->geometry().center().x(), viewportLeft + 110, 1);

    // Scrolled out of the viewport: dismissed.
    s.editor.overlay->move(100, -200);
    s.popover.reposition();
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_EQ(s.dismissals, 2) << "once for the second show, once now";
}

TEST(EditorPopover, ScrollingTheAnchorAwayDismisses)
{
    Shown s;
    // The text view scrolls; the overlay belongs to the document and moves with it.
    QObject::connect(s.editor.textView->verticalScrollBar(), &QScrollBar::valueChanged, s.editor.overlay,
        [&](int value) { s.editor.overlay->move(100, 100 - value); });
    s.show();
    ASSERT_TRUE(s.popover.isShown());
    // The overlay moves up to 60 and the anchor stays in view, so the panel must follow it without
    // being asked.
    s.editor.textView->verticalScrollBar()->setValue(40);
    ASSERT_TRUE(s.popover.isShown());
    EXPECT_EQ(s.popover.panel()->geometry().top(), s.anchorOnScreen().bottom() + 1 + 6);
    s.editor.textView->verticalScrollBar()->setValue(400);
    EXPECT_FALSE(s.popover.isShown());
}

TEST(EditorPopover, AnEditorAreaOf16PointsOrLessDismisses)
{
    // The two widths on either side of the limit.
    for (const int width : {16, 17}) {
        QWidget window;
        auto* textView = new TextView(nullptr, &window);
        // Without frame and scroll bars the viewport is exactly as wide as the text view, which is
        // what makes the 16 and 17 exact.
        textView->setFrameShape(QFrame::NoFrame);
        textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        textView->setGeometry(0, 0, width, 200);
        auto* anchor = new QWidget(textView->viewport());
        anchor->setGeometry(0, 0, 10, 10);
        window.resize(300, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(textView->viewport()->width(), width);
        Content content;
        EditorPopover popover;
        popover.content = &content;
        popover.show(anchor, QRectF(0, 0, 10, 10));
        EXPECT_EQ(popover.isShown(), width > 16) << width;
    }
}

TEST(EditorPopover, EscapeIsConsumedOtherKeysPass)
{
    Shown s;
    auto* field = new QLineEdit(s.editor.window.get());
    // A child added to a window already on screen stays hidden until it is shown itself.
    field->show();
    field->setFocus();
    // Leaves the focus in the field, as when a list is offered while the user types on.
    s.popover.takesFocus = false;
    s.show();
    ASSERT_TRUE(s.popover.isShown());
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), QString("a"));
    EXPECT_TRUE(s.popover.isShown());
    // The key is sent to the field, not to the panel, and still closes the popover, which must
    // therefore see keys before the widget they are meant for.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_EQ(s.dismissals, 1);

    // Keys in the panel reach its content.
    s.popover.takesFocus = true;
    s.show();
    QTest::keyClick(s.content, Qt::Key_B);
    EXPECT_EQ(s.content->keys, 1);
    QTest::keyClick(s.content, Qt::Key_Escape);
    EXPECT_EQ(s.content->keys, 1) << "Escape reaches nobody";
    EXPECT_FALSE(s.popover.isShown());
}

TEST(EditorPopover, OutsideClicksAndScrollsDismissAndStillAct)
{
    enum class Act { leftClick, rightClick, wheel };
    for (const Act act : {Act::leftClick, Act::rightClick, Act::wheel}) {
        Shown s;
        auto* target = new Target(s.editor.window.get());
        target->setGeometry(400, 300, 50, 50);
        target->show();
        s.show();
        ASSERT_TRUE(s.popover.isShown());
        // Comes before the outside event, while the popover is still open, so that a dismissal by
        // the inside click would be noticed.
        QTest::mouseClick(s.content, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(s.popover.isShown()) << "a click inside keeps it";
        switch (act) {
        case Act::leftClick:
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));
            // Exactly one press: the click that dismisses is neither swallowed nor delivered
            // twice.
            EXPECT_EQ(target->presses, 1);
            break;
        case Act::rightClick:
            QTest::mouseClick(target, Qt::RightButton, {}, QPoint(5, 5));
            EXPECT_EQ(target->presses, 1);
            break;
        case Act::wheel: {
            QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            EXPECT_EQ(target->wheels, 1);
            break;
        }
        }
        EXPECT_FALSE(s.popover.isShown()) << static_cast<int>(act);
        EXPECT_EQ(s.dismissals, 1);
    }
}

TEST(EditorPopover, FollowsPreferredSizeAndWindowAndClosesWithIt)
{
    Shown s;
    s.show();
    ASSERT_TRUE(s.popover.isShown());
    s.content->hint = QSize(200, 40);
    s.content->updateGeometry();
    // updateGeometry() only posts a layout request, so the new size, 200 + 12 by 40 + 12, arrives
    // once events have run.
    ASSERT_TRUE(test::waitUntil([&] { return s.popover.panel()->size() == QSize(212, 52); }));

    // A component of zero means not set: the width becomes 150 + 12 = 162, while the height still
    // comes from the hint as 40 + 12 = 52.
    s.popover.contentSize = QSizeF(150, 0);
    s.popover.reposition();
    EXPECT_EQ(s.popover.panel()->size(), QSize(162, 52)) << "a set component wins";

    const QPoint before = s.popover.panel()->pos();
    s.editor.window->move(s.editor.window->pos() + QPoint(30, 20));
    // The window system may report the move late, so the panel's position is waited for and not
    // read at once.
    ASSERT_TRUE(test::waitUntil([&] { return s.popover.panel()->pos() == before + QPoint(30, 20); }));

    s.editor.window->close();
    // Checked without running events: the dismissal has to happen within close() itself.
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_EQ(s.dismissals, 1);
}

TEST(EditorPopover, DeactivationAndDestructionDismiss)
{
    Shown s;
    s.show();
    ASSERT_TRUE(s.popover.isShown());
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(s.popover.isShown());
    EXPECT_EQ(s.dismissals, 1);

    QPointer<EditorPopover::Panel> panel;
    {
        EditorPopover popover;
        // The content can be used again at once, because the dismissal above has released it from
        // the first popover.
        popover.content = s.content;
        popover.show(s.editor.overlay, QRectF(0, 0, 10, 10));
        // A guarded pointer, as the panel may be gone when the popover's scope ends; a plain one
        // could not be asked.
        panel = popover.panel();
        ASSERT_TRUE(panel);
    }
    EXPECT_TRUE(!panel || panel->isHidden()) << "no orphan panel";
    // The panel may be deleted at once or later through deleteLater(). Outside an event loop such
    // deletions do not run by themselves, so they are run here before the panel is required to be
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel);
    // The content was taken out of the panel before the panel was deleted; a child would have been
    // deleted with it.
    EXPECT_EQ(s.content->parent(), nullptr);
}

TEST(EditorPopover, RepositionFromInsideALayoutPassIsHarmless)
{
    // Content that asks for a new placement while being sized, as a menu rebuilding its rows does.
    struct Eager : Content {
        EditorPopover* popover = nullptr;
        // Called while the popover is laying out its panel, so reposition is entered again from
        // within its own work and must not recurse without end or leave a wrong size.
        void resizeEvent(QResizeEvent*) override { popover->reposition(); }
    };
    test::EditorWindow editor;
    auto content = std::make_unique<Eager>();
    EditorPopover popover;
    // Must be set before show, because the first resize already goes through this pointer.
    content->popover = &popover;
    popover.content = content.get();
    popover.show(editor.overlay, QRectF(0, 0, 10, 10));
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(content->size(), QSize(120, 80));
    EXPECT_EQ(popover.panel()->size(), QSize(132, 92));
}
