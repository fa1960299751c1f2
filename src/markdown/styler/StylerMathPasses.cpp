// Post-passes 4 to 9: math, escapes, super- and subscripts, table of contents, front matter
// and the trimming of the prose ranges.
#include "markdown/MarkdownSource.h"
#include "markdown/styler/CapturedRange.h"
#include "markdown/styler/MarkdownStyler.h"

#include "shared/RangeFunctions.h"
#include "shared/RangeIndex.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace zav {

namespace {

struct ScriptPattern {
    QRegularExpression pattern;
    double factor; // baseline offset as a share of the base font size
};

// The lookarounds refuse a dollar next to another one, so `$x$` matches while `$$x$$` does not.
// The group holds at least one character, which applyMath relies on when it reads the first and
// last one.
const QRegularExpression& inlineMathPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?<!\\$)\\$([^$\\n]+?)\\$(?!\\$)"));
    return pattern;
}

// Superscript first, then subscript.
const std::array<ScriptPattern, 2>& mathScriptPatterns()
{
    // Group 1 is the braced form and group 2 the single character: `x^{10}` raises "10", but
    // `x^10` raises only the "1". Braces cannot nest, so in `a^{b^{c}}` just the inner `^{c}`
    // matches.
    static const std::array<ScriptPattern, 2> patterns{{
        {QRegularExpression(QStringLiteral("\\^(?:\\{([^{}]*)\\}|([^\\s{}$^_]))")), 0.33},
        {QRegularExpression(QStringLiteral("_(?:\\{([^{}]*)\\}|([^\\s{}$^_]))")), -0.18},
    }};
    return patterns;
}

// Both marks are required and no whitespace may stand between them. The lookarounds keep doubled
// marks out, so `~~old~~` is not taken for a subscript.
const std::array<ScriptPattern, 2>& textScriptPatterns()
{
    static const std::array<ScriptPattern, 2> patterns{{
        {QRegularExpression(QStringLiteral("(?<!\\^)\\^([^\\^\\s]+)\\^(?!\\^)")), 0.33},
        {QRegularExpression(QStringLiteral("(?<!~)~([^~\\s]+)~(?!~)")), -0.18},
    }};
    return patterns;
}

