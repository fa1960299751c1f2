// The visits of the styler for text, emphasis, strong, inline code, headings, links, images,
// strikethrough, HTML blocks, thematic breaks and paragraphs.
#include "markdown/MarkdownSource.h"
#include "markdown/styler/MarkdownStyler.h"
#include "platform/MainActor.h"
#include "shared/RecentCache.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>

#include <cmath>
#include <limits>

namespace zav {

namespace {

// Both comparisons are strict, so ranges that only touch do not overlap: {0, 5} and {5, 3} compare
// 5 < 5. An absent or empty range overlaps nothing.
bool overlaps(const std::optional<TextRange>& a, TextRange b)
{
    return a && std::max(a->location, b.location) < std::min(a->end(), b.end());
}

// The "]" that closes the "[" at `open`, skipping nested pairs and escaped characters.
qsizetype matchingBracket(QStringView text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            // The character after a backslash is skipped, so "\]" does not change the depth.
            ++i;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']' && --depth == 0) {
            return i;
        }
    }
    // The brackets do not balance, as in "[a [b](u)", where the depth is still 1 at the end.
    return -1;
}

// A link's destination as a URL, remembered across passes: a note's links are the same from one
// pass to the next, and parsing each of them again cost more than the rest of a link's styling.
// Bounded, so a stream of distinct destinations cannot grow it without end.
std::optional<QUrl> cachedLinkURL(const QString& destination)
{
    static RecentCache<QString, std::optional<QUrl>> cache(4096);
    if (const auto* hit = cache.find(destination))
        return *hit;
    // A destination that gives no URL is remembered too, as an empty optional, so it is not parsed
    // again on the next pass.
    std::optional<QUrl> url = MarkdownSource::linkURL(destination);
    cache.insert(url, destination);
    return url;
}

} // namespace

std::optional<TextRange> MarkdownStyler::styleText(const SyntaxNode& node)
{
    const auto range = elementRange(node);
    // An empty range still goes back to the caller but is not recorded as prose.
    if (range && range->length >= 1)
        proseRanges.push_back(*range);
    return range;
}

std::optional<TextRange> MarkdownStyler::styleEmphasis(const SyntaxNode& node)
{
    return styleTraitSpan(node, italicTrait, theme.colors.italic, 0);
}

// The minimum of 4 is the room taken by a two-character delimiter at each end; a shorter range is
// left alone and its children are not visited.
std::optional<TextRange> MarkdownStyler::styleStrong(const SyntaxNode& node)
{
    return styleTraitSpan(node, boldTrait, theme.colors.bold, 4);
}

// The trait and colour go on before the children are visited, so what a nested node writes, such
// as the font and colour of inline code, lands on top of them.
std::optional<TextRange> MarkdownStyler::styleTraitSpan(const SyntaxNode& node, Trait trait,
                                                        const std::optional<QString>& colourHex, qsizetype minimumLength)
{
    const auto range = visitedRange(node);
    if (!range || range->length < minimumLength)
        return std::nullopt;
    applyTrait(trait, *range);
    // Inside a heading that has its own theme colour, that colour stays; the trait is applied
    // either way.
    if (!inColoredHeading)
        if (const auto colour = Theme::color(colourHex))
            attributedString.setColor(*range, *colour);
    styleDelimiterMarkers(*range);
    visitChildren(node);
    return range;
}

std::optional<TextRange> MarkdownStyler::styleInlineCode(const SyntaxNode& node)
{
    const auto range = visitedRange(node);
    // One character is styled as a marker at each end, so the range must hold at least two.
    if (!range || range->length < 2)
        return std::nullopt;
    codeRanges.push_back(*range);
    TextAttributes attributes;
    attributes.font = codeFont_;
    attributes.backgroundColor = codeBackground();
    if (const auto colour = Theme::color(theme.colors.code))
        attributes.color = *colour;
    attributedString.addAttributes(*range, attributes);
    // The code attributes above cover the delimiters as well, so the markers must be styled after
    // them or they would be drawn as code.
    styleMarker({range->location, 1}, *range);
    styleMarker({range->end() - 1, 1}, *range);
    return range;
}

