#pragma once

#include "markdown/styler/BlockDecoration.h"
#include "markdown/styler/BlockPreview.h"
#include "markdown/OutlineItem.h"
#include "markdown/styler/SyntaxElement.h"
#include "markdown/WikiLink.h"
#include "platform/TextRange.h"
#include "platform/syntax/LinkDefinitions.h"
#include "platform/text/AttributedString.h"

#include <memory>
#include <vector>

namespace zav::MarkdownParser {

// What one styling pass hands the editor: the whole text with the pass's attributes and the
// side tables it draws from, all in whole-text UTF-16 positions (also after a region restyle).
// Every list except `topLevelBlocks` and `blockMathRanges` is in location order, equal
// locations in collection order: the editor finds a region's entries by bisection.
struct StylingResult {
    AttributedString attributedString;
    std::vector<SyntaxElement> syntaxElements;
    std::vector<BlockPreview> blockPreviews;
    std::vector<OutlineItem> headings;
    std::vector<BlockDecoration> blockDecorations;
    std::vector<WikiLink> wikiLinks;
    std::vector<TextRange> proseRanges;
    std::vector<TextRange> paragraphRanges;
    std::vector<TextRange> topLevelBlocks;  // in visiting order
    std::vector<TextRange> blockMathRanges; // in the order found
    std::vector<TextRange> codeRanges;
    // The text's link reference definitions (a full pass's only).
    std::shared_ptr<const LinkDefinitions> linkDefinitions;
};

} // namespace zav::MarkdownParser
