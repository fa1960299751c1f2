#include "editor/text/styling/IncrementalStyling.h"
#include "editor/text/styling/TextBeforeEdit.h"

#include "markdown/MarkdownSource.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace zav::IncrementalStyling {

namespace {

// A region that stays unsafe after this many widenings is given up on: a full pass is cheaper.
constexpr int maxIterations = 128;

TextRange clampedRangeOf(TextRange range, qsizetype length)
{
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, length);
    return {from, to - from};
}

bool isBoundaryUnit(QChar c)
{
    static const std::array<bool, 128> set = [] {
        std::array<bool, 128> s{};
        for (char u : QByteArrayView(" \t-+*0123456789<`~$\f"))
            s[static_cast<unsigned char>(u)] = true;
        return s;
    }();
    const char16_t u = c.unicode();
    return u < 128 && set[u];
}

const QRegularExpression& definitionPattern()
{
    static const QRegularExpression pattern(MarkdownSource::referenceDefinitionExpression(),
        QRegularExpression::MultilineOption);
    return pattern;
}

// The starts of the HTML blocks that only an end marker closes (comments, processing
// instructions, CDATA, declarations, and script, pre, style and textarea elements), one capture
// for each kind. The other HTML blocks end at a blank line, and a stretch ends after one.
const QRegularExpression& markerClosedHTMLStartPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^ {0,3}<(?:(!--)|(\?)|(!\[CDATA\[)|(![A-Za-z])|((?i:script|pre|style|textarea)(?=[ \t>]|$))))"),
        QRegularExpression::MultilineOption);
    return pattern;
}

// The kind of HTML block a match of the pattern above starts: the number of its capture.
int markerClosedKindOf(const QRegularExpressionMatch& start)
{
    for (int kind = 1; kind < 5; ++kind)
        if (start.hasCaptured(kind))
            return kind;
    return 5;
}

// Whether `text` holds the end marker of an HTML block of `kind` (a capture of the pattern above).
bool holdsEndMarker(QStringView text, int kind)
{
    switch (kind) {
    case 1:
        return text.contains(u"-->");
    case 2:
        return text.contains(u"?>");
    case 3:
        return text.contains(u"]]>");
    case 4:
        return text.contains(u'>');
    default:
        break;
    }
    for (const QStringView end : {QStringView(u"</script>"), QStringView(u"</pre>"), QStringView(u"</style>"),
             QStringView(u"</textarea>")})
        if (text.contains(end, Qt::CaseInsensitive))
            return true;
    return false;
}

// Whether the end marker of the HTML block `start` opens lies after it in `text`.
bool closedAfter(QStringView text, const QRegularExpressionMatch& start)
{
    return holdsEndMarker(text.sliced(start.capturedEnd()), markerClosedKindOf(start));
}

// A line that starts an HTML block a blank line ends: a block-level tag, which may interrupt a
// paragraph (capture 1), or any other open or closing tag alone on its line, which may not.
const QRegularExpression& blankClosedHTMLStartPattern()
{
    static const QRegularExpression pattern = [] {
        const QString blockTags = QStringLiteral(
            "address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir"
            "|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[1-6]|head|header|hr|html|iframe"
            "|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|search|section|source"
            "|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul");
        const QString openTag = QStringLiteral(R"re(<[A-Za-z][A-Za-z0-9-]*+(?:[ \t]++[A-Za-z_:][A-Za-z0-9_.:-]*+)re"
                                               R"re((?:[ \t]*+=[ \t]*+(?:[^ \t"'=<>`]++|'[^']*+'|"[^"]*+"))?+)*+[ \t]*+/?>)re");
        const QString closingTag = QStringLiteral(R"re(</[A-Za-z][A-Za-z0-9-]*+[ \t]*+>)re");
        return QRegularExpression(QStringLiteral("^ {0,3}(?:(</?(?i:") + blockTags
            + QStringLiteral(R"re()(?:[ \t>]|/>|$))|(?:)re") + openTag + u'|' + closingTag + QStringLiteral(R"re()[ \t]*+$))re"));
    }();
    return pattern;
}

