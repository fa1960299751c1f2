#include "markdown/MarkdownSource.h"
#include "markdown/MarkdownParser.h"

#include "shared/PerfSignposter.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

std::int64_t parseCount() { return perfSignposter().totals(QStringLiteral("parse")).count; }

TEST(MarkdownParser, cacheKeysOnContent)
{
    // A text nobody parsed before, so the cache is cold for it.
    const QString a = "# cache test A\n";
    const QString b = "# cache test B\n";
    const std::int64_t before = parseCount();
    const auto first = MarkdownParser::parse(a);
    EXPECT_EQ(parseCount(), before + 1);
    const QString sameContent = QString("# cache test ") + "A\n"; // another string object
    const auto second = MarkdownParser::parse(sameContent);
    EXPECT_EQ(parseCount(), before + 1);
    EXPECT_EQ(second.first, first.first);
    MarkdownParser::parse(b);
    MarkdownParser::parse(a);
    EXPECT_EQ(parseCount(), before + 3);
}

// The cache holds no share of the text it parsed: an editor's text shared with it could not be
// edited in place, and the editor's next keystroke would copy the whole note. A text edited in
// place to other content of the same length is parsed again.
TEST(MarkdownParser, theCacheKeepsNoShareOfTheText)
{
    QString text = QString("# cache share test\n\n") + "body\n";
    ASSERT_TRUE(text.isDetached());
    MarkdownParser::parse(text);
    EXPECT_TRUE(text.isDetached());
    MarkdownParser::tree(text);
    EXPECT_TRUE(text.isDetached());
    const std::int64_t before = parseCount();
    text[0] = u'>';
    const auto edited = MarkdownParser::parse(text);
    EXPECT_EQ(parseCount(), before + 1);
    EXPECT_EQ(edited.first.root().child(0).kind(), SyntaxNode::Kind::blockQuote);
}

TEST(MarkdownParser, emptyTextIsParsedOnceThenCached)
{
    MarkdownParser::parse("something else");
    const std::int64_t before = parseCount();
    const auto first = MarkdownParser::parse(QString());
    EXPECT_EQ(first.first.root().childCount(), 0);
    MarkdownParser::parse(QString(""));
    EXPECT_EQ(parseCount(), before + 1);
}

TEST(MarkdownParser, treeBlocksUseUTF16Ranges)
{
    const QString text = QString::fromUtf16(u"# \U0001F600 T\u00e9\n\n> a\n\n- b\n");
    const auto tree = MarkdownParser::tree(text);
    std::vector<QString> covered;
    for (const TextRange& r : tree.blocks)
        covered.push_back(text.mid(r.location, r.length));
    EXPECT_EQ(covered, (std::vector<QString>{QString::fromUtf16(u"# \U0001F600 T\u00e9"), "> a", "- b"}));
}

TEST(MarkdownParser, headingsAreCollectedDepthFirst)
{
    const QString text = "---\ntitle: x\n---\n\n# One *em*\n\n> ## Quoted\n\n- ### In list\n\nSetext\n===\n";
    const auto tree = MarkdownParser::tree(text);
    std::vector<OutlineItem> outline;
    MarkdownParser::collectHeadings(tree.document.root(), tree, MarkdownSource::frontMatterRange(text), outline);
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_EQ(outline[0], (OutlineItem{1, "One em", {18, 10}}));
    EXPECT_EQ(outline[1].text, "Quoted");
    EXPECT_EQ(text.mid(outline[1].range.location, outline[1].range.length), "## Quoted");
    EXPECT_EQ(outline[2].level, 3);
    EXPECT_EQ(text.mid(outline[3].range.location, outline[3].range.length), "Setext\n===");

    // Without the skip range, front matter's metadata line is a setext heading.
    std::vector<OutlineItem> all;
    MarkdownParser::collectHeadingsUsingSourceMap(tree.document.root(), tree.sourceMap, std::nullopt, all);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].text, "title: x");
}

TEST(MarkdownParser, skipRangeNeedsAnOverlap)
{
    const QString text = "# A\n\n# B\n";
    const auto tree = MarkdownParser::tree(text);
    std::vector<OutlineItem> touching;
    MarkdownParser::collectHeadings(tree.document.root(), tree, TextRange{3, 2}, touching); // touches the end of "# A"
    EXPECT_EQ(touching.size(), 2u);
    std::vector<OutlineItem> overlapping;
    MarkdownParser::collectHeadings(tree.document.root(), tree, TextRange{2, 1}, overlapping);
    ASSERT_EQ(overlapping.size(), 1u);
    EXPECT_EQ(overlapping[0].text, "B");
}

TEST(MarkdownParser, sortedByLocationIsStable)
{
    using Item = std::pair<qsizetype, char>;
    const auto key = [](const Item& i) { return i.first; };
    const std::vector<Item> ordered{{1, 'a'}, {1, 'b'}, {4, 'c'}};
    EXPECT_EQ(MarkdownParser::sortedByLocation(ordered, key), ordered);
    const std::vector<Item> shuffled{{5, 'a'}, {1, 'b'}, {5, 'c'}, {3, 'd'}, {1, 'e'}};
    EXPECT_EQ(MarkdownParser::sortedByLocation(shuffled, key),
              (std::vector<Item>{{1, 'b'}, {1, 'e'}, {3, 'd'}, {5, 'a'}, {5, 'c'}}));
}

} // namespace
} // namespace zav
