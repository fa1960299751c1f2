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

// Edits near the start of a long text move the units before them instead of those after: a run
// of such edits, growing and shrinking, with text taken from the string itself, must read as the
// same edits made with QString::replace.
TEST(GrowingString, EditsNearTheStartReadAsPlainReplaces)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text.append(QChar(u'a' + i % 26));
    QString expected = text;
    struct NearStartEdit {
        TextRange range;
        QString with; // empty with `fromText`: the units taken from the text itself
        TextRange fromText;
    };
    const NearStartEdit edits[] = {
        {{0, 0}, QStringLiteral("X"), {}},
        {{1, 0}, QStringLiteral("YZ"), {}},
        {{3, 0}, QStringLiteral("typing"), {}},
        {{2, 1}, QStringLiteral("longer"), {}},
        {{5, 4}, QStringLiteral("s"), {}},
        {{0, 3}, QString(), {}},
        {{10, 20}, QString(), {}},
        {{4, 0}, QString(), {300, 50}}, // a view of the text after the edit
        {{6, 2}, QString(), {0, 40}}, // a view of the text around the edit
        {{1, 30}, QString(), {20, 5}},
        {{0, 0}, QString(200, u'p'), {}}, // more than any room before the text
        {{150, 1}, QStringLiteral("mid"), {}},
    };
    for (const NearStartEdit& edit : edits) {
        SCOPED_TRACE(edit.range.location);
        const QStringView with = edit.fromText.length > 0
            ? QStringView(text).sliced(edit.fromText.location, edit.fromText.length)
            : QStringView(edit.with);
        const QString withCopy = with.toString();
        expected.replace(edit.range.location, edit.range.length, withCopy);
        replaceGrowing(text, edit.range, with);
        ASSERT_EQ(text, expected);
        EXPECT_EQ(text.constData()[text.size()], QChar(u'\0'));
    }
}