template <typename Text>
qsizetype lineStartOf(qsizetype position, const Text& text)
{
    return lineRangeIn(text, std::clamp<qsizetype>(position, 0, text.size())).location;
}

template <typename Text>
bool isBlankLine(TextRange line, const Text& text)
{
    for (qsizetype i = line.location; i < line.end(); ++i) {
        const char16_t u = text[i].unicode();
        if (u != ' ' && u != '\t' && u != '\n' && u != '\r')
            return false;
    }
    return true;
}

// The line just before `position` (a line start) is blank.
template <typename Text>
bool isLineBeforeBlank(qsizetype position, const Text& text)
{
    if (position <= 0 || position > text.size())
        return false;
    return isBlankLine(lineRangeIn(text, position - 1), text);
}

// Whole lines from the line of `from` through the line holding `to`.
template <typename Text>
TextRange editedLines(qsizetype from, qsizetype to, const Text& text)
{
    const qsizetype first = lineStartOf(from, text);
    const TextRange last = lineRangeIn(text, std::clamp<qsizetype>(to, 0, text.size()));
    return {first, std::max(last.end(), first) - first};
}

template <typename Text>
bool containsIn(const Text& text, TextRange range, QStringView needle, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    const TextRange r = clampedRangeOf(range, text.size());
    QString scratch;
    return slicedIn(text, r.location, r.length, scratch).contains(needle, cs);
}

// A link reference definition, a table's metadata comment, or an HTML block whose end marker does
// not follow inside the stretch: such a block may run on past any blank line, so a parse of the
// stretch alone could end it where the whole text's does not.
bool matchesStructurePattern(QStringView stretch)
{
    // The stretch is searched on its own, so its start counts as a line start. A match that
    // fails (its limits reached) may have missed a change: it counts as one.
    // A table's metadata comment is styled with the table before it, which the stretch may not hold.
    if (stretch.contains(u"zav:table"))
        return true;
    const QString searched = stretch.toString();
    const QRegularExpressionMatch definition = definitionPattern().match(searched);
    if (definition.hasMatch() || !definition.isValid())
        return true;
    QRegularExpressionMatchIterator starts = markerClosedHTMLStartPattern().globalMatch(searched);
    if (!starts.isValid())
        return true;
    while (starts.hasNext()) {
        const QRegularExpressionMatch start = starts.next();
        if (!start.isValid() || !closedAfter(searched, start))
            return true;
    }
    return false;
}

