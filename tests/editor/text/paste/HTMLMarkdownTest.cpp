/*
 * Pins the exact Markdown that HTMLMarkdown::markdown writes for small pieces of HTML, and the
 * input for which it gives nothing. The tests hand lists of pairs to expectConversions, except for
 * the two on deep nesting, which build their input in loops and call the converter themselves.
 * Many inputs carry a heading, a rule or a bit of emphasis next to the detail under test, because
 * a page without structure gives no result and the detail would never show.
 */
#include "editor/text/paste/HTMLMarkdown.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zav;

namespace {

struct HtmlCase {
    const char* html;
    std::optional<const char*> markdown; // nothing: the paste stays plain text
};

// The ASSERT returns from this helper, so the first result that is missing against expectation
// skips the rest of its list, while a wrong text is recorded and the loop goes on.
void expectConversions(std::initializer_list<HtmlCase> cases)
{
    for (const HtmlCase& c : cases) {
        const auto result = HTMLMarkdown::markdown(QString::fromUtf8(c.html));
        if (!c.markdown) {
            EXPECT_FALSE(result.has_value()) << c.html << "\n gave: " << result.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.html;
        EXPECT_EQ(result->toStdString(), std::string(*c.markdown)) << c.html;
    }
}

} // namespace

// Code alone, blank bold, empty items, a blank heading and unstyled paragraphs do not count as
// structure. The last pair is the counterpart: one bold word is enough to get a result.
TEST(HTMLMarkdown, GivesNothingWithoutMarkdownStructure)
{
    expectConversions({
        {"<p>one two</p><p>three</p>", std::nullopt},
        {"<pre>x = 1</pre>", std::nullopt},
        {"<p><code>x</code></p>", std::nullopt},
        {"<p>a <b> </b> b</p>", std::nullopt},
        {"<ul><li></li><li> </li></ul><p>x</p>", std::nullopt},
        {"<h1>  </h1><p>x</p>", std::nullopt},
        {"<span><p>a</p><p>b</p></span>", std::nullopt},
        {"", std::nullopt},
        {"<!-- only a comment -->", std::nullopt},
        {"<p>a <b>bold</b></p>", "a **bold**"},
    });
}

// Block markers are escaped where they would start a block: "1. item" gets a backslash in a
// paragraph but not behind the # of a heading. Two line breaks in a row split a paragraph, while
// one inside a heading becomes a space, as such a heading has one line. Bold in headings is
// dropped, italic stays.
TEST(HTMLMarkdown, ConvertsHeadingsRulesAndParagraphs)
{
    expectConversions({
        {"<h1>Title</h1><p>Text</p>", "# Title\n\nText"},
        {"<h6>Six</h6>", "###### Six"},
        {"<h2>Title <b>bold</b> <i>it</i></h2>", "## Title bold *it*"},
        {"<h3><span style=\"font-weight:700\">B</span> <span style=\"font-style:italic\">I</span></h3>", "### B *I*"},
        {"<h1> </h1><p><b>x</b></p>", "**x**"},
        {"<p>1. item</p><h1>1. item</h1>", "1\\. item\n\n# 1. item"},
        {"<h1>a<br>b</h1>", "# a b"},
        {"<p># a<br>+ b</p><hr>", "\\# a\n\\+ b\n\n---"},
        {"<p>a<br><br>b</p><hr>", "a\n\nb\n\n---"},
        {"<p>a</p><hr><p>b</p>", "a\n\n---\n\nb"},
        {"<span><p>a</p><p>b</p></span><hr>", "a\n\nb\n\n---"},
        {"<a href=\"https://x.org\"><div>text</div></a><hr>", "text\n\n---"},
        {"<div>loose <b>bold</b><p>para</p>tail</div>", "loose **bold**\n\npara\n\ntail"},
        {"<p>*not bold* and snake_case and _x</p><hr>", "\\*not bold\\* and snake_case and \\_x\n\n---"},
    });
}

// The class of the pre element wins over that of the code element, and an enclosing block can name
// the language too; an empty name or one like a.b gives a bare fence. The fence must be longer
// than any run of backticks in the code, so three inside need four outside.
TEST(HTMLMarkdown, ConvertsCodeBlocksWithTheirLanguage)
{
    expectConversions({
        {"<h1>Title</h1><pre><code class=\"language-lua\">x = 1\n</code></pre>", "# Title\n\n```lua\nx = 1\n```"},
        {"<h1>T</h1><pre class=\"language-ruby\"><code class=\"language-lua\">x</code></pre>", "# T\n\n```ruby\nx\n```"},
        {"<h1>T</h1><div class=\"highlight-source-c++\"><pre>x</pre></div>", "# T\n\n```c++\nx\n```"},
        {"<h1>T</h1><pre class=\"lang-\"><code class=\"x lang-C#\">x</code></pre>", "# T\n\n```C#\nx\n```"},
        {"<h1>T</h1><pre class=\"language-a.b\">x</pre>", "# T\n\n```\nx\n```"},
        {"<h1>T</h1><pre>a ``` b</pre>", "# T\n\n````\na ``` b\n````"},
        {"<h1>T</h1><pre><span class=\"k\">if</span> <b>*x*</b> &lt; 1</pre>", "# T\n\n```\nif *x* < 1\n```"},
        {"<h1>T</h1><pre>a<br>b</pre>", "# T\n\n```\na\nb\n```"},
        {"<h1>T</h1><pre>a\r\nb\rc\r\n</pre>", "# T\n\n```\na\nb\nc\n```"},
        {"<h1>T</h1><pre>\n\n</pre>", "# T"},
    });
}

// Lines that continue an item are indented by the width of its marker: "9. " takes three columns
// and "10. " four, so c lands under b. An empty item uses up no number, which makes b 4 right
// after a 3.
TEST(HTMLMarkdown, ConvertsListsWithTheirNesting)
{
    expectConversions({
        {"<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
        {"<ol start=\"3\"><li>a</li><li></li><li>b</li></ol>", "3. a\n4. b"},
        {"<ol><li>A<ol><li>B</li></ol></li></ol>", "1. A\n   1. B"},
        {"<ul><li><p>A</p><p>B</p></li></ul>", "- A\n\n  B"},
        {"<ul><ul><li>x</li></ul><li>a</li></ul>", "- a"},
        {"<ul><li>a</li><ul><li>x</li></ul></ul>", "- a\n  - x"},
        {"<ol><li>one<ul><li>a</li><li>b<ol><li>deep</li></ol></li></ul></li><li>two</li></ol>",
         "1. one\n   - a\n   - b\n     1. deep\n2. two"},
        {"<ul><li>Run:<pre><code class=\"language-sh\">make\nmake test\n</code></pre></li><li>done</li></ul>",
         "- Run:\n\n  ```sh\n  make\n  make test\n  ```\n- done"},
        {"<ul><li><blockquote><p>q</p></blockquote></li></ul>", "- > q"},
        {"<ol start=\"9\"><li>a</li><li>b<br>c</li></ol>", "9. a\n10. b\n    c"},
        {"<ul><li>1. not a list</li></ul>", "- 1\\. not a list"},
        {"<li>stray item</li><hr>", "stray item\n\n---"},
    });
}

// Numbers stay between 0 and 999999999, as CommonMark allows at most nine digits. The limit holds
// for each item: a start of 999999998 gives 999999998, 999999999, 999999999. The start
// 9223372036854775807 is the largest signed 64-bit value, where counting on would overflow; a
// larger one, or one with a space or letter, falls back to 1.
TEST(HTMLMarkdown, KeepsListNumbersMarkdownCanExpress)
{
    expectConversions({
        {"<ol start=\"0\"><li>a</li></ol>", "0. a"},
        {"<ol start=\"+4\"><li>a</li></ol>", "4. a"},
        {"<ol start=\"-5\"><li>a</li><li>b</li></ol>", "0. a\n1. b"},
        {"<ol start=\"12345678901\"><li>a</li><li>b</li></ol>", "999999999. a\n999999999. b"},
        {"<ol start=\"999999998\"><li>a</li><li>b</li><li>c</li></ol>", "999999998. a\n999999999. b\n999999999. c"},
        {"<ol start=\"9223372036854775807\"><li>a</li><li>b</li></ol>", "999999999. a\n999999999. b"},
        {"<ol start=\"99999999999999999999\"><li>a</li></ol>", "1. a"},
        {"<ol start=\" 3\"><li>a</li></ol>", "1. a"},
        {"<ol start=\"3x\"><li>a</li></ol>", "1. a"},
        {"<ol start=\"\"><li>a</li></ol>", "1. a"},
        // A list nested straight inside a list sits under the content of the item before it.
        {"<ol start=\"10\"><li>a</li><ol><li>x</li></ol></ol>", "10. a\n    1. x"},
    });
}

// The blank line between two blocks is written as a lone > so that both stay in one quote. A quote
// with only white space is no structure.
TEST(HTMLMarkdown, ConvertsQuotes)
{
    expectConversions({
        {"<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b"},
        {"<blockquote><blockquote><p>a</p></blockquote></blockquote>", "> > a"},
        {"<blockquote>plain words</blockquote>", "> plain words"},
        {"<blockquote> </blockquote><p>x</p>", std::nullopt},
        {"<blockquote><h2>H</h2><ul><li>i</li></ul></blockquote>", "> ## H\n>\n> - i"},
    });
}

// These elements go together with their content, while the place element loses only its tags and
// Paris stays.
TEST(HTMLMarkdown, DropsScriptsStylesAndControls)
{
    expectConversions({
        {"<p>a<script>bad()</script><style>p{}</style><button>Click</button> <b>b</b></p>", "a **b**"},
        {"<head><title>T</title></head><body><h1>H</h1></body>", "# H"},
        {"<div><noscript><p>n</p></noscript><template><h1>t</h1></template><h2>kept</h2></div>", "## kept"},
        {"<p><svg><text>s</text></svg><select><option>o</option></select><i>x</i></p>", "*x*"},
        // Office markup: prefixed elements compare by their local name.
        {"<p class=MsoNormal><b>Bold</b><o:p></o:p></p><p>next<o:p>&nbsp;</o:p></p>", "**Bold**\n\nnext"},
        {"<p><svg:svg><svg:text>s</svg:text></svg:svg><st1:place>Paris</st1:place> <I>x</I></p>", "Paris *x*"},
    });
}

// Of the two conditional blocks, the one for lists is dropped and the vml one keeps its bold text.
// The line feed is removed once and directly after the pre tag: CR LF counts as one, and a line
// feed inside the code element stays.
TEST(HTMLMarkdown, KeepsContentTheParserOrWordHides)
{
    expectConversions({
        // Content after a head element is page content, not head.
        {"<meta charset=\"utf-8\"><section><h2>Setup</h2><p>Run <b>make</b>.</p></section>", "## Setup\n\nRun **make**."},
        {"<link rel=\"stylesheet\" href=\"a.css\"><main><p><i>x</i></p></main>", "*x*"},
        // Word's fallback bullet is not text; the markers are not either.
        {"<p class=MsoListParagraph><![if !supportLists]><span style='font-family:Symbol'>\xC2\xB7<span>&nbsp;&nbsp; </span>"
         "</span><![endif]><b>Item</b> one<o:p></o:p></p>",
         "**Item** one"},
        {"<p><![if !vml]><b>shown</b><![endif]></p>", "**shown**"},
        // A line feed right after <pre> is not code; the next one is.
        {"<h1>T</h1><pre>\nx\n</pre>", "# T\n\n```\nx\n```"},
        {"<h1>T</h1><pre>\r\n\nx</pre>", "# T\n\n```\n\nx\n```"},
        {"<h1>T</h1><pre><code>\nx</code></pre>", "# T\n\n```\n\nx\n```"},
    });
}

// Below 300 open spans the heading is no longer seen as a block, yet its text must survive, joined
// with the paragraph as "Heading Para". Once deep elements are closed again, what follows is back
// at the top level and keeps its structure.
TEST(HTMLMarkdown, KeepsWhatFollowsDeepNesting)
{
    QString html = "<h1>Top</h1>";
    for (int i = 0; i < 300; ++i)
        html += "<span>";
    html += "<h2>Heading</h2><p>Para</p>";
    EXPECT_EQ(HTMLMarkdown::markdown(html), "# Top\n\nHeading Para");

    QString closed;
    for (int i = 0; i < 300; ++i)
        closed += "<div>";
    closed += "deep";
    for (int i = 0; i < 300; ++i)
        closed += "</div>";
    closed += "<h2>After</h2><p>Para</p>";
    EXPECT_EQ(HTMLMarkdown::markdown(closed), "deep\n\n## After\n\nPara");
}

// A checkbox makes a task only at the start of an item or of the paragraph in it; elsewhere it
// vanishes. Nested and touching strikethrough merge, so c and d give ~~cd~~ and no run of four
// tildes arises between them.
TEST(HTMLMarkdown, KeepsTasksAndStrikethrough)
{
    expectConversions({
        {"<ul><li><input type=\"checkbox\" checked> done</li><li><input type=\"checkbox\"> todo</li>"
         "<li><p><input type=checkbox disabled> in a paragraph</p></li><li>no <input type=\"checkbox\"> box</li>"
         "<li><input type=\"text\"> field</li></ul>",
         "- [x] done\n- [ ] todo\n- [ ] in a paragraph\n- no box\n- field"},
        {"<ol><li><input type=\"CHECKBOX\" checked=\"checked\">a</li></ol>", "1. [x] a"},
        {"<p><del>old</del> <s>s</s> <strike>k</strike> <span style=\"text-decoration: line-through\">t</span></p>",
         "~~old~~ ~~s~~ ~~k~~ ~~t~~"},
        {"<p><del>a <s>b</s></del> <del>c</del><s>d</s> <del> </del>x</p>", "~~a b~~ ~~cd~~ x"},
        {"<p><del><b>x</b></del>~y</p>", "~~**x**~~\\~y"},
    });
}

// Touching runs alternate between stars and underscores, because the four stars in **a****b** do
// not read as an end and a start. In the fourth pair b stands right before y, where __ cannot
// close, so b keeps the stars and a takes the underscores.
TEST(HTMLMarkdown, NeverMixesAdjacentEmphasisDelimiters)
{
    expectConversions({
        {"<p><b>-D</b><i>name</i></p>", "**-D**_name_"},
        {"<p><b>a</b><b>b</b> x</p>", "**a**__b__ x"},
        {"<p><i>a</i><i>b</i><i>c</i></p>", "*a*_b_*c*"},
        {"<p>x <i>a</i><b>b</b>y</p>", "x _a_**b**y"},
        {"<p><b>a</b><i><b>b</b></i>.</p>", "**a**_**b**_."},
        {"<p><b>a</b> <i>b</i></p>", "**a** *b*"},
    });
}

// Escapes depend on a possible partner: in "$5 and $6" the second dollar follows a space and
// stays, but in "to$6" it follows a letter, so both are escaped. An exclamation mark is escaped
// directly before a link, not with a space between. Code spans are left alone, alt text is not.
TEST(HTMLMarkdown, EscapesThisSystemsOwnSyntaxWhereItWouldRead)
{
    // The string in the last pair is split before the b, which is a hex digit and would become
    // part of the escape \x90.
    expectConversions({
        {"<p>H~2~O and ~~gone~~ <b>b</b></p>", "H\\~2\\~O and \\~\\~gone\\~\\~ **b**"},
        {"<p>$5 and $6, <i>cost</i></p>", "$5 and $6, *cost*"},
        {"<p>from $5 to$6 <i>i</i></p>", "from \\$5 to\\$6 *i*"},
        {"<p>$x$ <i>i</i></p>", "\\$x\\$ *i*"},
        {"<p>==mark== <i>i</i></p>", "\\=\\=mark\\=\\= *i*"},
        {"<p>[[Note]] <i>i</i></p>", "\\[\\[Note\\]\\] *i*"},
        {"<p>Wow!<a href=\"https://x.org\">link</a></p>", "Wow\\![link](https://x.org)"},
        // Where they cannot be read as syntax they stay as they are.
        {"<p>~5 min, a = b, 1 == 1, $5 only, wow! <a href=\"https://x.org\">l</a></p>",
         "~5 min, a = b, 1 == 1, $5 only, wow! [l](https://x.org)"},
        {"<p><code>$a$ ~b~</code> <i>i</i> <img src=\"https://x.org/i.png\" alt=\"$a$\"></p>", "`$a$ ~b~` *i* ![\\$a\\$](https://x.org/i.png)"},
        {"<h2>~a~ ==b==</h2>", "## \\~a\\~ \\=\\=b\\=\\="},
        // Noncharacters in the page are no text; the converter uses them as its own marks.
        {"<p>a\xEF\xB7\x90" "b <code>c\xEF\xB7\x91</code> <a href=\"https://x.org/\xEF\xB7\x96\">l\xEF\xB7\x97</a></p>",
         "ab `c` [l](https://x.org/)"},
    });
}

// Opens each element 20000 times without closing it, so a walk that recursed once per level could
// exhaust the stack. No result is accepted; a result must not be empty.
TEST(HTMLMarkdown, SurvivesHostileNesting)
{
    for (const char* open : {"<div>", "<blockquote>", "<ul><li>", "<ol><li>", "<b>", "<a href=\"https://x\">", "<table><tr><td>"}) {
        QString html;
        for (int i = 0; i < 20000; ++i)
            html += QString::fromUtf8(open);
        html += "<i>deep</i>";
        const auto result = HTMLMarkdown::markdown(html);
        if (result) {
            EXPECT_FALSE(result->isEmpty()) << open;
        }
    }
}