// A backslash before ASCII punctuation; before a letter, digit or space it is ordinary text. Each
// match takes two characters, so in `\\*` the first backslash escapes the second and the star is
// left unescaped.
const QRegularExpression& escapePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\\\[!-/:-@\\[-`{-~]"));
    return pattern;
}

const QRegularExpression& tableOfContentsPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\[TOC\\][ \\t]*$"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression& bareAddressPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:[a-z][a-z0-9+.-]*://|www\\.)[^\\s<>]+|\\b[\\w.+-]+@[\\w-]+\\.[\\w.-]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool overlapsExcluded(const RangeIndex& index, TextRange range)
{
    return range.length > 0 && index.intersects(range.location, range.length);
}

} // namespace

QFont MarkdownStyler::codeFontOfSize(double size) const
{
    if (theme.codeFontFamily)
        if (auto themed = Theme::font(*theme.codeFontFamily, size, false))
            return *themed;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Qt rejects point sizes of zero or below, and callers subtract from the base size: with a
    // base of 2, applyFrontMatter asks for 0 and gets 1 here.
    font.setPointSizeF(std::max(size, 1.0));
    return font;
}

// Display formulas are handled first, then inline ones. Both end up in mathRanges, which
// applyEscapes, applySuperSubscripts and trimProseRanges read, so this pass has to run before
// them.
void MarkdownStyler::applyMath()
{
    if (!scopeContains(u"$"))
        return;
    const QColor mathColour = Theme::color(theme.colors.math).value_or(fallbackColor(FallbackColor::teal));
    const RangeIndex code(codeRanges);
    std::vector<TextRange> display;
    forEachMatchInScope(MarkdownSource::displayMathPattern(), [&](const QRegularExpressionMatch& match, qsizetype base) {
        const TextRange whole = capturedRange(match, 0, base);
        if (!isInside(whole) || overlapsExcluded(code, whole))
            return;
        display.push_back(whole);
        blockMathRanges.push_back(whole);
        mathRanges.push_back(whole);
        if (mode == EditorMode::preview) {
            appendPreview(whole, lastLineRange(whole), MathPreview{match.captured(1)});
            styleMarker(whole, whole, true);
        } else {
            TextAttributes attributes;
            attributes.font = codeFontOfSize(baseFontSize - 1);
            attributes.color = mathColour;
            writeAttributes(whole, attributes);
        }
    });

    // Display formulas join the code ranges here so that a single-dollar match inside one is not
    // styled again.
    std::vector<TextRange> excluded = codeRanges;
    excluded.insert(excluded.end(), display.begin(), display.end());
    const RangeIndex codeOrDisplay(excluded);
    forEachMatchInScope(inlineMathPattern(), [&](const QRegularExpressionMatch& match, qsizetype base) {
        const TextRange whole = capturedRange(match, 0, base);
        if (!isInside(whole) || overlapsExcluded(codeOrDisplay, whole))
            return;
        const QStringView content = match.capturedView(1);
        // Keeps prices from turning into math: `$5 and $6` matches as `$5 and $`, whose content
        // ends in a space, so it is dropped.
        if (content.front().isSpace() || content.back().isSpace())
            return;
        mathRanges.push_back(whole);
        applyMathScripts(capturedRange(match, 1, base));
        styleMarker({whole.location, 1}, whole);
        styleMarker({whole.end() - 1, 1}, whole);
    });
}

// Writes the italic font and math colour over the whole content first, then the smaller font and
// shift over each script, since the later write must win there.
void MarkdownStyler::applyMathScripts(TextRange content)
{
    if (content.length < 1 || !isInside(content))
        return;
    const QFont italic = traitFont(italicTrait, baseFont_);
    TextAttributes body;
    body.font = italic;
    body.color = Theme::color(theme.colors.math).value_or(fallbackColor(FallbackColor::teal));
    writeAttributes(content, body);

    QFont scriptFont = italic;
    scriptFont.setPointSizeF(std::max(0.72 * baseFontSize, 0.01));
    // Matches are relative to this window, so content.location is passed as the base to get
    // positions in the whole text.
    const QStringView window = QStringView(sourceText).mid(content.location, content.length);
    for (const ScriptPattern& script : mathScriptPatterns()) {
        auto matches = script.pattern.globalMatch(window);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // A group that took no part in the match reports a start of -1, so `x^2` falls to
            // group 2.
            const int group = match.capturedStart(1) >= 0 ? 1 : 2;
            const TextRange whole = capturedRange(match, 0, content.location);
            const TextRange text = capturedRange(match, group, content.location);
            if (!isInside(text))
                continue;
            TextAttributes raised;
            raised.font = scriptFont;
            raised.baselineOffset = script.factor * baseFontSize;
            writeAttributes(text, raised);
            // For `^{10}` the text starts 2 into a match of 5, so `^{` is marked here and `}`
            // below; for `^2` nothing follows the text and the closing marker is skipped.
            if (text.location > whole.location)
                styleMarker({whole.location, text.location - whole.location}, whole);
            if (whole.end() > text.end())
                styleMarker({text.end(), whole.end() - text.end()}, whole);
        }
    }
}

// Marks just the backslash, so the escaped character keeps its look. Math is excluded because a
// backslash there belongs to the formula.
void MarkdownStyler::applyEscapes()
{
    if (!scopeContains(u"\\"))
        return;
    std::vector<TextRange> excluded = codeRanges;
    excluded.insert(excluded.end(), mathRanges.begin(), mathRanges.end());
    if (frontMatterRange)
        excluded.push_back(*frontMatterRange);
    const RangeIndex index(excluded);
    forEachMatchInScope(escapePattern(), [&](const QRegularExpressionMatch& match, qsizetype base) {
        const TextRange whole = capturedRange(match, 0, base);
        if (!isInside(whole) || overlapsExcluded(index, whole))
            return;
        styleMarker({whole.location, 1}, whole);
    });
}

void MarkdownStyler::applySuperSubscripts()
{
    if (!scopeContains(u"^") && !scopeContains(u"~"))
        return;
    std::vector<TextRange> excluded = codeRanges;
    excluded.insert(excluded.end(), mathRanges.begin(), mathRanges.end());
    const RangeIndex index(excluded);
    QFont small = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    small.setPointSizeF(std::max(0.75 * baseFontSize, 0.01));
    for (const ScriptPattern& script : textScriptPatterns()) {
        forEachMatchInScope(script.pattern, [&](const QRegularExpressionMatch& match, qsizetype base) {
            const TextRange whole = capturedRange(match, 0, base);
            if (!isInside(whole) || overlapsExcluded(index, whole))
                return;
            TextAttributes shifted;
            shifted.font = small;
            shifted.baselineOffset = script.factor * baseFontSize;
            writeAttributes(capturedRange(match, 1, base), shifted);
            styleMarker({whole.location, 1}, whole);
            styleMarker({whole.end() - 1, 1}, whole);
        });
    }
}

void MarkdownStyler::applyTableOfContents()
{
    if (mode != EditorMode::preview || !scopeContains(u"[TOC]", Qt::CaseInsensitive))
        return;
    TocData contents;
    // A table of contents that is set wins over the headings this styler collected, even when it
    // is empty; then the pass ends and the marker stays as typed.
    for (const OutlineItem& item : tableOfContents ? *tableOfContents : collectedHeadings)
        contents.entries.push_back({item.level, item.text});
    if (contents.entries.empty())
        return;
    const RangeIndex code(codeRanges);
    forEachMatchInScope(tableOfContentsPattern(), [&](const QRegularExpressionMatch& match, qsizetype base) {
        const TextRange whole = capturedRange(match, 0, base);
        if (!isInside(whole) || overlapsExcluded(code, whole))
            return;
        appendPreview(whole, lastLineRange(whole), contents);
        styleMarker(whole, whole, true);
    });
}

void MarkdownStyler::applyFrontMatter()
{
    if (!frontMatterRange)
        return;
    const TextRange front = *frontMatterRange;
    if (front.location < 0 || front.length < 0 || !isInside(front))
        return;
    // Positive only when front matter and scope share text: front 0 to 120 and scope 100 to 200
    // give 20, while front 0 to 40 gives -60. Any overlap styles the front matter as a whole.
    const qsizetype overlap = std::min(front.end(), scope.end()) - std::max(front.location, scope.location);
    if (overlap < 1)
        return;
    TextAttributes attributes;
    attributes.font = codeFontOfSize(baseFontSize - 2);
    attributes.color = fallbackColor(FallbackColor::secondaryLabel);
    writeAttributes(front, attributes,
                    {AttributeName::backgroundColor, AttributeName::link, AttributeName::baselineOffset});
    ParagraphStyle style;
    style.lineHeightMultiple = theme.lineHeight;
    applyParagraphStyle(style, front, theme.paragraphSpacing);
}

// Narrows the text to lines holding a needle, then runs the costlier pattern on those alone. Whole
// lines are searched, so a returned range can reach outside `range`. Results are in text order.
std::vector<TextRange> MarkdownStyler::autolinkMatches(QStringView text, std::optional<TextRange> range)
{
    const qsizetype lo = std::clamp<qsizetype>(range ? range->location : 0, 0, text.size());
    const qsizetype hi = std::clamp<qsizetype>(range ? range->end() : text.size(), lo, text.size());
    std::vector<TextRange> lines;
    for (const QStringView needle : {QStringView(u"://"), QStringView(u"www."), QStringView(u"@")}) {
        // Searched only up to the range's end (a needle may still start just before it): a
        // chunk's pass must not scan the rest of a long text after its last match.
        const QStringView searched = text.first(std::min(text.size(), hi + needle.size() - 1));
        qsizetype from = lo;
        while (from < hi) {
            const qsizetype found = searched.indexOf(needle, from);
            if (found < 0 || found >= hi)
                break;
            const TextRange line = BlockLayout::lineRange(found, text);
            lines.push_back(line);
            from = std::max(line.end(), found + 1);
        }
    }
    std::sort(lines.begin(), lines.end(), [](TextRange a, TextRange b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    });
    std::vector<TextRange> result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && lines[i] == lines[i - 1])
            continue;
        auto matches = bareAddressPattern().globalMatch(text.mid(lines[i].location, lines[i].length));
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            result.push_back(capturedRange(match, 0, lines[i].location));
        }
    }
    return result;
}

// Relies on mathRanges and collectedWikiLinks being filled already; what it cuts no longer counts
// as prose.
void MarkdownStyler::trimProseRanges()
{
    std::vector<TextRange> excluded = mathRanges;
    const std::vector<TextRange> addresses = autolinkMatches(sourceText, scope);
    excluded.insert(excluded.end(), addresses.begin(), addresses.end());
    if (frontMatterRange)
        excluded.push_back(*frontMatterRange);
    for (const WikiLink& link : collectedWikiLinks) {
        if (link.reference.alias && !link.reference.alias->isEmpty() && link.labelRange.length > 0) {
            // Keeps the label as prose and cuts the syntax on both sides: a link at 10 of length
            // 14 with a 5-character label at 17 cuts {10, 7} and {22, 2}.
            excluded.push_back({link.range.location, link.labelRange.location - link.range.location});
            excluded.push_back({link.labelRange.end(), link.range.end() - link.labelRange.end()});
        } else {
            excluded.push_back(link.range);
        }
    }
    if (excluded.empty())
        return;
    proseRanges = subtractRanges(excluded, proseRanges);
}

} // namespace zav
