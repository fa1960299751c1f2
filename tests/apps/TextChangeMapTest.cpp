// Where a place of a note goes when another program rewrites the note: each case marks a place
// with '|' in the old text and where it must land with '|' in the new one.
#include "TextChangeMap.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A text with its bar taken out, and where the bar stood, counted in QChars: "ab|c\n" gives
// "abc\n" and 2.
struct Marked {
    QString text;
    qsizetype place = -1;
};

Marked marked(const QString& withBar)
{
    // The bar's index stays right once the bar is gone, because only the text behind it moves. The
    // index goes on unchecked, so every text given here needs a bar; only its first one is
    // removed.
    Marked m{withBar, withBar.indexOf(QLatin1Char('|'))};
    m.text.remove(m.place, 1);
    return m;
}

// Numbers run from 1 and each line ends in a line feed, so changed texts can be appended as whole
// lines.
QString lines(int count, const QString& pattern)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += pattern.arg(i) + QLatin1Char('\n');
    return text;
}

} // namespace

TEST(TextChangeMap, APlaceKeepsToItsTextWhereverTheTextChanged)
{
    const QString body = lines(30, QStringLiteral("Line %1 of the note."));
    const QString twelfth = QStringLiteral("Line 12 of the note.");
    // Just before the line feed: nine lines of 20 characters and two of 21 put the twelfth line at
    // 222, and its own 20 end at 242.
    const qsizetype twelfthEnd = body.indexOf(twelfth) + twelfth.size();
    const QString atTwelfth = QString(body).insert(twelfthEnd, QLatin1Char('|'));
    const struct {
        const char* name;
        QString before;
        QString after;
    } cases[] = {
        {"a line above made longer, a line appended", atTwelfth,
            QString(atTwelfth).replace(QStringLiteral("Line 2 of"), QStringLiteral("Line 2, twenty more chars, of"))
                + QStringLiteral("Appended\n")},
        {"lines inserted at the top, one appended", atTwelfth,
            QStringLiteral("New top.\n\nAnother.\n") + atTwelfth + QStringLiteral("Appended\n")},
        {"changes above and below in the same line's neighbours", atTwelfth,
            QString(atTwelfth)
                .replace(QStringLiteral("Line 11 of the note."), QStringLiteral("Eleven"))
                .replace(QStringLiteral("Line 13 of the note."), QStringLiteral("Thirteen, longer than it was"))},
        {"the caret's line changed before the caret", QStringLiteral("a\nhello |world\nb\n"),
            QStringLiteral("a\nhello big |world\nb\n")},
        {"the caret's line changed after the caret", QStringLiteral("a\nhello |world\nb\n"),
            QStringLiteral("a\nhello |wide world\nb\n")},
        {"the caret's line and the lines around it changed", QStringLiteral("one\nhello |world\nthree\n"),
            QStringLiteral("ONE\nhello, |world!\nTHREE\n")},
        {"the caret's line deleted", QStringLiteral("a\nb|b\nc\n"), QStringLiteral("a\n|c\n")},
        {"the note emptied", QStringLiteral("ab|c\n"), QStringLiteral("|")},
        {"an empty note filled", QStringLiteral("|"), QStringLiteral("|text\n")},
        {"no line feed at the end", QStringLiteral("a\nlast| line"), QStringLiteral("a\nb\nlast| line")},
        {"never inside a surrogate pair", QStringLiteral("a|bc"), QStringLiteral("|\U0001F600c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Marked before = marked(c.before);
        const Marked after = marked(c.after);
        // The map gets the texts without their bars, which would otherwise count as changes
        // themselves.
        const TextChangeMap map(before.text, after.text);
        EXPECT_EQ(map.map(before.place), after.place)
            << "landed at: " << QString(after.text).insert(map.map(before.place), QLatin1Char('|')).toStdString();
    }
}

// A note rewritten throughout is too much to compare: the common start and end are kept and a
// place inside the rest keeps its distance from the rest's start.
TEST(TextChangeMap, ANoteRewrittenThroughoutKeepsOnlyItsCommonStartAndEnd)
{
    const QString before = QStringLiteral("# Title\n") + lines(20000, QStringLiteral("old %1")) + QStringLiteral("End\n");
    const QString after = QStringLiteral("# Title\n") + lines(20000, QStringLiteral("new %1")) + QStringLiteral("End\n");
    const TextChangeMap map(before, after);
    // "old" and "new" are equally long, so keeping the distance from the end of the title line,
    // 138884 characters, gives the same offset, 138892, in both notes.
    const qsizetype inside = before.indexOf(QStringLiteral("old 15000"));
    EXPECT_EQ(map.map(inside), inside);
    EXPECT_EQ(map.map(before.indexOf(QStringLiteral("End"))), after.indexOf(QStringLiteral("End")));
    EXPECT_EQ(map.map(3), 3);
    // Ten past the end must be clamped, not carried over as ten past the new end.
    EXPECT_EQ(map.map(before.size() + 10), after.size()) << "a place past the end is the end";
}
