/*
 * Checks the HTML parser by turning its tree into a short string and comparing that with the
 * expected shape. The inputs cover what pasted pages bring: unclosed and wrongly nested tags,
 * misplaced body content, charset declarations, Word markers and very deep nesting. Parsing can
 * fail and a document may lack a body, so the tests check both before they walk the tree. shape()
 * is used for exact structure, and depthOf() for the nesting limit.
 */
#include "platform/html/HTMLDocument.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A compact picture of a tree: elements as name(children), text in quotes, comments as <!text>.
QString shape(const HTMLNode& node)
{
    // Elements alone leave the switch and go on to their children; the other kinds return at once.
    switch (node.kind()) {
    case HTMLNode::Kind::text:
        return '"' + node.text() + '"';
    case HTMLNode::Kind::comment:
        return "<!" + node.text() + ">";
    case HTMLNode::Kind::other:
        return QStringLiteral("?");
    case HTMLNode::Kind::element:
        break;
    }
    // Children keep document order, and an element without any still gets its parentheses, so a
    // line break prints as br().
    QStringList parts;
    for (const auto& child : node.children())
        parts << shape(*child);
    return node.name() + '(' + parts.join(',') + ')';
}

// Counts element levels only, since text and comments add nothing: html(body(p("x"))) gives 3. The
// function calls itself once per level, so its stack use grows with the tree.
int depthOf(const HTMLNode& node)
{
    int deepest = 0;
    for (const auto& child : node.children())
        deepest = std::max(deepest, depthOf(*child));
    return node.isElement() ? deepest + 1 : deepest;
}

} // namespace

TEST(HTMLDocument, TidiesIntoAnElementTree)
{
    struct Case {
        const char* html;
        const char* body;
    };
    // In the fourth row the closing b also ends the open i, which leaves z outside both. Entities
    // are decoded, and names come out in lower case.
    const Case cases[] = {
        {"<p>x", "body(p(\"x\"))"},
        {"<ul><li>a<li>b</ul>", "body(ul(li(\"a\"),li(\"b\")))"},
        {"<p>a<p>b", "body(p(\"a\"),p(\"b\"))"},
        {"<b>x<i>y</b>z", "body(b(\"x\",i(\"y\")),\"z\")"},
        {"<p>&amp; &lt;b&gt; &#x41;&#66; &eacute; &nbsp;</p>", "body(p(\"& <b> AB \u00e9 \u00a0\"))"},
        {"<p>a<!-- note -->b</p>", "body(p(\"a\",<! note >,\"b\"))"},
        {"<P CLASS=x>A</P>", "body(p(\"A\"))"},
        {"<p>a<br>b</p>", "body(p(\"a\",br(),\"b\"))"},
    };
    for (const Case& c : cases) {
        const auto document = HTMLDocument::parse(QString::fromUtf8(c.html));
        ASSERT_TRUE(document.has_value()) << c.html;
        EXPECT_EQ(document->root().name(), "html") << c.html;
        ASSERT_NE(document->body(), nullptr) << c.html;
        EXPECT_EQ(shape(*document->body()), QString::fromUtf8(c.body)) << c.html;
    }
}

TEST(HTMLDocument, ReadsAttributesAndStringValues)
{
    const auto document = HTMLDocument::parse(
        QStringLiteral("<head><title>T</title></head><a href='x?a=1&amp;b=2' class=\"k\">A<!--c--><b>B</b></a>"));
    ASSERT_TRUE(document);
    const HTMLNode* body = document->body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->parent(), &document->root());
    // The source has no body tag. The parser supplies one, and the link must be its single child.
    ASSERT_EQ(body->children().size(), 1u);
    const HTMLNode& link = *body->children().front();
    EXPECT_EQ(link.attribute(u"href"), "x?a=1&b=2");
    EXPECT_EQ(link.attribute(u"class"), "k");
    // A missing attribute reads as an empty string, so hasAttribute is what tells it from an empty
    // one.
    EXPECT_EQ(link.attribute(u"missing"), "");
    EXPECT_FALSE(link.hasAttribute(u"missing"));
    EXPECT_EQ(link.stringValue(), "AB"); // the comment is not text
    EXPECT_EQ(document->root().children().front()->name(), "head");
}

TEST(HTMLDocument, DecodesAsUnicodeWhateverThePageDeclares)
{
    // The input is already Unicode, so both charset declarations must be ignored. Obeying either
    // would turn the three characters into several wrong ones.
    const auto document = HTMLDocument::parse(QString::fromUtf8(
        "<html><head><meta charset=\"iso-8859-1\"><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=windows-1252\"></head><body><p>\u00e9\u4e2d\U0001F600</p></body></html>"));
    ASSERT_TRUE(document);
    ASSERT_NE(document->body(), nullptr);
    EXPECT_EQ(document->body()->stringValue(), QString::fromUtf8("\u00e9\u4e2d\U0001F600"));
}

TEST(HTMLDocument, LoadsNothingFromOutside)
{
    const auto document = HTMLDocument::parse(QStringLiteral(
        "<!DOCTYPE html SYSTEM \"file:///etc/passwd\"><p>&xxe; <img src=\"file:///etc/passwd\"></p>"));
    ASSERT_TRUE(document);
    const QString text = document->root().stringValue();
    // "root:" would show up if the content of the named file had been read into the page.
    EXPECT_FALSE(text.contains("root:"));
    // The entity has no definition, so it stays in the text as written.
    EXPECT_TRUE(text.contains("&xxe;"));
}

