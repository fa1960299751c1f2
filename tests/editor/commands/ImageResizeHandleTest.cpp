/*
 * Drives an image resize handle with synthetic mouse, key and window events and checks what it
 * reports and what it leaves on screen. HandleOnImage puts a 12 by 12 handle on the viewport of a
 * shown editor, sets the image's frame, aspect and maximum width by hand, and collects results
 * through onResize and onReset. A test presses, moves, then releases or cuts the drag short;
 * expectIdle then checks that outline and cursor are gone. The override cursor belongs to the
 * whole application, so a drag left open in one case would show up in the next.
 */
#include "editor/commands/ImageResizeHandle.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A handle over an image in a shown editor, with what it reported.
struct HandleOnImage {
    MarkdownTextView view;
    ImageResizeHandle* handle = nullptr;
    std::vector<int> resizes;
    int resets = 0;
    // The middle of the 12 by 12 handle, in its own coordinates; a drag distance is counted from
    // here.
    const QPointF grip{6, 6};

    explicit HandleOnImage(double imageWidth = 100, double maxWidth = std::numeric_limits<double>::max())
    {
        view.resize(500, 400);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        handle = new ImageResizeHandle(view.viewport());
        handle->setGeometry(150, 150, 12, 12);
        // The frame is 60 high, but an aspect of 2 makes a 100 wide image 50 high. The outline
        // heights expected below follow the aspect, so they also show that the frame's height is
        // not used.
        handle->imageFrame = QRectF(20, 20, imageWidth, 60);
        handle->aspect = 2;
        handle->maxWidth = maxWidth;
        handle->onResize = [this](int width) { resizes.push_back(width); };
        handle->onReset = [this] { ++resets; };
        handle->show();
    }

    // button is the one that caused the event and buttons are those still held after it, as in Qt:
    // a release names the left button but holds none, a move names none but holds the left.
    void send(QEvent::Type type, double dx, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = grip + QPointF(dx, 0);
        QMouseEvent event(type, local, handle->mapTo(handle->window(), local), handle->mapToGlobal(local), button, buttons,
            Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    }
    void press() { send(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton); }
    void dragTo(double dx) { send(QEvent::MouseMove, dx, Qt::NoButton, Qt::LeftButton); }
    void releaseAt(double dx) { send(QEvent::MouseButtonRelease, dx, Qt::LeftButton, Qt::NoButton); }

    // Nothing of a drag is left: no outline, no override cursor, not dragging.
    void expectIdle(const char* name) const
    {
        EXPECT_FALSE(handle->isDragging()) << name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << name;
        EXPECT_EQ(handle->outline()->parentWidget(), nullptr) << name;
        EXPECT_FALSE(handle->outline()->isVisible()) << name;
    }
};

} // namespace

TEST(ImageResizeHandle, ADragReportsItsWholePointWidth)
{
    struct Case {
        const char* name;
        double imageWidth;
        double maxWidth;
        double dx;
        std::vector<int> reported;
    };
    const double unbounded = std::numeric_limits<double>::max();
    // Each width is the start width plus dx, limited to the range and rounded: 100 + 20.5 = 120.5
    // gives 121, and 100.4 - 0.4 = 100 equals the rounded start width, so nothing is reported. A
    // maximum of 150.7 gives 150, since rounding it to 151 would exceed it.
    const std::vector<Case> cases = {
        {"wider by 40", 100, unbounded, 40, {140}},
        {"back where it started", 100, unbounded, 0, {}},
        {"100.4 back to 100 counts as unchanged", 100.4, unbounded, -0.4, {}},
        {"half a point rounds away from zero", 100, unbounded, 20.5, {121}},
        {"far left stops at 32", 100, unbounded, -500, {32}},
        {"past the maximum stops at its floor", 100, 150.7, 500, {150}},
        {"a maximum below 32 pins 32", 100, 20, 100, {32}},
    };
    for (const Case& c : cases) {
        HandleOnImage h(c.imageWidth, c.maxWidth);
        h.press();
        EXPECT_TRUE(h.handle->isDragging()) << c.name;
        // Fatal on failure, because the next line dereferences the cursor.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << c.name;
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeFDiagCursor) << c.name;
        h.dragTo(c.dx);
        // An empty report means the width did not change, but the outline still shows one: the
        // rounded start width, 100 for 100.4.
        const int width = c.reported.empty() ? static_cast<int>(std::round(c.imageWidth)) : c.reported.front();
        // Dividing by 2.0 keeps the half that integer division would drop: a width of 121 gives
        // 60.5 and so a height of 61.
        EXPECT_EQ(h.handle->outline()->geometry(), QRect(20, 20, width, static_cast<int>(std::round(width / 2.0)))) << c.name;
        EXPECT_EQ(h.handle->outline()->label, QString::number(width) + " pt") << c.name;
        h.releaseAt(c.dx);
        EXPECT_EQ(h.resizes, c.reported) << c.name;
        h.expectIdle(c.name);
    }
}