std::optional<TextRange> MarkdownStyler::styleHeading(const SyntaxNode& node)
{
    const auto range = visitedRange(node);
    if (!range)
        return std::nullopt;
    // Markdown reads a front matter line followed by "---" as an underlined heading. Returning
    // here keeps it out of the collected headings and leaves its style alone.
    if (overlaps(frontMatterRange, *range))
        return range;
    const int level = node.headingLevel();
    collectedHeadings.push_back({level, node.plainText(), *range});

    const auto& scales = theme.headingScales;
    // Levels beyond the list use its last scale: with three scales, level 5 gives index 4, clamped
    // to 2. An empty list means scale 1.
    const double scale = scales.empty() ? 1.0 : scales[std::size_t(std::clamp<int>(level - 1, 0, int(scales.size()) - 1))];
    const double size = std::round(baseFontSize * scale);
    const auto themed = theme.fontFamily ? Theme::font(*theme.fontFamily, size, true) : std::nullopt;
    QFont font;
    if (themed) {
        font = *themed;
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Qt accepts only point sizes above zero, and a small scale can round down to 0.
        font.setPointSizeF(size > 0 ? size : 1);
        font.setBold(true);
    }
    attributedString.setFont(*range, font);

    // Spacing before sets a heading off from the text above it; the document's first line has
    // nothing above it.
    const double ps = layout.theme.paragraphSpacing;
    ParagraphStyle style;
    style.lineHeightMultiple = 1.1;
    if (range->location != 0) {
        const double base = level <= 2 ? ps : 0.5 * ps;
        // A blank line above already gives some distance, so only a heading right under text gets
        // the extra 1.6 times the spacing. With a spacing of 10, a level 2 heading gets 10 or 26,
        // a level 3 heading 5 or 21.
        style.paragraphSpacingBefore = BlockLayout::isPreviousLineBlank(range->location, sourceText) ? base : base + 1.6 * ps;
    }
    applyParagraphStyle(style, *range, 0.5 * ps);

    const auto colour = theme.headingColor(level);
    if (colour)
        attributedString.setColor(*range, *colour);

    // Counts the run of "#" and at most one space after it: "## Title" gives 3. An underlined
    // heading such as "Title" over "===" gives 0, and its underline is styled as the marker
    // instead.
    qsizetype prefix = 0;
    while (prefix < range->length) {
        const QChar c = sourceText[range->location + prefix];
        if (c == u'#') {
            ++prefix;
        } else {
            if (c == u' ')
                ++prefix;
            break;
        }
    }
    if (prefix > 0)
        styleMarker({range->location, prefix}, *range);
    else if (const auto underline = setextUnderlineRange(*range))
        styleMarker(*underline, *range);

    // Read by styleTraitSpan while the children are visited. A plain reset to false is enough
    // afterwards, because Markdown headings do not nest.
    inColoredHeading = colour.has_value();
    visitChildren(node);
    inColoredHeading = false;
    return range;
}

void MarkdownStyler::styleLinkText(TextRange range, const QString& destination)
{
    TextAttributes attributes;
    attributes.color = linkColor();
    attributes.underlineStyle = LineStyle::single;
    // Without a usable URL the text still gets the link colour and underline, but no link value.
    if (const auto url = cachedLinkURL(destination))
        attributes.link = *url;
    attributedString.addAttributes(range, attributes);
}

