/*
 * Checks how the start of a line is read as a list marker, and the small helpers built around
 * markers: prefix lengths, the marker for a following line, the kind of a prefix string and the
 * bracket pairs. listMarker gives the kind, the indent and the length of the whole prefix, or
 * nothing when the line is ordinary text. nextMarker takes a kind and an indent of that same form
 * and writes a new prefix from them. The tables are mostly about near misses, where one character
 * decides between marker and text.
 */
#include "EditTestSupport.h"

#include "editor/text/editing/MarkdownFormatting.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::MarkdownFormatting;

namespace {

using Kind = ListMarker::Kind;

// The length includes the indent, the sign and the space behind it, so an indented "  * " has
// length 4. For a task it also takes in the box: "- [x] " has length 6.
ListMarker marker(Kind kind, const char* indent, qsizetype prefixLength)
{
    return ListMarker{kind, QString::fromUtf8(indent), prefixLength};
}

} // namespace

// The space behind the sign is what makes a marker: "- " is an empty item, while a lone dash and
// "-word" are text. Numbers follow the same rule, which keeps 3.14 from being read as item 3.
TEST(ListMarker, RecognisesBulletsNumbersAndTasks)
{
    struct Case {
        const char* line;
        std::optional<ListMarker> expected;
    };
    // A box that is malformed or not followed by a space does not spoil the item. The line is then
    // a plain bullet of length 2, and the brackets belong to its text.
    const Case cases[] = {
        {"- word", marker(ListMarker::Bullet{'-'}, "", 2)},
        {"  * word", marker(ListMarker::Bullet{'*'}, "  ", 4)},
        {"-", std::nullopt},
        {"-word", std::nullopt},
        {"- ", marker(ListMarker::Bullet{'-'}, "", 2)},
        {"- [x] done", marker(ListMarker::Task{'-', true}, "", 6)},
        {"+ [X] done", marker(ListMarker::Task{'+', true}, "", 6)},
        {"* [ ] open", marker(ListMarker::Task{'*', false}, "", 6)},
        {"- [x]done", marker(ListMarker::Bullet{'-'}, "", 2)},
        {"- [y] other", marker(ListMarker::Bullet{'-'}, "", 2)},
        {"12) item", marker(ListMarker::Ordered{12, ')'}, "", 4)},
        {"3. item", marker(ListMarker::Ordered{3, '.'}, "", 3)},
        {"1.word", std::nullopt},
        {"1.", std::nullopt},
        {"1. ", marker(ListMarker::Ordered{1, '.'}, "", 3)},
        {"3.14 is pi", std::nullopt},
        {"\t- x", marker(ListMarker::Bullet{'-'}, "\t", 3)},
        {"      - deep", marker(ListMarker::Bullet{'-'}, "      ", 8)},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"# heading", std::nullopt},
        {"> quote", std::nullopt},
        {"123456789. nine digits", marker(ListMarker::Ordered{123456789, '.'}, "", 11)},
        // Longer numbers are text, as CommonMark reads them; they can never overflow the next number.
        {"1234567890. ten digits", std::nullopt},
        {"9223372036854775807. x", std::nullopt},
        {"99999999999999999999999. x", std::nullopt},
        // Numeric but not decimal digits: no number to continue.
        {"\u0661\u0662. arabic-indic", std::nullopt},
        {"\u00B2. superscript", std::nullopt},
        // A combining mark makes the dash another character.
        {"-\u0301 x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listMarker(QString::fromUtf8(c.line)), c.expected) << c.line;
}

// A marker is read the same at the start of a very long line, and behind an indent longer than a
// first look at the line's start.
TEST(ListMarker, LongLinesAndIndentsReadAsShortOnes)
{
    // The tail is 200,000 characters long and the indent 70, so a reader that looks at only a
    // limited piece of the line must still give the full answer.
    const QString tail = QString(QStringLiteral("word ")).repeated(40000);
    const QString deep(70, u' ');
    struct Case {
        QString line;
        std::optional<ListMarker> expected;
    };
    // The expected lengths are the indent of 70 plus the marker: 72 for a bullet, 76 for a task
    // and 74 for "42) ". A run of thirty digits must be refused like the ten-digit number, and so
    // must a dash with a combining mark behind the deep indent.
    const Case cases[] = {
        {QStringLiteral("- ") + tail, marker(ListMarker::Bullet{'-'}, "", 2)},
        {QStringLiteral("- [x] ") + tail, marker(ListMarker::Task{'-', true}, "", 6)},
        {QStringLiteral("123456789. ") + tail, marker(ListMarker::Ordered{123456789, '.'}, "", 11)},
        {QStringLiteral("1234567890. ") + tail, std::nullopt},
        {QString(QStringLiteral("7")).repeated(30) + QStringLiteral(". ") + tail, std::nullopt},
        {QStringLiteral("-\u0301 ") + tail, std::nullopt},
        {tail, std::nullopt},
        {deep + QStringLiteral("* x"), ListMarker{ListMarker::Bullet{'*'}, deep, 72}},
        {deep + QStringLiteral("+ [ ] ") + tail, ListMarker{ListMarker::Task{'+', false}, deep, 76}},
        {deep + QStringLiteral("42) ") + tail, ListMarker{ListMarker::Ordered{42, ')'}, deep, 74}},
        {deep + QStringLiteral("-\u0301 x"), std::nullopt},
        {deep, std::nullopt},
    };
    // The message shows only the first 90 characters, enough for the deep indent and its marker
    // without printing the whole tail.
    for (const auto& c : cases)
        EXPECT_EQ(listMarker(c.line), c.expected) << c.line.left(90).toStdString();
}

TEST(ListMarker, PrefixLengthsByKind)
{
    struct Case {
        const char* line;
        PrefixKind kind;
        qsizetype expected;
    };
    // Zero means that the line has no prefix of the asked kind. A heading needs the space, which
    // is counted, and eight hashes are accepted and give 9. A quote counts with or without its
    // space, and for ">> nested" only the outer sign is measured.
    const Case cases[] = {
        {"## Title", PrefixKind::heading, 3},
        {"##", PrefixKind::heading, 0},
        {"##Title", PrefixKind::heading, 0},
        {"######## deep", PrefixKind::heading, 9},
        {"# ", PrefixKind::heading, 2},
        {"> quoted", PrefixKind::quote, 2},
        {">quoted", PrefixKind::quote, 1},
        {">> nested", PrefixKind::quote, 1},
        {"quoted", PrefixKind::quote, 0},
        {"  - item", PrefixKind::list, 4},
        {"- [ ] task", PrefixKind::list, 6},
        {"10. ten", PrefixKind::list, 4},
        {"plain", PrefixKind::list, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefixLength(QString::fromUtf8(c.line), c.kind), c.expected) << c.line;
}

TEST(ListMarker, NextMarkerCountsUpAndUnchecksTasks)
{
    // The indent is passed separately and put in front, and the delimiter of the old number is
    // kept.
    EXPECT_EQ(nextMarker(ListMarker::Ordered{9, '.'}, "  "), "  10. ");
    EXPECT_EQ(nextMarker(ListMarker::Ordered{3, ')'}, ""), "4) ");
    // The result has ten digits, one more than listMarker accepts, so the line that continues from
    // the largest number is no longer read as a list item.
    EXPECT_EQ(nextMarker(ListMarker::Ordered{999999999, '.'}, ""), "1000000000. ");
    EXPECT_EQ(nextMarker(ListMarker::Bullet{'+'}, "\t"), "\t+ ");
    // The new item starts unchecked even though the task it continues is checked.
    EXPECT_EQ(nextMarker(ListMarker::Task{'*', true}, " "), " * [ ] ");
}

TEST(ListMarker, PrefixKindsOfPrefixStrings)
{
    EXPECT_EQ(prefixKind(u"## "), PrefixKind::heading);
    EXPECT_EQ(prefixKind(u"> "), PrefixKind::quote);
    // The heading sign decides even when a quote sign stands before it.
    EXPECT_EQ(prefixKind(u"> # "), PrefixKind::heading);
    EXPECT_EQ(prefixKind(u"- [ ] "), PrefixKind::list);
    EXPECT_EQ(prefixKind(u"1. "), PrefixKind::list);
}

TEST(ListMarker, ClosingPairsForBackspaceInCode)
{
    const auto& pairs = closingPairs();
    // The size is asserted first because the lines below index the list. They also fix its order,
    // with the double quote at index 3 and the backtick last.
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0], std::make_pair(QChar(u'('), QChar(u')')));
    EXPECT_EQ(pairs[3], std::make_pair(QChar(u'"'), QChar(u'"')));
    EXPECT_EQ(pairs[5], std::make_pair(QChar(u'`'), QChar(u'`')));
}