TEST(HTMLDocument, BoundsNestingDepthAndKeepsText)
{
    // Covers block and inline elements. The tags are never closed, so each one nests inside the
    // one before.
    for (const char* tag : {"div", "span", "blockquote"}) {
        const int levels = 5000;
        QString html;
        for (int i = 0; i < levels; ++i)
            html += QStringLiteral("<%1>").arg(tag);
        html += "deep";
        const auto document = HTMLDocument::parse(html);
        ASSERT_TRUE(document) << tag;
        EXPECT_LE(depthOf(document->root()), HTMLDocument::maxDepth) << tag;
    }
    // Well within the limit the innermost text is kept.
    QString html;
    // The 16 spare levels leave room for html and body, which the parser adds: maxDepth - 16 + 2
    // is still under the limit.
    for (int i = 0; i < HTMLDocument::maxDepth - 16; ++i)
        html += "<div>";
    html += "deep";
    const auto document = HTMLDocument::parse(html);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->root().stringValue(), "deep");
    EXPECT_LE(depthOf(document->root()), HTMLDocument::maxDepth);
}

TEST(HTMLDocument, GivesNothingWithoutARoot)
{
    // A null string has no root element to return, so the result is nullopt rather than an empty
    // document.
    EXPECT_FALSE(HTMLDocument::parse(QString()).has_value());
}

TEST(HTMLDocument, KeepsPageContentThatFollowsHeadElementsInTheBody)
{
    struct Case {
        const char* html;
        const char* body;
    };
    const Case cases[] = {
        // Browsers put <meta charset> first on the clipboard; libxml2 then keeps an HTML5 element in <head>.
        {"<meta charset=\"utf-8\"><section><h2>Setup</h2><p>Run <b>make</b>.</p></section>",
         "body(section(h2(\"Setup\"),p(\"Run \",b(\"make\"),\".\")))"},
        {"<style>p{}</style><main>m</main><x-note>n</x-note><p>p</p>", "body(main(\"m\"),x-note(\"n\"),p(\"p\"))"},
        {"<title>T</title><mark>hi</mark>", "body(mark(\"hi\"))"},
        {"<html><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>", "body(p(\"x\"))"},
    };
    for (const Case& c : cases) {
        const auto document = HTMLDocument::parse(QString::fromUtf8(c.html));
        ASSERT_TRUE(document) << c.html;
        ASSERT_NE(document->body(), nullptr) << c.html;
        EXPECT_EQ(shape(*document->body()), QString::fromUtf8(c.body)) << c.html;
        // The head keeps its own elements and nothing else.
        const HTMLNode& head = *document->root().children().front();
        // The names allowed here are those the inputs put in the head, so page content left behind
        // there fails the test.
        for (const auto& child : head.children())
            EXPECT_TRUE(child->name() == "meta" || child->name() == "style" || child->name() == "title") << c.html;
    }
}

TEST(HTMLDocument, ReadsOnPastDeepNestingAndFlattensOnlyWhatIsTooDeep)
{
    // libxml2 on its own stops at about 256 levels and drops the rest of the page.
    QString closed;
    // 300 levels are more than libxml2 accepts by itself, and closing them again puts the heading
    // directly under body.
    for (int i = 0; i < 300; ++i)
        closed += "<div>";
    closed += "deep";
    for (int i = 0; i < 300; ++i)
        closed += "</div>";
    closed += "<h2>After</h2>";
    const auto afterDeep = HTMLDocument::parse(closed);
    ASSERT_TRUE(afterDeep);
    ASSERT_NE(afterDeep->body(), nullptr);
    // The heading being the last child of body shows that reading went on after the deep part.
    const HTMLNode& last = *afterDeep->body()->children().back();
    EXPECT_EQ(shape(last), "h2(\"After\")");
    EXPECT_TRUE(afterDeep->body()->stringValue().contains("deep"));

    // Content below the cap becomes the text of the element at the cap, its blocks kept apart.
    QString unclosed;
    // These spans stay open, so the heading and the paragraph end up inside all 300 of them.
    for (int i = 0; i < 300; ++i)
        unclosed += "<span>";
    unclosed += "<h2>Heading</h2><p>Para <b>bold</b></p>";
    const auto deep = HTMLDocument::parse(unclosed);
    ASSERT_TRUE(deep);
    EXPECT_LE(depthOf(deep->root()), HTMLDocument::maxDepth);
    // simplified() folds runs of whitespace, so the check asks for some space between "Heading"
    // and "Para" but not how much.
    EXPECT_EQ(deep->root().stringValue().simplified(), "Heading Para bold");
}

TEST(HTMLDocument, ReadsWordConditionalMarkersAsComments)
{
    // The bare markers become comment nodes in place. Those already inside a real comment must
    // stay part of its text, so the last node holds the whole of it.
    const auto document = HTMLDocument::parse(QStringLiteral(
        "<p><![if !supportLists]><span>1.</span><![endif]>Item</p><!--[if gte mso 9]><![if x]><![endif]-->"));
    ASSERT_TRUE(document);
    ASSERT_NE(document->body(), nullptr);
    EXPECT_EQ(shape(*document->body()).toStdString(),
              "body(p(<![if !supportLists]>,span(\"1.\"),<![endif]>,\"Item\"),<![if gte mso 9]><![if x]><![endif]>)");
}