std::optional<TextRange> MarkdownStyler::styleLink(const SyntaxNode& node)
{
    const auto range = visitedRange(node);
    if (!range)
        return std::nullopt;
    const qsizetype s = range->location;
    const qsizetype n = range->length;
    const QStringView text = QStringView(sourceText).mid(s, n);
    // A "[" means a labelled link, handled up to its own return; what follows the block deals with
    // "<...>" links and bare addresses.
    if (text.startsWith(u'[')) {
        // The label ends where the tree's link text ends, so brackets inside the label ("[see
        // [1] here](u)") stay part of it. Without positioned children, the "]" that balances
        // the opening one.
        qsizetype close = -1;
        std::optional<TextRange> lastChild;
        // Walks back from the last child, past children without a range, to the last one that has
        // a position.
        for (qsizetype i = node.childCount() - 1; i >= 0 && !lastChild; --i)
            lastChild = elementRange(node.child(i));
        // The child's end counts only if a "]" stands exactly there. In "[abc](u)" the text child
        // ends at offset 4, which is the "]", so close becomes 4.
        if (lastChild && lastChild->end() > s && lastChild->end() < s + n && text[lastChild->end() - s] == u']')
            close = lastChild->end() - s;
        if (close < 0)
            close = matchingBracket(text, 0);
        // Last resort for labels whose brackets do not balance: the first "]" of any kind.
        if (close < 0)
            close = text.indexOf(u']');
        if (close < 0) {
            visitChildren(node);
            return range;
        }
        // The label starts after the "[", hence close - 1. For "[abc](u)", with n = 8 and close =
        // 4, the label is 3 long and the destination part starts at s + 4 with length 4, covering
        // "](u)".
        const qsizetype labelLength = close - 1;
        if (s + 1 + labelLength <= attributedString.length())
            styleLinkText({s + 1, labelLength}, node.destination());
        styleMarker({s, 1}, *range);
        const TextRange destination{s + 1 + labelLength, n - 1 - labelLength};
        // Only a destination that really ended up hidden is registered for hiding again after the
        // post-passes; one shown as source must stay visible.
        if (destination.length > 0 && styleMarker(destination, *range))
            keepHidden(destination);
        visitChildren(node);
        return range;
    }
    // For "<...>" the link style covers the text between the angle brackets, which are styled as
    // markers below; a bare address is styled over its full range.
    const bool angle = text.startsWith(u'<') && text.endsWith(u'>') && n >= 2;
    const TextRange inner = angle ? TextRange{s + 1, n - 2} : *range;
    if (inner.length > 0 && isInside(inner))
        styleLinkText(inner, node.destination());
    if (angle) {
        styleMarker({s, 1}, *range);
        styleMarker({range->end() - 1, 1}, *range);
    }
    return range;
}

std::optional<TextRange> MarkdownStyler::styleImage(const SyntaxNode& node)
{
    const auto range = visitedRange(node);
    if (!range)
        return std::nullopt;
    const qsizetype s = range->location;
    const qsizetype n = range->length;
    const QStringView text = QStringView(sourceText).mid(s, n);
    const QString destination = node.source();
    // An image without a destination has nothing to show as a picture, so even in preview mode it
    // is styled as source.
    if (mode == EditorMode::preview && !destination.isEmpty()) {
        std::optional<std::int64_t> width;
        // The width comes from a size suffix in the alt text and stays empty when no alt range is
        // found.
        if (const auto alt = MarkdownSource::findImageAltRange(text))
            width = MarkdownSource::parseImageSizeSuffix(text.mid(alt->location, alt->length).toString()).width;
        BlockPreview& preview = blockPreviews.emplace_back();
        preview.blockRange = *range;
        preview.anchorRange = lastLineRange(*range);
        preview.kind.emplace<ImagePreview>(ImagePreview{destination, width});
        // The whole source is forced hidden, since the preview stands in for it, and kept hidden
        // through the post-passes.
        if (styleMarker(*range, *range, true))
            keepHidden(*range);
        return range;
    }
    attributedString.setColor(*range, systemColor(SystemColors::purple()));
    // The search starts after "![". In "![cat](c.png)" close is 5 and the alt text 3 long, so the
    // second marker covers the 8 characters of "](c.png)". Without a "]" everything after "!["
    // counts as alt text and there is no second marker.
    const qsizetype close = n >= 2 ? text.indexOf(u']', 2) : -1;
    const qsizetype altLength = close >= 2 ? close - 2 : std::max<qsizetype>(n - 2, 0);
    if (n >= 2)
        styleMarker({s, 2}, *range);
    if (n - 2 - altLength > 0)
        styleMarker({s + 2 + altLength, n - 2 - altLength}, *range);
    return range;
}

std::optional<TextRange> MarkdownStyler::styleStrikethrough(const SyntaxNode& node)
{
    const auto range = visitedRange(node);
    // Two characters are styled as a marker at each end; in anything shorter than 4 they would
    // overlap.
    if (!range || range->length < 4)
        return std::nullopt;
    attributedString.addAttribute(*range, AttributeName::strikethroughStyle, LineStyle::single);
    styleMarker({range->location, 2}, *range);
    styleMarker({range->end() - 2, 2}, *range);
    visitChildren(node);
    return range;
}

