#pragma once

#include "markdown/OutlineItem.h"
#include "platform/TextRange.h"
#include "platform/syntax/SyntaxDocument.h"
#include "shared/SourceMap.h"

#include <QString>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace zav::MarkdownParser {

// A parsed document with the UTF-16 ranges of its top-level blocks.
struct Tree {
    SyntaxDocument document;
    SourceMap sourceMap;
    std::vector<TextRange> blocks; // top-level children with a usable range, in order
};

// Parses through a one-entry cache keyed by the text's content; main thread only.
std::pair<SyntaxDocument, SourceMap> parse(const QString& text);
// Parses without the cache, so the tree lives only as long as the caller holds it.
std::pair<SyntaxDocument, SourceMap> parseUncached(const QString& text);
Tree tree(const QString& text);
// The same without the cache: the tree is freed with its last holder.
Tree uncachedTree(const QString& text);

// The node's range as UTF-16 offsets: absent when it has no position, an end does not convert,
// or the end lies before the start.
std::optional<TextRange> usableRange(const SyntaxNode& node, const SourceMap& sourceMap);

// Headings depth first (those inside quotes and lists included), appended to `outline`; a
// heading overlapping `skip` by at least one unit is left out.
void collectHeadings(const SyntaxNode& node, const Tree& tree, std::optional<TextRange> skip,
                     std::vector<OutlineItem>& outline);
// The same with a bare source map; a heading without a usable range gets (0, 0).
void collectHeadingsUsingSourceMap(const SyntaxNode& node, const SourceMap& sourceMap, std::optional<TextRange> skip,
                                   std::vector<OutlineItem>& outline);

// The list in non-decreasing key order; already ordered lists come back untouched, and equal
// keys keep their order.
template <typename T, typename KeyOf>
std::vector<T> sortedByLocation(std::vector<T> items, KeyOf keyOf)
{
    bool ordered = true;
    for (std::size_t i = 1; i < items.size() && ordered; ++i)
        ordered = static_cast<qsizetype>(keyOf(items[i])) >= static_cast<qsizetype>(keyOf(items[i - 1]));
    if (ordered)
        return items;
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return static_cast<qsizetype>(keyOf(items[a])) < static_cast<qsizetype>(keyOf(items[b]));
    });
    std::vector<T> result;
    result.reserve(items.size());
    for (std::size_t i : order)
        result.push_back(std::move(items[i]));
    return result;
}

} // namespace zav::MarkdownParser
