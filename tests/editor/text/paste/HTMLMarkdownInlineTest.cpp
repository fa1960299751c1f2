/*
 * Checks the inline half of the HTML to Markdown conversion, from single elements down to the
 * helpers for escaping, white space, code spans and emphasis. convertInline runs inlineMarkdown on
 * one element and also reports whether it found real markup. The second test runs the complete
 * conversion, where that matters: a fragment with nothing worth formatting gives no result at all.
 * A line break travels through the inline stage as U+2028 and becomes a newline only when white
 * space is collapsed, so it survives among ordinary newlines, which count as spaces.
 */
#include "editor/text/paste/HTMLMarkdown.h"
#include "editor/text/paste/HTMLMarkdownInline.h"

#include "platform/html/HTMLDocument.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zav;
using namespace zav::HTMLMarkdown;

namespace {

// UTF-16 literals let the cases hold combining marks, separators and surrogate pairs exactly as
// the functions receive them.
struct TextCase {
    const char16_t* input;
    const char16_t* expected;
};

// The function is a template parameter, so helpers can be passed by name whatever their exact
// parameter and return types are, as long as they take a QString and their result compares with
// one.
template <typename Function>
void expectText(Function function, std::initializer_list<TextCase> cases)
{
    for (const TextCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(function(input), QString::fromUtf16(c.expected)) << input.toStdString();
    }
}

// The inline Markdown of the first element of a page's body, with the markup flag it set.
std::pair<QString, bool> convertInline(const char* html)
{
    // Only the first node of the body is converted, so each snippet has to be wrapped in a single
    // element. The placeholder text makes a failed parse show up as a mismatch.
    const auto document = HTMLDocument::parse(QString::fromUtf8(html));
    if (!document || !document->body() || document->body()->children().empty())
        return {QStringLiteral("<unparsed>"), false};
    // The flag is passed by reference and starts as false, so a true value in the result was set
    // by the conversion.
    bool markup = false;
    const QString result = inlineMarkdown(*document->body()->children().front(), false, false, false, markup);
    return {result, markup};
}

} // namespace

TEST(HTMLMarkdownInline, ConvertsInlineElements)
{
    struct Case {
        const char* html;
        const char* markdown;
        bool markup;
    };
    // Style wins over the tag: a bold element with weight 400 is plain, and a span with weight 700
    // is bold while 500 is not. Links without a usable address keep their text, and a line break
    // inside an address is removed before its scheme is judged. Images need an absolute web
    // address and otherwise vanish with their alternative text, which can leave a link around them
    // empty. Code spans and underlining do not set the flag.
    const Case cases[] = {
        {"<b>world</b>", "**world**", true},
        {"<b> bold </b>", " **bold** ", true},
        {"<b> </b>", " ", false},
        {"<b>a <i>b</i></b>", "**a *b***", true},
        {"<i><b>x</b></i>", "***x***", true},
        {"<strong style=\"font-weight: normal\">x</strong>", "x", false},
        {"<b style=\"font-weight:400\">x</b>", "x", false},
        {"<span style=\"font-weight: 700\">x</span>", "**x**", true},
        {"<span style=\"FONT-WEIGHT: Bolder\">x</span>", "**x**", true},
        {"<span style=\"font-weight:500\">x</span>", "x", false},
        {"<span style=\"font-style: italic\">x</span>", "*x*", true},
        {"<em style=\"font-style:normal\">x</em>", "x", false},
        {"<cite>c</cite>", "*c*", true},
        {"<span style=\"font-style:italic;font-weight:bold\">x</span>", "***x***", true},
        // A document editor's wrapper that cancels bold around a bold run.
        {"<b style=\"font-weight:normal;\" id=\"guid\"><span style=\"font-weight:700\">Bold</span> plain</b>",
         "**Bold** plain", true},
        {"<u>under</u>", "under", false},
        {"<a href=\"https://x.org/a\">A <b>b</b></a>", "[A **b**](https://x.org/a)", true},
        {"<a href=\"#top\">Top</a>", "Top", false},
        {"<a href=\"JavaScript:alert(1)\">Go</a>", "Go", false},
        {"<a href=\"java&#10;script:alert(1)\">Go</a>", "Go", false},
        {"<a href=\" \t\">x</a>", "x", false},
        {"<a href=\"https://x.org\"> </a>", " ", false},
        {"<a> <b>y</b> </a>", " **y** ", true},
        {"<a href=\"a b\">x</a>", "[x](<a b>)", true},
        {"<a href=\"mailto:me@x.org\">mail</a>", "[mail](mailto:me@x.org)", true},
        {"<a href=\"../rel/page.html\">rel</a>", "[rel](../rel/page.html)", true},
        {"<a href=\"https://w.org/Foo_(bar)\">F</a>", "[F](<https://w.org/Foo_(bar)>)", true},
        {"<a href=\"https://x.org/?q=&lt;a&gt;\">q</a>", "[q](<https://x.org/?q=\\<a\\>>)", true},
        {"<a href=\"https://x.org/a\nb\">x</a>", "[x](https://x.org/ab)", true},
        {"<a href=\"https://x.org/a\\\">x</a>", "[x](https://x.org/a\\\\)", true},
        {"<a href=\"https://x.org/a b)\\\">x</a>", "[x](<https://x.org/a b)\\\\>)", true},
        {"<a href=\"https://e.com\"><img src=\"https://e.com/i.png\" alt=\"Logo\"></a>",
         "[![Logo](https://e.com/i.png)](https://e.com)", true},
        {"<a href=\"https://e.com\"><img src=\"i.png\" alt=\"Logo\"></a>", "", false},
        {"<img src=\"https://x.org/y.png\">", "![](https://x.org/y.png)", true},
        {"<img src=\"HTTPS://x.org/y.png\" alt=\" A  [1]\n\">", "![A \\[1\\]](HTTPS://x.org/y.png)", true},
        {"<img src=\"https://x.org/a b.png\" alt=\"a\">", "![a](<https://x.org/a b.png>)", true},
        {"<img src=\"data:image/png;base64,AAAA\" alt=\"lost\">", "", false},
        {"<img src=\"images/y.png\" alt=\"lost\">", "", false},
        {"<img src=\"file:///etc/passwd\" alt=\"lost\">", "", false},
        {"<img alt=\"lost\">", "", false},
        {"<code>a`b</code>", "``a`b``", false},
        {"<code>`tick</code>", "`` `tick ``", false},
        {"<code>a\nb</code>", "`a b`", false},
        {"<kbd>*x* <b>y</b></kbd>", "`*x* y`", false},
        {"<tt>   </tt>", " ", false},
        {"<span>a<br>b</span>", "a\u2028b", false},
        {"<span>x<script>s()</script><button>B</button><input value=v></span>", "x", false},
    };
    for (const Case& c : cases) {
        const auto [markdown, markup] = convertInline(c.html);
        EXPECT_EQ(markdown, QString::fromUtf8(c.markdown)) << c.html;
        EXPECT_EQ(markup, c.markup) << c.html;
    }
}

