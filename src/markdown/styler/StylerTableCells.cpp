/*
 * Renders the cells of a parsed table row as attributed text. A row is split into cells, each cell
 * starts from a base font and colour, and its inline nodes are rendered by recursion. Every level
 * copies the attributes it was given before changing them, so nested styles add up while siblings
 * stay unaffected. Highlights come last, on the cell's joined text.
 */
#include "markdown/MarkdownSource.h"
#include "markdown/styler/MarkdownStyler.h"

#include "markdown/styler/StylerInlinePasses.h"
#include "platform/MainActor.h"

#include <QUrl>

namespace zav {

namespace {

void appendChildren(AttributedString& out, const SyntaxNode& node, const TableCellStyle& style,
                    const TextAttributes& attributes)
{
    const qsizetype count = node.childCount();
    for (qsizetype i = 0; i < count; ++i)
        out.append(MarkdownStyler::attributedInline(node.child(i), style, attributes));
}

} // namespace

AttributedString MarkdownStyler::attributedInline(const SyntaxNode& node, const TableCellStyle& style,
                                                  const TextAttributes& attributes)
{
    using K = SyntaxNode::Kind;
    AttributedString out;
    if (node.isNull())
        return out;
    switch (node.kind()) {
    case K::text:
        return AttributedString(node.string(), attributes);
    // Replaces the font outright, so code inside strong text is not bold, but it keeps an
    // enclosing link's colour and underline.
    case K::inlineCode: {
        TextAttributes code = attributes;
        code.font = style.codeFont;
        code.backgroundColor = style.codeBackground;
        return AttributedString(node.code(), code);
    }
    case K::inlineHTML:
        return AttributedString(node.rawHTML(), attributes);
    case K::softBreak:
    // Both kinds of break become one space, so a break in the source never starts a new line in
    // the cell.
    case K::lineBreak:
        return AttributedString(QStringLiteral(" "), attributes);
    case K::strong:
    case K::emphasis: {
        TextAttributes traited = attributes;
        // Starts from the font handed down, not the cell's own, so emphasis inside strong text
        // builds on the bold font.
        traited.font = traitFont(node.kind() == K::strong ? boldTrait : italicTrait, attributes.font.value_or(style.font));
        appendChildren(out, node, style, traited);
        return out;
    }
    case K::strikethrough: {
        TextAttributes struck = attributes;
        struck.strikethroughStyle = LineStyle::single;
        appendChildren(out, node, style, struck);
        return out;
    }
    case K::link: {
        TextAttributes link = attributes;
        link.color = style.linkColor;
        link.underlineStyle = LineStyle::single;
        // A destination that gives no URL still leaves the text coloured and underlined, only
        // without a target.
        if (const auto url = MarkdownSource::linkURL(node.destination()))
            link.link = *url;
        appendChildren(out, node, style, link);
        return out;
    }
    // Kinds without a case of their own pass their children through unstyled; one without children
    // yields empty text.
    default:
        appendChildren(out, node, style, attributes);
        return out;
    }
}

TextAlignment MarkdownStyler::columnAlignment(SyntaxNode::Alignment alignment)
{
    switch (alignment) {
    case SyntaxNode::Alignment::center: return TextAlignment::center;
    case SyntaxNode::Alignment::right: return TextAlignment::right;
    case SyntaxNode::Alignment::left:
    case SyntaxNode::Alignment::none: break;
    }
    return TextAlignment::left;
}

AttributedString MarkdownStyler::attributedCell(const SyntaxNode& cell, const TableCellStyle& style, bool header)
{
    assertMainActor("MarkdownStyler::attributedCell");
    TextAttributes base;
    base.font = header ? style.headerFont : style.font;
    base.color = style.textColor;
    AttributedString out;
    const qsizetype count = cell.childCount();
    // Most cells hold one inline: taken as made, not appended to an empty text.
    if (count == 1)
        out = attributedInline(cell.child(0), style, base);
    else
        for (qsizetype i = 0; i < count; ++i)
            out.append(attributedInline(cell.child(i), style, base));
    // Has to follow the joining: in `==a **b** c==` the opening and closing signs sit in different
    // inline nodes, and only the whole text shows them as a pair.
    applyExportHighlights(out, style);
    return out;
}

TableData::Row MarkdownStyler::attributedCells(const SyntaxNode& row, const TableCellStyle& style,
                                                              bool header)
{
    TableData::Row cells;
    const qsizetype count = row.childCount();
    cells.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const SyntaxNode cell = row.child(i);
        // Children of another kind are skipped, so the result can be shorter than the reserved
        // count.
        if (cell.kind() == SyntaxNode::Kind::tableCell)
            cells.push_back(attributedCell(cell, style, header));
    }
    return cells;
}

} // namespace zav
