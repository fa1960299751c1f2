/*
 * Tests the hover preview of a wiki link: the controller that times it, the card that draws it and
 * the probe that notices the pointer. PeekHost joins a controller to a fake clock, a temporary
 * folder and a shown window, so the waits pass only when a test advances the clock. A hover
 * resolves the link's target, the card appears after showWait, and pointerLeft or the card's
 * onExit starts the way to closing. The card and the probe are also tested alone, without a
 * controller.
 */
#include "editor/commands/WikiPeek.h"

#include "support/FakeScheduler.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;
using namespace std::chrono_literals;

namespace {

// A shown window, a note folder with one note and a peek on a fake clock.
struct PeekHost {
    test::FakeScheduler clock;
    QTemporaryDir folder;
    QWidget window;
    // Declared after folder and clock because its initialiser uses both; members are also
    // destroyed in reverse order, so both outlive it.
    WikiPeekController peek{QUrl::fromLocalFile(folder.path()), &clock};
    std::vector<QString> opened;
    const QRectF anchor{100, 100, 60, 16};

    PeekHost()
    {
        QFile note(folder.filePath(QStringLiteral("Note.md")));
        EXPECT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("# Note\n\nWhat the note says.\n");
        note.close();
        window.resize(400, 300);
        window.show();
        // Stands in for the lookup of notes: "Note" leads to the file written above, and any other
        // target gives no URL, which is the case of a link to nothing.
        peek.resolve = [this](const QString& target) -> std::optional<QUrl> {
            if (target == QStringLiteral("Note"))
                return QUrl::fromLocalFile(folder.filePath(QStringLiteral("Note.md")));
            return std::nullopt;
        };
        peek.onOpen = [this](const WikiLink::Reference& reference) { opened.push_back(reference.target); };
    }
    // The parsed result is dereferenced unchecked, so pass only targets that parse.
    static WikiLink::Reference reference(const QString& target) { return *WikiLink::Reference::parse(target); }
};

} // namespace

TEST(WikiPeek, DismissingForgetsEverythingAndIsHarmlessWhenNothingShows)
{
    PeekHost h;
    h.peek.dismiss();
    h.peek.dismiss();
    EXPECT_FALSE(h.peek.shown);
    EXPECT_FALSE(h.peek.panel);

    h.peek.hover(PeekHost::reference("Note"), h.anchor, h.window);
    h.clock.advance(WikiPeekController::showWait);
    ASSERT_TRUE(h.peek.isShown());
    ASSERT_TRUE(h.peek.openAction);
    h.peek.dismiss();
    EXPECT_FALSE(h.peek.isShown());
    EXPECT_FALSE(h.peek.shown);
    EXPECT_FALSE(h.peek.openAction);
    EXPECT_TRUE(h.peek.panel) << "the panel stays for the next showing";
    h.peek.dismiss();

    // A dismissal cancels a showing still waiting.
    h.peek.hover(PeekHost::reference("Note"), h.anchor, h.window);
    h.peek.dismiss();
    // The clock has to run past showWait here; otherwise the card would be absent merely because
    // it was not due yet.
    h.clock.advance(1s);
    EXPECT_FALSE(h.peek.isShown());
}

