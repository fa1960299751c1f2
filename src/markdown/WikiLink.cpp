/*
 * Reads wiki links such as "[[Note#Part|label]]" out of plain text and turns them into references,
 * ranges and URLs. Scanning walks the text for "[[", lets the single-link parser check the
 * brackets, and drops links that meet an excluded range, such as the code ranges computed here.
 * The parser splits the inner text into target, anchor and alias, then derives the label range and
 * the syntax around it. Ranges are offsets into the whole text passed in, even when only a window
 * of it is searched. Nothing is kept between calls except a compiled pattern.
 */
#include "markdown/WikiLink.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace zav {

namespace {

// Takes in every Unicode space separator, such as the no-break space, but no line break.
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimSpacesAndTabs(QStringView s)
{
    while (!s.isEmpty() && isSpaceOrTab(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isSpaceOrTab(s.back()))
        s.chop(1);
    return s;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isWhitespaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    return isSpaceOrTab(c) || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The first whole character equal to `c` (a "|" carrying a combining mark is not a "|").
qsizetype findCharacter(QStringView text, char16_t c)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype next = finder.toNextBoundary();
        // The finder reports -1 when it has no further boundary; taking the rest of the text keeps
        // the loop moving forward.
        if (next <= start)
            next = text.size();
        if (next - start == 1 && text[start] == c)
            return start;
        start = next;
    }
    return -1;
}

// One line as offsets into the text. `contentEnd` is where the terminator begins, and equals `end`
// on a last line without one.
struct Line {
    qsizetype start;
    qsizetype contentEnd;
    qsizetype end; // terminator included
};

// CR LF counts as a single terminator: "a\r\nb" from 0 gives start 0, content end 1, end 3.
// `start` is taken as the line's start without looking back.
Line lineAt(QStringView text, qsizetype start)
{
    const qsizetype n = text.size();
    for (qsizetype i = start; i < n; ++i) {
        if (!isLineBreak(text[i]))
            continue;
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            return {start, i, i + 2};
        return {start, i, i + 1};
    }
    return {start, n, n};
}

// A position just after a terminator is itself a line start and comes back unchanged; one past the
// text is clamped to its end.
qsizetype lineStartBefore(QStringView text, qsizetype position)
{
    qsizetype i = std::min(position, text.size());
    while (i > 0 && !isLineBreak(text[i - 1]))
        --i;
    return i;
}

// Ranges are half-open, so ranges that only touch do not intersect, and an empty range intersects
// nothing.
bool intersects(TextRange a, TextRange b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

} // namespace

// The alias is split off before the anchor is looked for, so a "#" after the bar stays in the
// alias. "Note#Part|label" gives target "Note", heading "Part" and alias "label"; a second bar
// would belong to the alias.
std::optional<WikiLink::Reference> WikiLink::Reference::parse(QStringView innerText)
{
    QStringView rest = innerText;
    std::optional<QString> alias;
    if (const qsizetype bar = findCharacter(rest, u'|'); bar >= 0) {
        const QStringView aliasText = trimSpacesAndTabs(rest.sliced(bar + 1));
        if (!aliasText.isEmpty())
            alias = aliasText.toString();
        rest = rest.first(bar);
    }
    Anchor anchor;
    if (const qsizetype hash = findCharacter(rest, u'#'); hash >= 0) {
        const QStringView anchorText = trimSpacesAndTabs(rest.sliced(hash + 1));
        if (anchorText.startsWith(u'^')) {
            // A "^" with no id after it leaves the anchor unset.
            if (anchorText.size() > 1)
                anchor = Anchor::block(anchorText.sliced(1).toString());
        } else if (!anchorText.isEmpty()) {
            anchor = Anchor::heading(anchorText.toString());
        }
        rest = rest.first(hash);
    }
    const QString target = trimSpacesAndTabs(rest).toString();
    // An alias alone names nothing, so "|label" is refused, while "#Part" is accepted with an
    // empty target.
    if (target.isEmpty() && anchor.isNone())
        return std::nullopt;
    return Reference{target, anchor, alias};
}

std::optional<WikiLink::Reference> WikiLink::Reference::fromURL(const QUrl& url)
{
    if (url.scheme() != urlScheme)
        return std::nullopt;
    // The URL type has already decoded the path once; decoding again would turn a note
    // named "a%41" into "aA".
    QString path = url.path(QUrl::FullyDecoded);
    // Just one slash goes, the one that separates host and path; a further slash belongs to the
    // inner text.
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return parse(path);
}

QString WikiLink::Reference::displayText() const
{
    if (alias && !alias->isEmpty())
        return *alias;
    if (!target.isEmpty())
        return target;
    return anchor.value;
}

// Percent-encoding the whole inner text keeps "#", "?" and "/" inside the path: "Note#Part"
// becomes "Note%23Part" rather than a URL with a fragment.
QUrl WikiLink::linkURL(QStringView innerText)
{
    return QUrl(QStringLiteral("zav-wiki://x/") + QString::fromLatin1(QUrl::toPercentEncoding(innerText.toString())),
                QUrl::StrictMode);
}

// The window limits where the opening brackets may stand, not the whole link: parsing sees the
// full text, so a link may end past the window, and an embed's "!" may lie just before it. Results
// are in text order and do not overlap.
std::vector<WikiLink> WikiLink::scan(QStringView text, std::optional<TextRange> range, const std::vector<TextRange>& excluded)
{
    std::vector<WikiLink> links;
    const qsizetype length = text.size();
    if (length < 4)
        return links;
    const TextRange window = range.value_or(TextRange{0, length});
    const qsizetype end = std::min(length, window.end());
    qsizetype p = std::max<qsizetype>(window.location, 0);
    // Links are found from left to right: with the excluded ranges in order of their ends, the
    // ranges that end before a link can be passed once for all later links.
    std::vector<TextRange> hiders(excluded.begin(), excluded.end());
    const auto byEnd = [](const TextRange& a, const TextRange& b) { return a.end() < b.end(); };
    // Ranges from codeExclusionRanges already come in this order, so the sort is skipped for them.
    if (!std::is_sorted(hiders.begin(), hiders.end(), byEnd))
        std::sort(hiders.begin(), hiders.end(), byEnd);
    // The smallest start among each range and those after it: no range past the first one
    // starting at or after a link's end can meet the link.
    std::vector<qsizetype> firstStartFrom(hiders.size());
    // Filled from the back. Ranges 0-5, 8-10 and 6-26 give 0, 6, 6: a link at 11-15 passes the
    // first two by their ends, then meets the third because 6 is below 15.
    for (std::size_t i = hiders.size(); i-- > 0;)
        firstStartFrom[i] = i + 1 < hiders.size() ? std::min(hiders[i].location, firstStartFrom[i + 1]) : hiders[i].location;
    std::size_t passed = 0;
    while (p < end - 1) {
        if (text[p] != u'[' || text[p + 1] != u'[') {
            ++p;
            continue;
        }
        // Of three or more brackets the last two open the link, so "[[[a]]" yields the link that
        // starts at 1.
        if (p + 2 < length && text[p + 2] == u'[') {
            ++p;
            continue;
        }
        std::optional<WikiLink> link = parse(text, p);
        if (!link) {
            p += 2;
            continue;
        }
        p = link->range.end();
        // Safe to advance for good, since each later link starts at or after the end of this one.
        while (passed < hiders.size() && hiders[passed].end() <= link->range.location)
            ++passed;
        bool hidden = false;
        for (std::size_t i = passed; i < hiders.size() && firstStartFrom[i] < link->range.end() && !hidden; ++i)
            hidden = intersects(link->range, hiders[i]);
        if (!hidden)
            links.push_back(std::move(*link));
    }
    return links;
}

// `position` is the first "[". The inner text may hold no line feed, no "[" and no single "]", so
// "[[a]b]]" is not a link. Malformed or unclosed brackets and an empty reference all give none.
std::optional<WikiLink> WikiLink::parse(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (position < 0 || position + 1 >= length || text[position] != u'[' || text[position + 1] != u'[')
        return std::nullopt;
    const qsizetype innerStart = position + 2;
    qsizetype close = -1;
    // Stopping one short of the end keeps the look at `text[i + 1]` inside the text.
    for (qsizetype i = innerStart; i < length - 1; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'[')
            return std::nullopt;
        if (c == u']') {
            if (text[i + 1] != u']')
                return std::nullopt;
            close = i;
            break;
        }
    }
    if (close < 0)
        return std::nullopt;
    const TextRange inner{innerStart, close - innerStart};
    std::optional<Reference> reference = Reference::parse(text.sliced(inner.location, inner.length));
    if (!reference)
        return std::nullopt;
    WikiLink link;
    link.isEmbed = position >= 1 && text[position - 1] == u'!';
    // An embed's range takes in its "!": for "![[a]]" the position is 1 and the range is 0 to 6.
    const qsizetype start = link.isEmbed ? position - 1 : position;
    link.range = TextRange{start, close + 2 - start};
    link.labelRange = makeLabelRange(text, inner, *reference);
    link.syntaxRanges = makeSyntaxRanges(link.labelRange, link.range);
    // Moved last, because the label range above still reads the reference.
    link.reference = std::move(*reference);
    return link;
}