// A drag that does not end with the button's release over the handle reports nothing and
// leaves nothing behind.
TEST(ImageResizeHandle, ADragCutShortReportsNothing)
{
    struct Case {
        const char* name;
        std::function<void(HandleOnImage&)> cut;
    };
    const std::vector<Case> cases = {
        {"a move with the button already up", [](HandleOnImage& h) { h.send(QEvent::MouseMove, 80, Qt::NoButton, Qt::NoButton); }},
        {"the handle hidden, as on a text change", [](HandleOnImage& h) { h.handle->hide(); }},
        {"the window deactivated",
            [](HandleOnImage& h) {
                // Sent straight to the handle, so the case does not depend on a window system
                // really taking the activation away.
                QEvent deactivate(QEvent::WindowDeactivate);
                QApplication::sendEvent(h.handle, &deactivate);
            }},
        {"Escape",
            [](HandleOnImage& h) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(h.handle, &escape);
            }},
    };
    for (const Case& c : cases) {
        HandleOnImage h;
        h.press();
        h.dragTo(60);
        c.cut(h);
        h.expectIdle(c.name);
        h.releaseAt(60); // a late release is no drag's end
        EXPECT_TRUE(h.resizes.empty()) << c.name;
    }
}

TEST(ImageResizeHandle, DoubleClickAsksForTheOriginalSizeOnly)
{
    HandleOnImage h;
    // The double click comes without a press before it, so the reset cannot be owed to a drag that
    // was started first.
    h.send(QEvent::MouseButtonDblClick, 0, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(h.resets, 1);
    EXPECT_TRUE(h.resizes.empty());
    h.expectIdle("double click");
}

TEST(ImageResizeHandle, OutlineLabelsItsWidthOnAPlateAtItsCorner)
{
    HandleOnImage h;
    h.press();
    // 100 + 140 makes the outline 240 wide and 120 high, the numbers the pixel positions below
    // count back from.
    h.dragTo(140);
    ImageResizeHandle::OutlineView* outline = h.handle->outline();
    ASSERT_EQ(outline->label, QStringLiteral("240 pt"));
    ASSERT_EQ(outline->width(), 240);
    const QImage image = outline->grab().toImage();
    const QColor accent = outline->palette().color(QPalette::Highlight);
    // The alpha test matters as much as the colour: a faint wash of the same accent has a low
    // alpha and must not pass for the opaque plate.
    const auto near = [](QColor a, QColor b) {
        return a.alpha() > 200 && std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
            && std::abs(a.blue() - b.blue()) < 12;
    };
    // The grabbed image is in device pixels, so positions in points are scaled by its ratio before
    // a pixel is read.
    const qreal ratio = image.devicePixelRatio();
    const auto pixel = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * ratio); };
    // The plate's right edge is at 234 and its bottom at 112. The point (232, 108) is just inside
    // both; (237, 108) lies beyond the right edge and (232, 115) below the bottom.
    EXPECT_TRUE(near(pixel(240 - 8, 120 - 12), accent)) << "the plate ends 6 pt from the right, 8 pt from the bottom";
    EXPECT_FALSE(near(pixel(240 - 3, 120 - 12), accent)) << "beyond the plate only the faint wash";
    EXPECT_FALSE(near(pixel(240 - 8, 120 - 5), accent));
    h.releaseAt(140);
}

TEST(ImageResizeHandle, OffersTheResizeCursorAndFollowsItsVisibility)
{
    HandleOnImage h;
    // A point close to the bottom left corner, away from the grip's middle.
    EXPECT_EQ(h.handle->cursorAt(QPointF(1, 11))->shape(), Qt::SizeFDiagCursor);
    ASSERT_EQ(h.view.cursorRects().size(), 1u) << "showing rebuilt the text view's cursor rectangles";
    EXPECT_EQ(h.view.cursorRects().front().second.shape(), Qt::SizeFDiagCursor);
    h.handle->hide();
    EXPECT_TRUE(h.view.cursorRects().empty()) << "hiding rebuilt them too";

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(h.handle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Grip);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Resize image"));
    EXPECT_EQ(h.handle->objectName(), QStringLiteral("image.resize"));
    EXPECT_EQ(h.handle->toolTip(), QStringLiteral("Drag to resize. Double-click for the original size."));
}
