#pragma once

#include "markdown/styler/MarkdownStyler.h"
#include "markdown/styler/StylingResult.h"

#include <QString>

namespace zav::MarkdownParser {

// The three ways into a styling pass share one skeleton: a styler over the whole text with its
// base font and colour, the visits, the post-passes in their fixed order, the attribute fix-up
// inside the pass's scope, and the result. Main thread only.

// The full pass over the whole text, with the whole-document parse of the parse cache (signpost
// interval "style"). The editor's full pass and its verification pass both come here.
StylingResult styleDocument(const QString& text, const MarkdownStyler::Settings& settings);

// A region of the text re-parsed alone, its positions shifted to the region's place (signpost
// intervals "parse region" and "style region"). The region is clamped to the text. Its reference
// links resolve against `definitions` (the whole text's, when it holds none of its own); other
// constructs that depend on text outside it (a fence opened before it) are not seen: the caller
// picks regions whose ends are block boundaries.
StylingResult restyleRegion(const QString& text, TextRange region, const MarkdownStyler::Settings& settings,
    const std::shared_ptr<const LinkDefinitions>& definitions = nullptr);

// Turns a styler whose visits and post-passes are done into the result, moving its attributed
// string and lists out: the lists put in location order (stable), except `topLevelBlocks` and
// `blockMathRanges`, which keep their order.
StylingResult makeStylingResult(MarkdownStyler& styler);

} // namespace zav::MarkdownParser
