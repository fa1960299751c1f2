/*
 * Checks the line-level helpers of MarkdownSource against tables of inputs and expected results.
 * Each test walks a table of its own, turns the UTF-16 literals into QStrings and compares one
 * function's answer, so the tests share no state and need no order. Positions and lengths count
 * UTF-16 units, as QString does, and std::nullopt means nothing was found.
 */
#include "markdown/MarkdownSource.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

using namespace MarkdownSource;

struct FrontMatterCase {
    const char16_t* text;
    std::optional<TextRange> expected;
};

TEST(MarkdownSource, frontMatterRange)
{
    // The range covers both delimiter lines but not the break after the closing one: "---\na:
    // 1\n---\n" gives 4 + 5 + 3 = 12 units. With CR LF the two inner breaks take one unit more
    // each, hence 14. The first row is the shortest text that matches, with no line between the
    // delimiters.
    const FrontMatterCase cases[] = {
        {u"---\n---\n", TextRange{0, 7}},
        {u"---\n---", std::nullopt},                       // 7 units: too short
        {u"---\ntitle: x\nmore\n", std::nullopt},          // never closed
        {u"...\ntitle: x\n...\n", std::nullopt},           // "..." opens nothing
        {u"---\ntitle: x\n...\n", TextRange{0, 16}},       // but closes
        {u"---\na: 1\n---\n# Body\ntext\n", TextRange{0, 12}},
        {u"---\r\na: 1\r\n---\r\nbody", TextRange{0, 14}},
        {u" ---\na: 1\n---\n", std::nullopt},              // spaces count
        {u"--- \na: 1\n---\n", std::nullopt},
        {u"---\na: 1\n --- \n---\n", TextRange{0, 18}},    // padded line does not close
        {u"---\u2028a: 1\u2028---\u2028x", TextRange{0, 12}},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontMatterRange(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(MarkdownSource, openingFence)
{
    struct Case {
        const char16_t* line;
        std::optional<OpeningFence> expected;
    };
    // An expected fence holds its character, its run length and the range of the info string:
    // three spaces and three backticks put "json" at {6, 4}. That range is not trimmed, so " swift
    // " keeps its 7 units. A backtick in the info string spoils a backtick fence but not a tilde
    // one.
    const Case cases[] = {
        {u"   ```json", OpeningFence{u'`', 3, {6, 4}}},
        {u"    ```json", std::nullopt},
        {u"``", std::nullopt},
        {u"```a`b", std::nullopt},
        {u"~~~a`b", OpeningFence{u'~', 3, {3, 3}}},
        {u"````", OpeningFence{u'`', 4, {4, 0}}},
        {u"``` swift ", OpeningFence{u'`', 3, {3, 7}}},
        {u"\t```", std::nullopt},
        {u"   ", std::nullopt},
        {u"", std::nullopt},
        {u"~~", std::nullopt},
        {u"``~", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openingFence(QString::fromUtf16(c.line)), c.expected) << QString::fromUtf16(c.line).toStdString();
}

// The caret is at the end of each text ("|" marks another place where one is asked about).
TEST(MarkdownSource, isInOpenCodeSpan)
{
    struct Case {
        const char16_t* text;
        bool expected;
    };
    // A run of backticks is closed only by a run of the same length, so "``a` b`` c" closes at the
    // second pair. An opened span does not carry over a line break, U+2028 included.
    const Case cases[] = {
        {u"`it's", true},
        {u"a `b` it's", false},                  // closed before the caret
        {u"``a` b", true},                       // a single backtick does not close two
        {u"``a` b`` c", false},
        {u"\\`it's", false},                     // escaped
        {u"\\\\`it's", true},                    // the backslash is escaped, the backtick is not
        {u"`a \\` b", false},                    // inside a span a backslash is code: this one closes
        {u"`a\nb", false},                       // opened on the line before
        {u"`a\u2028b", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(isInOpenCodeSpan(text, text.size()), c.expected) << text.toStdString();
    }
    const QString typed = QStringLiteral("a `bc` d");
    // Offset 2 is the place just before the opening backtick, so that backtick does not count yet;
    // at 4 it does, and the closing one at 5 is still ahead.
    EXPECT_TRUE(isInOpenCodeSpan(typed, 4));  // between the backticks, before the closing one
    EXPECT_FALSE(isInOpenCodeSpan(typed, 2)); // before the opening one
    EXPECT_FALSE(isInOpenCodeSpan(typed, -5));
    EXPECT_TRUE(isInOpenCodeSpan(QStringLiteral("`ab"), 99)); // clamped to the text
}

// "|" marks the location asked about.
TEST(MarkdownSource, beginsLineContent)
{
    struct Case {
        const char16_t* text;
        bool expected;
    };
    // Quote markers, list markers, spaces and tabs may come before the location, nested in mixed
    // order as in "> 3. > - ". Any other character between the line's start and the location makes
    // the answer false.
    const Case cases[] = {
        {u"|[^1]:", true},
        {u"   \t|x", true},
        {u"> > |x", true},
        {u">|x", true},
        {u"- |x", true},
        {u"  * + |x", true},
        {u"12) |x", true},
        {u"> 3. > - |x", true},
        {u"a\n> |x", true},
        {u"a\r|x", true},
        {u"a\u2028|x", true},
        {u"a|x", false},
        {u"- a |x", false},
        {u"x\n- a|x", false},
        {u"1234567890. |x", false}, // a list number has at most nine digits
        {u"|", true},
    };
    for (const auto& c : cases) {
        QString text = QString::fromUtf16(c.text);
        const qsizetype location = text.indexOf(u'|');
        // The mark has to go before the call; its index then names the gap where it stood. The row
        // "|" thus asks about offset 0 of an empty text.
        text.remove(location, 1);
        EXPECT_EQ(beginsLineContent(text, location), c.expected) << QString::fromUtf16(c.text).toStdString();
    }
    EXPECT_TRUE(beginsLineContent(QStringLiteral("- "), 99)); // clamped to the text
    EXPECT_FALSE(beginsLineContent(QStringLiteral("a"), 99));
    EXPECT_TRUE(beginsLineContent(QStringLiteral("a"), -3));
}

TEST(MarkdownSource, isClosingFence)
{
    struct Case {
        const char16_t* line;
        char16_t fence;
        qsizetype run;
        bool expected;
    };
    // `run` is the length of the opening fence, and the closing line needs at least that many of
    // the same character: four backticks close three, three tildes do not close four. A no-break
    // space passes as trailing whitespace, and with a run of 0 a blank line is enough.
    const Case cases[] = {
        {u"```", u'`', 3, true},
        {u"````", u'`', 3, true},
        {u"```   ", u'`', 3, true},
        {u"   ```", u'`', 3, true},
        {u"    ```", u'`', 3, false},
        {u"```a", u'`', 3, false},
        {u"``", u'`', 3, false},
        {u"\t```", u'`', 3, false},
        {u"```", u'~', 3, false},
        {u"~~~~", u'~', 4, true},
        {u"~~~", u'~', 4, false},
        {u"``\u00a0", u'`', 2, true},
        {u"", u'`', 3, false},
        {u"  ", u'`', 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isClosingFence(QString::fromUtf16(c.line), QChar(c.fence), c.run), c.expected)
            << QString::fromUtf16(c.line).toStdString();
}

TEST(MarkdownSource, headingSlug)
{
    // Spaces turn into hyphens one by one, without collapsing or trimming. The emoji is dropped
    // while both spaces around it stay, hence "emoji--end". "Tab\there" is a tab followed by
    // "here", and the tab is dropped rather than replaced.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Hello, World!", u"hello-world"},
        {u"A  B", u"a--b"},
        {u"snake_case-name", u"snake_case-name"},
        {u"Caf\u00e9 2", u"caf\u00e9-2"},
        {u"Cafe\u0301", u"cafe\u0301"},           // a combining accent stays with its letter
        {u" Trim me ", u"-trim-me-"},
        {u"Tab\there", u"tabhere"},
        {u"Emoji \U0001F600 end", u"emoji--end"},
        {u"\u00dcber \u65e5\u672c \u0663", u"\u00fcber-\u65e5\u672c-\u0663"},
        {u"", u""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(headingSlug(QString::fromUtf16(input)), QString::fromUtf16(expected)) << QString::fromUtf16(input).toStdString();
}

TEST(MarkdownSource, findImageAltRange)
{
    // Brackets inside the alt text have to balance: in "![unclosed [x](y)" the only "]" pairs with
    // the inner "[", so the image never closes. An escaped bracket does not count for the balance,
    // but its backslash does for the length: "a\]b" is 4 units.
    const std::pair<const char16_t*, std::optional<TextRange>> cases[] = {
        {u"![a [b] c](x.png)", TextRange{2, 7}},
        {u"![a\\]b](x.png)", TextRange{2, 4}},
        {u"![alt] (x.png)", std::nullopt},
        {u"![alt]", std::nullopt},
        {u"![](x.png)", TextRange{2, 0}},
        {u"![a", std::nullopt},
        {u"[a](b)", std::nullopt},
        {u"![unclosed [x](y)", std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(findImageAltRange(QString::fromUtf16(input)), expected) << QString::fromUtf16(input).toStdString();
}

TEST(MarkdownSource, parseImageSizeSuffix)
{
    // Only what follows the last "|" is tried as a size, so "a|b|120" keeps "a|b". A height must
    // be well formed, yet only the width is returned. When the suffix fails, the whole input comes
    // back unchanged, including for zero and for the twenty-digit number, which exceeds 64 bits.
    const std::pair<const char16_t*, ImageSizeSuffix> cases[] = {
        {u"photo|300", {"photo", 300}},
        {u"photo|300x200", {"photo", 300}},
        {u"a|b|120", {"a|b", 120}},
        {u" photo |7", {" photo ", 7}},
        {u"photo|0", {"photo|0", std::nullopt}},
        {u"photo|x200", {"photo|x200", std::nullopt}},
        {u"photo|300x", {"photo|300x", std::nullopt}},
        {u"photo| 300", {"photo| 300", std::nullopt}},
        {u"photo|300X200", {"photo|300X200", std::nullopt}},
        {u"photo|3x2x1", {"photo|3x2x1", std::nullopt}},
        {u"photo|", {"photo|", std::nullopt}},
        {u"photo", {"photo", std::nullopt}},
        {u"photo|99999999999999999999", {"photo|99999999999999999999", std::nullopt}},
        {u"photo|\u0663", {"photo|\u0663", std::nullopt}},      // a non-ASCII digit
        {u"photo|3\u0301", {"photo|3\u0301", std::nullopt}},     // a digit with a combining mark
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(parseImageSizeSuffix(QString::fromUtf16(input)), expected) << QString::fromUtf16(input).toStdString();
}

} // namespace
} // namespace zav
