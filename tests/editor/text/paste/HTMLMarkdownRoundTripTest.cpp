// The Markdown that rich paste writes, read back by the Markdown parser: the structure must be
// the one the HTML had, and literal text must stay literal.
#include "editor/text/paste/HTMLMarkdown.h"

#include "platform/syntax/SyntaxDocument.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Declared ahead because childrenOutline and outline call each other on the way down the tree.
QString outline(const SyntaxNode& node);

// Outlines the children in order, joined by one space. Text is collected until a child of another
// kind comes, so text that the parser splits into several nodes still gives one quoted string.
QString childrenOutline(const SyntaxNode& node)
{
    QStringList parts;
    QString text; // adjacent text nodes read as one
    for (const SyntaxNode& child : node.children()) {
        if (child.kind() == SyntaxNode::Kind::text) {
            text += child.string();
            continue;
        }
        // The pending text has to go out before the child that ends it, or the outline would show
        // the two in the wrong order.
        if (!text.isEmpty())
            parts << '"' + text + '"';
        text.clear();
        parts << outline(child);
    }
    if (!text.isEmpty())
        parts << '"' + text + '"';
    return parts.join(u' ');
}

// Writes a node as a label with its children in parentheses, so a paragraph with a bold word reads
// p("a " strong("b")). The document adds no label of its own; the other kinds that return inside
// the switch do not list children.
QString outline(const SyntaxNode& node)
{
    using Kind = SyntaxNode::Kind;
    QString head;
    switch (node.kind()) {
    case Kind::document: return childrenOutline(node);
    case Kind::paragraph: head = "p"; break;
    case Kind::heading: head = "h" + QString::number(node.headingLevel()); break;
    case Kind::blockQuote: head = "quote"; break;
    // The start number is part of the label, so a list that starts elsewhere fails. The numbers of
    // later items do not show in the outline.
    case Kind::list: head = node.isOrdered() ? "ol" + QString::number(node.startNumber()) : "ul"; break;
    case Kind::listItem:
        // An empty checkbox() means a plain item; otherwise its value tells a ticked box from an
        // open one.
        head = !node.checkbox() ? "li" : *node.checkbox() ? "li[x]" : "li[ ]";
        break;
    case Kind::strikethrough: head = "del"; break;
    // Line feeds show as slashes to keep the outline on one line: "make\nmake test\n" reads
    // make/make test/.
    case Kind::codeBlock: return "code[" + node.infoString() + "]" + node.code().replace(u'\n', u'/');
    case Kind::thematicBreak: return "hr";
    case Kind::table: head = "table"; break;
    // Head and body rows share a label, so the outline compares cells and row order but not which
    // row is the head.
    case Kind::tableHead:
    case Kind::tableRow: head = "row"; break;
    case Kind::tableCell: head = "cell"; break;
    case Kind::softBreak: return "soft";
    case Kind::lineBreak: return "br";
    case Kind::inlineCode: return '`' + node.code() + '`';
    case Kind::emphasis: head = "em"; break;
    case Kind::strong: head = "strong"; break;
    case Kind::link: head = "link<" + node.destination() + ">"; break;
    case Kind::image: head = "img<" + node.source() + ">"; break;
    // No expected outline contains html!, so literal text such as the escaped div in the first
    // case fails the test if it comes back as raw HTML.
    case Kind::htmlBlock:
    case Kind::inlineHTML: return "html!";
    default: head = "other"; break;
    }
    return head + "(" + childrenOutline(node) + ")";
}

} // namespace