TEST(HTMLMarkdownInline, InlineStructureMakesAResult)
{
    struct Case {
        const char* html;
        std::optional<const char*> markdown;
    };
    // Without markup there is no result, so a paragraph with only a page-internal link yields
    // nothing, and a code span appears here only next to bold. Line starts are escaped after the
    // inline marks are in place: "- not a list" inside bold begins with stars and needs no
    // backslash, while "# y" after a break does.
    const Case cases[] = {
        {"<p>Hello <b>world</b></p>", "Hello **world**"},
        {"<p><a href=\"#top\">Top</a></p>", std::nullopt},
        {"<p><code>a`b</code> and <b>x</b></p>", "``a`b`` and **x**"},
        {"<p>&amp;copy; and AT&amp;T <b>x</b></p>", "\\&copy; and AT&T **x**"},
        {"<p>x <button>Click</button><script>s()</script><style>t{}</style> <b>y</b></p>", "x **y**"},
        {"<p><img src=\"https://x.org/y.png\"></p>", "![](https://x.org/y.png)"},
        {"<p><img src=\"data:image/png;base64,AAAA\" alt=\"A\"></p>", std::nullopt},
        {"<p>see <a href=\"https://x.org\">this\n  link</a>.</p>", "see [this link](https://x.org)."},
        {"<p><b>- not a list</b></p>", "**- not a list**"},
        {"<p><i>x</i><br># y</p>", "*x*\n\\# y"},
    };
    for (const Case& c : cases) {
        // This is the complete conversion, not the inline step alone, so white space is already
        // collapsed and line starts are escaped.
        const auto result = markdown(QString::fromUtf8(c.html));
        if (!c.markdown) {
            EXPECT_FALSE(result) << c.html;
            continue;
        }
        ASSERT_TRUE(result) << c.html;
        EXPECT_EQ(*result, QString::fromUtf8(*c.markdown)) << c.html;
    }
}

TEST(HTMLMarkdownInline, EscapesTextThatWouldBecomeMarkup)
{
    // Characters are escaped only where they could act. An underscore between letters stays, also
    // after a combining accent or between Chinese characters, but next to an emoji it is escaped.
    // An ampersand gets a backslash only if a complete entity follows, so "AT&T" is untouched.
    // Signs that matter just at a line's start, such as a hash or a number with a dot, are left to
    // escapeLineStart.
    expectText(escapeText, {
        {u"snake_case", u"snake_case"},
        {u"_start end_", u"\\_start end\\_"},
        {u"_", u"\\_"},
        {u"a*b", u"a\\*b"},
        {u"[a](b) `c` \\", u"\\[a\\](b) \\`c\\` \\\\"},
        {u"<div </x <!-- <?php", u"\\<div \\</x \\<!-- \\<?php"},
        // At the end of a text the next element's text follows unseen: "<" there is escaped.
        {u"< 3 <3 a<", u"< 3 <3 a\\<"},
        {u"&amp; &#123; &#x1F; &x;", u"\\&amp; \\&#123; \\&#x1F; \\&x;"},
        {u"AT&T & x; &;", u"AT&T & x; &;"},
        {u"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; &aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;",
         u"\\&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; &aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;"},
        {u"# + - ! | > ~ = 1.", u"# + - ! | > ~ = 1."},
        {u"e\u0301_e\u0301", u"e\u0301_e\u0301"},
        {u"\u4e2d_\u6587 \u0661_\u0662", u"\u4e2d_\u6587 \u0661_\u0662"},
        {u"*\u0301", u"\\*\u0301"},
        {u"\U0001F600_x", u"\U0001F600\\_x"},
    });
}

