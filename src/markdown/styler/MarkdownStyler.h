#pragma once

#include "markdown/styler/BlockDecoration.h"
#include "markdown/styler/BlockLayout.h"
#include "markdown/styler/BlockPreview.h"
#include "markdown/styler/CodeBlockOptions.h"
#include "markdown/styler/EditorMode.h"
#include "markdown/OutlineItem.h"
#include "markdown/styler/SyntaxElement.h"
#include "markdown/styler/TableCellStyle.h"
#include "markdown/WikiLink.h"
#include "platform/TextRange.h"
#include "platform/syntax/SyntaxDocument.h"
#include "platform/syntax/SyntaxVisitor.h"
#include "platform/text/AttributedString.h"
#include "shared/SourceMap.h"
#include "themes/MarkerColors.h"
#include "themes/Theme.h"

#include <QColor>
#include <QFont>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace zav {

struct TextRangeHash {
    std::size_t operator()(const TextRange& range) const noexcept
    {
        return std::hash<qsizetype>{}(range.location) * 31 + std::hash<qsizetype>{}(range.length);
    }
};

// Width of the leading spaces and tabs of `range` in `text`, drawn in `font`; 0 without any.
double leadingWhitespaceWidth(TextRange range, QStringView text, const QFont& font);

// The one record that travels through a styling pass: the pass's inputs, the attributed copy
// of the whole text being styled, and the lists collected for the editor. The entry points
// (MarkdownStyling.h) build it, hand it the syntax tree's elements through the visitor below,
// run the post-passes over it and turn it into a StylingResult. Lives for one pass, together
// with its per-pass font cache. Main thread only.
class MarkdownStyler : public SyntaxVisitor<std::optional<TextRange>> {
public:
    // What the editor hands every pass.
    struct Settings {
        EditorMode mode = EditorMode::source;
        std::optional<qsizetype> cursorPosition;
        double baseFontSize = 14;
        Theme theme;
        std::set<qsizetype> sourceTables;  // start offsets of tables kept as source
        QSet<QString> wikiTargets;         // note names known to exist
        CodeBlockOptions codeOptions;
    };

    enum class MarkerVisibility { shown = 0, revealed = 1, hidden = 2 };
    enum Trait : std::uint32_t { italicTrait = 1, boldTrait = 2 };

    struct TraitFontKey {
        QFont base;
        std::uint32_t trait = 0;
        friend bool operator==(const TraitFontKey&, const TraitFontKey&) = default;
    };
    struct TraitFontKeyHash {
        std::size_t operator()(const TraitFontKey& key) const noexcept;
    };

    // Builds the record over `sourceText` and gives the whole text its base font and colour.
    // `scope` is clamped to the text.
    MarkdownStyler(const QString& sourceText, SourceMap sourceMap, TextRange scope, const Settings& settings,
                   std::optional<TextRange> frontMatterRange,
                   std::optional<std::vector<OutlineItem>> tableOfContents = std::nullopt);

    // Inputs and collected state, in the record's order.
    double baseFontSize;
    EditorMode mode;
    std::optional<qsizetype> cursorPosition;
    // Constant: the caller's text is shared, never copied (an index into a mutable string would
    // detach it, copying a long note once per pass or chunk).
    const QString sourceText;
    SourceMap sourceMap;
    Theme theme;
    AttributedString attributedString;
    std::vector<SyntaxElement> collectedSyntaxElements;
    std::unordered_map<TextRange, std::size_t, TextRangeHash> syntaxElementIndex; // element range -> position in the list
    std::vector<TextRange> codeRanges;
    std::vector<TextRange> mathRanges;
    std::optional<TextRange> frontMatterRange;
    std::vector<BlockPreview> blockPreviews;
    std::vector<OutlineItem> collectedHeadings;
    std::optional<std::vector<OutlineItem>> tableOfContents;
    std::vector<BlockDecoration> blockDecorations;
    BlockLayout layout;
    bool suppressParagraphStyle = false;
    int quoteDepth = 0;
    bool inColoredHeading = false;
    std::set<qsizetype> sourceTables;
    QSet<QString> wikiTargets;
    std::vector<WikiLink> collectedWikiLinks;
    std::vector<TextRange> proseRanges;
    std::vector<TextRange> paragraphRanges;
    CodeBlockOptions codeOptions;
    TextRange scope;
    std::vector<TextRange> blockMathRanges;
    std::vector<TextRange> topLevelBlocks;
    std::unordered_map<TraitFontKey, std::optional<QFont>, TraitFontKeyHash> traitFonts;
    std::optional<SyntaxNode> lastTable;

