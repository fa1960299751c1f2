/*
 * Splits a document into its body and a trailing authorship block. `split` calls `findBlock`,
 * which walks upward from the end through the closing "..." to the nearest "---", then has the
 * lines between them parsed into key and value entries. The first entry may supply the hash, and
 * entries with an author key supply ranges through the small token readers. Structural errors
 * reject the whole block and leave the text undivided, while a bad range word only ends its own
 * list.
 */
#include "authorship/MarkdownAnnotations.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zav::MarkdownAnnotations {

namespace {

bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Unicode White_Space.
bool isWhiteSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Spaces, tabs and the other space separators.
bool isSpaceSeparator(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }

QStringView trimTrailingSpacesAndTabs(QStringView s)
{
    while (!s.isEmpty() && isSpaceOrTab(s.back()))
        s.chop(1);
    return s;
}

// Line breaks are not space separators, so they survive at either end.
QStringView trimSpaceSeparators(QStringView s)
{
    while (!s.isEmpty() && isSpaceSeparator(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isSpaceSeparator(s.back()))
        s.chop(1);
    return s;
}

// The results are views into `value`, whose characters must outlive them. Runs of white space
// produce no empty words.
std::vector<QStringView> words(QStringView value)
{
    std::vector<QStringView> result;
    qsizetype i = 0;
    while (i < value.size()) {
        while (i < value.size() && isWhiteSpace(value[i].unicode()))
            ++i;
        const qsizetype start = i;
        while (i < value.size() && !isWhiteSpace(value[i].unicode()))
            ++i;
        if (i > start)
            result.push_back(value.sliced(start, i - start));
    }
    return result;
}

// Full-width digits and letters A to F count as well as the ASCII ones.
bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || (c >= 0xFF10 && c <= 0xFF19)
        || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

std::optional<std::int64_t> readNumber(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, so the value cannot overflow. The maximum ends in 7: with
        // 922337203685477580 read so far, a further 7 is accepted and an 8 is refused.
        if (value > (INT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A backslash hides the unit after it, so in `a\:b: 1` the result is 4, the second colon. Returns
// -1 when there is none.
qsizetype firstUnescapedColon(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\\')
            ++i;
        else if (line[i] == u':')
            return i;
    }
    return -1;
}

// The "<" that matches the final ">", walking backward; escaped characters are passed over.
qsizetype matchingOpenBracket(QStringView text)
{
    // Counts nested pairs: in `Al <a<b>>` the two closing brackets raise the depth to 2, the inner
    // "<" lowers it to 1, and the outer "<" at 3 is returned.
    int depth = 0;
    qsizetype i = text.size() - 1;
    while (i >= 0) {
        if (i > 0 && text[i - 1] == u'\\') {
            --i;
            while (i > 0 && text[i - 1] == u'\\')
                --i;
            --i;
            continue;
        }
        if (text[i] == u'>') {
            ++depth;
        } else if (text[i] == u'<') {
            if (depth == 1)
                return i;
            --depth;
        }
        --i;
    }
    return -1;
}

// The value can span several lines, joined by line feeds.
struct Entry {
    QString key;
    QString value;
};

struct Line {
    QStringView text;
    qsizetype start = 0;
};

// Expects the lines in document order. A line indented at least two further than the last key
// continues its value: "  2,3" after a key at indent 0 with value "1" gives "1\n2,3". A less
// indented line must hold a new key, and one without an unescaped colon or with an empty key voids
// the whole list.
std::optional<std::vector<Entry>> readEntries(const std::vector<Line>& lines)
{
    std::vector<Entry> entries;
    qsizetype keyIndent = 0;
    for (const Line& line : lines) {
        const QStringView text = line.text;
        qsizetype indent = 0;
        while (indent < text.size() && isSpaceOrTab(text[indent]))
            ++indent;
        // A blank line belongs to the value before it, so it cannot come first.
        if (indent == text.size()) {
            if (entries.empty())
                return std::nullopt;
            entries.back().value += u'\n';
            continue;
        }
        if (!entries.empty() && indent >= keyIndent + 2) {
            entries.back().value += u'\n';
            // Only the required indent is cut off; deeper indentation stays in the value.
            entries.back().value += trimTrailingSpacesAndTabs(text.sliced(keyIndent + 2));
            continue;
        }
        const qsizetype colon = firstUnescapedColon(text);
        if (colon < 0)
            return std::nullopt;
        QString key = text.first(colon).toString();
        key.replace(QStringLiteral("\\:"), QStringLiteral(":"));
        key = trimSpaceSeparators(key).toString();
        if (key.isEmpty())
            return std::nullopt;
        entries.push_back({key, trimSpaceSeparators(text.sliced(colon + 1)).toString()});
        keyIndent = indent;
    }
    if (entries.empty())
        return std::nullopt;
    return entries;
}

// Where the character that ends at `end` begins (a CR LF pair or any grapheme is one).
qsizetype previousCharacterStart(QTextBoundaryFinder& finder, qsizetype end)
{
    finder.setPosition(end);
    const qsizetype previous = finder.toPreviousBoundary();
    // Falling back to one unit guarantees progress, which the loop in `findBlock` needs in order
    // to end.
    return previous < 0 ? end - 1 : previous;
}

// A space with a combining mark is one character of two units, so it does not count as white
// space.
bool isWhiteSpaceCharacter(QStringView character)
{
    if (character == u"\r\n")
        return true;
    return character.size() == 1 && isWhiteSpace(character[0].unicode());
}

// Returns the offset of the "---" line together with the block, or nothing if the text does not
// end in a valid one.
std::optional<std::pair<qsizetype, Block>> findBlock(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Characters are found only in the text's tail: past its last unit that is not white space,
    // plus a margin for a character that unit ends. Breaking the whole note into characters
    // would cost more than the rest of the preview.
    qsizetype lastSolid = text.size();
    while (lastSolid > 0 && isWhiteSpace(text[lastSolid - 1].unicode()))
        --lastSolid;
    const qsizetype window = std::max<qsizetype>(0, lastSolid - 64);
    const QString tail = text.sliced(window);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail);
    qsizetype end = text.size();
    while (end > window) {
        // The finder counts from the start of the tail, so `window` is subtracted going in and
        // added back coming out.
        const qsizetype start = window + previousCharacterStart(finder, end - window);
        if (!isWhiteSpaceCharacter(QStringView(text).sliced(start, end - start)))
            break;
        end = start;
    }
    if (end == 0)
        return std::nullopt;
    std::vector<Line> collected;
    bool first = true;
    qsizetype opening = -1;
    while (true) {
        qsizetype start = end;
        while (start > 0 && !isLineBreak(text[start - 1].unicode()))
            --start;
        const QStringView line = QStringView(text).sliced(start, end - start);
        const QStringView trimmed = trimTrailingSpacesAndTabs(line);
        if (first) {
            // Only trailing blanks were trimmed, so an indented "..." does not close a block.
            if (trimmed != u"...")
                return std::nullopt;
            first = false;
        } else if (trimmed == u"---") {
            opening = start;
            break;
        } else {
            collected.push_back({line, start});
        }
        // The start of the text was reached without an opening "---".
        if (start == 0)
            return std::nullopt;
        end = start - 1;
        // Steps over both halves of a CR LF pair; stopping between them would produce an extra
        // blank line, which `readEntries` would add to a value.
        if (text[end] == u'\n' && end > 0 && text[end - 1] == u'\r')
            --end;
    }
    // Lines were gathered from the bottom up, but continuation lines need their key first.
    std::reverse(collected.begin(), collected.end());
    const auto entries = readEntries(collected);
    if (!entries)
        return std::nullopt;

    Block block;
    // Runs to the end of the text, including any white space after "...".
    block.raw = text.sliced(opening);
    bool hashFromToken = false;
    const Entry& head = entries->front();
    const bool headIsAuthor = readAuthorKey(head.key).has_value();
    // The hash can only come from the first entry, and its key may be anything that is not an
    // author key; what counts is a value starting with a range token.
    if (!headIsAuthor) {
        if (auto hash = readHash(head.value)) {
            block.hash = std::move(hash);
            hashFromToken = true;
        }
    }
    block.hashIsMissing = headIsAuthor;
    // Entries whose key names no author are passed over, among them the hash entry.
    for (const Entry& entry : *entries) {
        if (auto author = readAuthorKey(entry.key))
            block.authors.push_back({std::move(*author), readRanges(entry.value)});
    }
    if (!hashFromToken && block.authors.empty())
        return std::nullopt;
    // The first entry stood where the hash belongs but could not be read, and authors were found.
    // An empty hash with range 0,0 keeps this case apart from `hashIsMissing`.
    if (!headIsAuthor && !hashFromToken)
        block.hash = Hash{};
    return std::pair{opening, std::move(block)};
}

} // namespace

// The first unit selects the kind, and the rest is a name with an optional identifier in final
// angle brackets. After the sigil, "Ann <a1>" gives name "Ann" and identifier "a1"; a sigil alone
// gives an author with neither.
std::optional<Author> readAuthorKey(QStringView key)
{
    if (key.isEmpty())
        return std::nullopt;
    const auto kind = Author::kindFromSigil(key.front());
    if (!kind)
        return std::nullopt;
    QStringView rest = key.sliced(1);
    while (!rest.isEmpty() && isWhiteSpace(rest.front().unicode()))
        rest = rest.mid(1);
    while (!rest.isEmpty() && isWhiteSpace(rest.back().unicode()))
        rest.chop(1);
    Author author{*kind, std::nullopt, std::nullopt};
    QStringView name = rest;
    if (rest.endsWith(u'>')) {
        if (const qsizetype open = matchingOpenBracket(rest); open >= 0) {
            author.identifier = rest.sliced(open + 1, rest.size() - open - 2).toString();
            name = trimSpaceSeparators(rest.first(open));
        }
    }
    if (!name.isEmpty())
        author.name = name.toString();
    return author;
}

// A single number means one character: "7" gives location 7, length 1, and "3,5" gives location 3,
// length 5. "3," and "1,2,3" are refused, since what follows the first comma must be a plain
// number.
std::optional<GraphemeRange> readRangeToken(QStringView token)
{
    const qsizetype comma = token.indexOf(u',');
    if (comma < 0) {
        const auto location = readNumber(token);
        return location ? std::optional(GraphemeRange{*location, 1}) : std::nullopt;
    }
    const auto location = readNumber(token.first(comma));
    const auto length = readNumber(token.sliced(comma + 1));
    if (!location || !length)
        return std::nullopt;
    return GraphemeRange{*location, *length};
}

// Reading stops at the first bad word and keeps what came before: "0,4 6 x 9" gives 0,4 and 6,1.
std::vector<GraphemeRange> readRanges(QStringView value)
{
    std::vector<GraphemeRange> ranges;
    for (QStringView word : words(value)) {
        const auto range = readRangeToken(word);
        if (!range)
            break;
        ranges.push_back(*range);
    }
    return ranges;
}

// A valid range is enough for a result. The digest is filled in only when exactly three words are
// present, the second is "SHA-256" and the third has 20 to 64 hexadecimal digits; it is lowered so
// that letter case does not affect comparison.
std::optional<Hash> readHash(QStringView value)
{
    const auto parts = words(value);
    if (parts.empty())
        return std::nullopt;
    const auto range = readRangeToken(parts[0]);
    if (!range)
        return std::nullopt;
    Hash hash{*range, std::nullopt};
    if (parts.size() == 3 && parts[1] == u"SHA-256" && parts[2].size() >= 20 && parts[2].size() <= 64
        && std::all_of(parts[2].begin(), parts[2].end(), [](QChar c) { return isHexDigit(c.unicode()); })) {
        hash.digest = parts[2].toString().toLower();
    }
    return hash;
}

// Removes just the one line break that separates the body from "---", so "Hi\n\n---" leaves
// "Hi\n". A block at the very start leaves an empty body.
Split split(const QString& text)
{
    auto found = findBlock(text);
    if (!found)
        return Split{text, std::nullopt};
    QString body = text.first(found->first);
    if (body.endsWith(QStringLiteral("\r\n")))
        body.chop(2);
    else if (!body.isEmpty() && isLineBreak(body.back().unicode()))
        body.chop(1);
    return Split{std::move(body), std::move(found->second)};
}

} // namespace zav::MarkdownAnnotations

// Mixes both fields, in line with the equality operator: equal ranges hash alike under the same
// seed.
size_t qHash(const zav::MarkdownAnnotations::GraphemeRange& range, size_t seed)
{
    return qHashMulti(seed, range.location, range.length);
}