TEST(WikiPeek, ThePeekShowsAfterItsWaitStaysOverTheCardAndOpensOnAClick)
{
    PeekHost h;
    h.peek.hover(PeekHost::reference("Nowhere"), h.anchor, h.window);
    h.clock.advance(WikiPeekController::showWait);
    EXPECT_FALSE(h.peek.isShown()) << "a link to no note shows nothing";

    h.peek.hover(PeekHost::reference("Note"), h.anchor, h.window);
    // One millisecond short and then the last one pins the wait exactly, from both sides.
    h.clock.advance(WikiPeekController::showWait - 1ms);
    EXPECT_FALSE(h.peek.isShown());
    h.clock.advance(1ms);
    ASSERT_TRUE(h.peek.isShown());
    // QRectF's bottom is top plus height, here 100 + 16 = 116, so the card starts at 120, 4 below
    // the link.
    EXPECT_EQ(h.peek.panel->geometry().top(), int(h.anchor.bottom() + 4));

    // Leaving the link for the card keeps it; leaving the card closes it a moment later.
    h.peek.pointerLeft();
    // Calling the card's callbacks directly stands in for the pointer. Entering has to cancel the
    // closing that pointerLeft began, or the second that passes next would close the card.
    h.peek.content->onEnter();
    h.clock.advance(1s);
    EXPECT_TRUE(h.peek.isShown());
    h.peek.content->onExit();
    h.clock.advance(WikiPeekController::closeWait);
    EXPECT_FALSE(h.peek.isShown());

    h.peek.hover(PeekHost::reference("Note"), h.anchor, h.window);
    h.clock.advance(WikiPeekController::showWait);
    ASSERT_TRUE(h.peek.isShown());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.peek.content, &press);
    EXPECT_EQ(h.opened, std::vector<QString>{QStringLiteral("Note")});
    EXPECT_FALSE(h.peek.isShown());
}

TEST(WikiPeek, TheCardDrawsItsRendererAndNothingWithout)
{
    WikiPeekContentView view;
    view.resize(200, 120);
    const auto inkedPixels = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the widget's own background, which would otherwise count
        // as ink even for an empty card.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        return inked;
    };
    EXPECT_EQ(inkedPixels(), 0);
    EmbedPreviewRenderer card;
    card.size = QSizeF(200, 120);
    card.fillColor = QColor(240, 240, 240);
    card.borderColor = QColor(120, 120, 120);
    card.accentColor = QColor(0, 0, 255);
    card.labelColor = QColor(0, 0, 0);
    card.placeholder = QStringLiteral("Loading…");
    view.renderer = card;
    // More than half of the 24000 pixels, so the fill must have been drawn and not just a border
    // or the placeholder text.
    EXPECT_GT(inkedPixels(), 200 * 120 / 2);
}

TEST(WikiPeek, TheProbeLetsClicksThroughAndReportsOnlyInsideAShownWindow)
{
    QWidget window;
    window.resize(300, 200);
    auto* below = new QPushButton(QStringLiteral("below"), &window);
    below->setGeometry(10, 10, 100, 40);
    auto* probe = new WikiPeekProbe::ProbeView(&window);
    probe->setGeometry(0, 0, 120, 60);
    // Puts the probe on top of the button. Finding the button at (20, 20) below therefore shows
    // that the probe is passed over, not merely covered.
    probe->raise();
    std::vector<QRectF> entered;
    int exits = 0;
    probe->onEnter = [&](const QRectF& rect, QWidget* in) {
        EXPECT_EQ(in, &window);
        entered.push_back(rect);
    };
    probe->onExit = [&] { ++exits; };
    window.show();
    EXPECT_EQ(window.childAt(QPoint(20, 20)), below) << "clicks reach the view below";

    const auto move = [&](QPointF to) {
        // The move goes to the window and not to the probe, which has to learn of the pointer
        // although it receives no mouse events itself.
        QMouseEvent event(QEvent::MouseMove, to, window.mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    move({200, 150});
    EXPECT_TRUE(entered.empty());
    move({50, 30});
    ASSERT_EQ(entered.size(), 1u);
    // The reported rectangle is in screen coordinates: the probe's origin mapped to the screen,
    // with its full size.
    EXPECT_EQ(entered.front(), QRectF(window.mapToGlobal(QPointF(0, 0)), QSizeF(120, 60)));
    move({60, 40});
    EXPECT_EQ(entered.size(), 1u);
    move({200, 150});
    EXPECT_EQ(exits, 1);

    WikiPeekProbe::ProbeView alone;
    bool called = false;
    alone.onEnter = [&](const QRectF&, QWidget*) { called = true; };
    // Called directly, since without a window no move could bring the pointer in.
    alone.pointerEntered();
    EXPECT_FALSE(called) << "a probe outside a window reports nothing";
}
