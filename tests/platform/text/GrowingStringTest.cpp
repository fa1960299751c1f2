#include "platform/text/GrowingString.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

struct GrowingCase {
    const char* name;
    TextRange range;
    QString with;
    QString expected;
};

} // namespace

// Typing edits a text that readers still hold: the result is the plain replace, the reader's
// copy never changes, and the typing that follows edits in place without losing room.
TEST(GrowingString, ReplacesLikeQStringAndLeavesSharedCopiesAlone)
{
    const GrowingCase cases[] = {
        {"insert in the middle", {2, 0}, QStringLiteral("X"), QStringLiteral("abXcdef")},
        {"insert at the start", {0, 0}, QStringLiteral("XY"), QStringLiteral("XYabcdef")},
        {"append at the end", {6, 0}, QStringLiteral("!"), QStringLiteral("abcdef!")},
        {"delete", {1, 3}, QString(), QStringLiteral("aef")},
        {"replace everything", {0, 6}, QStringLiteral("z"), QStringLiteral("z")},
        {"replace with longer", {3, 1}, QStringLiteral("1234"), QStringLiteral("abc1234ef")},
    };
    for (const GrowingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QStringLiteral("abcdef");
        const QString reader = text;
        replaceGrowing(text, c.range, c.with);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(reader, QStringLiteral("abcdef"));

        // Unshared now, with room: a following keystroke keeps the same storage.
        const QChar* before = text.constData();
        replaceGrowing(text, {text.size(), 0}, u"q");
        EXPECT_EQ(text, c.expected + u'q');
        EXPECT_EQ(text.constData(), before);
    }
}