// Only spaces and tabs (`line` without its terminator).
bool isBlankLineText(QStringView line)
{
    for (const QChar c : line)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

// Reads a stretch line by line as if it stood alone: which lines open and close fenced code, and,
// when it honours HTML blocks, which lines an HTML block holds (a fence line there is HTML).
struct StretchLineReader {
    bool honoursHTMLBlocks = true;
    std::optional<MarkdownSource::OpeningFence> fence;
    int htmlKind = 0; // 0: none; 1 to 5: ended by an end marker (a capture of its start pattern); 6: by a blank line
    bool inParagraph = false;

    void read(QStringView line)
    {
        const bool blank = isBlankLineText(line);
        if (fence) {
            if (MarkdownSource::isClosingFence(line, fence->character, fence->runLength))
                fence.reset();
            return;
        }
        if (htmlKind != 0) {
            if (htmlKind == 6 ? blank : holdsEndMarker(line, htmlKind))
                htmlKind = 0;
            return;
        }
        if (blank) {
            inParagraph = false;
            return;
        }
        fence = MarkdownSource::openingFence(line);
        if (fence) {
            inParagraph = false;
            return;
        }
        if (honoursHTMLBlocks && startsHTMLBlock(line)) {
            inParagraph = false;
            return;
        }
        inParagraph = true;
    }

    // Takes the HTML block `line` starts, when it starts one where it stands.
    bool startsHTMLBlock(QStringView line)
    {
        qsizetype lead = 0;
        while (lead < 3 && lead < line.size() && line[lead] == u' ')
            ++lead;
        if (lead >= line.size() || line[lead] != u'<')
            return false;
        const QString searched = line.toString();
        const QRegularExpressionMatch markerClosed = markerClosedHTMLStartPattern().match(searched);
        if (markerClosed.hasMatch()) {
            const int kind = markerClosedKindOf(markerClosed);
            htmlKind = closedAfter(searched, markerClosed) ? 0 : kind;
            return true;
        }
        const QRegularExpressionMatch blankClosed = blankClosedHTMLStartPattern().match(searched);
        if (!blankClosed.hasMatch() || (!blankClosed.hasCaptured(1) && inParagraph))
            return false;
        htmlKind = 6;
        return true;
    }
};

// Whether a fence opened on a line of `stretch` is still open at its end, the stretch read line
// by line as if it stood alone. A stretch parsed alone closes such code at its end, where the
// whole text runs it on: a fence line an edit takes out of an HTML block (or a paragraph) opens
// code past the stretch without any fence line being edited. Fence lines inside an HTML block
// are HTML; the stretch is read both so and with every fence line taken as a fence, and either
// reading that ends in code counts, so that a line the reading takes for the wrong kind of block
// cannot hide such a fence.
bool leavesFenceOpen(QStringView stretch)
{
    if (!stretch.contains(u"```") && !stretch.contains(u"~~~"))
        return false;
    StretchLineReader withHTML;
    StretchLineReader fencesOnly;
    fencesOnly.honoursHTMLBlocks = false;
    const bool holdsHTML = stretch.contains(u'<');
    for (qsizetype at = 0; at < stretch.size();) {
        qsizetype end = stretch.indexOf(u'\n', at);
        if (end < 0)
            end = stretch.size();
        QStringView line = stretch.sliced(at, end - at);
        if (line.endsWith(u'\r'))
            line.chop(1);
        fencesOnly.read(line);
        if (holdsHTML)
            withHTML.read(line);
        at = end + 1;
    }
    return fencesOnly.fence.has_value() || (holdsHTML && withHTML.fence.has_value());
}

std::optional<TextRange> frontMatterOf(QStringView text)
{
    return MarkdownSource::frontMatterRange(text);
}

// The front matter is read from the text's start, where the earlier text and the one now agree
// up to the edit: a front matter closed on a whole line before it is the same in both, and a
// text whose first line is no "---" has none. Only an edit in or around a front matter reads
// the earlier text whole.
std::optional<TextRange> frontMatterOf(const TextBeforeEdit& text)
{
    if (text.isUnedited())
        return MarkdownSource::frontMatterRange(text.now);
    // The first line, without its break, is "---".
    QString scratch;
    if (text.size() < 3 || text.sliced(0, 3, scratch) != u"---"
        || (text.size() > 3 && !TextParagraphs::isLineTerminator(text[3])))
        return std::nullopt;
    const QStringView same = text.now.first(std::min(text.edit.start, text.now.size()));
    if (const auto found = MarkdownSource::frontMatterRange(same);
        found && TextParagraphs::lineRange(same, found->end() - 3).end() < same.size())
        return found;
    return MarkdownSource::frontMatterRange(text.toString());
}

template <typename Text>
bool hasFrontMatterReaching(qsizetype start, const Text& text)
{
    const std::optional<TextRange> frontMatter = frontMatterOf(text);
    return frontMatter && start < frontMatter->end();
}

// Replaces the cached entries keyed in [start, oldEnd) by `fresh` and moves the ones behind by
// the length change, in place: the entries that stay are neither copied nor reallocated, so a
// chunk of a long text costs what the chunk holds, not what the whole text holds. `shift` moves
// one entry where it lies (a copy of each entry behind the edit was most of a keystroke's cost in
// a long note).
template <typename Entry, typename Key, typename Shift>
Splice spliceInPlace(std::vector<Entry>& cached, std::vector<Entry>&& fresh, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd, Key key, Shift shift)
{
    const qsizetype delta = newEnd - oldEnd;
    auto firstAtOrAfter = [&](qsizetype location) {
        return std::partition_point(cached.begin(), cached.end(),
            [&](const Entry& e) { return key(e) < location; });
    };
    const auto a = firstAtOrAfter(start);
    const auto b = std::max(a, firstAtOrAfter(oldEnd));
    if (delta != 0) {
        for (auto it = b; it != cached.end(); ++it)
            shift(*it, delta);
    }
    const auto from = a - cached.begin();
    const auto replaced = b - a;
    const auto count = static_cast<std::ptrdiff_t>(fresh.size());
    const auto common = std::min(replaced, count);
    std::move(fresh.begin(), fresh.begin() + common, cached.begin() + from);
    if (replaced > count)
        cached.erase(cached.begin() + from + count, cached.begin() + from + replaced);
    else
        cached.insert(cached.begin() + from + common, std::make_move_iterator(fresh.begin() + common),
            std::make_move_iterator(fresh.end()));
    return {qsizetype(from), qsizetype(replaced), qsizetype(count), delta};
}

template <typename Entry, typename Key, typename Shift>
std::vector<Entry> splice(const std::vector<Entry>& cached, const std::vector<Entry>& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd, Key key, Shift shift)
{
    std::vector<Entry> result = cached;
    spliceInPlace(result, std::vector<Entry>(fresh), start, oldEnd, newEnd, key, shift);
    return result;
}

template <typename Text>
bool isSafeBoundaryIn(qsizetype position, const Text& text)
{
    if (position <= 0 || position > text.size() || lineStartOf(position, text) != position)
        return false;
    if (!isLineBeforeBlank(position, text))
        return false;
    qsizetype p = position;
    while (p < text.size()) {
        const TextRange line = lineRangeIn(text, p);
        if (line.length == 0)
            break;
        if (!isBlankLine(line, text))
            return !isBoundaryUnit(text[line.location]);
        p = line.end();
    }
    return true;
}

template <typename Text>
bool fenceMarkersIn(const Text& text, TextRange range)
{
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, text.size());
    QString scratch;
    const QStringView searched = slicedIn(text, from, to - from, scratch);
    for (QStringView marker : {QStringView(u"```"), QStringView(u"~~~")}) {
        qsizetype position = from;
        while (position < to) {
            qsizetype found = searched.indexOf(marker, position - from);
            if (found < 0)
                break;
            found += from;
            const TextRange line = lineRangeIn(text, found);
            for (qsizetype i = line.location; i < found; ++i) {
                if (text[i] != marker[0])
                    return false;
            }
            if (line.end() <= found)
                break;
            position = line.end();
        }
    }
    return true;
}

} // namespace

