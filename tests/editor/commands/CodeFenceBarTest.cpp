/*
 * Presses the buttons of a code fence bar and checks the confirmation it shows and the callbacks
 * it makes. Time comes from a fake scheduler that the tests advance by hand, so the 1.2 s
 * confirmation can be checked to the millisecond without real waiting. A helper struct owns the
 * clock and the bar and counts the copies.
 */
#include "editor/commands/CodeFenceBar.h"

#include "support/FakeScheduler.h"

#include <QComboBox>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zav;
using namespace std::chrono_literals;

namespace {

struct Bar {
    test::FakeScheduler clock;
    // A QPointer turns null when its bar is deleted, so a test may delete the bar itself and the
    // destructor's delete then acts on null.
    QPointer<CodeFenceBar> bar = new CodeFenceBar(nullptr, &clock);
    int copies = 0;
    Bar()
    {
        bar->resize(160, 24);
        bar->onCopy = [this] { ++copies; };
    }
    ~Bar() { delete bar.data(); }
    QString face() const { return bar->copyButton->accessibleDescription(); }
};

} // namespace

TEST(CodeFenceBar, CopyConfirmsUntilAWhileAfterTheLastPress)
{
    Bar b;
    EXPECT_EQ(b.face(), QStringLiteral("Copy Code"));
    EXPECT_EQ(b.bar->copyButton->objectName(), QStringLiteral("codefence.copy"));
    EXPECT_EQ(b.bar->languagePicker->objectName(), QStringLiteral("codefence.language"));
    EXPECT_EQ(b.bar->languagePicker->accessibleName(), QStringLiteral("Language"));

    b.bar->copyButton->click();
    EXPECT_EQ(b.copies, 1);
    EXPECT_TRUE(b.bar->isConfirmingCopy());
    EXPECT_EQ(b.face(), QStringLiteral("Copied"));
    EXPECT_EQ(b.bar->copyButton->toolTip(), QStringLiteral("Copy Code")) << "the tooltip stays";

    b.clock.advance(1000ms);
    // The second press restarts the wait: the confirmation now ends at 1000 + 1200 = 2200 ms, not
    // at 1200 ms.
    b.bar->copyButton->click();
    b.clock.advance(1199ms); // 2.199 s: 1.2 s after the first press has passed, not after the second
    EXPECT_EQ(b.face(), QStringLiteral("Copied"));
    b.clock.advance(1ms);
    EXPECT_FALSE(b.bar->isConfirmingCopy());
    EXPECT_EQ(b.face(), QStringLiteral("Copy Code"));
    EXPECT_EQ(b.copies, 2);

    b.bar->onCopy = nullptr;
    b.bar->copyButton->click();
    EXPECT_TRUE(b.bar->isConfirmingCopy()) << "no onCopy still confirms";
}

TEST(CodeFenceBar, ABarGoneBeforeItsWaitEndsIsLeftAlone)
{
    Bar b;
    b.bar->copyButton->click();
    delete b.bar.data();
    b.clock.advance(2000ms); // must not touch the deleted bar
    EXPECT_TRUE(b.bar.isNull());
}

TEST(CodeFenceBar, PickingReportsOnlyStringLanguages)
{
    Bar b;
    std::vector<QString> picked;
    b.bar->onPickLanguage = [&](const QString& language) { picked.push_back(language); };
    b.bar->languagePicker->addItem(QStringLiteral("Swift"), QStringLiteral("swift"));
    b.bar->languagePicker->addItem(QStringLiteral("None"));
    b.bar->languagePicker->addItem(QStringLiteral("Number"), 42);
    b.bar->languagePicker->addItem(QStringLiteral("Plain"), QString());
    for (int i = 0; i < b.bar->languagePicker->count(); ++i)
        emit b.bar->languagePicker->activated(i);
    // An entry without data and one holding the number 42 are passed over. A null QString is still
    // a string, so "Plain" is reported, and it compares equal to "".
    EXPECT_EQ(picked, (std::vector<QString>{"swift", ""}));

    b.bar->onPickLanguage = nullptr;
    emit b.bar->languagePicker->activated(0); // no callback: nothing
}
