/*
 * Turns a parsed SyntaxDocument into text that a test can compare, and checks that its byte ranges
 * nest. Both walks keep their own stack instead of recursing and only read the document. The dump
 * labels nodes through the kind table, while the range check ignores kinds and stops at the first
 * problem it meets.
 */
#pragma once

#include "platform/syntax/SyntaxDocument.h"
#include "platform/syntax/SyntaxVisitor.h"

#include <QString>
#include <QStringList>

namespace zav::test {

// There is no default case, so a compiler that warns about unhandled enumerators can point at a
// newly added kind; the last return covers a value that matches no case.
inline const char* kindName(SyntaxNode::Kind kind)
{
    using K = SyntaxNode::Kind;
    switch (kind) {
    case K::document: return "document";
    case K::blockQuote: return "quote";
    case K::list: return "list";
    case K::listItem: return "item";
    case K::codeBlock: return "codeBlock";
    case K::htmlBlock: return "htmlBlock";
    case K::paragraph: return "para";
    case K::heading: return "heading";
    case K::thematicBreak: return "rule";
    case K::table: return "table";
    case K::tableHead: return "head";
    case K::tableRow: return "row";
    case K::tableCell: return "cell";
    case K::text: return "text";
    case K::softBreak: return "soft";
    case K::lineBreak: return "hard";
    case K::inlineCode: return "code";
    case K::inlineHTML: return "html";
    case K::emphasis: return "em";
    case K::strong: return "strong";
    case K::link: return "link";
    case K::image: return "image";
    case K::strikethrough: return "strike";
    case K::other: return "other";
    }
    return "?";
}

// Every element below the root, depth first, as "kind[source text]" with the source its range
// covers (line breaks shown as "\n", absent ranges as "-").
inline QStringList describe(const SyntaxDocument& document)
{
    QStringList out;
    std::vector<std::pair<SyntaxNode, int>> stack;
    const SyntaxNode root = document.root();
    // Children are pushed in reverse so that the first one is popped first, which keeps document
    // order. The root is left out, so its children start at depth 0.
    for (qsizetype i = root.childCount() - 1; i >= 0; --i)
        stack.emplace_back(root.child(i), 0);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        const auto bytes = node.byteRange();
        // Ranges count UTF-8 bytes, so the slice is cut from the bytes and decoded afterwards; the
        // same offsets into a QString would drift after the first non-ASCII character.
        QString covered = bytes ? QString::fromUtf8(document.utf8().mid(bytes->first, bytes->second - bytes->first))
                                : QStringLiteral("-");
        covered.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r")).replace(u'\t', QStringLiteral("\\t"));
        out << QString(depth * 2, u' ') + QString::fromLatin1(kindName(node.kind())) + u'[' + covered + u']';
        for (qsizetype i = node.childCount() - 1; i >= 0; --i)
            stack.emplace_back(node.child(i), depth + 1);
    }
    return out;
}

// Every range lies inside the text and inside its parent's range; empty when all hold.
inline QString rangeProblems(const SyntaxDocument& document)
{
    const std::int64_t size = document.utf8().size();
    std::vector<SyntaxNode> stack{document.root()};
    while (!stack.empty()) {
        const SyntaxNode node = stack.back();
        stack.pop_back();
        const auto range = node.byteRange();
        // The end is exclusive, so it may equal size, and an empty range passes.
        if (range && (range->first < 0 || range->second < range->first || range->second > size))
            return QStringLiteral("range outside the text");
        const auto parent = node.parent();
        // A node without a parent, or whose parent has no range, skips the containment check; no
        // farther ancestor is consulted.
        const auto parentRange = parent ? parent->byteRange() : std::nullopt;
        if (range && parentRange && (range->first < parentRange->first || range->second > parentRange->second))
            return QStringLiteral("child outside its parent");
        for (qsizetype i = 0; i < node.childCount(); ++i)
            stack.push_back(node.child(i));
    }
    return {};
}

} // namespace zav::test
