/*
 * Checks the row of formatting buttons on its own, without a controller behind it. A harness gives
 * the bar commands that write each call down as a string, so a click can be compared with the text
 * of the call it should cause. In the other direction, a format set on the bar has to light the
 * matching buttons. The last test paints a single button and reads a pixel, to check which state
 * decides its fill.
 */
#include "editor/commands/FormattingBarView.h"

#include "platform/text/TextView.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The help texts are also the keys by which the tests look the controls up, in the order expected
// when the lit ones are collected.
const QStringList helpTexts = {"Strong", "Emphasis", "Strike", "Code", "Highlight", "Link", "Heading", "Quote",
    "Bulleted List", "Numbered List", "Task List"};

// A bar whose commands write down what they were asked.
struct FormattingBarHarness {
    TextView view;
    FormattingBarView bar{QColor(0, 0, 255)};
    QStringList calls;

    FormattingBarHarness()
    {
        view.setPlainText(QStringLiteral("word"));
        FormattingBarView::Commands commands;
        commands.toggleInline = [this](const QString& marker) { calls << "inline " + marker; };
        commands.wrap = [this](const QString& prefix, const QString& suffix, const QString& placeholder, int offset, int length) {
            // The form of arg with several strings fills %1 to %3 in one pass; the two numbers
            // then take %4 and %5.
            calls << QStringLiteral("wrap %1 %2 %3 %4 %5").arg(prefix, suffix, placeholder).arg(offset).arg(length);
        };
        commands.setHeadingLevel = [this](int level) { calls << QStringLiteral("heading %1").arg(level); };
        commands.apply = [this](const MarkdownFormatting::Edit& edit) { calls << "apply " + edit.replacement; };
        // The bar needs the view to work out an edit for a line prefix, so this command returns
        // one instead of recording a call.
        commands.textView = [this] { return &view; };
        bar.setCommands(commands);
    }
    QAction* headingItem(const QString& text)
    {
        for (QAction* item : bar.headingMenu()->actions())
            if (item->text() == text)
                return item;
        // Null when no item has that text, so a renamed item ends the test at the call that uses
        // it.
        return nullptr;
    }
};

} // namespace

TEST(FormattingBarView, EachControlRunsItsCommand)
{
    FormattingBarHarness b;
    EXPECT_EQ(b.bar.objectName(), QStringLiteral("formatting.bar"));
    // Quote and the lists arrive as a finished edit whose replacement holds the whole line, ">
    // word", and not just the prefix. The link passes its prefix, suffix and placeholder, then the
    // offset 2 and length 3 that select "url" within the suffix.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Strong", "inline **"},
        {"Emphasis", "inline *"},
        {"Strike", "inline ~~"},
        {"Code", "inline `"},
        {"Highlight", "inline =="},
        {"Link", "wrap [ ](url) link text 2 3"},
        {"Quote", "apply > word"},
        {"Bulleted List", "apply - word"},
        {"Numbered List", "apply 1. word"},
        {"Task List", "apply - [ ] word"},
    };
    for (const auto& [help, call] : cases) {
        BarButtonStyle::Face* face = b.bar.control(help);
        // Fatal, because the lines below use the control.
        ASSERT_NE(face, nullptr) << help.toStdString();
        EXPECT_EQ(face->toolTip(), help) << "help texts are used verbatim";
        b.calls.clear();
        face->click();
        EXPECT_EQ(b.calls, QStringList{call}) << help.toStdString();
    }
}

