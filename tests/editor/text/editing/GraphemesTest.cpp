#include "editor/text/editing/Graphemes.h"

#include <QString>

#include <gtest/gtest.h>

using namespace zav;

namespace {

QString repeated(const QString& piece, qsizetype times)
{
    QString text;
    for (qsizetype i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

// The first characters found from a start of the text are those of the whole text, also where a
// character spans the place a start would be cut (a long run of combining marks, joined emoji,
// pairs of flag letters, CR LF) and when the text is shorter than the first look.
TEST(Graphemes, FirstCharactersAreThoseOfTheWholeText)
{
    const QString flag = QStringLiteral(u"\U0001F1E9\U0001F1EA");
    const QString family = QStringLiteral(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString texts[] = {
        QString(),
        QStringLiteral("ab"),
        QStringLiteral("e") + repeated(QStringLiteral(u"\u0301"), 200) + QStringLiteral("x"),
        repeated(QStringLiteral(" "), 63) + QStringLiteral(u"-\u0301\u0301 x"),
        repeated(QStringLiteral("a"), 61) + family + repeated(family, 40) + QStringLiteral("z"),
        QStringLiteral("a") + repeated(flag, 50) + QStringLiteral("\U0001F1E9 tail"),
        repeated(QStringLiteral("x"), 63) + QStringLiteral("\r\n") + repeated(QStringLiteral("y"), 100),
        repeated(QStringLiteral("word "), 20000),
    };
    for (const QString& text : texts) {
        const std::vector<QStringView> all = Graphemes::split(text);
        for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(12),
                 std::size_t(63), std::size_t(64), std::size_t(65), std::size_t(130), all.size(), all.size() + 5}) {
            std::vector<QStringView> expected(all.begin(), all.begin() + std::ptrdiff_t(std::min(count, all.size())));
            const std::vector<QStringView> first = Graphemes::first(text, count);
            ASSERT_EQ(first.size(), expected.size()) << text.left(80).toStdString() << " count " << count;
            for (std::size_t i = 0; i < first.size(); ++i) {
                EXPECT_EQ(first[i], expected[i]) << i;
                EXPECT_EQ(first[i].data(), expected[i].data()) << i;
            }
        }
    }
}
