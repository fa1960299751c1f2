// Rich paste on clipboard-shaped HTML: what browsers, word processors, spreadsheets, code-hosting
// and documentation pages put on the clipboard. Each snippet gives its exact Markdown, and that
// Markdown, read back by the Markdown parser, still holds every word the HTML showed.
#include "editor/text/paste/HTMLMarkdown.h"
#include "editor/text/paste/HTMLMarkdownInline.h"

#include "platform/html/HTMLDocument.h"
#include "platform/syntax/SyntaxDocument.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The words a browser shows for the HTML: text outside dropped elements, comments and Word's
// list fallbacks.
void collectVisibleText(const HTMLNode& node, QString& text)
{
    // Text is added as it stands, with no space of its own, so pieces split only by a comment
    // still form one word.
    if (node.isText()) {
        text += node.text();
        return;
    }
    // The dropped tags come from the converter itself, so both sides agree on which elements have
    // nothing to show.
    if (!node.isElement() || HTMLMarkdown::droppedTags().contains(HTMLMarkdown::tagName(node)))
        return;
    // Inline elements get these spaces too. Spans around "<" and "unsigned" therefore give two
    // words although a browser shows them joined, which is harmless because the round trip looks
    // for each word as a part of the text.
    text += u' ';
    // Children are visited through the converter's own filter, which leaves out the list fallbacks
    // that a plain walk over the children would include.
    HTMLMarkdown::forEachShownChild(node, [&](const HTMLNode& child) { collectVisibleText(child, text); });
    text += u' ';
}

QStringList visibleWords(const QString& html)
{
    const auto document = HTMLDocument::parse(html);
    if (!document || !document->body())
        return {};
    QString text;
    collectVisibleText(*document->body(), text);
    // Simplifying turns each run of white space, line breaks and non-breaking spaces included,
    // into one space, so a single separator is enough for the split.
    return text.simplified().split(u' ', Qt::SkipEmptyParts);
}

// The text a reader of the Markdown sees: text, code and line breaks of the parsed document.
void collectMarkdownText(const SyntaxNode& node, QString& text)
{
    using Kind = SyntaxNode::Kind;
    // Leaves return at once and the remaining kinds fall through to their children. Only text,
    // code and breaks are collected, so a link's address cannot pass for a word that the reader
    // sees.
    switch (node.kind()) {
    case Kind::text: text += node.string(); return;
    case Kind::inlineCode: text += node.code(); return;
    case Kind::codeBlock: text += node.code() + u' '; return;
    case Kind::softBreak:
    case Kind::lineBreak: text += u' '; return;
    default: break;
    }
    // Spaces around blocks keep the end of one paragraph from joining the start of the next and
    // forming a word that is in neither. Inline nodes get none, so bold "-D" followed by italic
    // "name" reads "-Dname".
    if (node.isBlock())
        text += u' ';
    for (const SyntaxNode& child : node.children())
        collectMarkdownText(child, text);
    if (node.isBlock())
        text += u' ';
}

// One pasted page: the source only labels failures, the html is the clipboard content, and the
// markdown is the complete expected result, without a line break at its end.
struct Snippet {
    const char* source;
    const char* html;
    const char* markdown;
};