    // The children pass: top-level children [lo, hi) of `document` (fewer when it ends first),
    // each block's range added to `topLevelBlocks` before it is visited, then the post-passes
    // and the attribute fix-up over `scope`.
    const AttributedString& styleChildren(qsizetype lo, qsizetype hi, const SyntaxDocument& document);

    // Shared operations of the visits and post-passes.
    std::optional<TextRange> elementRange(const SyntaxNode& node) const;
    // True when the marker ends up hidden (no room, no colour).
    bool styleMarker(TextRange marker, TextRange element, bool forceHide = false);
    void recordSyntaxElement(TextRange marker, TextRange element);
    MarkerVisibility markerVisibility(TextRange element) const;
    void applyParagraphStyle(const ParagraphStyle& style, TextRange range, double spacing);
    void applyTrait(std::uint32_t trait, TextRange range);
    void styleDelimiterMarkers(TextRange element);
    static QFont traitFont(std::uint32_t trait, const QFont& font);
    static double spaceWidth(const QFont& font);
    static int listDepth(const SyntaxNode& node);
    static int listNestingLevel(const SyntaxNode& node);
    static int bulletNestingLevel(const SyntaxNode& node);
    static QString listItemPrefix(qsizetype offset, QStringView text);
    TextRange lastLineRange(TextRange range) const;
    std::optional<TextRange> setextUnderlineRange(TextRange heading) const;

    // Fonts and colours of the pass, with the theme's fallbacks.
    QFont baseFont() const;
    QFont codeFont() const;
    // The marker colours of the theme as drawn; the painters read the same ones to leave markup alone.
    QColor markerColor() const { return MarkerColors::of(theme, theme.drawingAppearance()).hidden; }
    QColor revealedMarkerColor() const { return MarkerColors::of(theme, theme.drawingAppearance()).revealed; }
    static const QFont& hiddenMarkerFont();

    // Whether `range` lies inside the attributed string (location >= 0, end <= length).
    bool isInside(TextRange range) const;

    // Visits (every other kind visits its children).
    std::optional<TextRange> defaultVisit(const SyntaxNode& node) override;
    std::optional<TextRange> visitHeading(const SyntaxNode& node) override { return styleHeading(node); }
    std::optional<TextRange> visitThematicBreak(const SyntaxNode& node) override { return styleThematicBreak(node); }
    std::optional<TextRange> visitHTMLBlock(const SyntaxNode& node) override { return styleHTMLBlock(node); }
    std::optional<TextRange> visitParagraph(const SyntaxNode& node) override { return styleParagraph(node); }
    std::optional<TextRange> visitInlineCode(const SyntaxNode& node) override { return styleInlineCode(node); }
    std::optional<TextRange> visitEmphasis(const SyntaxNode& node) override { return styleEmphasis(node); }
    std::optional<TextRange> visitImage(const SyntaxNode& node) override { return styleImage(node); }
    std::optional<TextRange> visitLink(const SyntaxNode& node) override { return styleLink(node); }
    std::optional<TextRange> visitStrong(const SyntaxNode& node) override { return styleStrong(node); }
    std::optional<TextRange> visitText(const SyntaxNode& node) override { return styleText(node); }
    std::optional<TextRange> visitStrikethrough(const SyntaxNode& node) override { return styleStrikethrough(node); }

    std::optional<TextRange> visitCodeBlock(const SyntaxNode& node) override { return styleCodeBlock(node); }
    std::optional<TextRange> visitBlockQuote(const SyntaxNode& node) override { return styleBlockQuote(node); }
    std::optional<TextRange> visitListItem(const SyntaxNode& node) override { return styleListItem(node); }
    std::optional<TextRange> visitTable(const SyntaxNode& node) override { return styleTable(node); }

