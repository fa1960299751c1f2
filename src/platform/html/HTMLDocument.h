#pragma once

#include "platform/html/HTMLNode.h"

#include <QString>

#include <memory>
#include <optional>

namespace zav {

// A tolerant HTML parse: implied html, head and body elements, unclosed tags closed, character
// references decoded into text, comments kept as their own node kind. The parser never reads
// from the network or the file system, and the tree is never deeper than `maxDepth` elements.
class HTMLDocument {
public:
    // Elements nested deeper than this keep their text, flattened into one text node, so that
    // every recursive walk over the tree stays bounded.
    static constexpr int maxDepth = 256;

    // Nothing when the text cannot be parsed or yields no root element.
    static std::optional<HTMLDocument> parse(const QString& html);

    // The root element ("html" for every page the parser completes).
    const HTMLNode& root() const { return *root_; }
    // The first direct child of the root named "body", or nothing.
    const HTMLNode* body() const;

private:
    explicit HTMLDocument(std::unique_ptr<HTMLNode> root) : root_(std::move(root)) {}
    std::unique_ptr<HTMLNode> root_;
};

} // namespace zav
