/*
 * Turns a parsed Markdown text into an attributed string, one run of top-level nodes at a time.
 * The constructor picks the fonts and lays base attributes over the text; styleChildren then
 * visits the nodes, whose styling goes through helpers such as styleMarker and
 * applyParagraphStyle, and ends with finishPass. Those helpers write through writeAttributes,
 * which changes the string at once during the visits but logs the change while finishPass runs its
 * post passes. Code that reads attributes back during that phase therefore depends on flushWrites
 * having run first. The editor mode and the caret decide whether markup characters are shown,
 * revealed or hidden.
 */
#include "markdown/styler/MarkdownStyler.h"

#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownParser.h"
#include "markdown/styler/StylerPostPasses.h"
#include "platform/MainActor.h"
#include "shared/PerfSignposter.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>

namespace zav {

namespace {

// Cuts a range to the text, whatever its input: with length 10, {8, 4} becomes {8, 2} and {-3, 5}
// becomes {0, 2}. A negative length counts as zero, and a start past the end gives an empty range
// at the end.
TextRange clampedScope(TextRange range, qsizetype length)
{
    const qsizetype lo = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype hi = std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), lo, length);
    return {lo, hi - lo};
}

QFont sizedSystemFont(QFontDatabase::SystemFont kind, double size, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(kind);
    // Qt accepts only point sizes above zero, so zero and negative sizes become 1.
    font.setPointSizeF(size > 0 ? size : 1);
    if (bold)
        font.setBold(true);
    return font;
}

// Expects a single trait: a value other than italicTrait, a combination included, is answered by
// the weight alone. withTrait, in contrast, tests each bit and can add both.
bool hasTrait(const QFont& font, std::uint32_t trait)
{
    return trait == MarkdownStyler::italicTrait ? font.style() != QFont::StyleNormal : font.weight() >= QFont::Bold;
}

QFont withTrait(QFont font, std::uint32_t trait)
{
    if (trait & MarkdownStyler::italicTrait)
        font.setItalic(true);
    if (trait & MarkdownStyler::boldTrait)
        font.setBold(true);
    return font;
}

} // namespace

std::size_t MarkdownStyler::TraitFontKeyHash::operator()(const TraitFontKey& key) const noexcept
{
    return qHash(key.base) * 31 + key.trait;
}

// Measures the leading blanks as one string in the given font, so the result follows that font's
// metrics and not a fixed width per character. It looks only inside the range, clamped to the
// text, and returns 0 when the first character is not a space or tab.
double leadingWhitespaceWidth(TextRange range, QStringView text, const QFont& font)
{
    const TextRange clamped = clampedScope(range, text.size());
    qsizetype count = 0;
    while (count < clamped.length && (text[clamped.location + count] == u' ' || text[clamped.location + count] == u'\t'))
        ++count;
    if (count == 0)
        return 0;
    return QFontMetricsF(font).horizontalAdvance(text.mid(clamped.location, count).toString());
}

MarkdownStyler::MarkdownStyler(const QString& text, SourceMap map, TextRange passScope, const Settings& settings,
                               std::optional<TextRange> frontMatter, std::optional<std::vector<OutlineItem>> contents)
    : baseFontSize(settings.baseFontSize)
    , mode(settings.mode)
    , cursorPosition(settings.cursorPosition)
    , sourceText(text)
    , sourceMap(std::move(map))
    , theme(settings.theme)
    , frontMatterRange(frontMatter)
    , tableOfContents(std::move(contents))
    , layout{settings.theme, settings.mode}
    , sourceTables(settings.sourceTables)
    , wikiTargets(settings.wikiTargets)
    , codeOptions(settings.codeOptions)
    , scope(clampedScope(passScope, text.size()))
{
    assertMainActor("MarkdownStyler");
    // A theme may name no family, or one for which Theme::font gives nothing; both cases fall back
    // to the system font. The code font below follows the same rule, one point smaller: a base
    // size of 14 gives code at 13.
    const auto themedBase = theme.fontFamily ? Theme::font(*theme.fontFamily, baseFontSize, false) : std::nullopt;
    baseFont_ = themedBase ? *themedBase : sizedSystemFont(QFontDatabase::GeneralFont, baseFontSize);
    const double codeSize = baseFontSize - 1;
    const auto themedCode = theme.codeFontFamily ? Theme::font(*theme.codeFontFamily, codeSize, false) : std::nullopt;
    codeFont_ = themedCode ? *themedCode : sizedSystemFont(QFontDatabase::FixedFont, codeSize);

    TextAttributes base;
    base.font = baseFont_;
    base.color = Theme::color(theme.colors.text).value_or(systemColor(SystemColors::text()));
    // The base attributes cover the whole text even when the pass has a narrower scope, so text
    // outside the scope still has a font and a colour.
    attributedString = AttributedString(sourceText, base);
    // Sized once for a long note's elements instead of growing through many rehashes.
    if (mode == EditorMode::preview)
        syntaxElementIndex.reserve(static_cast<std::size_t>(scope.length / 32));
}