// Picks the part of the link that stays as its label: the alias, else the target, else the anchor
// value, else the whole inner text. The parts are located by searching the inner text, since the
// reference holds trimmed copies without offsets.
TextRange WikiLink::makeLabelRange(QStringView text, TextRange innerRange, const Reference& reference)
{
    const QStringView inner = text.sliced(innerRange.location, innerRange.length);
    const auto at = [&](qsizetype location, qsizetype length) { return TextRange{innerRange.location + location, length}; };
    if (reference.alias) {
        if (const qsizetype found = inner.indexOf(*reference.alias); found >= 0)
            return at(found, reference.alias->size());
    }
    const bool isHeading = reference.anchor.kind == Anchor::Kind::heading;
    if (!reference.target.isEmpty()) {
        if (const qsizetype found = inner.indexOf(reference.target); found >= 0) {
            // A heading stretches the label from the target through the heading, so "Note#Part" is
            // one label; with a block id the label is the target alone.
            if (isHeading) {
                if (const qsizetype heading = inner.indexOf(reference.anchor.value); heading >= 0) {
                    const qsizetype headingEnd = heading + reference.anchor.value.size();
                    return at(found, std::max(headingEnd, found) - found);
                }
            }
            return at(found, reference.target.size());
        }
    }
    if (!reference.anchor.isNone()) {
        if (const qsizetype found = inner.indexOf(reference.anchor.value); found >= 0)
            return at(found, reference.anchor.value.size());
    }
    return innerRange;
}

