#include "platform/html/HTMLDocument.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A compact picture of a tree: elements as name(children), text in quotes, comments as <!text>.
QString shape(const HTMLNode& node)
{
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
    QStringList parts;
    for (const auto& child : node.children())
        parts << shape(*child);
    return node.name() + '(' + parts.join(',') + ')';
}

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
    ASSERT_EQ(body->children().size(), 1u);
    const HTMLNode& link = *body->children().front();
    EXPECT_EQ(link.attribute(u"href"), "x?a=1&b=2");
    EXPECT_EQ(link.attribute(u"class"), "k");
    EXPECT_EQ(link.attribute(u"missing"), "");
    EXPECT_FALSE(link.hasAttribute(u"missing"));
    EXPECT_EQ(link.stringValue(), "AB"); // the comment is not text
    EXPECT_EQ(document->root().children().front()->name(), "head");
}

TEST(HTMLDocument, DecodesAsUnicodeWhateverThePageDeclares)
{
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
    EXPECT_FALSE(text.contains("root:"));
    EXPECT_TRUE(text.contains("&xxe;"));
}

TEST(HTMLDocument, BoundsNestingDepthAndKeepsText)
{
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
    EXPECT_FALSE(HTMLDocument::parse(QString()).has_value());
}