QColor MarkdownStyler::systemColor(const DynamicColor& colour) const { return colour.resolved(theme.drawingAppearance()); }

QFont MarkdownStyler::baseFont() const { return baseFont_; }

QFont MarkdownStyler::codeFont() const { return codeFont_; }

// Hidden markers stay in the text, so character positions are unchanged; a font of 0.01 points
// just leaves them almost no room.
const QFont& MarkdownStyler::hiddenMarkerFont()
{
    static const QFont font = sizedSystemFont(QFontDatabase::GeneralFont, 0.01);
    return font;
}

QColor MarkdownStyler::linkColor() const
{
    return Theme::color(theme.colors.link).value_or(systemColor(SystemColors::blue()));
}

// Tries the theme's own colour, then the code theme's background, then a system label colour at 20
// % opacity. The first answer is kept in codeBackground_ for the life of the styler, so a later
// change to the theme member would not show.
QColor MarkdownStyler::codeBackground() const
{
    if (!codeBackground_) {
        if (auto themed = Theme::color(theme.colors.codeBackground))
            codeBackground_ = *themed;
        else if (auto fromCodeTheme = theme.codeTheme ? CodeHighlighter::backgroundColor(*theme.codeTheme) : std::nullopt)
            codeBackground_ = *fromCodeTheme;
        else {
            QColor faint = systemColor(SystemColors::quaternaryLabel());
            faint.setAlphaF(0.2);
            codeBackground_ = faint;
        }
    }
    return *codeBackground_;
}

// An empty range at the very end of the text counts as inside, since its end equals the length.
bool MarkdownStyler::isInside(TextRange range) const
{
    return range.location >= 0 && range.length >= 0 && range.end() <= attributedString.length();
}

std::optional<TextRange> MarkdownStyler::elementRange(const SyntaxNode& node) const
{
    return MarkdownParser::usableRange(node, sourceMap);
}

// Stricter than elementRange: a range that reaches outside the attributed string gives none here,
// so the caller can write to the result without a bounds check.
std::optional<TextRange> MarkdownStyler::visitedRange(const SyntaxNode& node) const
{
    const auto range = elementRange(node);
    return range && isInside(*range) ? range : std::nullopt;
}

MarkdownStyler::MarkerVisibility MarkdownStyler::markerVisibility(TextRange element) const
{
    if (mode == EditorMode::source)
        return MarkerVisibility::shown;
    if (!cursorPosition)
        return MarkerVisibility::hidden;
    const qsizetype caret = *cursorPosition;
    // The caret reveals markers from one character before the element to one after its end, both
    // inclusive: for the element {10, 5}, positions 9 to 16.
    if (element.location - 1 <= caret && caret <= element.end() + 1)
        return MarkerVisibility::revealed;
    return MarkerVisibility::hidden;
}

