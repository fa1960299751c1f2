/*
 * Hashes a file node with its whole subtree, over the same fields that equality compares.
 */
#include "workspace/FileNode.h"

namespace zav {

size_t qHash(const FileNode& node, size_t seed)
{
    size_t h = qHashMulti(seed, node.url, node.name, node.isDirectory, node.isPlaceholder, node.hasConflicts);
    // Separates an empty child list from an absent one.
    h = qHashMulti(h, node.children.has_value());
    if (node.children) {
        for (const auto& child : *node.children)
            h = qHash(child, h);
    }
    return h;
}

} // namespace zav
