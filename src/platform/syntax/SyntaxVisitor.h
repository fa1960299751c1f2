/*
 * Walks a syntax tree depth first and hands each element to an overridable operation chosen by its
 * kind. Control runs from visit to the operation, from there by default to defaultVisit and
 * visitChildren, and back to visit for each child. An override that calls none of these leaves its
 * subtree unvisited.
 */
#pragma once

#include "platform/syntax/SyntaxNode.h"

namespace zav {

// Dispatches each element kind to its own operation. Every operation defaults to visiting the
// children. Nesting deeper than `maxDepth` is not descended into, so pathological documents
// (thousands of nested quotes or lists) cannot exhaust the stack.
template <typename Result = void>
class SyntaxVisitor {
public:
    // Counted in nested visit calls, the starting element included: the element at depth 1000
    // still gets its operation, and its children are refused.
    static constexpr int maxDepth = 1000;

    virtual ~SyntaxVisitor() = default;

    // An override that descends by hand should go through this call and not call an operation
    // directly, as the depth is counted only here.
    Result visit(const SyntaxNode& node)
    {
        // A refused element gives a default-made Result, as visitChildren does, so Result must be
        // void or default-constructible.
        if (depth_ >= maxDepth)
            return Result();
        // The destructor undoes the count on every way out, each return in the switch and an
        // exception included; a count left high would cut later walks short.
        struct Guard {
            int& depth;
            explicit Guard(int& d) : depth(++d) {}
            ~Guard() { --depth; }
        } guard(depth_);
        using K = SyntaxNode::Kind;
        switch (node.kind()) {
        case K::document: return visitDocument(node);
        case K::blockQuote: return visitBlockQuote(node);
        case K::list: return visitList(node);
        case K::listItem: return visitListItem(node);
        case K::codeBlock: return visitCodeBlock(node);
        case K::htmlBlock: return visitHTMLBlock(node);
        case K::paragraph: return visitParagraph(node);
        case K::heading: return visitHeading(node);
        case K::thematicBreak: return visitThematicBreak(node);
        case K::table: return visitTable(node);
        case K::tableHead: return visitTableHead(node);
        case K::tableRow: return visitTableRow(node);
        case K::tableCell: return visitTableCell(node);
        case K::text: return visitText(node);
        case K::softBreak: return visitSoftBreak(node);
        case K::lineBreak: return visitLineBreak(node);
        case K::inlineCode: return visitInlineCode(node);
        case K::inlineHTML: return visitInlineHTML(node);
        case K::emphasis: return visitEmphasis(node);
        case K::strong: return visitStrong(node);
        case K::link: return visitLink(node);
        case K::image: return visitImage(node);
        case K::strikethrough: return visitStrikethrough(node);
        case K::other: break;
        }
        return defaultVisit(node);
    }

    // Visits every child in order; the result is that of a default-made Result.
    Result visitChildren(const SyntaxNode& node)
    {
        // The results of the child visits are dropped; an operation that needs them has to loop
        // over the children itself and combine what visit returns.
        const qsizetype count = node.childCount();
        for (qsizetype i = 0; i < count; ++i)
            visit(node.child(i));
        return Result();
    }

    // Overriding this changes every kind whose own operation is not overridden, since those
    // operations forward here.
    virtual Result defaultVisit(const SyntaxNode& node) { return visitChildren(node); }
    virtual Result visitDocument(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitBlockQuote(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitList(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitListItem(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitCodeBlock(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitHTMLBlock(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitParagraph(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitHeading(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitThematicBreak(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitTable(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitTableHead(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitTableRow(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitTableCell(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitText(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitSoftBreak(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitLineBreak(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitInlineCode(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitInlineHTML(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitEmphasis(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitStrong(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitLink(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitImage(const SyntaxNode& n) { return defaultVisit(n); }
    virtual Result visitStrikethrough(const SyntaxNode& n) { return defaultVisit(n); }

    // Within an operation reached through visit this is 1 for the starting element and 2 for its
    // children; outside a walk it is 0.
    int depth() const { return depth_; }

private:
    int depth_ = 0;
};

} // namespace zav