    // Tables: in source mode set in the code font; in preview mode rendered into a table
    // preview (cells, alignments, stored widths, highlight fills) with the source hidden, unless
    // the table's start is in `sourceTables`. The table's children are not visited.
    std::optional<TextRange> styleTable(const SyntaxNode& node);
    TableCellStyle tableCellStyle() const;
    // The rendered cells of a header or body row, served from the process-wide row cache
    // unless the row has no usable range or holds a "[".
    TableData::Row renderedRow(const SyntaxNode& row, const TableCellStyle& style, bool header);
    // A row's cache key: its source text, header flag, cell style and cell count; none for a row
    // without a usable range or holding a "[".
    struct RenderedRowKey;
    std::optional<RenderedRowKey> renderedRowKey(const SyntaxNode& row, std::int64_t styleId, bool header) const;
    TableData::Row cachedRow(const SyntaxNode& row, const TableCellStyle& style,
                                            const RenderedRowKey& key);
    // The header and body rows of a table too long for the row cache, each row taken from this
    // table's last styling when it is unchanged, else from the row cache or rendered.
    void renderLongTableRows(const SyntaxNode& table, const TableCellStyle& style, TableData& data);
    // An inline node and its descendants as attributed text in `style`, each piece laid over
    // `attributes` (text, code on the code background, links, trait fonts, strikethrough,
    // inline HTML as text, breaks as spaces). Needs no styler: the rich-text composer uses it too.
    static AttributedString attributedInline(const SyntaxNode& node, const TableCellStyle& style,
                                             const TextAttributes& attributes);
    // A cell's inline children on the base attributes of a header or body cell, then its
    // "==highlights==" applied (markers removed).
    static AttributedString attributedCell(const SyntaxNode& cell, const TableCellStyle& style, bool header);
    // A column's alignment as the table's delimiter row gives it; no colon aligns left.
    static TextAlignment columnAlignment(SyntaxNode::Alignment alignment);
    static TableData::Row attributedCells(const SyntaxNode& row, const TableCellStyle& style,
                                                         bool header);
    // The table directly before an HTML block in the same parent, or none.
    std::optional<SyntaxNode> previousTable(const SyntaxNode& htmlBlock) const;
    // The process-wide rendered-row cache (one per cell style in use, bounded): its entry count,
    // and emptying it (for tests that count what a pass caches).
    static std::size_t renderedRowCacheSize();
    static void clearRenderedRowCache();

    std::optional<TextRange> styleCodeBlock(const SyntaxNode& node);
    std::optional<TextRange> styleBlockQuote(const SyntaxNode& node);
    std::optional<TextRange> styleListItem(const SyntaxNode& node);
    // The quote prefixes (every nesting level at once) of the lines of an outermost quote.
    void styleQuotePrefixes(TextRange quote);
    void applyListItemStyle(const SyntaxNode& node, qsizetype start, qsizetype length);
    // Whether the line, trimmed, begins with "```" or "~~~".
    bool isFenceLine(TextRange line) const;
    static bool isBulletMarker(QChar c) { return c == u'-' || c == u'*' || c == u'+'; }
    static double textWidth(const QString& text, const QFont& font);

    std::optional<TextRange> styleText(const SyntaxNode& node);
    std::optional<TextRange> styleEmphasis(const SyntaxNode& node);
    std::optional<TextRange> styleStrong(const SyntaxNode& node);
    // Emphasis and strong: the trait and the theme's colour over the span, then its markers.
    std::optional<TextRange> styleTraitSpan(const SyntaxNode& node, Trait trait, const std::optional<QString>& colourHex,
                                            qsizetype minimumLength);
    std::optional<TextRange> styleInlineCode(const SyntaxNode& node);
    std::optional<TextRange> styleHeading(const SyntaxNode& node);
    std::optional<TextRange> styleLink(const SyntaxNode& node);
    std::optional<TextRange> styleImage(const SyntaxNode& node);
    std::optional<TextRange> styleStrikethrough(const SyntaxNode& node);
    std::optional<TextRange> styleHTMLBlock(const SyntaxNode& node);
    std::optional<TextRange> styleThematicBreak(const SyntaxNode& node);
    std::optional<TextRange> styleParagraph(const SyntaxNode& node);