void MarkdownStyler::recordSyntaxElement(TextRange marker, TextRange element)
{
    if (mode != EditorMode::preview)
        return;
    // Offsets count from the element's start, so they stay valid when an edit before the element
    // moves it: a marker at 13 in an element at 10 is stored as 3.
    const TextRange offset{marker.location - element.location, marker.length};
    // An element's markers mostly come one after another (opening, then closing): those need no
    // lookup in the index.
    if (!collectedSyntaxElements.empty() && collectedSyntaxElements.back().elementRange == element) {
        collectedSyntaxElements.back().markerOffsets.push_back(offset);
        return;
    }
    // The size before the append is the index the new element will get, so the map entry is right
    // as soon as emplace_back below has run. Removing or reordering entries of
    // collectedSyntaxElements would break these indices.
    const auto [it, added] = syntaxElementIndex.try_emplace(element, collectedSyntaxElements.size());
    if (!added) {
        collectedSyntaxElements[it->second].markerOffsets.push_back(offset);
        return;
    }
    SyntaxElement& recorded = collectedSyntaxElements.emplace_back();
    recorded.elementRange = element;
    recorded.markerOffsets.reserve(2); // most elements have an opening and a closing marker
    recorded.markerOffsets.push_back(offset);
}

// Returns true only when the marker was made invisible; a marker that is out of bounds, revealed
// or dimmed gives false. With forceHide, a theme that dims syntax hides the marker too, but the
// caret still reveals it and source mode still shows it.
bool MarkdownStyler::styleMarker(TextRange marker, TextRange element, bool forceHide)
{
    if (marker.location < 0 || marker.length < 0 || marker.end() > attributedString.length())
        return false;
    // Recorded before the visibility is known, so markers the caret currently reveals are
    // collected as well.
    recordSyntaxElement(marker, element);
    TextAttributes attributes;
    bool hidden = false;
    switch (markerVisibility(element)) {
    case MarkerVisibility::revealed:
        attributes.color = revealedMarkerColor();
        break;
    case MarkerVisibility::hidden:
        if (!theme.dimsSyntax || forceHide) {
            attributes.font = hiddenMarkerFont();
            attributes.color = QColor(Qt::transparent);
            hidden = true;
            break;
        }
        [[fallthrough]];
    case MarkerVisibility::shown:
        attributes.color = markerColor();
        break;
    }
    writeAttributes(marker, attributes);
    return hidden;
}

void MarkdownStyler::applyParagraphStyle(const ParagraphStyle& style, TextRange range, double spacing)
{
    if (sourceText.isEmpty() || range.location < 0 || range.location >= sourceText.size())
        return;
    const qsizetype firstLine = BlockLayout::lineRange(range.location, sourceText).location;
    // The end is at least one character past the first line's start, so an empty range still
    // styles its line, and end - 1 is a valid position for the lookup of the last line.
    const qsizetype end = std::min(std::max(range.end(), firstLine + 1), sourceText.size());
    const TextRange last = BlockLayout::lineRange(end - 1, sourceText);
    // A blank line after the block sets the spacing after it to 0, so the gap there is the blank
    // line alone and not both together.
    if (last.end() < sourceText.size()) {
        const TextRange next = BlockLayout::lineRange(last.end(), sourceText);
        const QStringView nextText = QStringView(sourceText).mid(next.location, next.length);
        if (std::all_of(nextText.begin(), nextText.end(), [](QChar c) { return c.isSpace(); }))
            spacing = 0;
    }
    // Lines beyond the scope are another pass's (a long paragraph styled a stretch at a time):
    // only the lines reaching into it are walked.
    qsizetype position = firstLine;
    // The walk starts at the line holding the character just before the scope, capped by the
    // block's end. Below, the inclusive test also takes in a line that starts exactly where the
    // scope ends.
    if (scope.location > firstLine)
        position = std::max(firstLine, BlockLayout::lineRange(std::min(scope.location - 1, end - 1), sourceText).location);
    while (position < end && position <= scope.end()) {
        const TextRange line = BlockLayout::lineRange(position, sourceText);
        if (line.length == 0)
            break;
        if (line.end() <= attributedString.length()) {
            // First and last are judged against the whole block, not against the stretch being
            // walked. Otherwise a pass starting in the middle of a long paragraph would give its
            // own first line the spacing before. A block of one line gets both spacings.
            TextAttributes paragraph;
            paragraph.paragraphStyle = BlockLayout::paragraphStyle(style, line.location == firstLine,
                line.location == last.location ? spacing : 0);
            writeAttributes(line, paragraph);
        }
        position = line.end();
    }
}