bool isSafeBoundary(qsizetype position, QStringView text)
{
    return isSafeBoundaryIn(position, text);
}

bool fenceMarkersAtLineStarts(QStringView text, TextRange range)
{
    return fenceMarkersIn(text, range);
}

std::size_t firstBlockEndingAtOrAfter(qsizetype location, const std::vector<TextRange>& blocks)
{
    if (blocks.empty())
        return 0;
    const auto it = std::partition_point(blocks.begin(), blocks.end(),
        [&](const TextRange& b) { return b.end() < location; });
    return std::min<std::size_t>(it - blocks.begin(), blocks.size() - 1);
}

std::size_t lastBlockStartingAtOrBefore(qsizetype location, const std::vector<TextRange>& blocks)
{
    const auto it = std::partition_point(blocks.begin(), blocks.end(),
        [&](const TextRange& b) { return b.location <= location; });
    const std::size_t count = it - blocks.begin();
    return count == 0 ? 0 : count - 1;
}

namespace {

template <typename OldText>
bool changesStructureIn(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const OldText& oldText,
    QStringView newText, const std::vector<TextRange>& blockMath, const LinkDefinitions* definitions,
    bool hasTableOfContents)
{
    const bool definitionsUnwritten = definitions && !definitions->complete;
    if (hasFrontMatterReaching(start, oldText) || hasFrontMatterReaching(start, newText))
        return true;
    if (hasTableOfContents)
        return true;
    for (const TextRange& math : blockMath) {
        const bool intersects = std::max(math.location, start) < std::min(math.end(), oldEnd);
        if (intersects || math.location == start)
            return true;
    }
    const auto changes = [&](const auto& text, TextRange range) {
        const TextRange r = clampedRangeOf(range, text.size());
        QString scratch;
        const QStringView stretch = slicedIn(text, r.location, r.length, scratch);
        return stretch.contains(u"$$") || !fenceMarkersIn(text, range) || stretch.contains(u"[TOC]", Qt::CaseInsensitive)
            || (definitionsUnwritten && stretch.contains(u"[")) || matchesStructurePattern(stretch)
            || (r.end() < text.size() && leavesFenceOpen(stretch));
    };
    return changes(oldText, TextRange{start, oldEnd - start}) || changes(newText, TextRange{start, newEnd - start});
}

template <typename OldText>
std::optional<Region> regionIn(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const OldText& oldText,
    QStringView newText, const Context& context, RegionForm form)
{
    const std::vector<TextRange>& blocks = context.blocks;
    const qsizetype oldLength = oldText.size();
    const qsizetype newLength = newText.size();
    const qsizetype delta = newEnd - oldEnd;
    if (blocks.empty() || start < 0 || oldEnd < start || delta != newLength - oldLength || oldEnd > oldLength
        || newEnd > newLength)
        return std::nullopt;

    const auto count = static_cast<qsizetype>(blocks.size());
    const auto i = static_cast<qsizetype>(firstBlockEndingAtOrAfter(start, blocks));
    const auto j = static_cast<qsizetype>(lastBlockStartingAtOrBefore(oldEnd, blocks));
    qsizetype lower = std::max<qsizetype>(std::min(i, j) - 1, 0);
    qsizetype upper = std::min<qsizetype>(std::max(i, j) + 1, count - 1);
    auto blockLineStart = [&](qsizetype index) {
        return lineStartOf(std::min(blocks[index].location, oldLength), oldText);
    };

    std::optional<Region> found;
    for (int iteration = 0; iteration < maxIterations && !found; ++iteration) {
        qsizetype s = blockLineStart(lower);
        bool settled = false; // the lower end fell back to the text's start
        if (start < s) {
            if (lower > 0) {
                --lower;
                continue;
            }
            s = 0;
            settled = true;
        }
        if (!settled && s > 0) {
            const bool touchesFirstLine = start < lineRangeIn(oldText, s).end();
            const bool safe = touchesFirstLine
                ? isSafeBoundaryIn(s, oldText) && s <= newLength && isSafeBoundaryIn(s, newText)
                : isLineBeforeBlank(s, oldText);
            if (!safe) {
                if (lower > 0) {
                    --lower;
                    continue;
                }
                s = 0;
                settled = true;
            }
        }
        if (!settled && lower > 0) {
            const qsizetype p = blockLineStart(lower - 1);
            if (p < s && !fenceMarkersIn(oldText, TextRange{p, s - p})) {
                --lower;
                continue;
            }
        }

        ++upper;
        const qsizetype e = upper < count ? blockLineStart(upper) : oldLength;
        if (e < oldEnd)
            continue;
        if (e >= oldLength) {
            found = Region{s, e, e + delta};
            break;
        }
        if (e > 0 && !isSafeBoundaryIn(e, oldText))
            continue;
        const qsizetype n = e + delta;
        if (n > 0 && (n > newLength || !isSafeBoundaryIn(n, newText)))
            continue;
        found = Region{s, e, n};
    }
    if (!found)
        return std::nullopt;

    if (changesStructureIn(found->start, found->oldEnd, found->newEnd, oldText, newText, context.blockMath,
            context.linkDefinitions.get(), context.hasTableOfContents))
        return std::nullopt;
    if (form == RegionForm::range)
        return found;

    const auto holdsFence = [](const auto& text, TextRange lines) {
        return containsIn(text, lines, u"```") || containsIn(text, lines, u"~~~");
    };
    if (holdsFence(newText, editedLines(start, newEnd, newText)) || holdsFence(oldText, editedLines(start, oldEnd, oldText)))
        return std::nullopt;
    return found;
}

} // namespace

