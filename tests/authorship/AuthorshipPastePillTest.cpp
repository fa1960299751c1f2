/*
 * Puts the paste pill up over a text view in a shown window and checks where its panel sits, which
 * author each button reports and what takes it down. The fixture shows the pill for a known range
 * and collects the onChoose calls in a vector; a test then clicks, moves the focus or calls a
 * notification method and looks at the result. The last test builds its own window, because there
 * the window has to die before the pill.
 */
#include "authorship/AuthorshipPastePill.h"

#include "authorship/AuthorshipPastePillView.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace zav {
namespace {

struct PillFixture : ::testing::Test {
    PillFixture()
        : pill(Theme::defaultTheme())
    {
        auto* layout = new QVBoxLayout(&window);
        view = new TextView;
        other = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(other);
        window.resize(400, 300);
        window.show();
        view->setFocus();
        // "before " is 7 units long and "pasted" 6, so the pasted range is {7, 6} and the caret
        // right after it is 13.
        view->setPlainText("before pasted after");
        // Has to come before show(), which remembers the selection of that moment as the caret the
        // pill is tied to.
        view->setSelectedRange({13, 0});
        pill.onChoose = [this](TextRange range, const std::optional<Author>& author) { chosen.push_back({range, author}); };
        pill.show(*view, {7, 6});
    }

    // Declared before the pill and so destroyed after it; it also owns both editors through its
    // layout.
    QWidget window;
    TextView* view = nullptr;
    QLineEdit* other = nullptr;
    AuthorshipPastePill pill;
    std::vector<std::pair<TextRange, std::optional<Author>>> chosen;
};

TEST_F(PillFixture, showsAFramelessChildPanelWithItsChoices)
{
    ASSERT_TRUE(pill.isUp());
    EXPECT_EQ(pill.range(), (TextRange{7, 6}));
    EXPECT_EQ(pill.caret(), (TextRange{13, 0}));
    ASSERT_NE(pill.panel(), nullptr);
    EXPECT_TRUE(pill.panel()->isVisible());
    EXPECT_EQ(pill.panel()->parentWidget(), &window);
    EXPECT_FALSE(pill.panel()->isWindow());
    EXPECT_TRUE(window.rect().contains(pill.panel()->geometry()));
    EXPECT_EQ(pill.host()->objectName(), "paste.pill");
    EXPECT_EQ(pill.host()->button("AI")->toolTip(), "Mark the pasted text as AI");
    EXPECT_EQ(pill.host()->button("Reference")->accessibleName(), "Mark paste as Reference");
    EXPECT_EQ(pill.host()->button("Mine")->toolTip(), "Keep it as your own writing");
}

TEST_F(PillFixture, choicesMapToAuthors)
{
    struct Case {
        const char* title;
        std::optional<Author> author;
    } cases[] = {
        {"Mine", std::nullopt}, // not an author of kind human: the owner's text has no run
        {"AI", Author{Author::Kind::ai, std::nullopt, std::nullopt}},
        {"Reference", Author{Author::Kind::reference, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        chosen.clear();
        pill.show(*view, {7, 6});
        QTest::mouseClick(pill.host()->button(c.title), Qt::LeftButton);
        ASSERT_EQ(chosen.size(), 1u) << c.title;
        EXPECT_EQ(chosen[0].first, (TextRange{7, 6}));
        EXPECT_EQ(chosen[0].second, c.author) << c.title;
        EXPECT_FALSE(pill.isUp());
    }
}

TEST_F(PillFixture, dismissal)
{
    // A selection equal to the remembered caret keeps it; any other one dismisses it.
    pill.selectionDidChange({13, 0});
    EXPECT_TRUE(pill.isUp());
    pill.selectionDidChange({3, 0});
    EXPECT_FALSE(pill.isUp());
    // A dismissed pill hides its panel but keeps it, so panel() can still be dereferenced here.
    EXPECT_FALSE(pill.panel()->isVisible());

    // Escape is taken only while the pill is up.
    EXPECT_FALSE(pill.cancel());
    pill.show(*view, {7, 6});
    EXPECT_TRUE(pill.cancel());
    EXPECT_FALSE(pill.isUp());

    pill.show(*view, {7, 6});
    pill.textDidChange();
    EXPECT_FALSE(pill.isUp());

    // Focus leaving the editor dismisses it; focus within the editor does not.
    pill.show(*view, {7, 6});
    // Qt moves the keyboard focus only inside the active window, so without this the setFocus()
    // calls below might change nothing.
    QApplication::setActiveWindow(&window);
    view->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(pill.isUp());
    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(pill.isUp());
}

TEST(AuthorshipPastePill, outlivesItsWindow)
{
    // The panel is a child of the window and dies with it at the end of the block. panel() must
    // then give null, and dismiss() must cope with having no panel.
    AuthorshipPastePill pill(Theme::defaultTheme());
    {
        QWidget window;
        auto* view = new TextView(nullptr, &window);
        window.show();
        pill.show(*view, {0, 0});
    }
    EXPECT_EQ(pill.panel(), nullptr);
    pill.dismiss();
}

} // namespace
} // namespace zav
