/*
 * Parses the prefix at the start of a line (list marker, heading hashes or quote sign) and writes
 * the marker for the item that follows. The list branch of prefixLength relies on listMarker, and
 * nextMarker turns the kind that listMarker found back into text. Characters are compared as whole
 * grapheme clusters, so a "-" carrying a combining mark is no bullet, while the lengths handed
 * back are UTF-16 offsets.
 */
#include "editor/text/editing/MarkdownFormatting.h"

#include "editor/text/editing/Graphemes.h"

namespace zav::MarkdownFormatting {

namespace {

// CommonMark reads at most nine digits as a list number; longer runs are text. This also keeps
// the next number well inside the integer range.
constexpr qsizetype maxListNumberDigits = 9;

bool isNumeric(QStringView character)
{
    if (character.isEmpty())
        return false;
    // A number character beyond the first 65,536 code points takes two UTF-16 units, so the pair
    // is joined before the lookup.
    const char32_t first = QChar::isHighSurrogate(character[0].unicode()) && character.size() > 1
        ? QChar::surrogateToUcs4(character[0], character[1])
        : character[0].unicode();
    return QChar::isNumber(first);
}

bool isAsciiDigits(QStringView s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    // An empty run passes the loop untouched and has to be refused here.
    return !s.isEmpty();
}

} // namespace

PrefixKind prefixKind(QStringView prefix)
{
    // The heading test comes first and looks at the end, so "> # " counts as a heading prefix.
    if (prefix.endsWith(u"# "))
        return PrefixKind::heading;
    if (prefix.startsWith(u'>'))
        return PrefixKind::quote;
    return PrefixKind::list;
}

const std::vector<std::pair<QChar, QChar>>& closingPairs()
{
    static const std::vector<std::pair<QChar, QChar>> pairs{
        {u'(', u')'}, {u'[', u']'}, {u'{', u'}'}, {u'"', u'"'}, {u'\'', u'\''}, {u'`', u'`'},
    };
    return pairs;
}

std::optional<ListMarker> listMarker(QStringView lineText)
{
    // A marker is read from the line's indent and a few characters after it (a task box's six,
    // or a number's digits, its delimiter and a space): a very long line is not split whole.
    qsizetype indentUnits = 0;
    while (indentUnits < lineText.size() && (lineText[indentUnits] == u' ' || lineText[indentUnits] == u'\t'))
        ++indentUnits;
    // Nine digits, a delimiter and a space need eleven characters; the twelfth lets a ten-digit
    // number be read whole and refused by its length.
    constexpr qsizetype markerCharacters = maxListNumberDigits + 3;
    const std::vector<QStringView> chars = Graphemes::first(lineText, std::size_t(indentUnits + markerCharacters));
    size_t k = 0;
    qsizetype offset = 0; // UTF-16 offset of chars[k]
    while (k < chars.size() && (chars[k] == u" " || chars[k] == u"\t"))
        offset += chars[k++].size();
    if (k >= chars.size())
        return std::nullopt;
    const QString indent = lineText.first(offset).toString();
    const QStringView c = chars[k];
    const auto charAt = [&](size_t i) { return i < chars.size() ? chars[i] : QStringView(); };

    if (c == u"-" || c == u"*" || c == u"+") {
        const QStringView box = charAt(k + 3);
        // Tested before the plain bullet, because "- [x] a" also begins with a bullet and a space.
        if (charAt(k + 1) == u" " && charAt(k + 2) == u"[" && (box == u" " || box == u"x" || box == u"X")
            && charAt(k + 4) == u"]" && charAt(k + 5) == u" ")
            return ListMarker{ListMarker::Task{c[0], box != u" "}, indent, offset + 6};
        if (charAt(k + 1) == u" ")
            return ListMarker{ListMarker::Bullet{c[0]}, indent, offset + 2};
        return std::nullopt;
    }
    if (!isNumeric(c))
        return std::nullopt;
    size_t end = k;
    qsizetype runLength = 0;
    while (end < chars.size() && isNumeric(chars[end]))
        runLength += chars[end++].size();
    const QStringView delimiter = charAt(end);
    if ((delimiter != u"." && delimiter != u")") || charAt(end + 1) != u" ")
        return std::nullopt;
    const QStringView run = lineText.sliced(offset, runLength);
    // The digit limit is checked before the conversion, so toLongLong cannot overflow.
    if (!isAsciiDigits(run) || run.size() > maxListNumberDigits)
        return std::nullopt;
    // For "  12. x" the offset is 2 and the run 2, so the item's text begins at 6.
    return ListMarker{ListMarker::Ordered{run.toLongLong(), delimiter[0]}, indent, offset + runLength + 2};
}

qsizetype prefixLength(QStringView lineText, PrefixKind kind)
{
    switch (kind) {
    case PrefixKind::heading: {
        qsizetype n = 0;
        while (n < lineText.size() && lineText[n] == u'#')
            ++n;
        // The hashes count only with a space after them: "## x" gives 3, "##x" gives 0.
        return n > 0 && n < lineText.size() && lineText[n] == u' ' ? n + 1 : 0;
    }
    case PrefixKind::quote:
        if (lineText.startsWith(u"> "))
            return 2;
        return lineText.startsWith(u'>') ? 1 : 0;
    case PrefixKind::list:
        if (const auto marker = listMarker(lineText))
            return marker->prefixLength;
        return 0;
    }
    return 0;
}

QString nextMarker(const ListMarker::Kind& kind, const QString& indent)
{
    if (const auto* bullet = std::get_if<ListMarker::Bullet>(&kind))
        return indent + bullet->character + u' ';
    // The number is written afresh, so leading zeros are lost: "007." is followed by "8.".
    if (const auto* ordered = std::get_if<ListMarker::Ordered>(&kind))
        return indent + QString::number(ordered->number + 1) + ordered->delimiter + u' ';
    const auto& task = std::get<ListMarker::Task>(kind);
    return indent + task.bullet + QStringLiteral(" [ ] ");
}

} // namespace zav::MarkdownFormatting
