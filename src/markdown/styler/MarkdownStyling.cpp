/*
 * Runs one styling pass over a note, either the whole text or a single region, and packs what was
 * collected into a result. Both entry points parse, build a MarkdownStyler, record the top-level
 * blocks, visit the tree and call finishPass, in that order, because the post-passes work on what
 * the visits left behind. makeStylingResult then empties the styler, so it comes last. A region
 * pass parses only its stretch, yet its styler holds the whole text and all ranges are offsets
 * into that text.
 */
#include "markdown/styler/MarkdownStyling.h"

#include "markdown/MarkdownSource.h"
#include "markdown/MarkdownParser.h"
#include "platform/MainActor.h"
#include "shared/PerfSignposter.h"

namespace zav::MarkdownParser {

namespace {

qsizetype locationOf(const TextRange& range) { return range.location; }

} // namespace

// Moves the lists out, so the styler must not be used for styling afterwards. Most lists are
// sorted by start offset here, whatever order they were filled in.
StylingResult makeStylingResult(MarkdownStyler& styler)
{
    StylingResult result;
    result.attributedString = std::move(styler.attributedString);
    result.syntaxElements = sortedByLocation(std::move(styler.collectedSyntaxElements),
                                             [](const SyntaxElement& e) { return e.elementRange.location; });
    result.blockPreviews = sortedByLocation(std::move(styler.blockPreviews),
                                            [](const BlockPreview& p) { return p.blockRange.location; });
    result.headings = sortedByLocation(std::move(styler.collectedHeadings),
                                       [](const OutlineItem& h) { return h.range.location; });
    result.blockDecorations = sortedByLocation(std::move(styler.blockDecorations),
                                               [](const BlockDecoration& d) { return d.range.location; });
    result.wikiLinks = sortedByLocation(std::move(styler.collectedWikiLinks),
                                        [](const WikiLink& w) { return w.range.location; });
    result.proseRanges = sortedByLocation(std::move(styler.proseRanges), locationOf);
    result.paragraphRanges = sortedByLocation(std::move(styler.paragraphRanges), locationOf);
    result.topLevelBlocks = std::move(styler.topLevelBlocks);
    result.blockMathRanges = std::move(styler.blockMathRanges);
    result.codeRanges = sortedByLocation(std::move(styler.codeRanges), locationOf);
    // The index maps ranges to positions in the element list, which has just been moved away and
    // sorted, so its entries no longer hold.
    styler.syntaxElementIndex.clear();
    return result;
}

StylingResult styleDocument(const QString& text, const MarkdownStyler::Settings& settings)
{
    assertMainActor("MarkdownParser::styleDocument");
    auto [document, sourceMap] = parse(text);
    MarkdownStyler styler(text, std::move(sourceMap), {0, text.size()}, settings,
                          MarkdownSource::frontMatterRange(text));
    {
        PerfInterval interval(QStringLiteral("style"));
        const SyntaxNode root = document.root();
        styler.addTopLevelBlocks(root);
        styler.visit(root);
        styler.finishPass();
    }
    StylingResult result = makeStylingResult(styler);
    // Only a whole-document pass sees every link definition. The result carries them so that they
    // can be handed to restyleRegion, whose own result leaves this field unset.
    result.linkDefinitions = document.linkDefinitions();
    return result;
}

StylingResult restyleRegion(const QString& text, TextRange region, const MarkdownStyler::Settings& settings,
    const std::shared_ptr<const LinkDefinitions>& definitions)
{
    assertMainActor("MarkdownParser::restyleRegion");
    // Cuts the region to the text: in a text of 100, {90, 30} becomes {90, 10} and {-5, 20}
    // becomes {0, 15}. A negative length counts as 0.
    const qsizetype lo = std::clamp<qsizetype>(region.location, 0, text.size());
    const qsizetype hi = std::clamp<qsizetype>(region.location + std::max<qsizetype>(region.length, 0), lo, text.size());
    const TextRange clamped{lo, hi - lo};

    std::optional<SyntaxDocument> document;
    std::optional<SourceMap> sourceMap;
    {
        PerfInterval interval(QStringLiteral("parse region"));
        const QStringView stretch = QStringView(text).mid(clamped.location, clamped.length);
        // Only the definitions the region may refer to: a long note can have thousands.
        document = SyntaxDocument::parse(stretch, LinkDefinitions::referencedIn(definitions, stretch));
        // The parser's positions start at 0 in the stretch, so the map is given the region's
        // start: offset 3 in a region at 500 stands for 503 in the text.
        sourceMap = SourceMap::fromUtf8(document->utf8(), clamped.location);
    }
    // Front matter is looked up in the whole text, because a stretch from the middle of a note
    // cannot show whether it belongs to it.
    MarkdownStyler styler(text, std::move(*sourceMap), clamped, settings, MarkdownSource::frontMatterRange(text));
    const QString styleRegionName = QStringLiteral("style region");
    const Signposter::IntervalState state = perfSignposter().beginInterval(styleRegionName);
    const SyntaxNode root = document->root();
    styler.addTopLevelBlocks(root);
    styler.visit(root);
    styler.finishPass();
    endPerfInterval(styleRegionName, state);
    return makeStylingResult(styler);
}

} // namespace zav::MarkdownParser
