/*
 * Turns Markdown text into a syntax tree plus a map from the parser's line and column positions to
 * UTF-16 offsets, and derives block ranges and heading outlines from the two. The cached path
 * remembers only the latest text and is bound to the main thread; the uncached path leaves that
 * shared entry alone.
 */
#include "markdown/MarkdownParser.h"

#include "platform/MainActor.h"
#include "shared/PerfSignposter.h"

#include <QHashFunctions>

namespace zav::MarkdownParser {

namespace {

// The cache knows its text by length and two seeded hashes, never by a share of it: the text
// parsed is normally an editor's, and a share kept here would make the editor's next keystroke
// copy the whole note (a text shared with a reader cannot be edited in place).
struct TextKey {
    qsizetype length = 0;
    size_t first = 0;
    size_t second = 0;

    static TextKey of(QStringView text)
    {
        const size_t seed = qGlobalQHashSeed();
        const size_t bytes = size_t(text.size()) * sizeof(QChar);
        // The two hashes run over the same bytes with different seeds, so a false match needs
        // equal length and a collision in both.
        return {text.size(), qHashBits(text.data(), bytes, seed), qHashBits(text.data(), bytes, ~seed ^ 0x9e3779b97f4a7c15ULL)};
    }
    friend bool operator==(const TextKey&, const TextKey&) = default;
};

// One entry: the three fields are replaced together after a miss, so the key describes the stored
// document and map.
struct ParseCache {
    std::optional<TextKey> lastKey;
    std::optional<SyntaxDocument> lastDocument;
    std::optional<SourceMap> lastSourceMap;
};

ParseCache& cache()
{
    static ParseCache instance;
    return instance;
}

// Touching ranges do not count: for 0 to 5 and 5 to 8 the test is 5 < 5. A range of length zero
// never intersects anything.
bool intersectsWithLength(TextRange a, TextRange b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

// `rangeOf` decides what happens to a heading without a position: an empty result drops it from
// the outline, while its children are still visited.
template <typename RangeOf>
void collect(const SyntaxNode& from, std::optional<TextRange> skip, std::vector<OutlineItem>& outline, RangeOf rangeOf)
{
    // Depth first without recursion: nesting can be arbitrarily deep.
    std::vector<SyntaxNode> stack{from};
    while (!stack.empty()) {
        const SyntaxNode node = stack.back();
        stack.pop_back();
        if (node.kind() == SyntaxNode::Kind::heading) {
            if (const auto range = rangeOf(node); range && !(skip && intersectsWithLength(*skip, *range)))
                outline.push_back({node.headingLevel(), node.plainText(), *range});
        }
        // Pushed last to first, so the first child is popped next and headings come out in
        // document order.
        for (qsizetype i = node.childCount() - 1; i >= 0; --i)
            stack.push_back(node.child(i));
    }
}

} // namespace

std::pair<SyntaxDocument, SourceMap> parse(const QString& text)
{
    assertMainActor("MarkdownParser::parse");
    ParseCache& c = cache();
    const TextKey key = TextKey::of(text);
    // Before the first parse the key is empty and matches nothing. A hit returns copies, and the
    // entry stays for the next call.
    if (c.lastDocument && c.lastSourceMap && c.lastKey == key)
        return {*c.lastDocument, *c.lastSourceMap};
    auto [document, sourceMap] = parseUncached(text);
    c.lastKey = key;
    c.lastDocument = document;
    c.lastSourceMap = sourceMap;
    return {std::move(document), std::move(sourceMap)};
}

std::pair<SyntaxDocument, SourceMap> parseUncached(const QString& text)
{
    PerfInterval interval(QStringLiteral("parse"));
    SyntaxDocument document = SyntaxDocument::parse(text);
    // The same bytes the parser counted in: its columns and the map agree by construction.
    SourceMap sourceMap = SourceMap::fromUtf8(document.utf8());
    return {std::move(document), std::move(sourceMap)};
}

// Start and end are converted separately, and the result is stored as a start and a length.
// Offsets 12 and 20 give location 12, length 8; equal offsets give an empty range, which still
// counts as usable.
std::optional<TextRange> usableRange(const SyntaxNode& node, const SourceMap& sourceMap)
{
    const auto source = node.sourceRange();
    if (!source)
        return std::nullopt;
    const auto start = sourceMap.utf16Offset(source->start.line, source->start.column);
    const auto end = sourceMap.utf16Offset(source->end.line, source->end.column);
    if (!start || !end || *end < *start)
        return std::nullopt;
    return TextRange{static_cast<qsizetype>(*start), static_cast<qsizetype>(*end - *start)};
}

namespace {

Tree treeOf(SyntaxDocument document, SourceMap sourceMap)
{
    std::vector<TextRange> blocks;
    const SyntaxNode root = document.root();
    for (qsizetype i = 0; i < root.childCount(); ++i) {
        // Blocks without a usable range are skipped, so an index into `blocks` need not be the
        // index of the root's child.
        if (const auto range = usableRange(root.child(i), sourceMap))
            blocks.push_back(*range);
    }
    return Tree{std::move(document), std::move(sourceMap), std::move(blocks)};
}

} // namespace

// Goes through `parse`, so it needs the main thread and replaces the cached entry when the text
// differs.
Tree tree(const QString& text)
{
    auto [document, sourceMap] = parse(text);
    return treeOf(std::move(document), std::move(sourceMap));
}

Tree uncachedTree(const QString& text)
{
    auto [document, sourceMap] = parseUncached(text);
    return treeOf(std::move(document), std::move(sourceMap));
}

void collectHeadings(const SyntaxNode& node, const Tree& tree, std::optional<TextRange> skip,
                     std::vector<OutlineItem>& outline)
{
    assertMainActor("MarkdownParser::collectHeadings");
    collect(node, skip, outline, [&](const SyntaxNode& n) { return usableRange(n, tree.sourceMap); });
}

void collectHeadingsUsingSourceMap(const SyntaxNode& node, const SourceMap& sourceMap, std::optional<TextRange> skip,
                                   std::vector<OutlineItem>& outline)
{
    assertMainActor("MarkdownParser::collectHeadingsUsingSourceMap");
    collect(node, skip, outline, [&](const SyntaxNode& n) {
        // The fallback has length zero and so never overlaps `skip`: a heading without a position
        // is listed whatever `skip` covers.
        return std::optional<TextRange>(usableRange(n, sourceMap).value_or(TextRange{0, 0}));
    });
}

} // namespace zav::MarkdownParser