    // Element ranges of every child of `node` that has one, in order.
    void addTopLevelBlocks(const SyntaxNode& document);
    // Post-passes over `scope`, in the order of stylerPostPasses().
    void applyHighlights();
    void applyFootnotes();
    void applyWikiLinks();
    void applyMath();
    void applyMathScripts(TextRange content);
    void applyEscapes();
    void applySuperSubscripts();
    void applyTableOfContents();
    void applyFrontMatter();
    void trimProseRanges();
    void applyEntities();

    // Bare web and mail addresses on the lines of `range` (whole text when absent) that hold
    // "://", "www." or "@"; each such line is matched in full, once.
    static std::vector<TextRange> autolinkMatches(QStringView text, std::optional<TextRange> range = std::nullopt);
    // What an HTML entity's text stands for, as the Markdown parser decodes it; none for an
    // entity it does not know.
    static std::optional<QString> decodeEntity(const QString& entity);
    // The glyph that draws `decoded` in `font` (or in the system font when `font` lacks it).
    static std::optional<std::pair<GlyphInfo, QFont>> entityGlyph(const QString& decoded, const QString& entity,
                                                                  const QFont& font);

    // Link values: "zav-wiki://x/" + the reference text with only letters, marks and digits left
    // unescaped; "zav-footnote:" + the id with all but unreserved characters percent-encoded.
    // Invalid when none can be made.
    static QUrl wikiLinkValue(QStringView referenceText);
    static QUrl footnoteLinkValue(QStringView id);

    // The post-passes in their fixed order, then the attribute fix-up over `scope`.
    void finishPass();
    // The platform's attribute fix-up, confined to `scope`.
    void fixAttributesInScope();

private:
    // The `pattern`'s matches over `sourceText` inside `scope`, in text order.
    void forEachMatchInScope(const QRegularExpression& pattern,
                             const std::function<void(const QRegularExpressionMatch&, qsizetype)>& visit) const;
    bool scopeContains(QStringView needle, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive) const;
    QFont codeFontOfSize(double size) const;
    enum class FallbackColor { yellow, teal, secondaryLabel };
    QColor fallbackColor(FallbackColor which) const;

    // Source hidden behind a preview: table sources and their metadata comments, images shown as
    // pictures, link destinations. The post-passes style the syntax inside them as anywhere else;
    // they are hidden again once the passes are done, so no script, math, footnote or entity
    // style makes a character of them visible.
    std::vector<TextRange> hiddenSourceRanges_;
    void hideTableSources(TextRange range);
    void keepHidden(TextRange range) { hiddenSourceRanges_.push_back(range); }
    void rehideHiddenSources();

    // Attribute writes of the post-passes: laid over the text when flushed, in the order made.
    bool deferWrites_ = false;
    std::vector<AttributedString::AttributeChange> pendingWrites_;
    void flushWrites();
    // Built in place: GCC's release build warns about a braced preview holding a variant temporary.
    void appendPreview(TextRange blockRange, TextRange anchorRange, BlockPreviewKind kind)
    {
        BlockPreview& preview = blockPreviews.emplace_back();
        preview.blockRange = blockRange;
        preview.anchorRange = anchorRange;
        preview.kind = std::move(kind);
    }
    void writeAttributes(TextRange range, const TextAttributes& added, std::vector<QString> removed = {});
    void writeColor(TextRange range, const QColor& colour);

    QFont baseFont_;
    QFont codeFont_;
    mutable std::optional<QColor> codeBackground_;
    QColor systemColor(const DynamicColor& colour) const;
    QColor linkColor() const;
    QColor codeBackground() const;
    void styleLinkText(TextRange range, const QString& destination);
    std::optional<TextRange> visitedRange(const SyntaxNode& node) const;
    std::optional<QFont> computeTraitFont(std::uint32_t trait, const QFont& base) const;
};

} // namespace zav
