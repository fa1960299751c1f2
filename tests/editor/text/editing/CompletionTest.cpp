/*
 * Pins down the suggestions offered while a wiki link or an emoji shortcode is typed, and the
 * edits that accept them. A token function looks back from the caret and yields the typed query
 * with the range it occupies, ranking turns a query into an ordered list, and an edit builder
 * replaces the range. The edit cases go through the shared helper that marks the caret, so one
 * string checks both the new text and where the caret lands. Positions count UTF-16 units, as
 * QString does.
 */
#include "EditTestSupport.h"

#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/editing/WikiCompletion.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;
using zav::test::u8;
using zav::test::applied;

namespace {

QStringList shortcodes(const std::vector<EmojiCompletion::Entry>& entries)
{
    QStringList result;
    for (const auto& entry : entries)
        result << entry.shortcode;
    return result;
}

} // namespace

TEST(WikiCompletion, FindsTheOpenLinkBeforeTheCaret)
{
    using Token = WikiCompletion::Token;
    struct Case {
        const char* text;
        std::optional<Token> expected;
    };
    // The range starts at the brackets and runs to the caret: in "see [[Note#Intro" it is {4, 12},
    // two brackets plus ten characters. The third field is the part before the first #. It is
    // empty, not missing, for "[[#Intro", which tells a token with # but no name from one without
    // #. The last field drops the ^ of "#^ab" while the first keeps it. A line break or a further
    // single bracket ends the link.
    const Case cases[] = {
        {"[[No", Token{"No", {0, 4}, std::nullopt, "No"}},
        {"see [[Note#Intro", Token{"Note#Intro", {4, 12}, "Note", "Intro"}},
        {"[[Note#^ab", Token{"Note#^ab", {0, 10}, "Note", "ab"}},
        {"[[#Intro", Token{"#Intro", {0, 8}, "", "Intro"}},
        {"[[Note|Al", Token{"Note|Al", {0, 9}, std::nullopt, "Note|Al"}},
        {"[[", Token{"", {0, 2}, std::nullopt, ""}},
        {"[[Note#", Token{"Note#", {0, 7}, "Note", ""}},
        {"[[a#b#c", Token{"a#b#c", {0, 7}, "a", "b#c"}},
        {"[[a\nb", std::nullopt},
        {"[[a]b", std::nullopt},
        {"[[a[b", std::nullopt},
        {"[a", std::nullopt},
        {"no link", std::nullopt},
        {"[", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = u8(c.text);
        EXPECT_EQ(WikiCompletion::token(text, text.size()), c.expected) << c.text;
    }
    // The caret must stand after both brackets, so 0 and 1 find nothing, and 5 lies past the four
    // characters of the text.
    EXPECT_FALSE(WikiCompletion::token("[[ab", 0));
    EXPECT_FALSE(WikiCompletion::token("[[ab", 1));
    EXPECT_FALSE(WikiCompletion::token("[[ab", 5));
}

TEST(WikiCompletion, RanksCandidatesByFuzzyScore)
{
    const QStringList notes{"Inbox", "Daily notes", "Notes", "projects/Nova", "No match here", "x"};
    // An empty query keeps list order and is only cut to the limit.
    EXPECT_EQ(WikiCompletion::candidates("", notes, 3), (QStringList{"Inbox", "Daily notes", "Notes"}));
    // "Notes" and "Daily notes" both score 7; list order breaks the tie.
    EXPECT_EQ(WikiCompletion::candidates("no", notes, 20), (QStringList{"Daily notes", "Notes", "No match here", "projects/Nova", "Inbox"}));
    // The limit has to cut after sorting: Inbox is first in the list but ranks last, so cutting
    // the input to two would lose Notes.
    EXPECT_EQ(WikiCompletion::candidates("no", notes, 2), (QStringList{"Daily notes", "Notes"}));
    EXPECT_EQ(WikiCompletion::candidates("zz", notes, 20), QStringList());
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("n%1").arg(i);
    EXPECT_EQ(WikiCompletion::candidates("", many, 20), many.mid(0, 20));
}

TEST(WikiCompletion, ChosenEntryReplacesTheTokenAndFollowingClosers)
{
    const QString text = u8("go [[Note#In]] on");
    // Caret 12 lies right before the existing closers, so the token is "Note#In". The edit keeps
    // "Note#", puts the entry after it and takes over both closers instead of doubling them.
    const auto token = WikiCompletion::token(text, 12);
    ASSERT_TRUE(token);
    EXPECT_EQ(applied(text, WikiCompletion::completionEdit(text, *token, "Intro")), u8("go [[Note#Intro]]‸ on"));
    const QString plain = u8("[[Da");
    EXPECT_EQ(applied(plain, WikiCompletion::completionEdit(plain, *WikiCompletion::token(plain, 4), "Daily")), u8("[[Daily]]‸"));
    // A single closer is completed to two, and the caret lands after them.
    const QString one = u8("[[Da] x");
    EXPECT_EQ(applied(one, WikiCompletion::completionEdit(one, *WikiCompletion::token(one, 4), "Daily")), u8("[[Daily]]‸ x"));
}

TEST(EmojiCompletion, TableHoldsEveryShortcodeOnce)
{
    const auto& table = EmojiCompletion::table();
    // A wrong count stops the test here, because front() and back() below must not run on an empty
    // table.
    ASSERT_EQ(table.size(), 118u);
    QSet<QString> seen;
    for (const auto& entry : table) {
        EXPECT_FALSE(seen.contains(entry.shortcode)) << entry.shortcode.toStdString();
        seen.insert(entry.shortcode);
        // large_blue_circle reaches this bound with exactly 17 characters.
        EXPECT_LE(entry.shortcode.size(), 17);
    }
    EXPECT_EQ(table.front(), (EmojiCompletion::Entry{"smile", u8("\U0001F604")}));
    EXPECT_EQ(table.back(), (EmojiCompletion::Entry{"black_circle", u8("\u26AB")}));
    EXPECT_EQ(EmojiCompletion::emoji("heart"), u8("\u2764\uFE0F"));
    EXPECT_EQ(EmojiCompletion::emoji("beetle"), u8("\U0001FAB2"));
    EXPECT_EQ(EmojiCompletion::emoji("CHECK"), u8("\u2705"));
    // Shortcodes are unique, but two of them may share an emoji.
    EXPECT_EQ(EmojiCompletion::emoji("white_check_mark"), EmojiCompletion::emoji("check"));
    EXPECT_EQ(EmojiCompletion::emoji("nope"), std::nullopt);
}

TEST(EmojiCompletion, RanksExactThenPrefixThenInside)
{
    struct Case {
        const char* query;
        qsizetype limit;
        QStringList expected;
    };
    // Within each rank the order is alphabetical: "smile" gives the exact match, then the prefix
    // match smiley, then sweat_smile, which only contains it. An empty query suggests nothing
    // here, unlike the wiki candidates, which list everything up to the limit.
    const Case cases[] = {
        {"smile", 12, {"smile", "smiley", "sweat_smile"}},
        {"heart", 12,
         {"heart", "heart_eyes", "blue_heart", "broken_heart", "green_heart", "kissing_heart", "orange_heart", "purple_heart",
          "sparkling_heart", "yellow_heart"}},
        {"circle", 12, {"black_circle", "green_circle", "large_blue_circle", "red_circle", "white_circle", "yellow_circle"}},
        {"o", 12, {"ok", "ok_hand", "orange_heart", "book", "bookmark", "books", "boom", "broken_heart", "clock", "cloud", "coffee", "computer"}},
        {"star", 12, {"star", "star2"}},
        {"x", 3, {"x", "exclamation", "expressionless"}},
        {"SMILE", 12, {"smile", "smiley", "sweat_smile"}},
        {"", 12, {}},
        {"zzz", 12, {}},
        {"heart", 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcodes(EmojiCompletion::suggestions(c.query, c.limit)), c.expected) << c.query;
    // A limit above the number of matches returns all 38 of them.
    EXPECT_EQ(EmojiCompletion::suggestions("o", 1000).size(), 38u);
}

TEST(EmojiCompletion, TokenBeforeTheCaret)
{
    using Token = EmojiCompletion::Token;
    struct Case {
        const char* text;
        std::optional<Token> expected;
    };
    // The range includes the colon and the query does not: "hi :sm" gives "sm" at {3, 3}. The
    // colon must open the text or follow white space, and the query keeps its case.
    const Case cases[] = {
        {"hi :sm", Token{"sm", {3, 3}}},
        {"hi:sm", std::nullopt},
        {":smile", Token{"smile", {0, 6}}},
        {":", Token{"", {0, 1}}},
        {"a\n:ok", Token{"ok", {2, 3}}},
        {"a\t:Ok_1", Token{"Ok_1", {2, 5}}},
        {"x :a-b", std::nullopt},
        {"x :a b", std::nullopt},
        {"\U0001F604:sm", std::nullopt},
        {":\u00e9", std::nullopt},
        {"smile", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = u8(c.text);
        EXPECT_EQ(EmojiCompletion::token(text, text.size()), c.expected) << c.text;
    }
    EXPECT_FALSE(EmojiCompletion::token(":a", 0));
    EXPECT_FALSE(EmojiCompletion::token(":a", 3));
}

TEST(EmojiCompletion, ColonAfterAKnownShortcodeReplacesIt)
{
    struct Case {
        const char* text;
        const char* after;
    };
    // The text stops before the colon being typed, and that colon does not appear in the result.
    // An unfinished shortcode, or one inside an open wiki link, gives no edit.
    const Case cases[] = {
        {"nice :tada", "nice \U0001F389‸"},
        {":Heart", "\u2764\uFE0F‸"},
        {"nice :tad", "<none>"},
        {"nice :", "<none>"},
        {"a:tada", "<none>"},
        {"[[x :tada", "<none>"},
    };
    for (const auto& c : cases) {
        const QString text = u8(c.text);
        EXPECT_EQ(applied(text, EmojiCompletion::colonReplacement(text, text.size())), u8(c.after)) << c.text;
    }
}