std::optional<QFont> MarkdownStyler::computeTraitFont(std::uint32_t trait, const QFont& base) const
{
    // Qt slants or emboldens a face that lacks the style when it draws, so a font with the
    // trait always exists; only a font that already carries the trait gives none.
    if (hasTrait(base, trait))
        return std::nullopt;
    return withTrait(base, trait);
}

void MarkdownStyler::applyTrait(std::uint32_t trait, TextRange range)
{
    if (range.location < 0 || range.length < 1 || range.end() > attributedString.length())
        return;
    // Changes are collected first and written after the enumeration, because setting a font splits
    // or merges the runs being enumerated. Both steps use attributedString directly, so font
    // writes still waiting in pendingWrites_ are not seen here.
    std::vector<std::pair<TextRange, QFont>> changes;
    attributedString.enumerateAttribute(AttributeName::font, range, [&](const QVariant& value, TextRange run) {
        const QFont base = value.isValid() ? value.value<QFont>() : baseFont_;
        const TraitFontKey key{base, trait};
        auto it = traitFonts.find(key);
        // A result of none is cached too, so a font that already has the trait is computed only
        // once.
        if (it == traitFonts.end())
            it = traitFonts.emplace(key, computeTraitFont(trait, base)).first;
        if (it->second)
            changes.emplace_back(run, *it->second);
        return true;
    });
    for (const auto& [run, font] : changes)
        attributedString.setFont(run, font);
}

QFont MarkdownStyler::traitFont(std::uint32_t trait, const QFont& font)
{
    return hasTrait(font, trait) ? font : withTrait(font, trait);
}

