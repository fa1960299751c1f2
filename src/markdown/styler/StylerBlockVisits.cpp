// Visits of code blocks, block quotes (with alerts) and list items.
#include "markdown/styler/MarkdownStyler.h"

#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownSource.h"
#include "themes/AlertType.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRegularExpression>

#include <cmath>

namespace zav {

namespace {

// Finds the alert header at the very start of a quote's text, because \A never matches later in
// it. Group 1 is the kind as typed; matching ignores case, so styleBlockQuote lower-cases it
// before the lookup.
const QRegularExpression& alertPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A>\\s*\\[!(note|tip|important|warning|caution)\\]"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Takes the whole run of quote signs at the start of one line, each with at most one blank after
// it. For "> > text" the match is the four characters "> > ", so a single match covers both
// levels; for ">  text" it stops after the first space and the second stays part of the text.
const QRegularExpression& quotePrefixPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[ \\t]*(?:>[ \\t]?)+"));
    return pattern;
}

QStringView trimmedLine(QStringView text, TextRange line) { return text.mid(line.location, line.length).trimmed(); }

// Counts by dividing by ten: 999 goes to 99 and then 9, which gives 3, and 1000 gives 4. Zero
// counts as one digit.
int decimalDigits(std::size_t count)
{
    int digits = 1;
    for (; count >= 10; count /= 10)
        ++digits;
    return digits;
}

} // namespace

