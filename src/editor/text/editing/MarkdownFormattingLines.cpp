// Commands over whole lines: prefixes (headings, quotes, lists, tasks), heading levels, task
// boxes and outline numbers.

#include "editor/text/editing/MarkdownFormatting.h"

#include "editor/text/editing/Graphemes.h"
#include "editor/text/editing/TextLines.h"

#include <algorithm>
#include <array>

#include <QStringList>

namespace zav::MarkdownFormatting {

namespace {

// A negative length counts as empty. The end is worked out from the unclamped location, so the
// part of a selection lying before the text is cut off rather than shifted in: {-3, 5} becomes {0,
// 2}.
TextRange clampedToText(const QString& text, TextRange selection)
{
    const qsizetype location = std::clamp<qsizetype>(selection.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(selection.location + std::max<qsizetype>(selection.length, 0), location, text.size());
    return {location, end - location};
}

struct SelectedLines {
    TextRange block;
    bool endsWithLineFeed = false;
    std::vector<QString> lines;
};

// The block comes from TextLines, which knows several terminators, but it is split at LF alone. A
// CR before an LF therefore stays at the end of its line, and joining the lines with LF again
// restores the pair.
SelectedLines selectedLines(const QString& text, TextRange selection)
{
    SelectedLines result;
    result.block = TextLines::lineRange(text, clampedToText(text, selection));
    const QString blockText = text.mid(result.block.location, result.block.length);
    result.endsWithLineFeed = blockText.endsWith(u'\n');
    const QStringList pieces = blockText.split(u'\n');
    result.lines.assign(pieces.begin(), pieces.end());
    // A final LF leaves an empty piece after the split. Without dropping it, "a\nb\n" would count
    // as three lines and the toggle would write a prefix on the line after the block.
    if (result.endsWithLineFeed)
        result.lines.pop_back();
    // The toggle reads the first line without checking, so the list must hold at least one.
    if (result.lines.empty())
        result.lines.emplace_back();
    return result;
}

bool startsNumeric(QStringView s)
{
    const auto chars = Graphemes::split(s);
    if (chars.empty())
        return false;
    const QStringView c = chars.front();
    // A number outside the BMP takes two units, and half of a surrogate pair would not be
    // recognised as a number.
    const char32_t first = c.size() > 1 && QChar::isHighSurrogate(c[0].unicode()) ? QChar::surrogateToUcs4(c[0], c[1]) : c[0].unicode();
    return QChar::isNumber(first);
}

// List markers are compared by sort, not by text: with the prefix "1. " a line numbered "7. "
// carries it too, which lets a numbered list be recognised past its first line. A line without a
// list marker, and every other prefix kind, must start with the exact prefix.
bool carriesPrefix(QStringView line, const QString& prefix, PrefixKind kind)
{
    if (kind == PrefixKind::list) {
        if (const auto marker = listMarker(line)) {
            if (std::holds_alternative<ListMarker::Ordered>(marker->kind))
                return startsNumeric(prefix);
            if (std::holds_alternative<ListMarker::Task>(marker->kind))
                return prefix.contains(u'[');
            return !prefix.contains(u'[') && !startsNumeric(prefix);
        }
    }
    return line.startsWith(prefix);
}

TextRange lineAt(const QString& text, qsizetype position)
{
    return TextLines::lineRange(text, std::clamp<qsizetype>(position, 0, text.size()));
}

// The result is a view into `text` and must not outlive it.
QStringView lineTextOf(const QString& text, TextRange line)
{
    return TextLines::trimNewlines(QStringView(text).sliced(line.location, line.length));
}

} // namespace

// The leading run of numbers gives way to the one-based line index, and the rest is kept: "1. " at
// index 2 becomes "3. ". A prefix that does not start with a number comes back unchanged.
QString numberedPrefix(const QString& prefix, qsizetype lineIndex)
{
    if (!startsNumeric(prefix))
        return prefix;
    qsizetype run = 0;
    for (QStringView c : Graphemes::split(prefix)) {
        if (!startsNumeric(c))
            break;
        // The run is counted in UTF-16 units, as `mid` below expects, since one grapheme can span
        // several.
        run += c.size();
    }
    return QString::number(lineIndex + 1) + prefix.mid(run);
}

bool hasLinePrefix(const QString& text, TextRange selection, const QString& prefix)
{
    // Read in place, line by line as the toggle splits them: the caret's line may be very long.
    const TextRange block = TextLines::lineRange(text, clampedToText(text, selection));
    QStringView lines = QStringView(text).sliced(block.location, block.length);
    // Dropping the final LF keeps the empty piece after it from being tested as a line, in step
    // with `selectedLines`.
    if (lines.endsWith(u'\n'))
        lines.chop(1);
    const PrefixKind kind = prefixKind(prefix);
    for (qsizetype start = 0;;) {
        const qsizetype end = lines.indexOf(u'\n', start);
        if (!carriesPrefix(lines.sliced(start, (end < 0 ? lines.size() : end) - start), prefix, kind))
            return false;
        if (end < 0)
            return true;
        start = end + 1;
    }
}

// The prefix comes off only when every line carries it. Otherwise each line first loses the marker
// `prefixLength` finds for this kind and then gets the new one, so a partly marked selection does
// not end up with doubled prefixes. Numbered prefixes count up from the top of the block: "1. "
// over two lines writes "1. " and "2. ".
Edit toggleLinePrefix(const QString& text, TextRange selection, const QString& prefix)
{
    selection = clampedToText(text, selection);
    const SelectedLines selected = selectedLines(text, selection);
    const PrefixKind kind = prefixKind(prefix);
    const bool all = std::all_of(selected.lines.begin(), selected.lines.end(),
                                 [&](const QString& line) { return carriesPrefix(line, prefix, kind); });
    QStringList newLines;
    for (size_t i = 0; i < selected.lines.size(); ++i) {
        const QString& line = selected.lines[i];
        const QString body = line.mid(prefixLength(line, kind));
        newLines << (all ? body : numberedPrefix(prefix, qsizetype(i)) + body);
    }
    QString replacement = newLines.join(u'\n');
    if (selected.endsWithLineFeed)
        replacement += u'\n';
    TextRange after;
    if (selection.length > 0) {
        const qsizetype length = selected.endsWithLineFeed ? replacement.size() - 1 : replacement.size();
        after = {selected.block.location, std::max<qsizetype>(0, length)};
    } else {
        // An empty selection covers a single line, so the change in the first line's length is the
        // whole shift. A caret inside a removed prefix would land before the line and is held at
        // its start: at offset 1 of "- abc" the sum is 1 - 2 = -1, which becomes 0.
        const qsizetype moved = selection.location + newLines.front().size() - selected.lines.front().size();
        after = {std::max(moved, selected.block.location), 0};
    }
    return {replacement, selected.block, after};
}

int headingLevel(const QString& text, qsizetype location)
{
    const qsizetype f = prefixLength(lineTextOf(text, lineAt(text, location)), PrefixKind::heading);
    // The prefix length counts the hashes and one space, so a length of 3 means level 2.
    return f > 0 ? int(f - 1) : 0;
}

// Only the heading prefix of the line at `location` is replaced, even when the selection runs over
// more lines. Levels stay within 0 to 6, and a step that changes nothing, such as +1 at level 6,
// gives no edit.
std::optional<Edit> adjustHeadingLevel(const QString& text, qsizetype location, qsizetype selectionLength, int delta)
{
    const qsizetype p = std::clamp<qsizetype>(location, 0, text.size());
    const qsizetype n = std::clamp<qsizetype>(selectionLength, 0, text.size() - p);
    const TextRange line = lineAt(text, p);
    const qsizetype f = prefixLength(lineTextOf(text, line), PrefixKind::heading);
    const qsizetype current = f > 0 ? f - 1 : 0;
    const qsizetype wanted = current + delta;
    const qsizetype level = std::clamp<qsizetype>(wanted, 0, 6);
    if (level == current)
        return std::nullopt;
    // Level 0 means plain text, so the space goes together with the hashes.
    const QString newPrefix = wanted >= 1 ? QString(level, u'#') + u' ' : QString();
    const qsizetype w = newPrefix.size(), s = line.location;
    // Positions past the old prefix move by the difference in prefix length; those inside it are
    // moved too, but held within the new prefix. Going from level 1 to 2 at the start of the text
    // (f = 2, w = 3), offset 4 becomes 5; dropping to level 0, offset 1 becomes 0.
    const auto map = [&](qsizetype q) { return q >= s + f ? q + w - f : std::clamp<qsizetype>(q + w - f, s, s + w); };
    const qsizetype start = map(p), end = map(p + n);
    return Edit{newPrefix, {s, f}, {start, std::max<qsizetype>(0, end - start)}};
}

std::optional<Edit> toggleTask(const QString& text, qsizetype location)
{
    if (text.isEmpty() || location < 0 || location > text.size())
        return std::nullopt;
    const TextRange line = lineAt(text, std::min(location, text.size() - 1));
    const auto marker = listMarker(lineTextOf(text, line));
    const auto* task = marker ? std::get_if<ListMarker::Task>(&marker->kind) : nullptr;
    if (!task)
        return std::nullopt;
    // `e` is where the item's text begins, so the box and its space fill the four units before it.
    // With a prefix length of 6, as in "- [ ] a", locations 2 to 5 hit the box, unit 3 is
    // rewritten and the caret goes to 5, just behind the bracket.
    const qsizetype e = line.location + marker->prefixLength;
    if (location < e - 4 || location > e - 1)
        return std::nullopt;
    return Edit{task->checked ? QStringLiteral(" ") : QStringLiteral("x"), {e - 3, 1}, {e - 1, 0}};
}

// Expects the headings in document order, as each number builds on those before it. Levels 1, 2,
// 2, 1 give "1", "1.1", "1.2", "2". A skipped level shows as zero: 1 then 3 gives "1" and "1.0.1".
std::vector<HeadingNumber> headingNumbers(const std::vector<std::pair<int, TextRange>>& levelsAndRanges)
{
    std::array<int, 6> counters{};
    std::vector<HeadingNumber> result;
    result.reserve(levelsAndRanges.size());
    for (const auto& [level, range] : levelsAndRanges) {
        const int c = std::clamp(level, 1, 6);
        ++counters[c - 1];
        // Deeper counters restart, so the first child under a new parent is numbered 1 again.
        std::fill(counters.begin() + c, counters.end(), 0);
        QStringList parts;
        for (int i = 0; i < c; ++i)
            parts << QString::number(counters[i]);
        result.push_back({range, parts.join(u'.')});
    }
    return result;
}

} // namespace zav::MarkdownFormatting