TEST(FormattingBarView, ControlsShowWhatApplies)
{
    FormattingBarHarness b;
    const auto onControls = [&] {
        QStringList on;
        for (const QString& help : helpTexts)
            if (b.bar.control(help)->style.isOn)
                on << help;
        return on;
    };
    struct Case {
        const char* name;
        FormattingBarView::Format format;
        QStringList on;
    };
    FormattingBarView::Format strongInList;
    strongInList.strong = true;
    strongInList.bulletList = true;
    FormattingBarView::Format heading;
    heading.headingLevel = 2;
    heading.code = true;
    // The nine flags in their declared order, then the heading level. The format has no flag for a
    // link, which is why that button stays off even here.
    FormattingBarView::Format everything{true, true, true, true, true, true, true, true, true, 6};
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"strong in a list", strongInList, {"Strong", "Bulleted List"}},
        {"code in a heading", heading, {"Code", "Heading"}},
        {"everything but the link, never on", everything,
            {"Strong", "Emphasis", "Strike", "Code", "Highlight", "Heading", "Quote", "Bulleted List", "Numbered List", "Task List"}},
    };
    for (const Case& c : cases) {
        b.bar.setFormat(c.format);
        EXPECT_EQ(onControls(), c.on) << c.name;
    }

    // The format set last still has everything on, so the buttons going off is due to the missing
    // commands and not to an empty format.
    b.bar.setCommands(std::nullopt);
    EXPECT_TRUE(onControls().isEmpty()) << "without commands every control is off";
    b.calls.clear();
    // The heading control is left out of the clicks because it offers a menu; its menu is checked
    // separately below.
    for (const QString& help : helpTexts)
        if (help != "Heading")
            b.bar.control(help)->click();
    EXPECT_TRUE(b.calls.isEmpty()) << "and does nothing";
    // The count takes in each action of the menu, separators too, so adding one changes it.
    EXPECT_EQ(b.bar.headingMenu()->actions().size(), 8) << "the heading menu is still there";
}

TEST(FormattingBarView, HeadingMenuTogglesTheLevel)
{
    FormattingBarHarness b;
    FormattingBarView::Format format;
    format.headingLevel = 2;
    b.bar.setFormat(format);
    // The check marks are read after this signal, which is sent by hand so that the menu need not
    // open on the screen.
    emit b.bar.headingMenu()->aboutToShow();
    for (int level = 1; level <= 6; ++level)
        EXPECT_EQ(b.headingItem(QStringLiteral("Heading %1").arg(level))->isChecked(), level == 2) << level;

    // The recording commands do not change the format, so level 2 stays current through the three
    // choices. Choosing the current level asks for 0, level 3 asks for 3, and "Paragraph" asks for
    // 0.
    b.headingItem("Heading 2")->trigger(); // switched off
    b.headingItem("Heading 3")->trigger(); // switched on
    b.headingItem("Paragraph")->trigger();
    EXPECT_EQ(b.calls, (QStringList{"heading 0", "heading 3", "heading 0"}));
}

// The face's fill, first match wins: pressed, on, hovered, clear.
TEST(FormattingBarView, FaceFillOrder)
{
    QWidget backdrop;
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    backdrop.setPalette(palette);
    // The backdrop paints itself white, so a face with a clear fill shows 255 in each channel and
    // a translucent fill shows as a known mix.
    backdrop.setAutoFillBackground(true);
    backdrop.resize(40, 30);
    auto* face = new BarButtonStyle::Face(BarIcons::Symbol::bold, &backdrop);
    face->move(0, 0);
    face->style.accent = QColor(0, 0, 255);
    backdrop.show();
    // The window has to be on the screen before its pixels are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    EXPECT_EQ(face->size(), QSize(28, 24));

    struct Case {
        const char* name;
        bool pressed, on, hovering;
        QColor expected;
    };
    // Over white, a black fill of about 16 % gives 255 × 0.84 = 214 in each channel. The blue
    // accent at the same strength leaves the blue channel at 255, which tells "on" from "pressed".
    // Hovering is fainter, about 7 % black, which gives 237.
    const std::vector<Case> cases = {
        {"pressed and on: pressed wins", true, true, true, QColor(214, 214, 214)},
        {"on and hovered: on wins", false, true, true, QColor(214, 214, 255)},
        {"hovered", false, false, true, QColor(237, 237, 237)},
        {"plain: clear", false, false, false, QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        // The states are set directly instead of through mouse events, so combinations such as
        // pressed, on and hovered can be held while the image is taken.
        face->setDown(c.pressed);
        face->style.isOn = c.on;
        face->hovering = c.hovering;
        const QImage image = backdrop.grab().toImage();
        // A point near the left edge at half height shows the fill and not the symbol in the
        // middle. The grabbed image is in device pixels, so the point is scaled by the device
        // pixel ratio.
        const QColor shown = image.pixelColor(QPoint(3, 12) * image.devicePixelRatio());
        // A difference of 2 leaves room for rounding when the translucent colours are blended.
        EXPECT_NEAR(shown.red(), c.expected.red(), 2) << c.name;
        EXPECT_NEAR(shown.green(), c.expected.green(), 2) << c.name;
        EXPECT_NEAR(shown.blue(), c.expected.blue(), 2) << c.name;
    }
}