// Looks only at the first three characters after the blanks, so it accepts an info string behind
// them. Whether a line closes a given fence is a stricter question, which styleCodeBlock puts to
// MarkdownSource.
bool MarkdownStyler::isFenceLine(TextRange line) const
{
    const QStringView trimmed = trimmedLine(sourceText, line);
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// Styles one code block and returns the range it took, which may begin before the node's own
// range; returns nothing when the node has no range within the text. It works in stages: find the
// fences, derive the indents, write paragraph styles for the lines in scope, add the decoration,
// then copy cached syntax colours.
std::optional<TextRange> MarkdownStyler::styleCodeBlock(const SyntaxNode& node)
{
    const auto found = elementRange(node);
    if (!found || !isInside(*found))
        return std::nullopt;
    // The block takes in the blanks before its first character, so that the first line's
    // indentation gets the code font and is measured with it. The walk stops at any other
    // character: for "- ```" with the element at offset 2, the start moves to 1 and the list
    // marker stays outside.
    qsizetype start = found->location;
    while (start > 0 && (sourceText[start - 1] == u' ' || sourceText[start - 1] == u'\t'))
        --start;
    const TextRange block{start, found->end() - start};
    // Recorded ahead of the early return for diagrams, so that on either way out the later inline
    // passes find the range and leave its characters alone.
    codeRanges.push_back(block);

    const QString infoString = node.infoString();
    const std::optional<QString> language = CodeHighlighter::language(node.isFenced() ? std::optional(infoString) : std::nullopt);
    if (mode == EditorMode::preview && language == QStringLiteral("mermaid")) {
        const QString code = node.code().trimmed();
        // An empty diagram has nothing to preview and falls through to the ordinary code styling.
        if (!code.isEmpty()) {
            appendPreview(block, lastLineRange(block), MermaidPreview{code});
            styleMarker(block, block, true);
            return block;
        }
    }

    const QFont font = codeFont_;
    attributedString.setFont(block, font);
    // In preview no background is written into the text; the block gets a decoration further down
    // instead.
    if (mode == EditorMode::source)
        attributedString.addAttribute(block, AttributeName::backgroundColor, QVariant::fromValue(codeBackground()));

    const std::vector<TextRange> lines = BlockLayout::lineRanges(block, sourceText);
    const bool fenced = !lines.empty() && isFenceLine(lines.front());
    // Without fences the whole block is content; the fence handling below narrows these bounds
    // from both ends.
    qsizetype contentStart = block.location;
    qsizetype contentEnd = block.end();
    std::size_t firstContent = 0;
    std::size_t contentStop = lines.size();
    std::optional<std::size_t> closingLine;
    if (fenced) {
        styleMarker(lines.front(), lines.front());
        contentStart = std::min(lines.front().end(), block.end());
        firstContent = 1;
        std::optional<std::size_t> lastFilled;
        // Walks back over blank lines at the end of the block to the last filled one. The loop
        // stops at index 1, so an opening fence standing alone is never tested as its own closing
        // fence.
        for (std::size_t i = lines.size(); i-- > 1;)
            if (!trimmedLine(sourceText, lines[i]).isEmpty()) {
                lastFilled = i;
                break;
            }
        const auto opening = MarkdownSource::openingFence(trimmedLine(sourceText, lines.front()));
        // The last filled line closes the block only if it fits the opening fence's character and
        // run length. Otherwise closingLine stays empty and the content runs to the end of the
        // block.
        if (lastFilled && opening
            && MarkdownSource::isClosingFence(trimmedLine(sourceText, lines[*lastFilled]), opening->character,
                                                  opening->runLength)) {
            closingLine = lastFilled;
            styleMarker(lines[*lastFilled], lines[*lastFilled]);
            // The lower bound keeps the content from getting a negative length; when the closing
            // fence follows the opening one directly, both bounds meet and highlighting is
            // skipped.
            contentEnd = std::max(lines[*lastFilled].location, contentStart);
            contentStop = *lastFilled;
        }
    }
    // One offset for each content line, counted from the start of the block and not of the text.
    // Fence lines are left out, so the number of entries is also the highest line number the
    // gutter has to fit.
    std::vector<qsizetype> contentLineOffsets;
    for (std::size_t i = firstContent; i < contentStop; ++i)
        contentLineOffsets.push_back(lines[i].location - block.location);

    const QFont gutterFont = codeFontOfSize(std::max(baseFontSize - 3, 8.0));
    const double digitWidth = QFontMetricsF(gutterFont).horizontalAdvance(QLatin1Char('0'));
    // Room is kept for at least three digits, so the gutter does not change width as a short
    // listing grows. With digits 7 wide, 12 lines give 21 + 10 = 31 and 1000 lines give 28 + 10 =
    // 38.
    const double gutterWidth = codeOptions.lineNumbers && !contentLineOffsets.empty()
        ? std::ceil(digitWidth * std::max(decimalDigits(contentLineOffsets.size()), 3)) + 10
        : 0;
    const double sourceIndent = lines.empty() ? 0 : leadingWhitespaceWidth(lines.front(), sourceText, font);
    const double baseIndent = 18.0 * quoteDepth + 22.0 * listDepth(node);
    const QFontMetricsF metrics(font);
    const double fixedLineHeight = std::ceil((metrics.ascent() + metrics.descent() + metrics.leading()) * 1.2);
    const double space = spaceWidth(font);
    // The first line's own leading blanks stay in the text and take up room, so their width comes
    // off the indent. One quote level, a gutter of 31 and no leading blanks give 10 + 18 + 31 =
    // 59; wide source indentation cannot push the result below zero.
    const double indent = std::max(10 + baseIndent + gutterWidth - sourceIndent, 0.0);
    const bool measureHang = mode == EditorMode::source || codeOptions.wrap;

    // A long listing may be styled a stretch of lines at a time (its lines hold no Markdown):
    // only the lines reaching into the scope are written.
    const auto reachesScope = [&](TextRange line) {
        return line.end() > scope.location && line.location < scope.end();
    };
    // The lines are in text order, which the binary search relies on. With a scope of 100 to 200,
    // a line ending at 100 is passed over and one ending at 101 is the first to be written; the
    // loop then stops at the first line starting at 200 or later.
    const std::size_t firstInScope = static_cast<std::size_t>(
        std::partition_point(lines.begin(), lines.end(), [&](TextRange line) { return line.end() <= scope.location; })
        - lines.begin());
    for (std::size_t i = firstInScope; i < lines.size() && reachesScope(lines[i]); ++i) {
        const bool fenceLine = (fenced && i == 0) || (closingLine && i == *closingLine);
        ParagraphStyle style;
        style.lineHeightMultiple = 1.2;
        style.firstLineHeadIndent = indent;
        if (fenceLine) {
            style.headIndent = indent;
            // Equal minimum and maximum pin a fence line to the height worked out from the code
            // font, whatever font its characters carry in the end.
            if (mode == EditorMode::preview)
                style.minimumLineHeight = style.maximumLineHeight = fixedLineHeight;
        } else {
            double hang = 2 * space;
            // Wrapped rows are to start under the line's first visible character: four leading
            // spaces give a hang of four space widths. Once a tab turns up among the blanks,
            // counting spaces no longer works and the whole leading whitespace is measured.
            // Preview without wrapping skips the measuring and keeps two spaces.
            if (measureHang) {
                const QStringView line = QStringView(sourceText).mid(lines[i].location, lines[i].length);
                qsizetype spaces = 0;
                bool tabFirst = false;
                for (const QChar c : line) {
                    if (c == u' ')
                        ++spaces;
                    else {
                        tabFirst = c == u'\t';
                        break;
                    }
                }
                hang = tabFirst ? leadingWhitespaceWidth(lines[i], sourceText, font) : spaces * space;
            }
            style.headIndent = indent + hang;
        }
        // Only the last line of the whole block carries the spacing below it. The test uses the
        // block's line count and not the scope, so styling in stretches puts no gaps inside the
        // listing.
        applyParagraphStyle(style, lines[i], i + 1 == lines.size() ? theme.paragraphSpacing : 0);
    }

    // Source mode without line numbers has nothing to draw around the block. The decoration covers
    // the whole block even when only some of its lines were written in this pass.
    if (mode == EditorMode::preview || gutterWidth > 0) {
        CodeBlockChrome chrome{contentLineOffsets, gutterWidth, sourceIndent,
                               node.isFenced() ? language : std::nullopt};
        blockDecorations.push_back({block, chrome, baseIndent});
    }

    if (contentStart < contentEnd) {
        const TextRange content{contentStart, contentEnd - contentStart};
        // The lookup is made with the complete content, not just the part in scope. If the cache
        // has no entry, no syntax colours are written and the block keeps what it was given above.
        const QString code = isInside(content) ? sourceText.mid(content.location, content.length) : QString();
        if (const auto* highlighted = CodeHighlighter::highlightInCache(code, node.isFenced() ? std::optional(infoString) : std::nullopt,
                                                                CodeHighlighter::themeName(theme))) {
            // Turns the scope into offsets within the code. For content at 120 with 300 characters
            // and a scope of 100 to 200, this gives 0 to 80; a scope that misses the content gives
            // an empty range.
            const qsizetype from = std::clamp<qsizetype>(scope.location - content.location, 0, highlighted->length());
            const qsizetype to = std::clamp<qsizetype>(scope.end() - content.location, from, highlighted->length());
            highlighted->enumerateAttribute(AttributeName::foregroundColor, {from, to - from},
                                            [&](const QVariant& value, TextRange run) {
                                                if (value.isValid() && run.end() <= content.length)
                                                    attributedString.addAttribute({content.location + run.location, run.length},
                                                                                  AttributeName::foregroundColor, value);
                                                return true;
                                            });
        }
    }
    return block;
}

// Styles a quote from the outside in: decoration and colour first, then its paragraph style, then
// its children, and the quote signs last. Children are visited with quoteDepth raised by one,
// which code blocks, list items and inner quotes read for their indents.
std::optional<TextRange> MarkdownStyler::styleBlockQuote(const SyntaxNode& node)
{
    const auto found = elementRange(node);
    if (!found || !isInside(*found))
        return std::nullopt;
    const TextRange quote = *found;
    const QStringView quoteText = QStringView(sourceText).mid(quote.location, quote.length);
    std::optional<AlertType> alert;
    if (const auto match = alertPattern().match(quoteText); match.hasMatch())
        alert = AlertTypes::fromName(match.captured(1).toLower());
    if (mode == EditorMode::preview) {
        // Computed before quoteDepth is raised, so the decoration is indented by the enclosing
        // quotes only: 0 for an outermost quote outside lists, 18 for one directly inside it.
        const double indent = 18.0 * quoteDepth + 22.0 * listDepth(node);
        if (alert)
            blockDecorations.push_back({quote, BlockDecoration::Alert{*alert}, indent});
        else
            blockDecorations.push_back({quote, BlockDecoration::Blockquote{}, indent});
    }
    if (!alert) {
        attributedString.setColor(quote, Theme::color(theme.colors.blockquote)
                                             .value_or(fallbackColor(FallbackColor::secondaryLabel)));
    } else {
        // The header is looked for near the start only. In "> [!NOTE]" the bracket opens at 2 and
        // closes 6 further on, so the element is 7 long and the word between the markers has 6 - 2
        // = 4 characters.
        const qsizetype open = quoteText.left(std::min<qsizetype>(quote.length, 40)).indexOf(u"[!");
        if (open >= 0) {
            const qsizetype window = std::min<qsizetype>(quote.length - open, 24);
            const qsizetype close = quoteText.mid(open, window).indexOf(u']');
            if (close >= 0) {
                const TextRange element{quote.location + open, close + 1};
                styleMarker({element.location, 2}, element);
                styleMarker({element.end() - 1, 1}, element);
                if (close > 2) {
                    TextAttributes word;
                    word.color = systemColor(AlertTypes::color(*alert));
                    const auto themed = theme.fontFamily ? Theme::font(*theme.fontFamily, baseFontSize, true) : std::nullopt;
                    word.font = themed ? *themed : traitFont(boldTrait, baseFont_);
                    attributedString.addAttributes({element.location + 2, close - 2}, word);
                }
            }
        }
    }
    // Raised before the paragraph style is built, so the text is indented by the quote's own level
    // too: 18 for an outermost quote outside lists.
    ++quoteDepth;
    ParagraphStyle style;
    style.lineHeightMultiple = theme.lineHeight;
    style.firstLineHeadIndent = style.headIndent = 22.0 * listDepth(node) + 18.0 * std::max(quoteDepth, 1);
    applyParagraphStyle(style, quote, theme.paragraphSpacing);
    // Raised while the children are visited, so that this quote's paragraph style is the one that
    // counts. The former value is put back instead of false, because an enclosing quote or list
    // item may have raised the flag already.
    const bool suppressed = suppressParagraphStyle;
    suppressParagraphStyle = true;
    visitChildren(node);
    suppressParagraphStyle = suppressed;
    // Runs once, for the outermost quote, since the prefix pattern takes the signs of all nested
    // levels on a line together. It also has to follow the children, as it builds on the paragraph
    // styles already written.
    if (--quoteDepth == 0)
        styleQuotePrefixes(quote);
    return quote;
}

// Goes line by line because a quote may contain continuation lines without a sign; those have no
// match and are left as they are.
void MarkdownStyler::styleQuotePrefixes(TextRange quote)
{
    for (const TextRange& line : BlockLayout::lineRanges(quote, sourceText)) {
        const QStringView text = QStringView(sourceText).mid(line.location, line.length);
        const auto match = quotePrefixPattern().match(text);
        if (!match.hasMatch() || match.capturedLength(0) == 0)
            continue;
        styleMarker({line.location, match.capturedLength(0)}, quote);
        // A quoted line with nothing after its signs gets a minimum height, 14.4 for a base size
        // of 16. The existing paragraph style is read back and changed, so that the line keeps its
        // indents.
        if (mode == EditorMode::preview && text.mid(match.capturedLength(0)).trimmed().isEmpty()) {
            const QVariant existing = attributedString.attribute(AttributeName::paragraphStyle, line.location);
            ParagraphStyle style = existing.isValid() ? existing.value<ParagraphStyle>() : ParagraphStyle{};
            style.minimumLineHeight = 0.9 * baseFontSize;
            attributedString.setParagraphStyle(line, style);
        }
    }
}

double MarkdownStyler::textWidth(const QString& text, const QFont& font)
{
    return text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(text);
}

// Places the marker at the indent of its level and wrapped rows behind it. The text before the
// marker on its line already takes up room, so its width is subtracted first. At level 1 outside
// quotes, with leading text 8 wide and a marker 15 wide, the first line gets 44 - 8 = 36 and the
// rest 15 + 8 + 36 = 59.
void MarkdownStyler::applyListItemStyle(const SyntaxNode& node, qsizetype start, qsizetype length)
{
    const QFont body = baseFont_;
    const qsizetype lineStart = BlockLayout::lineRange(start, sourceText).location;
    const double leading = textWidth(sourceText.mid(lineStart, start - lineStart), body);
    const QString marker = listItemPrefix(start, sourceText);
    // Has to be the font styleListItem puts on a hidden checkbox; measured in another one, wrapped
    // rows would not line up with the first.
    const QFont markerFont = mode == EditorMode::preview && node.checkbox() ? codeFontOfSize(baseFontSize) : body;
    const double markerWidth = textWidth(marker, markerFont);
    const int level = listNestingLevel(node);
    ParagraphStyle style;
    style.lineHeightMultiple = theme.lineHeight;
    style.firstLineHeadIndent = std::max(18.0 * quoteDepth + 22.0 * (level + 1) - leading, 0.0);
    style.headIndent = markerWidth + leading + style.firstLineHeadIndent;
    const auto parent = node.parent();
    // Full spacing follows only the last item of an outermost list outside quotes; other items get
    // a quarter of it.
    const bool lastOfTopList = level == 0 && quoteDepth == 0 && parent && node.indexInParent() + 1 == parent->childCount();
    applyParagraphStyle(style, {start, length}, lastOfTopList ? theme.paragraphSpacing : theme.paragraphSpacing / 4);
}

std::optional<TextRange> MarkdownStyler::styleListItem(const SyntaxNode& node)
{
    const auto found = elementRange(node);
    if (!found || !isInside(*found))
        return std::nullopt;
    const TextRange item = *found;
    // A long list may be styled a stretch of items at a time: an item wholly outside the scope
    // is another stretch's.
    if (item.end() <= scope.location || item.location >= scope.end())
        return item;
    // A short look at the item's beginning is enough to find the marker and the checkbox. If the
    // item reaches past the text, the prefix stays empty and no marker is coloured.
    const QString prefix = item.location + std::min<qsizetype>(item.length, 20) <= sourceText.size()
        ? sourceText.mid(item.location, std::min<qsizetype>(item.length, 20))
        : QString();
    applyListItemStyle(node, item.location, item.length);
    const std::optional<bool> checkbox = node.checkbox();
    bool colourMarker = true;
    if (mode == EditorMode::preview) {
        const qsizetype close = prefix.indexOf(u']');
        if (checkbox && close >= 0) {
            // Runs from the list marker through the closing bracket: for "- [x] a" the bracket is
            // at 4 and the span has 5 characters. They turn transparent but keep their width,
            // which leaves room for the drawn box.
            const TextRange span{item.location, close + 1};
            if (isInside(span)) {
                blockDecorations.push_back({span, BlockDecoration::Checkbox{*checkbox}, 0});
                TextAttributes hidden;
                hidden.color = QColor(Qt::transparent);
                hidden.font = codeFontOfSize(baseFontSize);
                attributedString.addAttributes(span, hidden);
            }
            colourMarker = false;
        } else {
            std::optional<QString> glyph;
            // A list of glyphs takes precedence over the single one, and levels beyond its end
            // repeat the last: with three glyphs, level 5 uses index 2.
            if (theme.bullets && !theme.bullets->isEmpty())
                glyph = theme.bullets->at(std::min<qsizetype>(bulletNestingLevel(node), theme.bullets->size() - 1));
            else if (theme.bullet)
                glyph = *theme.bullet;
            if (glyph && !checkbox && !prefix.isEmpty() && isBulletMarker(prefix[0])) {
                blockDecorations.push_back({{item.location, 1}, BlockDecoration::Bullet{*glyph}, 0});
                attributedString.setColor({item.location, 1}, QColor(Qt::transparent));
                colourMarker = false;
            }
        }
    }
    if (colourMarker) {
        // Colours the marker up to the first space or line end, three characters for "12. text"
        // when the item starts at its number. If neither occurs within the prefix, nothing is
        // coloured.
        qsizetype end = 0;
        while (end < prefix.size() && prefix[end] != u' ' && prefix[end] != u'\n' && prefix[end] != u'\r')
            ++end;
        if (end < prefix.size() && end > 0) {
            const QColor colour = Theme::color(theme.colors.listMarker)
                                      .value_or(Theme::color(theme.colors.accent).value_or(systemColor(SystemColors::blue())));
            attributedString.setColor({item.location, end}, colour);
        }
    }
    const bool suppressed = suppressParagraphStyle;
    suppressParagraphStyle = true;
    visitChildren(node);
    suppressParagraphStyle = suppressed;
    return item;
}

} // namespace zav