bool changesStructure(qsizetype start, qsizetype oldEnd, qsizetype newEnd, QStringView oldText,
    QStringView newText, const std::vector<TextRange>& blockMath, const LinkDefinitions* definitions,
    bool hasTableOfContents)
{
    return changesStructureIn(start, oldEnd, newEnd, oldText, newText, blockMath, definitions, hasTableOfContents);
}

std::optional<Region> region(qsizetype start, qsizetype oldEnd, qsizetype newEnd, QStringView oldText,
    QStringView newText, const Context& context, RegionForm form)
{
    return regionIn(start, oldEnd, newEnd, oldText, newText, context, form);
}

std::optional<Region> region(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const TextBeforeEdit& oldText,
    QStringView newText, const Context& context, RegionForm form)
{
    // Nothing edited: the earlier text is the one now, read whole.
    if (oldText.isUnedited())
        return regionIn(start, oldEnd, newEnd, oldText.now, newText, context, form);
    return regionIn(start, oldEnd, newEnd, oldText, newText, context, form);
}

namespace {

qsizetype keyOf(const SyntaxElement& e) { return e.elementRange.location; }
qsizetype keyOf(const BlockPreview& p) { return p.blockRange.location; }
qsizetype keyOf(const OutlineItem& h) { return h.range.location; }
qsizetype keyOf(const BlockDecoration& d) { return d.range.location; }
qsizetype keyOf(const WikiLink& l) { return l.range.location; }
qsizetype keyOf(const TextRange& r) { return r.location; }

void shiftInPlace(SyntaxElement& e, qsizetype delta)
{
    e.elementRange.location += delta; // markers are relative to the element
}
void shiftInPlace(BlockPreview& p, qsizetype delta)
{
    p.blockRange.location += delta;
    p.anchorRange.location += delta;
}
void shiftInPlace(OutlineItem& h, qsizetype delta) { h.range.location += delta; }
void shiftInPlace(BlockDecoration& d, qsizetype delta) { shiftDecorationInPlace(d, delta); }
void shiftInPlace(WikiLink& l, qsizetype delta)
{
    l.range.location += delta;
    l.labelRange.location += delta;
    for (TextRange& r : l.syntaxRanges)
        r.location += delta;
}
void shiftInPlace(TextRange& r, qsizetype delta) { r.location += delta; }

template <typename Entry>
std::vector<Entry> spliceCopy(const std::vector<Entry>& cached, const std::vector<Entry>& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd)
{
    return splice(cached, fresh, start, oldEnd, newEnd, [](const Entry& e) { return keyOf(e); },
        [](Entry& e, qsizetype delta) { shiftInPlace(e, delta); });
}

template <typename Entry>
Splice spliceMoving(std::vector<Entry>& cached, std::vector<Entry>&& fresh, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd)
{
    return spliceInPlace(cached, std::move(fresh), start, oldEnd, newEnd, [](const Entry& e) { return keyOf(e); },
        [](Entry& e, qsizetype delta) { shiftInPlace(e, delta); });
}

} // namespace

