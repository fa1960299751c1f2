/*
 * Checks the plain records that carry styling results: where a syntax element keeps its markers,
 * what equality compares, and in which order makeStylingResult hands lists over. The styler's
 * lists are assigned by hand, so the expected order follows from the values written here and not
 * from parsing Markdown.
 */
#include "markdown/styler/MarkdownStyling.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(StylingRecords, syntaxElementKeepsMarkersRelative)
{
    // Markers go in as absolute ranges and are stored relative to the element's start: 18 - 10 =
    // 8.
    SyntaxElement element({10, 10}, {{10, 2}, {18, 2}});
    EXPECT_EQ(element.markerOffsets, (std::vector<TextRange>{{0, 2}, {8, 2}}));
    // Moving the element is enough to move its markers, because markerRanges() adds the offsets to
    // the current location: 40 + 8 = 48.
    element.elementRange.location = 40; // an edit moved it
    EXPECT_EQ(element.markerRanges(), (std::vector<TextRange>{{40, 2}, {48, 2}}));
}

TEST(StylingRecords, equalityLooksAtEveryPayload)
{
    const BlockDecoration rule{{0, 3}, BlockDecoration::Rule{}, 0};
    BlockDecoration indented = rule;
    // The indent is compared exactly, so even a tiny difference makes two decorations unequal.
    indented.indent = 1e-9;
    EXPECT_NE(rule, indented);
    CodeBlockChrome noLanguage;
    CodeBlockChrome emptyLanguage;
    // A language set to a null string is still set, and must differ from one never given.
    emptyLanguage.language = QString();
    EXPECT_NE((BlockDecoration{{0, 3}, noLanguage, 0}), (BlockDecoration{{0, 3}, emptyLanguage, 0}));
    EXPECT_NE((BlockDecoration{{0, 3}, BlockDecoration::Blockquote{}, 0}), rule);

    // A missing width and a width of 0 are different values, and the same text in another preview
    // kind is unequal too.
    const BlockPreview noWidth{{0, 9}, {0, 9}, ImagePreview{"a.png", std::nullopt}};
    const BlockPreview zeroWidth{{0, 9}, {0, 9}, ImagePreview{"a.png", 0}};
    EXPECT_NE(noWidth, zeroWidth);
    EXPECT_NE(noWidth, (BlockPreview{{0, 9}, {0, 9}, MermaidPreview{"a.png"}}));
}

TEST(StylingRecords, resultListsComeInLocationOrderStably)
{
    MarkdownStyler::Settings settings;
    MarkdownStyler styler("0123456789", SourceMap(u"0123456789"), {0, 10}, settings, std::nullopt);
    // Two previews share location 2, so the sort must be stable to keep "first at 2" ahead.
    styler.blockPreviews = {{{5, 1}, {5, 1}, MathPreview{"late"}},
                            {{2, 1}, {2, 1}, MathPreview{"first at 2"}},
                            {{2, 1}, {2, 1}, MathPreview{"second at 2"}}};
    const std::vector<BlockDecoration> ordered{{{1, 1}, BlockDecoration::Rule{}, 0}, {{1, 1}, BlockDecoration::Blockquote{}, 0},
                                               {{4, 1}, BlockDecoration::Rule{}, 0}};
    styler.blockDecorations = ordered;
    // These three lists go in out of order, but proseRanges alone is expected back sorted.
    styler.topLevelBlocks = {{6, 1}, {1, 1}};
    styler.blockMathRanges = {{6, 1}, {1, 1}};
    styler.proseRanges = {{3, 1}, {0, 1}};
    const auto result = MarkdownParser::makeStylingResult(styler);
    ASSERT_EQ(result.blockPreviews.size(), 3u);
    EXPECT_EQ(std::get<MathPreview>(result.blockPreviews[0].kind).latex, "first at 2");
    EXPECT_EQ(std::get<MathPreview>(result.blockPreviews[1].kind).latex, "second at 2");
    EXPECT_EQ(std::get<MathPreview>(result.blockPreviews[2].kind).latex, "late");
    EXPECT_EQ(result.blockDecorations, ordered);
    EXPECT_EQ(result.topLevelBlocks, (std::vector<TextRange>{{6, 1}, {1, 1}}));   // as collected
    EXPECT_EQ(result.blockMathRanges, (std::vector<TextRange>{{6, 1}, {1, 1}}));
    EXPECT_EQ(result.proseRanges, (std::vector<TextRange>{{0, 1}, {3, 1}}));
    EXPECT_EQ(result.attributedString.string(), "0123456789");
}

} // namespace
} // namespace zav
