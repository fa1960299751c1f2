/*
 * Pins down what a parsed Markdown document reports: source ranges, the fields of each kind of
 * element, navigation, visiting, formatting and link reference definitions. The fixture tests turn
 * a document into one line per element with test::describe() and compare that with a hand-written
 * tree. The others walk from root() by child index, and those indexes count text and line break
 * elements too. The link definition tests parse a whole document, hand its linkDefinitions() to a
 * parse of its last part alone, and expect both to read that part alike.
 */
#include "SyntaxFixtures.h"

#include <gtest/gtest.h>

#include <QFile>

namespace zav {
namespace {

using Kind = SyntaxNode::Kind;

// The expected trees are UTF-8, with some characters as hex escapes, and have to be decoded before
// they can be compared with QString output.
QStringList lines(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Each string in `expected` stands for one element, in document order: two spaces per level, the
// kind, and in brackets the source text that its range covers. The root is not listed, so
// top-level blocks have no indent. Line ends are written as \n and \r, but a backslash is left as
// it is, so hard[\\n] means a backslash followed by a line feed. The source is a QByteArray
// because one case contains a NUL.
struct RangeFixture {
    const char* name;
    QByteArray source;
    QStringList expected;
};

// Source ranges of every element kind, including the places where the parser's own positions
// are off (continuation lines, lazy lines, quotes, backslash breaks, code span backticks, setext
// underlines, missing break positions, lone CR line ends, NUL).
TEST(SyntaxDocument, sourceRangesOfEveryElementKind)
{
    // A range is one unbroken stretch, so a block over several lines takes in its containers'
    // markers from the second line on: the paragraph in the first case includes "> next". The soft
    // break there covers only the line end, while a hard break also has the two spaces or the
    // backslash before it. Where delimiters are shared they come off from the outside, five
    // asterisks as one for emphasis and two for each strong: *****z*****, ****z****, **z**. The
    // NUL case passes its size, 17, as the text would otherwise stop at the NUL.
    const RangeFixture fixtures[] = {
        {"inlines inside a quote", "> a *b* `code` c\n> next **s** line  \n> x\\\n> y\n",
         lines({"quote[> a *b* `code` c\\n> next **s** line  \\n> x\\\\n> y]",
                "  para[a *b* `code` c\\n> next **s** line  \\n> x\\\\n> y]", "    text[a ]", "    em[*b*]",
                "      text[b]", "    text[ ]", "    code[`code`]", "    text[ c]", "    soft[\\n]", "    text[next ]",
                "    strong[**s**]", "      text[s]", "    text[ line]", "    hard[  \\n]", "    text[x]", "    hard[\\\\n]",
                "    text[y]"})},
        {"nested lists with tabs", "- one\n  - two `x`\n    - th\tree\n\n\t* tab item `t`\n",
         lines({"list[- one\\n  - two `x`\\n    - th\\tree\\n\\n\\t* tab item `t`]",
                "  item[- one\\n  - two `x`\\n    - th\\tree\\n\\n\\t* tab item `t`]", "    para[one]", "      text[one]",
                "    list[- two `x`\\n    - th\\tree\\n\\n\\t* tab item `t`]",
                "      item[- two `x`\\n    - th\\tree\\n\\n\\t* tab item `t`]", "        para[two `x`]",
                "          text[two ]", "          code[`x`]", "        list[- th\\tree]", "          item[- th\\tree]",
                "            para[th\\tree]", "              text[th\\tree]", "        list[* tab item `t`]",
                "          item[* tab item `t`]", "            para[tab item `t`]", "              text[tab item ]",
                "              code[`t`]"})},
        {"non-ASCII and CR LF", "h\xc3\xa9llo *w\xc3\xb6rld* ``a`b``\r\nline2 [l](u) ![i](s)\r\n",
         lines({"para[h\xc3\xa9llo *w\xc3\xb6rld* ``a`b``\\r\\nline2 [l](u) ![i](s)]", "  text[h\xc3\xa9llo ]",
                "  em[*w\xc3\xb6rld*]", "    text[w\xc3\xb6rld]", "  text[ ]", "  code[``a`b``]", "  soft[\\r\\n]",
                "  text[line2 ]", "  link[[l](u)]", "    text[l]", "  text[ ]", "  image[![i](s)]", "    text[i]"})},
        {"table", "  | a | b |\n  |:--|--:|\n  | `c` | *d* |\n",
         lines({"table[| a | b |\\n  |:--|--:|\\n  | `c` | *d* |]", "  head[| a | b |]", "    cell[ a ]", "      text[a]",
                "    cell[ b ]", "      text[b]", "  row[| `c` | *d* |]", "    cell[ `c` ]", "      code[`c`]",
                "    cell[ *d* ]", "      em[*d*]", "        text[d]"})},
        {"blocks", "```js\ncode\n```\n\n    indented\n\n# H *1* ##  \n\nA\nB\n===\n***\n<div>\nhi\n</div>\n\n~~del~~ <b>x</b> \"q\"\n",
         lines({"codeBlock[```js\\ncode\\n```]", "codeBlock[indented]", "heading[# H *1* ##  ]", "  text[H ]", "  em[*1*]",
                "    text[1]", "heading[A\\nB\\n===]", "  text[A]", "  soft[\\n]", "  text[B]", "rule[***]",
                "htmlBlock[<div>\\nhi\\n</div>]", "para[~~del~~ <b>x</b> \"q\"]", "  strike[~~del~~]", "    text[del]",
                "  text[ ]", "  html[<b>]", "  text[x]", "  html[</b>]", "  text[ \"q\"]"})},
        {"lazy and re-indented continuation lines",
         "> a\nbb *c*\n\n- a\n b *c*\n\n  para\n      more *x*\n\n> > q1\n> qq *z*\n",
         lines({"quote[> a\\nbb *c*]", "  para[a\\nbb *c*]", "    text[a]", "    soft[\\n]", "    text[bb ]", "    em[*c*]",
                "      text[c]", "list[- a\\n b *c*\\n\\n  para\\n      more *x*]",
                "  item[- a\\n b *c*\\n\\n  para\\n      more *x*]", "    para[a\\n b *c*]", "      text[a]",
                "      soft[\\n]", "      text[b ]", "      em[*c*]", "        text[c]", "    para[para\\n      more *x*]",
                "      text[para]", "      soft[\\n]", "      text[more ]", "      em[*x*]", "        text[x]",
                "quote[> > q1\\n> qq *z*]", "  quote[> q1\\n> qq *z*]", "    para[q1\\n> qq *z*]", "      text[q1]",
                "      soft[\\n]", "      text[qq ]", "      em[*z*]", "        text[z]"})},
        {"backslash breaks and multi-line code spans", "*a\\\nb* c\\\n  d  \ne\n\n`a\nb` c\n",
         lines({"para[*a\\\\nb* c\\\\n  d  \\ne]", "  em[*a\\\\nb*]", "    text[a]", "    hard[\\\\n]", "    text[b]",
                "  text[ c]", "  hard[\\\\n]", "  text[d]", "  hard[  \\n]", "  text[e]", "para[`a\\nb` c]", "  code[`a\\nb`]",
                "  text[ c]"})},
        {"lone CR line ends", "a\rb *c*\r\rd\r",
         lines({"para[a\\rb *c*]", "  text[a]", "  soft[\\r]", "  text[b ]", "  em[*c*]", "    text[c]", "para[d]",
                "  text[d]"})},
        {"NUL", QByteArray("x\0*b* \xc3\xa9\xf0\x9f\x98\x80 *y*\n", 17),
         lines({"para[x\xef\xbf\xbd*b* \xc3\xa9\xf0\x9f\x98\x80 *y*]", "  text[x\xef\xbf\xbd]", "  em[*b*]", "    text[b]",
                "  text[ \xc3\xa9\xf0\x9f\x98\x80 ]", "  em[*y*]", "    text[y]"})},
        {"table, list and quote right after text lines",
         "Totals\n| a | b |\n|---|--:|\n| 1 | 2 |\n\none\ntwo\n| c |\n|---|\n\ntext\n- item\n\nmore\n> quote\n",
         lines({"para[Totals]", "  text[Totals]", "table[| a | b |\\n|---|--:|\\n| 1 | 2 |]", "  head[| a | b |]",
                "    cell[ a ]", "      text[a]", "    cell[ b ]", "      text[b]", "  row[| 1 | 2 |]", "    cell[ 1 ]",
                "      text[1]", "    cell[ 2 ]", "      text[2]", "para[one\\ntwo]", "  text[one]", "  soft[\\n]",
                "  text[two]", "table[| c |\\n|---|]", "  head[| c |]", "    cell[ c ]", "      text[c]", "para[text]",
                "  text[text]", "list[- item]", "  item[- item]", "    para[item]", "      text[item]", "para[more]",
                "  text[more]", "quote[> quote]", "  para[quote]", "    text[quote]"})},
        {"emphasis and strong sharing one delimiter run", "***x*** _**y**_ *****z*****\n",
         lines({"para[***x*** _**y**_ *****z*****]", "  em[***x***]", "    strong[**x**]", "      text[x]", "  text[ ]",
                "  em[_**y**_]", "    strong[**y**]", "      text[y]", "  text[ ]", "  em[*****z*****]",
                "    strong[****z****]", "      strong[**z**]", "        text[z]"})},
        {"HTML comments the parser leaves without an end", "<!-- c -->\n\n<!-- d\ne -->\n\nx\n",
         lines({"htmlBlock[<!-- c -->]", "htmlBlock[<!-- d\\ne -->]", "para[x]", "  text[x]"})},
        {"links, images and strikethrough across line breaks",
         "[ab\ncdefgh](http://x.y)\n\n~~str\nike~~\n\nx ![al\nt](u.png) [\nab](x)\n\n> [ab\n> cd](u) *e\n> f*\n",
         lines({"para[[ab\\ncdefgh](http://x.y)]", "  link[[ab\\ncdefgh](http://x.y)]", "    text[ab]", "    soft[\\n]",
                "    text[cdefgh]", "para[~~str\\nike~~]", "  strike[~~str\\nike~~]", "    text[str]", "    soft[\\n]",
                "    text[ike]", "para[x ![al\\nt](u.png) [\\nab](x)]", "  text[x ]", "  image[![al\\nt](u.png)]",
                "    text[al]", "    soft[\\n]", "    text[t]", "  text[ ]", "  link[[\\nab](x)]", "    soft[\\n]",
                "    text[ab]", "quote[> [ab\\n> cd](u) *e\\n> f*]", "  para[[ab\\n> cd](u) *e\\n> f*]",
                "    link[[ab\\n> cd](u)]", "      text[ab]", "      soft[\\n]", "      text[cd]", "    text[ ]",
                "    em[*e\\n> f*]", "      text[e]", "      soft[\\n]", "      text[f]"})},
        {"later lines opening with code spans and autolinks",
         "P1 `bb` cc\n`dd` ee `ff`\n\n> a\n> ``c`` d\n\n- a\n  <http://x.y> *z*\n\ne\\\n`f` g\n\n> - <a@b.c> h\n",
         lines({"para[P1 `bb` cc\\n`dd` ee `ff`]", "  text[P1 ]", "  code[`bb`]", "  text[ cc]", "  soft[\\n]",
                "  code[`dd`]", "  text[ ee ]", "  code[`ff`]", "quote[> a\\n> ``c`` d]", "  para[a\\n> ``c`` d]",
                "    text[a]", "    soft[\\n]", "    code[``c``]", "    text[ d]", "list[- a\\n  <http://x.y> *z*]",
                "  item[- a\\n  <http://x.y> *z*]", "    para[a\\n  <http://x.y> *z*]", "      text[a]", "      soft[\\n]",
                "      link[<http://x.y>]", "        text[http://x.y]", "      text[ ]", "      em[*z*]", "        text[z]",
                "para[e\\\\n`f` g]", "  text[e]", "  hard[\\\\n]", "  code[`f`]", "  text[ g]", "quote[> - <a@b.c> h]",
                "  list[- <a@b.c> h]", "    item[- <a@b.c> h]", "      para[<a@b.c> h]", "        link[<a@b.c>]",
                "          text[a@b.c]", "        text[ h]"})},
        {"quote inside a list item", "* a\n\n  > q *e*\n  > more\n\n        code\n",
         lines({"list[* a\\n\\n  > q *e*\\n  > more\\n\\n        code]", "  item[* a\\n\\n  > q *e*\\n  > more\\n\\n        code]",
                "    para[a]", "      text[a]", "    quote[> q *e*\\n  > more]", "      para[q *e*\\n  > more]",
                "        text[q ]", "        em[*e*]", "          text[e]", "        soft[\\n]", "        text[more]",
                "    codeBlock[  code]"})},
    };
    for (const auto& f : fixtures) {
        const auto document = SyntaxDocument::parse(QString::fromUtf8(f.source));
        // Joined into one std::string, the trees are printed as readable text on failure, and
        // GoogleTest can show which lines differ.
        EXPECT_EQ(test::describe(document).join(u'\n').toStdString(), f.expected.join(u'\n').toStdString()) << f.name;
    }
}

// A "~" run that opens or closes nothing stays text, and when that text ends its line the
// parser leaves its end unset. A parse that starts at the element's own line (a restyle of one
// block) must still cover the whole text, as must later lines, quotes, cells and links.
TEST(SyntaxDocument, textEndingInAnUnmatchedTildeKeepsItsRange)
{
    // Tildes without a partner have to come out as ordinary text with nothing cut off: "a ~~~~" is
    // one text element of six characters. What follows the tilde varies, as that is where the end
    // has to be worked out: the end of the input, a line end, a backslash break, the closing marks
    // of a heading, a link's bracket or the edge of a cell.
    const RangeFixture fixtures[] = {
        {"lone tilde", "~", lines({"para[~]", "  text[~]"})},
        {"lone tilde before a list", "~\n- F",
         lines({"para[~]", "  text[~]", "list[- F]", "  item[- F]", "    para[F]", "      text[F]"})},
        {"lone tilde after a paragraph", "x\n\n~", lines({"para[x]", "  text[x]", "para[~]", "  text[~]"})},
        {"restyled block between others", "B!ar\n\n~\n- F",
         lines({"para[B!ar]", "  text[B!ar]", "para[~]", "  text[~]", "list[- F]", "  item[- F]", "    para[F]",
                "      text[F]"})},
        {"two tildes", "~~", lines({"para[~~]", "  text[~~]"})},
        {"tilde before text", "~a", lines({"para[~a]", "  text[~a]"})},
        {"tilde after text", "a~", lines({"para[a~]", "  text[a~]"})},
        {"tilde run after a space", "a ~~~~", lines({"para[a ~~~~]", "  text[a ~~~~]"})},
        {"tilde before emphasis", "~*a*", lines({"para[~*a*]", "  text[~]", "  em[*a*]", "    text[a]"})},
        {"tilde on a continuation line", "x\n  b~",
         lines({"para[x\\n  b~]", "  text[x]", "  soft[\\n]", "  text[b~]"})},
        {"tilde inside a quote", "> a\n> b~",
         lines({"quote[> a\\n> b~]", "  para[a\\n> b~]", "    text[a]", "    soft[\\n]", "    text[b~]"})},
        {"tilde before a backslash break", "a ~\\\nb",
         lines({"para[a ~\\\\nb]", "  text[a ~]", "  hard[\\\\n]", "  text[b]"})},
        {"tilde in a heading", "# a~ ##", lines({"heading[# a~ ##]", "  text[a~]"})},
        {"tilde in a link", "[a~](u)", lines({"para[[a~](u)]", "  link[[a~](u)]", "    text[a~]"})},
        {"tilde in a table header after text", "x\n| a~ |\n|---|",
         lines({"para[x]", "  text[x]", "table[| a~ |\\n|---|]", "  head[| a~ |]", "    cell[ a~ ]", "      text[a~]"})},
    };
    for (const auto& f : fixtures) {
        const auto document = SyntaxDocument::parse(QString::fromUtf8(f.source));
        EXPECT_EQ(test::describe(document).join(u'\n').toStdString(), f.expected.join(u'\n').toStdString()) << f.name;
        // An empty string means that no problem was found. The tree above shows only the text a
        // range covers, so a range over an equal piece of text elsewhere would look right in it.
        EXPECT_EQ(test::rangeProblems(document), QString()) << f.name;
    }
}

// Lines and columns start at 1, columns count UTF-8 bytes, and the end is one past the last byte:
// "# T" has three bytes and runs from 1 to 4. On the third line the accented letter takes columns
// 1 and 2 and the space column 3, so the emphasis starts at 4 and ends at 7.
TEST(SyntaxDocument, sourceRangesAreLineAndExclusiveColumn)
{
    const auto document = SyntaxDocument::parse(u"# T\n\n\u00e9 *x*\r\ny\rz\n");
    const SyntaxNode heading = document.root().child(0);
    EXPECT_EQ(heading.sourceRange(), (SourceRange{{1, 1}, {1, 4}}));
    const SyntaxNode paragraph = document.root().child(1);
    const SyntaxNode emphasis = paragraph.child(1);
    ASSERT_EQ(emphasis.kind(), Kind::emphasis);
    EXPECT_EQ(emphasis.sourceRange(), (SourceRange{{3, 4}, {3, 7}})); // "é" is two bytes
    // A lone CR ends a line for the parser but not for line-feed positions: "z" stays on line 4.
    const SyntaxNode last = paragraph.child(paragraph.childCount() - 1);
    EXPECT_EQ(last.string(), "z");
    EXPECT_EQ(last.sourceRange(), (SourceRange{{4, 3}, {4, 4}}));
}

TEST(SyntaxDocument, fieldsOfElements)
{
    const QString text = "## Two *em*\n\n- [x] done\n- [ ] todo\n- plain\n\n3. three\n\n| l | c | r | n |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n\n"
                         "```swift title\nlet x = 1\n```\n\n[link](https://a.example \"T\") ![alt *x*](img.png)\n\n<!-- raw -->\n";
    const auto document = SyntaxDocument::parse(text);
    const auto blocks = document.root().children();
    // The checks below index up to 6, so a wrong count has to end the test here. The bullets and
    // "3." are two blocks because a change of marker type starts a new list.
    ASSERT_EQ(blocks.size(), 7u);

    EXPECT_EQ(blocks[0].headingLevel(), 2);
    EXPECT_EQ(blocks[0].plainText(), "Two em");

    ASSERT_EQ(blocks[1].kind(), Kind::list);
    EXPECT_FALSE(blocks[1].isOrdered());
    EXPECT_TRUE(blocks[1].isTight());
    // There are three answers: ticked, not ticked, and no box at all. The value is an optional
    // bool, so using it directly as a condition would ask whether there is a box and not whether
    // it is ticked.
    EXPECT_EQ(blocks[1].child(0).checkbox(), true);
    EXPECT_EQ(blocks[1].child(1).checkbox(), false);
    EXPECT_EQ(blocks[1].child(2).checkbox(), std::nullopt);

    EXPECT_TRUE(blocks[2].isOrdered());
    EXPECT_EQ(blocks[2].startNumber(), 3);

    using A = SyntaxNode::Alignment;
    ASSERT_EQ(blocks[3].kind(), Kind::table);
    // The colons in the delimiter row decide: one on the left, on both sides or on the right, and
    // none leaves the column without an alignment. A cell reports that of its column, as the third
    // cell of the body row does below.
    EXPECT_EQ(blocks[3].columnAlignments(), (std::vector<A>{A::left, A::center, A::right, A::none}));
    EXPECT_TRUE(blocks[3].child(0).isHeaderRow());
    EXPECT_FALSE(blocks[3].child(1).isHeaderRow());
    EXPECT_EQ(blocks[3].child(1).child(2).alignment(), A::right);

    EXPECT_TRUE(blocks[4].isFenced());
    // The info string is all the text after the opening fence and not just the language word.
    // code() leaves out both fences but keeps the line feed of the last code line.
    EXPECT_EQ(blocks[4].infoString(), "swift title");
    EXPECT_EQ(blocks[4].code(), "let x = 1\n");

    const SyntaxNode link = blocks[5].child(0);
    EXPECT_EQ(link.destination(), "https://a.example");
    EXPECT_EQ(link.title(), "T");
    // Child 1 is the space between the link and the image, which is a text element of its own.
    const SyntaxNode image = blocks[5].child(2);
    EXPECT_EQ(image.source(), "img.png");
    EXPECT_EQ(image.plainText(), "alt x");

    EXPECT_EQ(blocks[6].rawHTML(), "<!-- raw -->\n");
}

TEST(SyntaxDocument, navigationAndIdentity)
{
    const auto document = SyntaxDocument::parse(u"a\n\n> b *c*\n");
    const SyntaxNode root = document.root();
    EXPECT_FALSE(root.parent().has_value());
    const SyntaxNode quote = root.child(1);
    EXPECT_EQ(quote.indexInParent(), 1);
    // Child 0 of the quote is its paragraph, and in that child 0 is the text "b " and child 1 the
    // emphasis.
    const SyntaxNode emphasis = quote.child(0).child(1);
    EXPECT_EQ(emphasis.parent()->parent(), quote);
    // Reached a second time, the element is still equal to the first result: equality asks which
    // element of which document is meant.
    EXPECT_EQ(emphasis, quote.child(0).child(1));
    EXPECT_NE(emphasis, quote.child(0).child(0));
    // Another parse of the same text is another document: its elements are other elements.
    EXPECT_NE(SyntaxDocument::parse(u"a\n\n> b *c*\n").root(), root);
    // A copy counts as the same document, unlike a second parse, so elements found through it
    // equal those found through the first.
    const SyntaxDocument copy = document;
    EXPECT_EQ(copy.root().child(1), quote);
}

TEST(SyntaxDocument, smartPunctuationAndNoAutolinksOrFootnotes)
{
    const auto document = SyntaxDocument::parse(u"\"q\" it's -- www.example.com [^1]\n");
    const SyntaxNode paragraph = document.root().child(0);
    // Straight quotes become curly ones and the two hyphens one dash, so the plain text is a
    // character shorter than the source. Positions in one are therefore not positions in the
    // other.
    EXPECT_EQ(paragraph.plainText(), QString::fromUtf16(u"\u201cq\u201d it\u2019s \u2013 www.example.com [^1]"));
    for (const SyntaxNode& child : paragraph.children())
        EXPECT_NE(child.kind(), Kind::link);
    // One child means that the whole line stayed a single text element; a link or a footnote
    // reference would have split it.
    EXPECT_EQ(paragraph.childCount(), 1);
}

TEST(SyntaxDocument, plainTextAndFormatter)
{
    const auto document = SyntaxDocument::parse(u"# A *b* `c`\n\n- x  \n  y\n\n| h |\n|---|\n| ~~s~~ |\n");
    EXPECT_EQ(document.root().child(0).plainText(), "A b c");
    // The hard break becomes a single line feed, without the two spaces before it or the indent of
    // the next line.
    EXPECT_EQ(document.root().child(1).plainText(), "x\ny");
    const QString formatted = document.root().format();
    // The formatter's output parses back to the same structure and text.
    const auto again = SyntaxDocument::parse(formatted);
    // Compared by block count and plain text, not character by character, since the same structure
    // can be written in more than one way.
    EXPECT_EQ(again.root().childCount(), document.root().childCount());
    EXPECT_EQ(again.root().plainText(), document.root().plainText());
    // Plain text has no markup, so the comparison above would not notice if the strikethrough
    // marks were lost.
    EXPECT_TRUE(formatted.contains("~~s~~")) << formatted.toStdString();
}

// Counts elements through the two ways a visitor can handle a node. A kind with a method of its
// own goes there, here headings, and the rest go to defaultVisit(). Descending is up to the
// method: defaultVisit() calls visitChildren(), visitHeading() does not, so nothing inside a
// heading is seen. Headings are also left out of `visited`.
struct CountingVisitor : SyntaxVisitor<int> {
    int headings = 0;
    int visited = 0;
    int maxSeenDepth = 0;
    int defaultVisit(const SyntaxNode& node) override
    {
        ++visited;
        maxSeenDepth = std::max(maxSeenDepth, depth());
        // Without this call the walk would end at the root.
        visitChildren(node);
        return 0;
    }
    int visitHeading(const SyntaxNode&) override
    {
        ++headings;
        return 1; // children not visited
    }
};

TEST(SyntaxDocument, visitorDispatchesAndDefaultsToChildren)
{
    const auto document = SyntaxDocument::parse(u"# a *b*\n\n> ## c\n\npara *d*\n");
    CountingVisitor visitor;
    visitor.visit(document.root());
    // The second heading sits inside the quote, so it is reached only because defaultVisit() goes
    // on to the children.
    EXPECT_EQ(visitor.headings, 2);
    // document, quote, paragraph, text, emphasis, text
    EXPECT_EQ(visitor.visited, 6);
}

TEST(SyntaxDocument, visitorStopsAtTheDepthLimit)
{
    // Each ">" opens a quote inside the one before it, which gives thousands of levels from one
    // short line.
    const auto document = SyntaxDocument::parse(QString(5000, u'>') + QStringLiteral(" deep\n"));
    CountingVisitor visitor;
    visitor.visit(document.root());
    // Equality checks both sides: the walk goes all the way down to the limit, and no deeper.
    EXPECT_EQ(visitor.maxSeenDepth, SyntaxVisitor<int>::maxDepth);
}

} // namespace
} // namespace zav

namespace zav {
namespace {

// A subtree is a run of the document-ordered elements; nested ones are found at any depth.
TEST(SyntaxDocument, descendantsOfAKindInDocumentOrder)
{
    const auto document = SyntaxDocument::parse(u"> ![a](1)\n> > ![b](2)\n\n![c](3)\n\n- ![d](4)\n");
    // Each image has its number as its address, so the list of sources shows both which images
    // were found and in what order.
    const auto sources = [](const std::vector<SyntaxNode>& nodes) {
        QStringList out;
        for (const SyntaxNode& node : nodes)
            out << node.source();
        return out;
    };
    const SyntaxNode root = document.root();
    EXPECT_EQ(sources(root.descendants(SyntaxNode::Kind::image)), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(sources(root.child(0).descendants(SyntaxNode::Kind::image)), QStringList({"1", "2"}));
    EXPECT_EQ(sources(root.child(1).descendants(SyntaxNode::Kind::image)), QStringList({"3"}));
    // This node is the third image itself. It has the kind asked for but does not count as its own
    // descendant.
    EXPECT_TRUE(root.child(1).child(0).descendants(SyntaxNode::Kind::image).empty());
}

// A stretch of a document parsed with the whole document's link reference definitions reads its
// reference links and images as the whole parse does: each destination and title comes back
// byte for byte through the written definitions (entities, escapes, spaces, angle brackets,
// quotes and line breaks in titles, non-ASCII, labels over two lines or folded), the first
// definition of a label wins, definitions inside quotes and list items count and those in code do
// not, and the stretch keeps its own positions.
TEST(SyntaxDocument, linkDefinitionsResolveAStretchAsTheWholeDocumentDoes)
{
    // The definitions are written out and read again, so what reading decodes has to be encoded
    // anew. [double] contains &amp;amp;, which reads as &amp;, and that text written back
    // unchanged would read as a bare & the second time. Labels match after case folding and with
    // each run of white space taken as one space, so the label over two lines answers to its
    // lower-case form in one line, and STRASSE and its spelling with a sharp s are one label, for
    // which /first holds.
    const QString definitions = QString::fromUtf8(
        "[plain]: https://example.org/a\n"
        "[Amp]: <https://x.example/?a=1&amp;b=2> \"T &amp; &quot;q&quot;\"\n"
        "[escaped]: https://x.example/\\(p\\)\\\\q 'single \\' quote'\n"
        "[spaced]: <  /with spaces\t> (paren title\nnext line)\n"
        "[angles]: <a\\<b\\>c>\n"
        "[entity]: /&#x41;&copy;%20 \"&#9;tab\"\n"
        "[double]: /a&amp;amp;b\\\\&amp;\n"
        "[\xc3\x9cN\xc3\x8f  Code\n  label]: /\xc3\xbcn\xc3\xaf\n"
        "[STRASSE]: /first\n"
        "[stra\xc3\x9f" "e]: /second\n"
        "[empty]: <>\n"
        "\n> [quoted]: /in-quote\n\n- [listed]: /in-list\n\n```\n[fenced]: /not-a-definition\n```\n\n");
    // Refers to the labels in each form: alone, in full as [x][amp], collapsed as [escaped][], in
    // other case, and from an image. The literal is broken after the sharp s because the "e" that
    // follows would count as another digit of the hex escape.
    const QString stretch = QString::fromUtf8(
        "[plain] [x][amp] [escaped][] [Spaced] *[angles]* [entity] [double]\n"
        "[\xc3\xbcn\xc3\xaf code label] [stra\xc3\x9f" "e] [empty] [quoted] [listed] [fenced] ![img][plain]\n");
    // The definitions end in a blank line, so the two lines of the stretch form a paragraph of
    // their own, the last child of the root.
    const SyntaxDocument whole = SyntaxDocument::parse(definitions + stretch);
    ASSERT_TRUE(whole.linkDefinitions());
    EXPECT_TRUE(whole.linkDefinitions()->complete);
    const SyntaxDocument alone = SyntaxDocument::parse(stretch, whole.linkDefinitions());

    // Lists the links first and then the images, not in document order. That does no harm as both
    // sides are listed in the same way. Text, address and title go into one string, so a
    // difference in any of them shows.
    const auto links = [](const SyntaxNode& from) {
        QStringList out;
        for (const SyntaxNode& node : from.descendants(Kind::link))
            out << node.plainText() + u'|' + node.destination() + u'|' + node.title();
        for (const SyntaxNode& node : from.descendants(Kind::image))
            out << node.plainText() + u'|' + node.source() + u'|' + node.title();
        return out;
    };
    const SyntaxNode last = whole.root().child(whole.root().childCount() - 1);
    const QStringList expected = links(last);
    // Twelve links and one image. Without this count two empty lists would pass the comparison
    // that follows.
    EXPECT_EQ(expected.size(), 13) << expected.join(u'\n').toStdString(); // all but "[fenced]"
    EXPECT_EQ(links(alone.root()), expected);
    const QStringList described = test::describe(alone);
    const QStringList wholeDescribed = test::describe(whole);
    // The stretch comes last and the tree is in document order, so its lines are the last ones of
    // the whole tree. They can be equal although the positions differ, since a line shows the text
    // covered and not where it is.
    EXPECT_EQ(described, wholeDescribed.mid(wholeDescribed.size() - described.size()));
    EXPECT_EQ(test::rangeProblems(alone), QString());

    // Given only the definitions it refers to, the stretch reads the same.
    const auto referenced = LinkDefinitions::referencedIn(whole.linkDefinitions(), stretch);
    ASSERT_TRUE(referenced);
    EXPECT_EQ(referenced->lineCount, 13); // twelve labels (two spellings of one) and the blank line
    EXPECT_EQ(links(SyntaxDocument::parse(stretch, referenced).root()), expected);
    EXPECT_FALSE(LinkDefinitions::referencedIn(whole.linkDefinitions(), u"no brackets here"));
    // The first label has no definition and the second bracket is escaped, so neither is a
    // reference and the result is null, just as for text without brackets.
    EXPECT_FALSE(LinkDefinitions::referencedIn(whole.linkDefinitions(), u"[undefined] \\[plain]"));
    // A bracket over two lines may hold a container's markers: every definition goes.
    EXPECT_EQ(LinkDefinitions::referencedIn(whole.linkDefinitions(), u"> see [plain\n> more]"), whole.linkDefinitions());

    // The stretch defines nothing itself, so without definitions passed in there are none to give
    // back.
    EXPECT_FALSE(SyntaxDocument::parse(stretch).linkDefinitions());
    // Case folding can make a label longer than a label may be: such a definition cannot be
    // written, and the definitions say so.
    const QString folding = QString(400, QChar(0x0149));
    const SyntaxDocument unwritable = SyntaxDocument::parse(u'[' + folding + QStringLiteral("]: /u\n\n[") + folding + u']');
    // The whole parse does resolve the reference, so the loss arises only when the definition has
    // to be written out for another parse. The definition itself leaves no element, which makes
    // the paragraph child 0.
    ASSERT_EQ(unwritable.root().child(0).descendants(Kind::link).size(), 1u);
    ASSERT_TRUE(unwritable.linkDefinitions());
    EXPECT_FALSE(unwritable.linkDefinitions()->complete);
}

// Paragraph lines running straight into a table's header row: the parser leaves that paragraph
// without a position and places its inlines from the paragraph's own first line. Parsed alone
// with the definitions, such a stretch once lost them (its reference links read as text).
TEST(SyntaxDocument, linkDefinitionsResolveAStretchWhoseTableTakesOverAParagraph)
{
    const QString definitions = QStringLiteral("[a]: /x\n\n");
    // In each text the line before the delimiter row becomes the table's header, and the lines
    // above it stay a paragraph. The second also has a reference in a cell and one after the
    // table, and the third puts everything in a quote.
    for (const QString& stretch : {QStringLiteral("[a]\nD\ne|||||\n-|-|-|-|-\n"),
             QStringLiteral("Text\nmore [a] *b*\ne|b\n-|-\n| 1 | [a] |\n\nAfter [a].\n"),
             QStringLiteral("> [a]\n> e|b\n> -|-\n")}) {
        // Adds the text to each failure message from this pass of the loop, as the checks below do
        // not name it.
        SCOPED_TRACE(stretch.toStdString());
        const SyntaxDocument whole = SyntaxDocument::parse(definitions + stretch);
        ASSERT_TRUE(whole.linkDefinitions());
        const SyntaxDocument alone = SyntaxDocument::parse(stretch, whole.linkDefinitions());
        QStringList destinations;
        for (const SyntaxNode& node : alone.root().descendants(Kind::link))
            destinations << node.plainText() + u'|' + node.destination();
        // For the second text both sides should find three links: above the table, in the cell and
        // after it.
        EXPECT_EQ(destinations.size(), whole.root().descendants(Kind::link).size());
        // Equal counts would also hold if both parses lost their links, so one has to be there
        // with its address.
        EXPECT_TRUE(destinations.contains(QStringLiteral("a|/x"))) << destinations.join(u' ').toStdString();
        const QStringList described = test::describe(alone);
        const QStringList wholeDescribed = test::describe(whole);
        // The definitions and the blank line after them add no element, so here too the stretch is
        // the tail of the whole tree.
        EXPECT_EQ(described.join(u'\n').toStdString(),
            wholeDescribed.mid(wholeDescribed.size() - described.size()).join(u'\n').toStdString());
        EXPECT_EQ(test::rangeProblems(alone), QString());
    }
}

} // namespace
} // namespace zav
