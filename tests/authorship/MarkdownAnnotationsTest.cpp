#include "authorship/MarkdownAnnotations.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

using namespace MarkdownAnnotations;

TEST(MarkdownAnnotations, splitsOffAValidBlock)
{
    const QString text = "Body text.\n\n---\nhash: 0,10 SHA-256 0123456789ABCDEF0123\n@ Ann: 0,4\n& Writer <gpt>: 5,3 9\n...\n  \n";
    const Split split = MarkdownAnnotations::split(text);
    EXPECT_EQ(split.body, "Body text.\n");
    ASSERT_TRUE(split.block);
    EXPECT_EQ(split.block->raw, text.mid(text.indexOf("---")));
    EXPECT_EQ(split.block->hash, (Hash{{0, 10}, QString("0123456789abcdef0123")}));
    EXPECT_FALSE(split.block->hashIsMissing);
    const std::vector<AuthorRanges> authors{
        {{Author::Kind::human, QString("Ann"), std::nullopt}, {{0, 4}}},
        {{Author::Kind::ai, QString("Writer"), QString("gpt")}, {{5, 3}, {9, 1}}},
    };
    EXPECT_EQ(split.block->authors, authors);
}

// The block format is stored in users' files: detection stays exactly as it is, including a
// closing summary that happens to look like one.
TEST(MarkdownAnnotations, keyValueLinesBetweenRulesAreABlock)
{
    const Split split = MarkdownAnnotations::split("Inventory\n\n---\nTotal: 42 items\n...");
    EXPECT_EQ(split.body, "Inventory\n");
    ASSERT_TRUE(split.block);
    EXPECT_EQ(split.block->hash, (Hash{{42, 1}, std::nullopt}));
    EXPECT_TRUE(split.block->authors.empty());
}

TEST(MarkdownAnnotations, textsWithoutABlockComeBackWhole)
{
    const char* texts[] = {
        "",
        "   \n\t\n",
        "no block here",
        "---\n@a: 1\n ...",                    // closing line with a leading space
        "---\n@a: 1\n\u2026",                  // an ellipsis character
        "x\n---\n...",                          // no entry lines
        "x\n---\nhash: nothing\n...",           // unparsable hash and no author
        "x\n---\n\n@a: 1\n...",                 // blank line before the first entry
        "x\n---\nno colon\n...",                // key line without a colon
        "x\n---\n : value\n...",                // empty key
        "x\n---\nkey\\: value\n...",            // only an escaped colon
        "@a: 1\n...",                           // no opening line
        "---\ntitle: Notes\nauthor: me\n...\n", // front matter without a hash or author
    };
    for (const char* raw : texts) {
        const QString text = QString::fromUtf8(raw);
        const Split split = MarkdownAnnotations::split(text);
        EXPECT_EQ(split.body, text) << raw;
        EXPECT_FALSE(split.block.has_value()) << raw;
    }
}