// Covers what the label leaves of the whole link, skipping empty pieces. For "[[Note|n]]" with the
// label at 7 the ranges are 0 to 7 and 8 to 10.
std::vector<TextRange> WikiLink::makeSyntaxRanges(TextRange labelRange, TextRange wholeRange)
{
    std::vector<TextRange> ranges;
    if (labelRange.location > wholeRange.location)
        ranges.push_back({wholeRange.location, labelRange.location - wholeRange.location});
    if (labelRange.end() < wholeRange.end())
        ranges.push_back({labelRange.end(), wholeRange.end() - labelRange.end()});
    return ranges;
}

// Goes line by line with one open fence at most. Fenced blocks become a single range from the
// opening line through the closing line's terminator; outside them each line is searched for
// inline spans by itself. The ranges come out in text order without overlaps.
std::vector<TextRange> WikiLink::codeExclusionRanges(QStringView text)
{
    std::vector<TextRange> ranges;
    if (!text.contains(u'`') && !text.contains(u"~~~"))
        return ranges;
    QChar fence;
    qsizetype fenceStart = 0;
    bool open = false;
    qsizetype start = 0;
    while (start < text.size()) {
        const Line line = lineAt(text, start);
        const QStringView content = text.sliced(line.start, line.contentEnd - line.start);
        const QStringView trimmed = trimSpacesAndTabs(content);
        if (!open) {
            if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~")) {
                open = true;
                fence = trimmed.front();
                fenceStart = line.start;
            } else {
                const auto spans = inlineCodeSpans(content, line.start);
                ranges.insert(ranges.end(), spans.begin(), spans.end());
            }
        } else if (trimmed.size() >= 3 && trimmed[0] == fence && trimmed[1] == fence && trimmed[2] == fence) {
            ranges.push_back({fenceStart, line.end - fenceStart});
            open = false;
        }
        start = line.end;
    }
    // A fence that is never closed hides everything to the end of the text.
    if (open)
        ranges.push_back({fenceStart, text.size() - fenceStart});
    return ranges;
}