std::vector<SyntaxElement> spliceSyntaxElements(const std::vector<SyntaxElement>& cached,
    const std::vector<SyntaxElement>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd)
{
    return spliceCopy(cached, fresh, start, oldEnd, newEnd);
}

std::vector<BlockPreview> spliceBlockPreviews(const std::vector<BlockPreview>& cached,
    const std::vector<BlockPreview>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd)
{
    return spliceCopy(cached, fresh, start, oldEnd, newEnd);
}

std::vector<OutlineItem> spliceHeadings(const std::vector<OutlineItem>& cached,
    const std::vector<OutlineItem>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd)
{
    return spliceCopy(cached, fresh, start, oldEnd, newEnd);
}

std::vector<BlockDecoration> spliceBlockDecorations(const std::vector<BlockDecoration>& cached,
    const std::vector<BlockDecoration>& fresh, qsizetype start, qsizetype oldEnd, qsizetype newEnd)
{
    return spliceCopy(cached, fresh, start, oldEnd, newEnd);
}

std::vector<WikiLink> spliceWikiLinks(const std::vector<WikiLink>& cached, const std::vector<WikiLink>& fresh,
    qsizetype start, qsizetype oldEnd, qsizetype newEnd)
{
    return spliceCopy(cached, fresh, start, oldEnd, newEnd);
}