TEST(MarkdownAnnotations, hashEntries)
{
    struct Case {
        const char* value;
        std::optional<Hash> expected;
    };
    const Case cases[] = {
        {"12,5 SHA-256 ABCDEF0123456789ABCD", Hash{{12, 5}, QString("abcdef0123456789abcd")}},
        {"12,5 SHA-256 ABCDEF0123456789ABC", Hash{{12, 5}, std::nullopt}},          // 19 digits
        {"12,5 sha-256 ABCDEF0123456789ABCD", Hash{{12, 5}, std::nullopt}},
        {"12,5 SHA-256 ABCDEF0123456789ABCD extra", Hash{{12, 5}, std::nullopt}},
        {"7 SHA-256 \uff21\uff42\uff10123456789abcdef01", Hash{{7, 1}, QString("\uff41\uff42\uff10123456789abcdef01")}},
        {"word 1,2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readHash(QString::fromUtf8(c.value)), c.expected) << c.value;

    // A first entry that is no author and no range gives (0, 0) when authors follow.
    const Split split = MarkdownAnnotations::split("x\n---\nnote: plain\n& AI: 1\n...");
    ASSERT_TRUE(split.block);
    EXPECT_EQ(split.block->hash, (Hash{{0, 0}, std::nullopt}));
    EXPECT_FALSE(split.block->hashIsMissing);
    // An author first: no hash at all.
    const Split authorFirst = MarkdownAnnotations::split("x\n---\n@ Ann: 1\n...");
    ASSERT_TRUE(authorFirst.block);
    EXPECT_FALSE(authorFirst.block->hash);
    EXPECT_TRUE(authorFirst.block->hashIsMissing);
}

TEST(MarkdownAnnotations, rangeLists)
{
    EXPECT_EQ(readRanges(u"0,12 30,5 99 x 40,2"), (std::vector<GraphemeRange>{{0, 12}, {30, 5}, {99, 1}}));
    for (const char16_t* bad : {u"1,", u",5", u"1,2,3", u"+3", u"1.5", u"", u"99999999999999999999", u"\uff11"})
        EXPECT_FALSE(readRangeToken(QString::fromUtf16(bad))) << QString::fromUtf16(bad).toStdString();
    EXPECT_EQ(readRangeToken(u"9223372036854775807,0"), (GraphemeRange{INT64_MAX, 0}));
}

TEST(MarkdownAnnotations, authorKeys)
{
    struct Case {
        const char* key;
        std::optional<Author> expected;
    };
    const Case cases[] = {
        {"& Writer <a<b>c>", Author{Author::Kind::ai, QString("Writer"), QString("a<b>c")}},
        {"@ <id-1>", Author{Author::Kind::human, std::nullopt, QString("id-1")}},
        {"@ Ann <>", Author{Author::Kind::human, QString("Ann"), QString("")}},
        {"*", Author{Author::Kind::reference, std::nullopt, std::nullopt}},
        {"@ Ann \\<x>", Author{Author::Kind::human, QString("Ann \\<x>"), std::nullopt}},
        {"@ a > b", Author{Author::Kind::human, QString("a > b"), std::nullopt}},
        {"\\@ Ann", std::nullopt},
        {"Ann", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAuthorKey(QString::fromUtf8(c.key)), c.expected) << c.key;

    const Split escaped = MarkdownAnnotations::split("x\n---\n@ Ann\\: Lee: 3\n...");
    ASSERT_TRUE(escaped.block);
    EXPECT_EQ(escaped.block->authors.at(0).author.name, QString("Ann: Lee"));
}

TEST(MarkdownAnnotations, continuationAndBlankLines)
{
    // Indent 3 continues the entry whose key is indented 1 (1 + 2), even with a colon in it; a
    // blank line adds a line feed and does not end the block.
    const Split split = MarkdownAnnotations::split("x\n---\n @ A: 1,2\n   3,4 key: 5\n\n   6\n@ B: 7\n...");
    ASSERT_TRUE(split.block);
    ASSERT_EQ(split.block->authors.size(), 2u);
    EXPECT_EQ(split.block->authors[0].ranges, (std::vector<GraphemeRange>{{1, 2}, {3, 4}}));
    EXPECT_EQ(split.block->authors[1].ranges, (std::vector<GraphemeRange>{{7, 1}}));
    // Indent 2 (key indent + 1) starts a new entry; without a colon the block is invalid.
    const QString notContinued = "x\n---\n @ A: 1\n  2\n...";
    EXPECT_FALSE(MarkdownAnnotations::split(notContinued).block);
}

TEST(MarkdownAnnotations, lineEndingsAndBody)
{
    const char* block = "---\n& AI: 0,3\n...\n";
    for (const char* ending : {"\n", "\r\n", "\r"}) {
        QString text = QString("one%1two%1%1").arg(QString::fromUtf8(ending)) + QString::fromUtf8(block).replace("\n", ending);
        const Split split = MarkdownAnnotations::split(text);
        ASSERT_TRUE(split.block) << ending;
        EXPECT_EQ(split.body, QString("one%1two%1").arg(QString::fromUtf8(ending))) << "one line break removed";
        EXPECT_EQ(split.block->authors.at(0).ranges, (std::vector<GraphemeRange>{{0, 3}}));
    }
    const Split whole = MarkdownAnnotations::split(QString::fromUtf8(block));
    ASSERT_TRUE(whole.block);
    EXPECT_EQ(whole.body, "");
    // Line and paragraph separators end lines too.
    const Split separators = MarkdownAnnotations::split(QString::fromUtf16(u"a\u2028---\u2029@ A: 1\u0085..."));
    ASSERT_TRUE(separators.block);
    EXPECT_EQ(separators.body, "a");
}

} // namespace
} // namespace zav