std::optional<TextRange> MarkdownStyler::styleHTMLBlock(const SyntaxNode& node)
{
    const auto range = elementRange(node);
    if (!range)
        return std::nullopt;
    if (!isInside(*range))
        return range;
    const QString raw = node.rawHTML();
    qsizetype lead = 0;
    while (lead < raw.size() && (raw[lead] == u' ' || raw[lead] == u'\t'))
        ++lead;
    // Only a comment that mentions "zav:table" and directly follows a table is styled here; every
    // other HTML block keeps the style it has.
    if (!QStringView(raw).mid(lead).startsWith(u"<!--") || !raw.contains(u"zav:table"))
        return range;
    const std::optional<SyntaxNode> table = previousTable(node);
    if (!table)
        return range;
    const auto tableRange = elementRange(*table);
    if (!tableRange)
        return range;

    const qsizetype s = range->location;
    const qsizetype close = sourceText.indexOf(QStringLiteral("-->"), s);
    // The range is stretched to include the closing "-->" when that lies past the block's end, and
    // is never shortened. With s = 100 and "-->" at 130 the length is at least 33.
    const qsizetype length = close >= 0 ? std::max(range->length, close + 3 - s) : range->length;
    const TextRange comment{s, length};
    // The comment follows its table: readable when the table is shown as source, hidden when the
    // table is drawn as a preview. The lookup uses the table's start, not the comment's.
    if (mode == EditorMode::source || sourceTables.count(tableRange->location) > 0) {
        TextAttributes attributes;
        attributes.font = codeFont_;
        attributes.color = markerColor();
        attributedString.addAttributes(comment, attributes);
    } else {
        hideTableSources(comment);
    }
    return comment;
}

std::optional<TextRange> MarkdownStyler::styleThematicBreak(const SyntaxNode& node)
{
    const auto range = visitedRange(node);
    if (!range)
        return std::nullopt;
    // The "---" lines around front matter also parse as thematic breaks; they must not turn into
    // rules.
    if (overlaps(frontMatterRange, *range))
        return range;
    const double ps = layout.theme.paragraphSpacing;
    ParagraphStyle style;
    if (layout.mode == EditorMode::preview)
        style.minimumLineHeight = 2 * ps;
    applyParagraphStyle(style, *range, ps);
    if (mode == EditorMode::preview) {
        // The rule is drawn as a decoration over the line, so the characters themselves are forced
        // hidden.
        blockDecorations.push_back({*range, BlockDecoration::Rule{}, 0});
        styleMarker(*range, *range, true);
    } else {
        attributedString.setColor(*range, systemColor(SystemColors::tertiaryLabel()));
    }
    return range;
}

std::optional<TextRange> MarkdownStyler::styleParagraph(const SyntaxNode& node)
{
    const auto range = visitedRange(node);
    if (!range)
        return std::nullopt;
    // Recorded even when the paragraph style is suppressed or only part of the paragraph lies in
    // the scope.
    paragraphRanges.push_back(*range);
    if (!suppressParagraphStyle) {
        ParagraphStyle style;
        style.lineHeightMultiple = layout.theme.lineHeight;
        applyParagraphStyle(style, *range, layout.theme.paragraphSpacing);
    }
    if (range->location >= scope.location && range->end() <= scope.end()) {
        visitChildren(node);
        return range;
    }
    // A long paragraph may be styled a stretch of lines at a time: a child wholly outside the
    // scope is another stretch's.
    // Its children are in text order: the first reaching the scope is found by halving.
    const qsizetype count = node.childCount();
    // The end of the first child from `i` on that has a range, or the largest value when none has.
    // Borrowing the next child's end keeps the values in ascending order, which the halving below
    // depends on.
    const auto endOf = [&](qsizetype i) {
        for (; i < count; ++i)
            if (const auto at = elementRange(node.child(i)))
                return at->end();
        return std::numeric_limits<qsizetype>::max();
    };
    qsizetype lo = 0;
    for (qsizetype hi = count; lo < hi;) {
        const qsizetype mid = lo + (hi - lo) / 2;
        // With child ends 10, 20, 30, 40 and a scope starting at 25, the search tries 30, then 20,
        // and settles on index 2. A child ending exactly at the scope's start is kept.
        if (endOf(mid) < scope.location)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (qsizetype i = lo; i < count; ++i) {
        const SyntaxNode child = node.child(i);
        const auto at = elementRange(child);
        // A child without a range cannot be placed, so it is visited rather than skipped.
        if (at && at->location > scope.end())
            break;
        visit(child);
    }
    return range;
}

} // namespace zav
