// Markdown behaviour of Return, Tab, Shift-Tab, Backspace and closing brackets.

#include "editor/text/editing/MarkdownFormatting.h"

#include "editor/text/editing/TextLines.h"

#include <QRegularExpression>

#include <algorithm>

namespace zav::MarkdownFormatting {

namespace {

// Matches the whole run of nested quote signs with at most one space or tab after each, so "> > a"
// gives "> > " and further blanks count as text.
const QRegularExpression& quotePrefixPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^ {0,3}(?:>[ \\t]?)+"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The same prefix, but matched at the start of each line, for searching several lines at once.
const QRegularExpression& quotePrefixPatternAtLineStarts()
{
    static const QRegularExpression pattern(QStringLiteral("^ {0,3}(?:>[ \\t]?)+"),
                                            QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression& emptyQuoteLinePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^ {0,3}(?:>[ \\t]?)+[ \\t]*$"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

// Return inside a line made up solely of "*" or "_" drops the marks after the caret, provided at
// least three stand before it. In "******" with the caret at 3, the last three marks are replaced
// by a line break and the caret lands at 4.
std::optional<Edit> thematicBreakOnReturn(QStringView lineText, qsizetype lineStart, qsizetype caret)
{
    const QStringView trimmed = TextLines::trimSpacesAndTabs(lineText);
    if (trimmed.isEmpty() || (trimmed[0] != u'*' && trimmed[0] != u'_'))
        return std::nullopt;
    const QChar mark = trimmed[0];
    if (!std::all_of(trimmed.begin(), trimmed.end(), [&](QChar c) { return c == mark; }))
        return std::nullopt;
    const qsizetype k = caret - lineStart;
    if (k <= 0 || k >= lineText.size())
        return std::nullopt;
    // With only blanks after the caret there is nothing to drop, and the key is left to the other
    // rules.
    if (lineText.first(k).count(mark) < 3 || TextLines::trimSpacesAndTabs(lineText.sliced(k)).isEmpty())
        return std::nullopt;
    return Edit{QStringLiteral("\n"), {caret, lineText.size() - k}, {caret + 1, 0}};
}

// Tries the rules in a fixed order: a row of marks, then a quote, then a list item. A quoted line
// returns before the list test, so "> - a" continues with "> " alone. In a quote or list, Return
// after some text repeats the prefix, and on an item without text it removes the prefix instead.
std::optional<Edit> continueBlockOnReturn(const QString& text, qsizetype caret, std::optional<TextRange> quoteRange)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const TextRange line = TextLines::lineRange(text, caret);
    const QStringView lineText = TextLines::trimNewlines(QStringView(text).sliced(line.location, line.length));
    const qsizetype s = line.location;

    if (auto edit = thematicBreakOnReturn(lineText, s, caret))
        return edit;

    QString prefix;
    qsizetype p = 0;
    bool quoted = false;
    if (const auto match = quotePrefixPattern().match(lineText); match.hasMatch()) {
        prefix = match.captured(0);
        p = prefix.size();
        // A line without a quote sign can still belong to a quote that began above it. The strict
        // comparison with the line's start ensures there is text above to search.
        quoted = true;
    } else if (quoteRange && quoteRange->end() >= caret && quoteRange->location < s && quoteRange->location >= 0) {
        const QStringView above = QStringView(text).sliced(quoteRange->location, s - quoteRange->location);
        auto matches = quotePrefixPatternAtLineStarts().globalMatch(above);
        while (matches.hasNext()) {
            // Each match overwrites the one before, so the prefix of the nearest marked line above
            // wins.
            prefix = matches.next().captured(0);
            quoted = true;
        }
    }
    if (quoted) {
        // A caret within the prefix gets an ordinary Return; repeating the prefix there would
        // split it.
        if (caret < s + p)
            return std::nullopt;
        // For "> ab" with the caret at 4, "\n> " is inserted and the caret moves to 7. Text after
        // the caret moves down behind the new prefix.
        if (!TextLines::trimWhitespaceAndNewlines(lineText.sliced(std::min(p, lineText.size()))).isEmpty())
            return Edit{u'\n' + prefix, {caret, 0}, {caret + 1 + prefix.size(), 0}};
        return Edit{QString(), {s, p}, {s, 0}};
    }

    if (const auto marker = listMarker(lineText)) {
        const qsizetype prefixEnd = marker->prefixLength;
        if (caret < s + prefixEnd)
            return std::nullopt;
        if (!TextLines::trimSpacesAndTabs(lineText.sliced(std::min(prefixEnd, lineText.size()))).isEmpty()) {
            // For "1. a" with the caret at 4, this inserts "\n2. " and the caret ends at 8.
            const QString insertion = u'\n' + nextMarker(marker->kind, marker->indent);
            return Edit{insertion, {caret, 0}, {caret + insertion.size(), 0}};
        }
        // An item without text ends the list: its indent and marker go, and the caret stays on the
        // emptied line.
        return Edit{QString(), {s, prefixEnd}, {s, 0}};
    }
    return std::nullopt;
}

// Removes an empty quote line together with the line break before it, so the caret joins the end
// of the line above. It needs the caret at the line's end and a line above to join.
std::optional<Edit> backspaceEmptyQuoteLine(const QString& text, qsizetype caret)
{
    if (caret <= 0 || caret > text.size())
        return std::nullopt;
    const TextRange line = TextLines::lineRange(text, caret);
    const QStringView trimmed = TextLines::trimNewlines(QStringView(text).sliced(line.location, line.length));
    const qsizetype s = line.location;
    if (s < 1 || caret != s + trimmed.size() || !emptyQuoteLinePattern().match(trimmed).hasMatch())
        return std::nullopt;
    qsizetype b = s - 1;
    // "\r\n" has to go as a pair, or a lone "\r" would stay behind: for "a\r\n> " with the caret
    // at 5, the range is {1, 4}. The test for s != 1 keeps the index s - 2 from going below zero.
    if (text[s - 1] == u'\n' && s != 1 && text[s - 2] == u'\r')
        b = s - 2;
    return Edit{QString(), {b, caret - b}, {b, 0}};
}

std::optional<Edit> indentListItem(const QString& text, qsizetype caret, int indentSize, bool outdent)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const TextRange line = TextLines::lineRange(text, caret);
    const QStringView lineText = TextLines::trimNewlines(QStringView(text).sliced(line.location, line.length));
    if (!listMarker(lineText))
        return std::nullopt;
    const qsizetype size = std::max(indentSize, 0);
    if (!outdent)
        return Edit{QString(size, u' '), {line.location, 0}, {caret + size, 0}};
    qsizetype c = 0;
    // One tab counts as a full level; otherwise up to indentSize spaces are taken, fewer when the
    // line has fewer.
    if (lineText.startsWith(u'\t')) {
        c = 1;
    } else {
        const qsizetype limit = std::min(size, lineText.size());
        while (c < limit && lineText[c] == u' ')
            ++c;
    }
    // An edit that changes nothing still claims the key; returning nothing would let it take its
    // ordinary course on a list item.
    if (c == 0)
        return Edit{QString(), {line.location, 0}, {caret, 0}};
    // A caret inside the removed indent would land before the line, so it is held at the line's
    // start.
    return Edit{QString(), {line.location, c}, {std::max(caret - c, line.location), 0}};
}

// Rebuilds all lines the selection touches as one replacement and notes how far the first line and
// the whole block moved, so that the selection can follow. Nothing is returned when no line
// changes.
std::optional<Edit> shiftLines(const QString& text, TextRange selection, int indentSize, bool outdent)
{
    if (selection.location < 0 || selection.length < 0 || selection.end() > text.size())
        return std::nullopt;
    const qsizetype n = std::max(indentSize, 1);
    const TextRange block = TextLines::lineRange(text, selection);
    if (block.length == 0)
        return std::nullopt;
    QString result;
    qsizetype firstChange = 0, totalChange = 0;
    bool changed = false;
    for (qsizetype at = block.location; at < block.end();) {
        const TextRange line = TextLines::lineRange(text, at);
        if (line.length == 0)
            break;
        QStringView lineText = QStringView(text).sliced(line.location, line.length);
        qsizetype change = 0;
        if (outdent) {
            qsizetype drop = 0;
            if (lineText.startsWith(u'\t'))
                drop = 1;
            else
                while (drop < n && drop < lineText.size() && lineText[drop] == u' ')
                    ++drop;
            lineText = lineText.sliced(drop);
            change = -drop;
        } else if (!TextLines::trimWhitespaceAndNewlines(lineText).isEmpty()) {
            result += QString(n, u' ');
            change = n;
        }
        result += lineText;
        if (line.location == block.location && change != 0)
            firstChange = change;
        changed = changed || change != 0;
        totalChange += change;
        at = line.end();
    }
    if (!changed)
        return std::nullopt;
    // The start moves by the first line's change and the end by the sum of all changes. Indenting
    // "a\nb" by 4 with {0, 3} selected gives the start 4 and the end 11. The lower bounds matter
    // when outdenting removes text the selection started in.
    const qsizetype start = std::max(block.location, selection.location + firstChange);
    const qsizetype end = std::max(start, selection.end() + totalChange);
    return Edit{result, block, {start, end - start}};
}

std::optional<Edit> codeBackspace(const QString& text, qsizetype caret, int indentSize, bool pairing)
{
    if (caret <= 0 || caret > text.size())
        return std::nullopt;
    if (pairing && caret < text.size()) {
        // A caret directly between an opener and its closer deletes both, as in "(|)" where "|" is
        // the caret.
        for (const auto& [open, close] : closingPairs())
            if (text[caret - 1] == open && text[caret] == close)
                return Edit{QString(), {caret - 1, 2}, {caret - 1, 0}};
    }
    const qsizetype lineStart = TextLines::lineRange(text, caret).location;
    const qsizetype col = caret - lineStart;
    const QStringView before = QStringView(text).sliced(lineStart, col);
    if (col > 1 && std::all_of(before.begin(), before.end(), [](QChar c) { return c == u' '; })) {
        const qsizetype n = std::max(indentSize, 1);
        // Goes back to the previous indent stop: with a size of 4, column 6 loses 2 spaces and
        // column 8 loses 4.
        const qsizetype w = col % n == 0 ? n : col % n;
        // Removing a single space is what an ordinary Backspace does, so no edit is needed.
        if (w == 1)
            return std::nullopt;
        return Edit{QString(), {caret - w, w}, {caret - w, 0}};
    }
    return std::nullopt;
}

std::optional<Edit> codeNewline(const QString& text, qsizetype caret, int indentSize)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const qsizetype lineStart = TextLines::lineRange(text, caret).location;
    const QStringView before = QStringView(text).sliced(lineStart, caret - lineStart);
    // The indent is read from the text before the caret only, so blanks to the right of the caret
    // are not repeated.
    const QString indent = TextLines::leadingSpacesAndTabs(before).toString();
    const QString step(std::max(indentSize, 1), u' ');
    const QStringView trimmed = TextLines::trimSpacesAndTabs(before);
    if (!trimmed.isEmpty()) {
        const QChar last = trimmed.back();
        // Stays null when the last character is no opening bracket; a colon adds an indent step
        // but has no closer to look for.
        QChar closer;
        if (last == u'{')
            closer = u'}';
        else if (last == u'[')
            closer = u']';
        else if (last == u'(')
            closer = u')';
        if (!closer.isNull() || last == u':') {
            const TextRange selection{caret + 1 + indent.size() + step.size(), 0};
            // A closer right at the caret moves to a line of its own at the old indent. For "{}"
            // with the caret at 1 and a size of 4, "\n    \n" is inserted and the caret goes to 6,
            // on the middle line.
            if (!closer.isNull() && caret < text.size() && text[caret] == closer)
                return Edit{u'\n' + indent + step + u'\n' + indent, {caret, 0}, selection};
            return Edit{u'\n' + indent + step, {caret, 0}, selection};
        }
    }
    // Outside a bracket or colon the new line just keeps the indent; without any indent the
    // ordinary Return will do.
    if (!indent.isEmpty())
        return Edit{u'\n' + indent, {caret, 0}, {caret + 1 + indent.size(), 0}};
    return std::nullopt;
}

// Moves a closing bracket typed on a line of blanks one step to the left, in line with the block
// it closes, by replacing the blanks before the caret with a shorter indent and the bracket.
std::optional<Edit> skipClosingBracket(const QString& text, qsizetype location, const QString& typed, int indentSize)
{
    if (typed != u"}" && typed != u"]" && typed != u")")
        return std::nullopt;
    if (location < 0 || location > text.size())
        return std::nullopt;
    const TextRange line = TextLines::lineRange(text, location);
    const QStringView content = QStringView(text).sliced(line.location, TextLines::contentsEnd(text, line.location) - line.location);
    if (content.isEmpty() || !std::all_of(content.begin(), content.end(), isSpaceOrTab))
        return std::nullopt;
    const qsizetype col = location - line.location;
    if (col <= 0)
        return std::nullopt;
    QStringView before = QStringView(text).sliced(line.location, col);
    // A tab next to the caret is one step. Otherwise the indent is cut to the previous stop: at
    // column 8 with a size of 4, four spaces and the bracket remain and the caret ends at column
    // 5.
    if (before.endsWith(u'\t')) {
        before.chop(1);
    } else {
        const qsizetype n = std::max(indentSize, 1);
        before.chop(std::min(col % n == 0 ? n : col % n, before.size()));
    }
    return Edit{before.toString() + typed, {line.location, col}, {line.location + before.size() + 1, 0}};
}

} // namespace zav::MarkdownFormatting
