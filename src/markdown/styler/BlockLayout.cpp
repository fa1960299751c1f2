/*
 * Derives a block's per-line paragraph styles and finds the lines that a range of text covers.
 * paragraphStyle answers from a static cache shared by its callers and fills it on a miss, while
 * the line functions keep no state and build on lineRange, the wrapper around the platform's
 * paragraph search. The cache has no lock, so paragraphStyle asserts the main actor before
 * touching it.
 */
#include "markdown/styler/BlockLayout.h"

#include "platform/MainActor.h"
#include "platform/TextParagraphs.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace zav {

namespace {

using StyleCache = std::unordered_map<BlockLayout::LineStyleKey, ParagraphStyle, BlockLayout::LineStyleKeyHash>;

StyleCache& styleCache()
{
    static StyleCache cache;
    return cache;
}

// +0 and -0 (equal as keys) must hash alike.
std::size_t hashDouble(double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); }

} // namespace

std::size_t BlockLayout::LineStyleKeyHash::operator()(const LineStyleKey& key) const noexcept
{
    // Only fields the styler varies; equal styles hash alike because equality compares them too.
    const ParagraphStyle& s = key.style;
    std::size_t h = hashDouble(s.paragraphSpacing);
    h = h * 31 + hashDouble(s.paragraphSpacingBefore);
    h = h * 31 + hashDouble(s.lineHeightMultiple);
    h = h * 31 + hashDouble(s.minimumLineHeight);
    h = h * 31 + hashDouble(s.headIndent);
    h = h * 31 + hashDouble(s.firstLineHeadIndent);
    h = h * 31 + std::size_t(key.first);
    return h * 31 + hashDouble(key.spacing);
}

ParagraphStyle BlockLayout::paragraphStyle(const ParagraphStyle& base, bool first, double spacing)
{
    assertMainActor("BlockLayout::paragraphStyle");
    StyleCache& cache = styleCache();
    LineStyleKey key{base, first, spacing};
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    ParagraphStyle derived = base;
    if (!first)
        derived.paragraphSpacingBefore = 0;
    derived.paragraphSpacing = spacing;
    // Tested before the insertion, so the cache can reach 1025 entries; the next miss finds 1025 >
    // 1024, empties it and stores its own style as the only entry.
    if (cache.size() > cacheLimit)
        cache.clear();
    cache.emplace(std::move(key), derived);
    return derived;
}

TextRange BlockLayout::lineRange(qsizetype position, QStringView text)
{
    return TextParagraphs::lineRange(text, position);
}

std::vector<TextRange> BlockLayout::lineRanges(TextRange range, QStringView text)
{
    std::vector<TextRange> lines;
    if (text.isEmpty() || range.location < 0 || range.location >= text.size())
        return lines;
    qsizetype position = lineRange(range.location, text).location;
    // An empty range is stretched by one character so that the loop runs once: in "ab\ncd" the
    // range {4, 0} gives position 3 and end 4, hence the line {3, 2}.
    const qsizetype end = std::max(range.location + std::max<qsizetype>(range.length, 0), position + 1);
    while (position < end && position < text.size()) {
        const TextRange line = lineRange(position, text);
        // A line of no length would leave position where it is, and the loop would not end.
        if (line.length == 0)
            break;
        lines.push_back(line);
        position = line.end();
    }
    return lines;
}

bool BlockLayout::isPreviousLineBlank(qsizetype position, QStringView text)
{
    position = std::clamp<qsizetype>(position, 0, std::max<qsizetype>(text.size() - 1, 0));
    const qsizetype start = lineRange(position, text).location;
    if (start == 0)
        return false;
    // The character at start - 1 belongs to the previous line's terminator, so its line range is
    // the previous line.
    const TextRange previous = lineRange(start - 1, text);
    for (qsizetype i = previous.location; i < previous.end(); ++i)
        if (!text[i].isSpace())
            return false;
    return true;
}

std::size_t BlockLayout::cacheSize() { return styleCache().size(); }

void BlockLayout::clearCache() { styleCache().clear(); }

} // namespace zav