// A span closes only at a backtick run as long as its opening one, so "``a`b``" is one span of 7
// units, delimiters included. `lineOffset` moves the result from line to text offsets.
std::vector<TextRange> WikiLink::inlineCodeSpans(QStringView line, qsizetype lineOffset)
{
    std::vector<TextRange> spans;
    if (!line.contains(u'`'))
        return spans;
    const qsizetype n = line.size();
    const auto runEnd = [&](qsizetype from) {
        while (from < n && line[from] == u'`')
            ++from;
        return from;
    };
    qsizetype i = 0;
    while (i < n) {
        if (line[i] != u'`') {
            ++i;
            continue;
        }
        const qsizetype openEnd = runEnd(i);
        const qsizetype runLength = openEnd - i;
        qsizetype j = openEnd;
        qsizetype closeEnd = -1;
        while (j < n) {
            if (line[j] != u'`') {
                ++j;
                continue;
            }
            const qsizetype e = runEnd(j);
            if (e - j == runLength) {
                closeEnd = e;
                break;
            }
            j = e;
        }
        if (closeEnd >= 0) {
            spans.push_back({lineOffset + i, closeEnd - i});
            i = closeEnd;
        } else {
            // Skips the whole unmatched run; going on inside it would let its tail open a shorter
            // span.
            i = openEnd;
        }
    }
    return spans;
}

// Pairs each id, without its "^", with a range that includes the "^": "text ^id" gives "id" at 5,
// length 3. The id must end its line and follow a blank or the line start, so "x^2" has none. The
// window must lie within the text, as it is not clamped here.
std::vector<std::pair<QString, TextRange>> WikiLink::blockIdRanges(QStringView text, std::optional<TextRange> range)
{
    std::vector<std::pair<QString, TextRange>> result;
    const TextRange window = range.value_or(TextRange{0, text.size()});
    const QString slice = text.sliced(window.location, window.length).toString();
    if (!slice.contains(u'^'))
        return result;
    // "(*ANY)" lets "$" stop before every kind of line break, not just a line feed.
    static const QRegularExpression pattern(QStringLiteral("(*ANY)(?:^|[ \\t])(\\^[A-Za-z0-9_-]+)[ \\t]*$"),
                                            QRegularExpression::MultilineOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    auto matches = pattern.globalMatch(slice);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.emplace_back(match.captured(1).mid(1),
                            TextRange{window.location + match.capturedStart(1), match.capturedLength(1)});
    }
    return result;
}

// Whether only blanks stand before the range on its first line and after it on its last line.
bool WikiLink::isAloneOnLine(TextRange range, QStringView text)
{
    const qsizetype lineStart = lineStartBefore(text, range.location);
    qsizetype lineEnd = range.end();
    // The line range of the last character of the range, terminator included.
    const qsizetype lastStart = lineStartBefore(text, range.length > 0 ? range.end() - 1 : range.location);
    lineEnd = std::max(lineEnd, lineAt(text, lastStart).end);
    if (!trimSpacesAndTabs(text.sliced(lineStart, range.location - lineStart)).isEmpty())
        return false;
    for (qsizetype i = range.end(); i < lineEnd; ++i) {
        if (!isWhitespaceOrNewline(text[i]))
            return false;
    }
    return true;
}

size_t qHash(const WikiLink::Anchor& anchor, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(anchor.kind), anchor.value);
}

size_t qHash(const WikiLink::Reference& reference, size_t seed)
{
    // Hashing whether an alias exists keeps a missing alias apart from an empty one.
    return qHashMulti(seed, reference.target, reference.anchor, reference.alias.has_value(), reference.alias.value_or(QString()));
}

size_t qHash(const WikiLink& link, size_t seed)
{
    size_t h = qHashMulti(seed, link.reference, link.isEmbed, link.range.location, link.range.length,
                          link.labelRange.location, link.labelRange.length);
    // Each step seeds the next, so the order of the ranges affects the hash.
    for (const TextRange& r : link.syntaxRanges)
        h = qHashMulti(h, r.location, r.length);
    return h;
}

} // namespace zav