// Several results depend on how Markdown pairs its marks. Italic directly after bold uses
// underscores, because more stars would merge with the closing pair. Bold that spans an empty line
// is split, since emphasis cannot cross paragraphs. Emphasis around code is dropped when a letter
// follows, as a star between a backtick and a letter cannot close. In tables, a cell that spans
// rows or columns is written once and leaves empty cells in the rest of its span, so the columns
// stay aligned.
const Snippet corpus[] = {
    {"browser selection, meta charset first",
     "<meta charset='utf-8'><h2 id=\"install\">Install</h2><p>Run <code>npm install</code> in the "
     "<a href=\"https://example.com/docs\">project folder</a>.</p>",
     "## Install\n\nRun `npm install` in the [project folder](https://example.com/docs)."},
    {"browser selection of an HTML5 article",
     "<meta charset=\"utf-8\"><article><header><h1>Release notes</h1><time datetime=\"2026-01-02\">2 Jan</time></header>"
     "<p>Fixed <mark>three</mark> bugs, <del>two</del> <s>one</s> left.</p></article>",
     "# Release notes\n\n2 Jan\n\nFixed three bugs, ~~two~~ ~~one~~ left."},
    {"word processor list",
     "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta charset=\"utf-8\"><style><!-- p.MsoNormal "
     "{margin:0} --></style></head><body lang=EN-US>"
     "<p class=MsoListParagraphCxSpFirst style='text-indent:-.25in;mso-list:l0 level1 lfo1'><![if !supportLists]><span "
     "style='font-family:Symbol'><span style='mso-list:Ignore'>\xC2\xB7<span style='font:7.0pt \"Times New Roman\"'>"
     "&nbsp;&nbsp;&nbsp;&nbsp; </span></span></span><![endif]><b>Bold</b> first<o:p></o:p></p>"
     "<p class=MsoListParagraphCxSpLast style='text-indent:-.25in;mso-list:l0 level1 lfo1'><![if !supportLists]><span>"
     "2.<span>&nbsp;&nbsp; </span></span><![endif]>Second <i>one</i><o:p></o:p></p></body></html>",
     "**Bold** first\n\nSecond *one*"},
    {"word processor table",
     "<table class=MsoTableGrid border=1 cellspacing=0><tr><td width=200 valign=top><p class=MsoNormal><b>Name<o:p></o:p>"
     "</b></p></td><td><p class=MsoNormal><b>Qty</b></p></td></tr><tr><td><p class=MsoNormal>Apples<o:p></o:p></p></td>"
     "<td><p class=MsoNormal>3<o:p></o:p></p></td></tr></table>",
     "| **Name** | **Qty** |\n|----------|---------|\n| Apples   | 3       |"},
    {"spreadsheet range with a row span",
     "<meta charset=\"utf-8\"><google-sheets-html-origin><style type=\"text/css\"><!--td {border: 1px solid #ccc;}--></style>"
     "<table cellspacing=\"0\" cellpadding=\"0\" dir=\"ltr\" border=\"1\"><colgroup><col width=\"100\"/><col width=\"100\"/>"
     "<col width=\"100\"/></colgroup><tbody><tr><td>Region</td><td>Month</td><td>Sales</td></tr><tr><td rowspan=\"2\">North"
     "</td><td>Jan</td><td style=\"text-align:right;\">10</td></tr><tr><td>Feb</td><td>12</td></tr></tbody></table>",
     "| Region | Month | Sales |\n|--------|-------|-------|\n| North  | Jan   | 10    |\n|        | Feb   | 12    |"},
    {"spreadsheet header spanning columns",
     "<table><tr><th colspan=\"2\">Q1</th><th>Q2</th></tr><tr><td>Jan</td><td>Feb</td><td>Apr</td></tr></table>",
     "| Q1  |     | Q2  |\n|-----|-----|-----|\n| Jan | Feb | Apr |"},
    {"code-hosting rendered file",
     "<meta charset=\"utf-8\"><h2 dir=\"auto\"><a id=\"user-content-usage\" class=\"anchor\" href=\"#usage\"><svg><path d=\"M0\">"
     "</path></svg></a>Usage</h2><div class=\"highlight highlight-source-python notranslate\"><pre>\n<span class=\"pl-k\">"
     "import</span> <span class=\"pl-s1\">zav</span>\n</pre></div><ul class=\"contains-task-list\"><li class=\"task-list-item\">"
     "<input type=\"checkbox\" disabled=\"\" class=\"task-list-item-checkbox\" checked=\"\"> Parse</li><li class=\"task-list-item\">"
     "<input type=\"checkbox\" disabled=\"\" class=\"task-list-item-checkbox\"> Render</li></ul>",
     "## Usage\n\n```python\nimport zav\n```\n\n- [x] Parse\n- [ ] Render"},
    {"documentation page section",
     "<section id=\"options\"><h2>Options</h2><dl><dt><b>-D</b><i>name</i></dt><dd><p>Defines <em>name</em>; see "
     "<a class=\"reference\" href=\"#define\">Define</a>.</p></dd></dl><div class=\"admonition note\"><p class=\"admonition-title\">"
     "Note</p><p>Use <strong>-U</strong><em>name</em> to undefine.</p></div></section>",
     "## Options\n\n**-D**_name_\n\nDefines *name*; see Define.\n\nNote\n\nUse **-U**_name_ to undefine."},
    {"documentation literal block",
     "<p>Install with:</p><pre class=\"literal-block\">\n$ make install PREFIX=~/opt\n</pre><p>then <b>restart</b>.</p>",
     "Install with:\n\n```\n$ make install PREFIX=~/opt\n```\n\nthen **restart**."},
    {"notes in the system's own syntax",
     "<p>H~2~O, ~~not struck~~, $5 and $10, ==not marked==, [[Not a link]] and !<a href=\"https://x.org\">a link</a> "
     "<b>kept</b>.</p>",
     "H\\~2\\~O, \\~\\~not struck\\~\\~, $5 and $10, \\=\\=not marked\\=\\=, \\[\\[Not a link\\]\\] and "
     "\\![a link](https://x.org) **kept**."},
    {"wiki page nested list",
     "<ul><li>One<ul><li>Sub <a href=\"https://x.org/a_(b)\">link</a></li></ul></li><li>Two &amp; three</li></ul>",
     "- One\n  - Sub [link](<https://x.org/a_(b)>)\n- Two & three"},
    {"a page whose script holds CDATA, and a word processor's list fallback",
     "<script>//<![CDATA[\n//]]></script><p>a <b>b</b></p><p><![if !supportLists]>1.<![endif]>c</p>", "a **b**\n\nc"},
    {"a code sample whose angle brackets stand in spans of their own",
     "<p><b>x</b> cast<span>&lt;</span><span>unsigned</span> int<span>&gt;</span>(u)</p>",
     "**x** cast\\<unsigned int>(u)"},
    {"emphasis around code that a word goes on from", "<p>the <em><code>n</code></em>th one</p>", "the `n`th one"},
    {"a table with a caption",
     "<table><caption>Prices <b>2026</b></caption><tr><th>Item</th><th>Cost</th></tr><tr><td>Tea</td><td>3</td></tr>"
     "</table>",
     "Prices **2026**\n\n| Item | Cost |\n|------|------|\n| Tea  | 3    |"},
    {"bold backslash then italic", "<p><b>\\</b><i>nnn</i></p>", "**\\\\**_nnn_"},
    {"bold across an empty line", "<p><b>first<br><br>second</b></p>", "**first**\n\n**second**"},
    {"mail quote with line breaks",
     "<blockquote type=\"cite\"><div>Hi,<br>see <a href=\"https://x.org\">this</a>.</div><div><br></div><div>1. first</div>"
     "</blockquote>",
     "> Hi,\n> see [this](https://x.org).\n>\n> 1\\. first"},
};

} // namespace