std::vector<TextRange> spliceRanges(const std::vector<TextRange>& cached, const std::vector<TextRange>& fresh,
    qsizetype start, qsizetype oldEnd, qsizetype newEnd)
{
    return spliceCopy(cached, fresh, start, oldEnd, newEnd);
}

Splice spliceInto(std::vector<SyntaxElement>& cached, std::vector<SyntaxElement>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd)
{
    return spliceMoving(cached, std::move(fresh), start, oldEnd, newEnd);
}

Splice spliceInto(std::vector<BlockPreview>& cached, std::vector<BlockPreview>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd)
{
    return spliceMoving(cached, std::move(fresh), start, oldEnd, newEnd);
}

Splice spliceInto(std::vector<OutlineItem>& cached, std::vector<OutlineItem>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd)
{
    return spliceMoving(cached, std::move(fresh), start, oldEnd, newEnd);
}

Splice spliceInto(std::vector<BlockDecoration>& cached, std::vector<BlockDecoration>&& fresh, qsizetype start,
    qsizetype oldEnd, qsizetype newEnd)
{
    return spliceMoving(cached, std::move(fresh), start, oldEnd, newEnd);
}

Splice spliceInto(std::vector<WikiLink>& cached, std::vector<WikiLink>&& fresh, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd)
{
    return spliceMoving(cached, std::move(fresh), start, oldEnd, newEnd);
}

Splice spliceInto(std::vector<TextRange>& cached, std::vector<TextRange>&& fresh, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd)
{
    return spliceMoving(cached, std::move(fresh), start, oldEnd, newEnd);
}

std::vector<TextRange> clipRanges(const std::vector<TextRange>& ranges, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd)
{
    const qsizetype delta = newEnd - oldEnd;
    std::vector<TextRange> result;
    result.reserve(ranges.size() + 1);
    for (const TextRange& r : ranges) {
        const qsizetype p = r.location;
        const qsizetype q = r.end();
        if (p < start) {
            const qsizetype end = std::min(start, q);
            result.push_back({p, end - p});
        }
        if (q > oldEnd) {
            const qsizetype from = std::max(p, oldEnd);
            result.push_back({from + delta, q - from});
        }
    }
    return result;
}

void SpliceLog::restart(qsizetype listSize)
{
    static quint64 lastEpoch = 0;
    epoch = ++lastEpoch;
    splices.clear();
    size = listSize;
}

void SpliceLog::record(const Splice& splice, qsizetype sizeBefore, qsizetype sizeAfter)
{
    if (epoch == 0 || sizeBefore != size || splices.size() >= maximumSplices) {
        restart(sizeAfter);
        return;
    }
    splices.push_back(splice);
    size = sizeAfter;
}

BlockDecoration shiftDecoration(const BlockDecoration& decoration, qsizetype delta)
{
    BlockDecoration shifted = decoration;
    shiftDecorationInPlace(shifted, delta);
    return shifted;
}

WikiLink shiftWikiLink(const WikiLink& link, qsizetype delta)
{
    WikiLink shifted = link;
    shiftInPlace(shifted, delta);
    return shifted;
}


} // namespace zav::IncrementalStyling
