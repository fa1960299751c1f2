/*
 * Renders Markdown table cells and single inline nodes to attributed text, then checks both the
 * resulting string and the attributes on each position. Most cases are table rows: the cell source
 * is put into a one-column table, parsed, picked out of the tree by firstCell and rendered with
 * the one style from cellStyle. Attributes are compared as masks, where a letter marks a position
 * that has the attribute and a dot one that lacks it. The other tests cover the header font and
 * attributes supplied by the caller.
 */
#include "markdown/styler/MarkdownStyler.h"
#include "StylerTestSupport.h"
#include "platform/syntax/SyntaxDocument.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

// The fonts and colours differ from each other so that a mask letter can tell which style field
// reached the text.
TableCellStyle cellStyle()
{
    TableCellStyle style;
    style.font = QFont(QStringLiteral("Sans"), 12);
    style.headerFont = QFont(QStringLiteral("Sans"), 12, QFont::DemiBold);
    style.codeFont = QFont(QStringLiteral("Mono"), 11);
    style.textColor = QColor(Qt::black);
    style.linkColor = QColor(Qt::blue);
    style.codeBackground = QColor(Qt::lightGray);
    style.highlightColor = QColor(Qt::yellow);
    return style;
}

// One letter per attribute a rendered cell can carry.
bool hasCellAttribute(const TextAttributes& a, char letter)
{
    switch (letter) {
    // The threshold is Bold, so the DemiBold header font alone does not count as bold.
    case 'B': return a.font && a.font->weight() >= QFont::Bold;
    case 'I': return a.font && a.font->italic();
    case 'C': return a.font && a.font->family() == QStringLiteral("Mono") && a.backgroundColor == QColor(Qt::lightGray);
    case 'S': return a.strikethroughStyle == LineStyle::single;
    case 'U': return a.underlineStyle == LineStyle::single && a.color == QColor(Qt::blue);
    case 'L': return a.link.has_value();
    case 'K': return a.backgroundColor == QColor(Qt::yellow);
    case 'T': return a.color == QColor(Qt::black);
    case 'H': return a.font && a.font->weight() == QFont::DemiBold;
    }
    // An unlisted letter matches nothing and yields only dots, so a new letter needs a case above
    // first.
    return false;
}

std::string cellMask(const AttributedString& text, char letter) { return test::mask(text, letter, hasCellAttribute); }

// The first cell of the table's body (or of its header when `header`).
SyntaxNode firstCell(const SyntaxDocument& document, bool header)
{
    const SyntaxNode table = document.root().child(0);
    // This is EXPECT because ASSERT needs a function returning void.
    EXPECT_EQ(table.kind(), SyntaxNode::Kind::table);
    // The delimiter line has no child of its own: child 0 is the header and child 1 the first body
    // row.
    const SyntaxNode row = table.child(header ? 0 : 1);
    return row.child(0);
}

struct CellCase {
    const char* cell;
    const char* text;  // the rendered text
    char letter;
    // Positions count in the rendered text, not the source: "a **bold** b" renders as the 8 units
    // of "a bold b", giving "..BBBB..".
    const char* mask;
};

class RenderedCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(RenderedCell, TextAndAttributes)
{
    const CellCase& c = GetParam();
    // An unescaped pipe in the cell source would start another column, and firstCell would return
    // only the part before it.
    const auto document = SyntaxDocument::parse(QStringLiteral("| h |\n|---|\n| %1 |\n").arg(QString::fromUtf8(c.cell)));
    const AttributedString text = MarkdownStyler::attributedCell(firstCell(document, false), cellStyle(), false);
    EXPECT_EQ(text.string().toStdString(), c.text);
    EXPECT_EQ(cellMask(text, c.letter), c.mask);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, RenderedCell,
    ::testing::Values(
        CellCase{"plain", "plain", 'T', "TTTTT"},
        CellCase{"a **bold** b", "a bold b", 'B', "..BBBB.."},
        CellCase{"*it* x", "it x", 'I', "II.."},
        CellCase{"***both***", "both", 'I', "IIII"},
        CellCase{"***both***", "both", 'B', "BBBB"},
        CellCase{"x `co` y", "x co y", 'C', "..CC.."},
        CellCase{"~~gone~~ k", "gone k", 'S', "SSSS.."},
        CellCase{"[go](https://e.org) z", "go z", 'U', "UU.."},
        CellCase{"[go](https://e.org) z", "go z", 'L', "LL.."},
        // Not a URL: the link's colour and underline without the link attribute.
        CellCase{"[go](<a b>)", "go", 'L', ".."},
        CellCase{"[go](<a b>)", "go", 'U', "UU"},
        CellCase{"a <b>x</b>", "a <b>x</b>", 'T', "TTTTTTTTTT"},
        // Highlights lose their markers in cells only, even inside emphasis and next to code.
        CellCase{"==hi== there", "hi there", 'K', "KK......"},
        CellCase{"a ==b== c ==d==", "a b c d", 'K', "..K...K"},
        CellCase{"*==em==*", "em", 'K', "KK"},
        CellCase{"==open", "==open", 'K', "......"}));

TEST(RenderedCell, HeaderCellsUseTheHeaderFont)
{
    const auto document = SyntaxDocument::parse(QStringLiteral("| Head **x** |\n|---|\n| body |\n"));
    const AttributedString header = MarkdownStyler::attributedCell(firstCell(document, true), cellStyle(), true);
    EXPECT_EQ(header.string(), QStringLiteral("Head x"));
    // The bold "x" at position 5 is no longer exactly DemiBold, so it drops out of 'H' and shows
    // up in 'B'.
    EXPECT_EQ(cellMask(header, 'H'), "HHHHH.");
    EXPECT_EQ(cellMask(header, 'B'), ".....B");
    const AttributedString body = MarkdownStyler::attributedCell(firstCell(document, false), cellStyle(), false);
    EXPECT_EQ(cellMask(body, 'H'), "....");
}

TEST(AttributedInline, LaysEachPieceOverTheGivenAttributes)
{
    // The composer hands its own attributes (here a custom key) and gets them on every piece.
    const auto document = SyntaxDocument::parse(QStringLiteral("a  \nb *c* `d`"));
    TextAttributes given;
    // Size 20 differs from every size in cellStyle, so finding it later proves it came from here.
    given.font = QFont(QStringLiteral("Sans"), 20);
    given.custom[QStringLiteral("zavTest")] = 7;
    const SyntaxNode paragraph = document.root().child(0);
    AttributedString out;
    for (const SyntaxNode& child : paragraph.children())
        out.append(MarkdownStyler::attributedInline(child, cellStyle(), given));
    // The hard break, two spaces and a newline, becomes one space, which puts "c" at index 4 and
    // "d" at index 6 for the checks below.
    EXPECT_EQ(out.string(), QStringLiteral("a b c d"));
    for (qsizetype i = 0; i < out.length(); ++i)
        EXPECT_EQ(out.attributes(i).custom.at(QStringLiteral("zavTest")), 7) << i;
    // The italic keeps the given font's size; the code takes the style's code font.
    EXPECT_EQ(out.attributes(4).font->pointSizeF(), 20);
    EXPECT_TRUE(out.attributes(4).font->italic());
    EXPECT_EQ(out.attributes(6).font->family(), QStringLiteral("Mono"));
}

} // namespace
} // namespace zav