// Compares structure and not the Markdown text, so another style of escape or delimiter passes as
// long as it parses to the same tree.
TEST(HTMLMarkdownRoundTrip, MarkdownReadsBackAsTheSameStructure)
{
    struct Case {
        const char* html;
        const char* outline;
    };
    // Some input changes by rule: a start of -5 becomes 0 and 12345678901 becomes 999999999, bold
    // inside a heading turns into plain text, a list placed straight in a list joins the item
    // before it, and two paragraphs in a cell read "one two".
    const Case cases[] = {
        {"<p>*not bold* _x_ snake_case [a](b) &lt;div&gt; &amp;amp; `tick` \\ <b>b</b></p>",
         "p(\"*not bold* _x_ snake_case [a](b) <div> &amp; `tick` \\ \" strong(\"b\"))"},
        {"<p>1. one<br># two<br>- three<br>&gt; four<br>+ five<br>=== <br>| six<br>~~~ seven</p><hr>",
         "p(\"1. one\" soft \"# two\" soft \"- three\" soft \"> four\" soft \"+ five\" soft \"===\" soft \"| six\" soft "
         "\"~~~ seven\") hr"},
        {"<h2>Title <b>b</b> <i>i</i></h2>", "h2(\"Title b \" em(\"i\"))"},
        {"<p><b>a <i>b</i></b> <i><b>x</b></i></p>", "p(strong(\"a \" em(\"b\")) \" \" em(strong(\"x\")))"},
        {"<p><code>a`b</code> <code>`c</code> <b>!</b></p>", "p(`a`b` \" \" ``c` \" \" strong(\"!\"))"},
        {"<p><a href=\"https://x.org/a b(c)<d>\\e\">link</a></p>", "p(link<https://x.org/a b(c)<d>\\e>(\"link\"))"},
        {"<p><a href=\"https://w.org/Foo_(bar)\\\">w</a></p>", "p(link<https://w.org/Foo_(bar)\\>(\"w\"))"},
        {"<p><a href=\"https://e.com\"><img src=\"https://e.com/i.png\" alt=\"Logo\"></a></p>",
         "p(link<https://e.com>(img<https://e.com/i.png>(\"Logo\")))"},
        {"<ol start=\"-5\"><li>a</li><li>b</li></ol>", "ol0(li(p(\"a\")) li(p(\"b\")))"},
        {"<ol start=\"12345678901\"><li>a</li><li>b</li></ol>", "ol999999999(li(p(\"a\")) li(p(\"b\")))"},
        {"<ol start=\"9\"><li>a</li><li>b<ul><li>c</li></ul></li></ol>", "ol9(li(p(\"a\")) li(p(\"b\") ul(li(p(\"c\")))))"},
        {"<ol start=\"10\"><li>a</li><ol><li>x</li></ol></ol>", "ol10(li(p(\"a\") ol1(li(p(\"x\")))))"},
        {"<ul><li>Run:<pre><code class=\"language-sh\">make\nmake test\n</code></pre></li><li>done</li></ul>",
         "ul(li(p(\"Run:\") code[sh]make/make test/) li(p(\"done\")))"},
        {"<blockquote><p>a</p><blockquote><p>b</p></blockquote></blockquote>", "quote(p(\"a\") quote(p(\"b\")))"},
        {"<h1>T</h1><pre>```\nx\n</pre>", "h1(\"T\") code[]```/x/"},
        {"<table><tr><th>a|b</th><th><code>x|y</code></th><th>\\|</th></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
         "table(row(cell(\"a|b\") cell(`x|y`) cell(\"\\|\")) row(cell(\"1\") cell(\"2\") cell(\"3\")))"},
        {"<table><tr><td>x</td></tr><tr><td><p>one</p><p>two</p></td></tr></table>", "table(row(cell(\"x\")) row(cell(\"one two\")))"},
        {"<p><b>-D</b><i>name</i> <b>a</b><b>b</b>, <i>x</i><i>y</i></p>",
         "p(strong(\"-D\") em(\"name\") \" \" strong(\"a\") strong(\"b\") \", \" em(\"x\") em(\"y\"))"},
        {"<p><b>a</b><i><b>b</b></i>.</p>", "p(strong(\"a\") em(strong(\"b\")) \".\")"},
        {"<p><del>old</del> <s>a <del>b</del></s></p>", "p(del(\"old\") \" \" del(\"a b\"))"},
        {"<ul><li><input type=checkbox checked> done</li><li><input type=checkbox> todo</li></ul>",
         "ul(li[x](p(\"done\")) li[ ](p(\"todo\")))"},
        {"<p>H~2~O ~~x~~ $a$ ==m== [[N]] !<a href=\"https://x.org\">l</a></p>",
         "p(\"H~2~O ~~x~~ $a$ ==m== [[N]] !\" link<https://x.org>(\"l\"))"},
        {"<h1>Top</h1><meta charset=utf-8><pre>\n\nx</pre>", "h1(\"Top\") code[]/x/"},
    };
    for (const Case& c : cases) {
        const auto markdown = HTMLMarkdown::markdown(QString::fromUtf8(c.html));
        // Stops at the first input that gives nothing, since the parse below dereferences the
        // result.
        ASSERT_TRUE(markdown) << c.html;
        const SyntaxDocument document = SyntaxDocument::parse(*markdown);
        EXPECT_EQ(outline(document.root()).toStdString(), std::string(c.outline))
            << c.html << "\nMarkdown:\n" << markdown->toStdString();
    }
}