double MarkdownStyler::spaceWidth(const QFont& font) { return QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')); }

// Finds the emphasis markers from the text itself, counting up to three equal * or _ characters at
// each end. For "**bold**" at 0 the length is 8 and both counts are 2, which gives the markers {0,
// 2} and {6, 2}.
void MarkdownStyler::styleDelimiterMarkers(TextRange element)
{
    const qsizetype s = element.location;
    const qsizetype n = element.length;
    const qsizetype e = s + n;
    // Positions outside the text read as a null character, which is no delimiter, so the counts
    // stay 0 there.
    const auto at = [&](qsizetype i) { return i >= 0 && i < sourceText.size() ? sourceText[i] : QChar(); };
    const auto isDelimiter = [](QChar c) { return c == u'*' || c == u'_'; };
    qsizetype opening = 0;
    if (isDelimiter(at(s))) {
        opening = 1;
        if (s + 1 < e && at(s + 1) == at(s)) {
            opening = 2;
            if (s + 2 < e && at(s + 2) == at(s))
                opening = 3;
        }
    }
    qsizetype closing = 0;
    if (isDelimiter(at(e - 1))) {
        closing = 1;
        if (e - 2 >= s && at(e - 2) == at(e - 1)) {
            closing = 2;
            if (e - 3 >= s && at(e - 3) == at(e - 1))
                closing = 3;
        }
    }
    // With no content left between them, the two counts describe the same characters: "***" gives
    // 3 + 3 >= 3 and is left unstyled.
    if (opening + closing >= n)
        return;
    if (opening > 0)
        styleMarker({s, opening}, element);
    if (closing > 0)
        styleMarker({e - closing, closing}, element);
}

// Counts the lists among the node's ancestors; the node itself is not counted, even when it is a
// list.
int MarkdownStyler::listDepth(const SyntaxNode& node)
{
    int depth = 0;
    for (auto parent = node.parent(); parent; parent = parent->parent())
        depth += parent->kind() == SyntaxNode::Kind::list;
    return depth;
}

int MarkdownStyler::listNestingLevel(const SyntaxNode& node) { return std::max(listDepth(node) - 1, 0); }

// Ordered lists are skipped: an item of a bullet list inside an ordered list inside a bullet list
// has level 1 here but level 2 in listNestingLevel.
int MarkdownStyler::bulletNestingLevel(const SyntaxNode& node)
{
    int depth = 0;
    for (auto parent = node.parent(); parent; parent = parent->parent())
        depth += parent->kind() == SyntaxNode::Kind::list && !parent->isOrdered();
    return std::max(depth - 1, 0);
}

// Takes the marker, the blanks after it and a task box if one follows: "- [x] task" gives "- [x]
// ". The offset must point at the marker, because on indentation the scan stops at the marker and
// returns only the blanks. The search sees at most 16 characters and ends at a line break.
QString MarkdownStyler::listItemPrefix(qsizetype offset, QStringView text)
{
    if (offset < 0 || offset >= text.size())
        return QString();
    const QStringView window = text.mid(offset, 16);
    qsizetype taken = 0;
    bool blankSeen = false;
    for (; taken < window.size(); ++taken) {
        const QChar c = window[taken];
        if (c == u'\n' || c == u'\r')
            break;
        if (c == u' ' || c == u'\t')
            blankSeen = true;
        else if (blankSeen)
            break;
    }
    QString prefix = window.left(taken).toString();
    const QStringView rest = window.mid(taken);
    if (rest.size() > 2 && rest[0] == u'[' && rest[2] == u']') {
        prefix += rest.left(3);
        if (rest.size() > 3 && rest[3] == u' ')
            prefix += u' ';
    }
    return prefix;
}

TextRange MarkdownStyler::lastLineRange(TextRange range) const
{
    if (sourceText.isEmpty())
        return {0, 0};
    // An empty range falls back to its own location, and a range reaching past the text to the
    // last character.
    const qsizetype position = std::min(sourceText.size() - 1, std::max(range.location, range.end() - 1));
    return BlockLayout::lineRange(std::max<qsizetype>(position, 0), sourceText);
}

// Looks at the line holding the heading's last character, then at the one after it, so it works
// whether or not the range includes the underline. For "Title\n===" both {0, 9} and {0, 5} give
// {6, 3}. Surrounding white space is left out of the result, and a line mixing = and - does not
// match.
std::optional<TextRange> MarkdownStyler::setextUnderlineRange(TextRange heading) const
{
    const qsizetype s = heading.location;
    if (s < 0 || s >= sourceText.size())
        return std::nullopt;
    const qsizetype lastPosition = std::min(s + std::max<qsizetype>(heading.length - 1, 0), sourceText.size() - 1);
    TextRange candidate = BlockLayout::lineRange(lastPosition, sourceText);
    for (int i = 0; i < 2; ++i) {
        // A line that starts before the heading holds text that is not part of it, so it cannot be
        // the underline.
        if (candidate.length > 0 && candidate.location >= s) {
            const QStringView line = QStringView(sourceText).mid(candidate.location, candidate.length);
            qsizetype lead = 0;
            while (lead < line.size() && line[lead].isSpace())
                ++lead;
            qsizetype end = line.size();
            while (end > lead && line[end - 1].isSpace())
                --end;
            const QStringView trimmed = line.mid(lead, end - lead);
            if (!trimmed.isEmpty() && (trimmed[0] == u'=' || trimmed[0] == u'-')
                && std::all_of(trimmed.begin(), trimmed.end(), [&](QChar c) { return c == trimmed[0]; }))
                return TextRange{candidate.location + lead, trimmed.size()};
        }
        if (candidate.end() >= sourceText.size())
            break;
        candidate = BlockLayout::lineRange(candidate.end(), sourceText);
    }
    return std::nullopt;
}

std::optional<TextRange> MarkdownStyler::defaultVisit(const SyntaxNode& node)
{
    visitChildren(node);
    return elementRange(node);
}

// Only records the ranges and styles nothing; children without a usable range are left out, so
// indices in topLevelBlocks need not match child indices.
void MarkdownStyler::addTopLevelBlocks(const SyntaxNode& document)
{
    const qsizetype count = document.childCount();
    topLevelBlocks.reserve(topLevelBlocks.size() + static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        if (const auto range = elementRange(document.child(i)))
            topLevelBlocks.push_back(*range);
}

// Styles the children from lo up to but not including hi. Both are clamped, so hi below lo visits
// nothing, yet finishPass still runs. A child without a usable range is visited all the same and
// is only missing from topLevelBlocks.
const AttributedString& MarkdownStyler::styleChildren(qsizetype lo, qsizetype hi, const SyntaxDocument& document)
{
    assertMainActor("MarkdownStyler::styleChildren");
    const SyntaxNode root = document.root();
    const qsizetype count = root.childCount();
    const qsizetype first = std::clamp<qsizetype>(lo, 0, count);
    const qsizetype last = std::clamp<qsizetype>(hi, first, count);
    for (qsizetype i = first; i < last; ++i) {
        const SyntaxNode child = root.child(i);
        if (const auto range = elementRange(child))
            topLevelBlocks.push_back(*range);
        visit(child);
    }
    finishPass();
    return attributedString;
}

void MarkdownStyler::finishPass()
{
    // Each pass is its own signpost interval, so a profile shows its share of the pass.
    // The passes write all over the text, not front to back as the visits do; each write into
    // the long run list of a full pass would move every run after it. Their writes are logged
    // and laid over the runs in one sweep (before the entity pass, which reads fonts, and after it).
    deferWrites_ = true;
    const ScopeMarks marks(QStringView(sourceText).mid(scope.location, scope.length));
    // Declared after marks, so it is destroyed first and does not outlive the marks it was given.
    const ScopeMarksInUse marksInUse(*this, marks);
    for (const StylerPostPass& pass : stylerPostPasses()) {
        if (!pass.run)
            continue;
        if (pass.run == &MarkdownStyler::applyEntities)
            flushWrites();
        const PerfInterval interval(QString::fromLatin1(pass.name));
        (this->*pass.run)();
    }
    // Runs after the last pass, so it can hide again what a pass has made visible, and before the
    // flush, which carries its writes into the string.
    rehideHiddenSources();
    flushWrites();
    deferWrites_ = false;
    // Needs the flush above: the fixes are worked out from the string's own paragraph styles,
    // where logged writes would still be absent.
    fixAttributesInScope();
}

void MarkdownStyler::fixAttributesInScope()
{
    // The shared fix-up widens to whole paragraphs; a region's pass must not write outside it.
    for (const auto& [range, style] : attributedString.paragraphStyleFixes(scope)) {
        // Keeps only the part shared with the scope: a fix for 0 to 50 with a scope of 20 to 40 is
        // written to {20, 20}.
        const qsizetype lo = std::max(range.location, scope.location);
        const qsizetype hi = std::min(range.end(), scope.end());
        if (lo < hi)
            attributedString.setParagraphStyle({lo, hi - lo}, style);
    }
}

} // namespace zav

namespace zav {

// Ranges are cut to the string and empty ones dropped, so callers may pass a range that runs over
// the end. In a direct write the removals follow the additions, so a name present in both ends up
// removed.
void MarkdownStyler::writeAttributes(TextRange range, const TextAttributes& added, std::vector<QString> removed)
{
    const TextRange clamped = clampedRange(range, attributedString.length());
    if (clamped.length < 1)
        return;
    if (!deferWrites_) {
        attributedString.addAttributes(clamped, added);
        for (const QString& name : removed)
            attributedString.removeAttribute(clamped, name);
        return;
    }
    // Runs of equal writes (markers, hidden sources) share one attribute record.
    if (!pendingWrites_.empty() && *pendingWrites_.back().added == added) {
        // Only the attributes are compared and shared; each log entry keeps its own range and its
        // own list of removed names.
        AttributedString::SharedAttributes same = pendingWrites_.back().added;
        pendingWrites_.push_back({clamped, std::move(same), std::move(removed)});
        return;
    }
    pendingWrites_.push_back({clamped, added, std::move(removed)});
}

void MarkdownStyler::writeColor(TextRange range, const QColor& colour)
{
    TextAttributes attributes;
    attributes.color = colour;
    writeAttributes(range, attributes);
}

void MarkdownStyler::flushWrites()
{
    if (pendingWrites_.empty())
        return;
    const PerfInterval interval(QStringLiteral("post-pass writes"));
    attributedString.applyChanges(pendingWrites_);
    // Emptied so that the next flush of the same pass does not apply these writes a second time.
    pendingWrites_.clear();
}

} // namespace zav
