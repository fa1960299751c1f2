#pragma once

#include "platform/syntax/LinkDefinitions.h"
#include "platform/syntax/SyntaxNode.h"
#include <QByteArray>

#include <cmark-gfm.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zav {

struct CmarkNodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// What one parse keeps: the parser's own tree (read-only after the parse), its elements in
// document order (a walk in the order the parser allocated them), each element's children as a
// contiguous slice of `children`, and corrected byte ranges.
struct SyntaxStorage {
    QByteArray utf8;                    // the parsed text
    std::vector<std::int64_t> lineStarts; // byte offset of each line; lines end at line feeds
    std::unique_ptr<cmark_node, CmarkNodeDeleter> root;
    std::shared_ptr<const LinkDefinitions> linkDefinitions;

    struct Node {
        cmark_node* cmark = nullptr;
        SyntaxNode::Kind kind = SyntaxNode::Kind::other;
        std::int32_t parent = -1;
        std::int32_t firstChild = 0; // slot in `children`
        std::int32_t childCount = 0;
        std::int32_t indexInParent = 0;
        std::int64_t start = -1; // byte offsets into utf8; -1: no position
        std::int64_t end = -1;   // exclusive
    };
    std::vector<Node> nodes;
    std::vector<std::int32_t> children;

    std::int32_t child(const Node& node, std::int32_t k) const { return children[static_cast<std::size_t>(node.firstChild + k)]; }
};

} // namespace zav