// Compares whole strings, so blank lines, table padding and escapes all count. A change in the
// converter's spacing shows up here even when the meaning of the Markdown stays the same.
TEST(HTMLMarkdownCorpus, ConvertsClipboardShapesExactly)
{
    for (const Snippet& snippet : corpus) {
        const auto markdown = HTMLMarkdown::markdown(QString::fromUtf8(snippet.html));
        // The converter may return nothing, so this must hold before the result is dereferenced.
        // It ends the whole test, and later snippets are then not tried.
        ASSERT_TRUE(markdown) << snippet.source;
        EXPECT_EQ(markdown->toStdString(), std::string(snippet.markdown)) << snippet.source;
    }
}

// Complements the exact comparison: the expected strings above could themselves lack a word, while
// this test derives the words from the HTML and needs no expected text.
TEST(HTMLMarkdownCorpus, LosesNoVisibleTextOnTheRoundTrip)
{
    for (const Snippet& snippet : corpus) {
        const QString html = QString::fromUtf8(snippet.html);
        const auto markdown = HTMLMarkdown::markdown(html);
        ASSERT_TRUE(markdown) << snippet.source;
        QString readBack;
        // Parsing resolves the escapes, so the tildes written with backslashes for "H~2~O" come
        // back as plain characters and match the word taken from the HTML.
        collectMarkdownText(SyntaxDocument::parse(*markdown).root(), readBack);
        // Both sides are simplified the same way, so differences in line breaks and spacing do not
        // matter.
        readBack = readBack.simplified();
        // The search position only moves forward, which checks the order of the words as well as
        // their presence. A word used twice must also be found twice.
        qsizetype from = 0;
        for (const QString& word : visibleWords(html)) {
            // Looking for a part of the text and not a whole word is needed because visibleWords
            // splits at each element: "cast", "<" and "unsigned" are all found, one after another,
            // inside "cast<unsigned".
            const qsizetype at = readBack.indexOf(word, from);
            EXPECT_GE(at, 0) << snippet.source << ": \"" << word.toStdString() << "\" is missing from\n"
                             << readBack.toStdString();
            // After a missing word the position stays where it was, so one loss is reported once
            // and the words behind it can still be found.
            if (at >= 0)
                from = at + word.size();
        }
    }
}