TEST(HTMLMarkdownInline, EscapesLineStarts)
{
    // The backslash goes before the dot or parenthesis of a number, because before a digit it
    // would be shown as text. The limits match Markdown's own: seven hashes are no heading and ten
    // digits no list number, so neither is changed. A dash or plus needs a following space to
    // count, while a quote sign counts without one.
    expectText(escapeLineStart, {
        {u"# a", u"\\# a"},
        {u"######", u"\\######"},
        {u"####### a", u"####### a"},
        {u"#tag", u"#tag"},
        {u"> q", u"\\> q"},
        {u">q", u"\\>q"},
        {u"- a", u"\\- a"},
        {u"-a", u"-a"},
        {u"+ a", u"\\+ a"},
        {u"*", u"\\*"},
        {u"===", u"\\==="},
        {u"---  ", u"\\---  "},
        {u"~~~x", u"\\~~~x"},
        {u"|a", u"\\|a"},
        {u"1. a", u"1\\. a"},
        {u"1) a", u"1\\) a"},
        {u"2.", u"2\\."},
        {u"123456789. a", u"123456789\\. a"},
        {u"1234567890. a", u"1234567890. a"},
        {u"1.5 kg", u"1.5 kg"},
        {u"plain", u"plain"},
    });
}

TEST(HTMLMarkdownInline, CollapsesWhitespace)
{
    // Runs of spaces, non-breaking and ideographic ones included, shrink to one and vanish at the
    // ends and around breaks. Each U+2028 becomes one newline, so two in a row leave an empty
    // line, but at the ends they are dropped.
    expectText(collapseWhitespace, {
        {u"  a \n\t b  ", u"a b"},
        {u"a\u00a0\u00a0b", u"a b"},
        {u"a \u2028 b", u"a\nb"},
        {u"a\u2028\u2028b", u"a\n\nb"},
        {u"\u2028a\u2028", u"a"},
        {u"a\u3000\u2028\tb", u"a\nb"},
        {u"a\r\n\fb", u"a b"},
        {u"", u""},
    });
}

TEST(HTMLMarkdownInline, FormsCodeSpansDestinationsAndEmphasis)
{
    // The fence is one backtick longer than the longest run inside: two backticks in the text need
    // a fence of three. A space is added at both ends when the text begins or ends with a
    // backtick, which would otherwise merge with the fence. Empty text gives no span, and blank
    // text gives a single space.
    expectText(inlineCode, {
        {u"a`b", u"``a`b``"},
        {u"`a", u"`` `a ``"},
        {u"a``", u"``` a`` ```"},
        {u"a\n\tb", u"`a b`"},
        {u"", u""},
        {u"   ", u" "},
        {u"*x*", u"`*x*`"},
    });
    // Spaces, parentheses, angle brackets and control characters put the address in angle
    // brackets, even when the parentheses are balanced. Inside them the angle brackets are
    // escaped, and a backslash is doubled in either form.
    expectText(linkDestination, {
        {u"https://x.org/a_b", u"https://x.org/a_b"},
        {u"a b", u"<a b>"},
        {u"a(b)", u"<a(b)>"},
        {u"a<b>", u"<a\\<b\\>>"},
        {u"a\\b", u"a\\\\b"},
        {u"a\u0001b", u"<a\u0001b>"},
    });
    // White space at the edges moves outside the marks, because a star next to a space on its
    // inner side does not open or close emphasis.
    EXPECT_EQ(wrapEmphasis(QStringLiteral(" bold "), u"**"), " **bold** ");
    EXPECT_EQ(wrapEmphasis(QStringLiteral("x"), u""), "x");
    // With nothing but white space and a break there is nothing to emphasise, so the text comes
    // back without marks.
    EXPECT_EQ(wrapEmphasis(QStringLiteral(" \u2028 "), u"*"), " \u2028 ");
    EXPECT_EQ(wrapEmphasis(QStringLiteral("\u2028a b\n"), u"***"), "\u2028***a b***\n");
    // The longest run counts, not the first or the last: the runs here are two, three and one.
    // inlineCode needs a fence longer than all of them.
    EXPECT_EQ(longestRun(u'`', u"a``b```c`"), 3);
    EXPECT_EQ(longestRun(u'`', u"abc"), 0);
}
