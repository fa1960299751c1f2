// The index of fenced code blocks, kept current through edits, and Return on an opening fence.

#include "editor/text/editing/MarkdownFormatting.h"

#include "editor/text/editing/TextLines.h"
#include "markdown/MarkdownSource.h"

#include <QList>

#include <algorithm>

namespace zav::MarkdownFormatting {

namespace {

// Unlike the highlighter's language, which splits at any white space, a fence's language is cut
// at spaces only: "rust\tx" stays one word here.
QString fenceLanguage(QStringView info)
{
    // Returns on the first word, so the loop runs at most once; an info string of spaces alone
    // falls through to the empty language.
    for (QStringView word : info.split(u' ', Qt::SkipEmptyParts))
        return word.toString().toLower();
    return QString();
}

} // namespace

// Walks the text line by line with at most one block open. Inside an open block a line is tested
// only as its closing fence, so blocks do not nest and come out in text order.
std::vector<CodeFence> codeFences(const QString& text)
{
    std::vector<CodeFence> fences;
    if (text.isEmpty())
        return fences;
    struct Open {
        qsizetype start;
        QChar character;
        qsizetype runLength;
        TextRange infoRange;
        qsizetype contentStart;
    };
    std::optional<Open> open;
    qsizetype position = 0;
    while (true) {
        const TextRange line = TextLines::lineRange(text, position);
        const QStringView content = QStringView(text).sliced(line.location, TextLines::contentsEnd(text, line.location) - line.location);
        if (!open) {
            // openingFence answers offsets within the line; adding the line's start makes them
            // document offsets like the other ranges.
            if (const auto fence = MarkdownSource::openingFence(content))
                open = Open{line.location, fence->character, fence->runLength,
                            {line.location + fence->infoRange.location, fence->infoRange.length}, line.end()};
        } else if (MarkdownSource::isClosingFence(content, open->character, open->runLength)) {
            const QStringView info = QStringView(text).sliced(open->infoRange.location, open->infoRange.length);
            // In "```\na\n```" the closing line starts at 6, which gives the range {0, 9} and the
            // content {4, 2}. The closing line belongs to the range but not to the content.
            fences.push_back({{open->start, line.end() - open->start},
                              open->infoRange,
                              {open->contentStart, std::max<qsizetype>(0, line.location - open->contentStart)},
                              fenceLanguage(info)});
            open.reset();
        }
        // The zero-length test keeps the loop from standing still on an empty last line.
        if (line.length == 0 || line.end() >= text.size())
            break;
        position = line.end();
    }
    // A block left open runs to the end of the text. Its range and content then end at the same
    // offset, which is how isInCodeFence and closeFenceOnReturn recognise it.
    if (open) {
        const QStringView info = QStringView(text).sliced(open->infoRange.location, open->infoRange.length);
        const qsizetype contentStart = std::min(open->contentStart, text.size());
        fences.push_back({{open->start, text.size() - open->start},
                          open->infoRange,
                          {contentStart, std::max<qsizetype>(0, text.size() - contentStart)},
                          fenceLanguage(info)});
    }
    return fences;
}

// A list passed in must describe this very text; without one the whole text is scanned. Unlike
// isInCodeFence, the fence lines themselves count as part of the block.
std::optional<CodeFence> codeFence(const QString& text, qsizetype location, const std::vector<CodeFence>* fences)
{
    if (location < 0 || location > text.size())
        return std::nullopt;
    std::vector<CodeFence> scanned;
    if (!fences) {
        scanned = codeFences(text);
        fences = &scanned;
    }
    for (const CodeFence& fence : *fences)
        if (fence.range.contains(location) || (location == text.size() && fence.range.end() == location))
            return fence;
    return std::nullopt;
}

bool isInCodeFence(const QString& text, qsizetype location)
{
    for (const CodeFence& fence : codeFences(text)) {
        if (fence.contentRange.contains(location))
            return true;
        // The end of the content counts as inside only for an unclosed block, where no closing
        // line follows.
        if (location == fence.contentRange.end() && location == fence.range.end())
            return true;
    }
    return false;
}

std::optional<std::vector<CodeFence>> updateCodeFences(const std::vector<CodeFence>& fences, qsizetype start, qsizetype oldEnd,
                                                       qsizetype newEnd, const QString& newText)
{
    const auto lines = fenceFreeLines(start, oldEnd, newEnd, newText);
    if (!lines)
        return std::nullopt;
    // The edit changed the length by newEnd - oldEnd, so the old length follows from the new text
    // without keeping the old one.
    const qsizetype oldLength = newText.size() - (newEnd - oldEnd);
    // When the last block reached the end of the old text, as an unclosed one does, an edit at or
    // below its first line is not carried over and the caller has to scan again.
    if (!fences.empty() && fences.back().range.end() == oldLength && lines->start >= fences.back().range.location)
        return std::nullopt;
    return shiftCodeFences(fences, lines->start, lines->oldEnd, lines->newEnd);
}

std::optional<FenceFreeLines> fenceFreeLines(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const QString& newText)
{
    if (start < 0 || newEnd < start || newEnd > newText.size() || oldEnd < start)
        return std::nullopt;
    const TextRange edited = TextLines::lineRange(newText, TextRange{start, newEnd - start});
    // The line at newEnd is included because the edit can change where it begins: a line break put
    // after the "a" of "a```" turns the rest into a fence line.
    const TextRange atEnd = TextLines::lineRange(newText, newEnd);
    const qsizetype linesStart = std::min(edited.location, atEnd.location);
    const qsizetype linesEnd = std::max(edited.end(), atEnd.end());
    const QStringView lines = QStringView(newText).sliced(linesStart, linesEnd - linesStart);
    // A run anywhere in these lines is enough to give up, even in the middle of a line where it
    // may be no fence.
    if (lines.contains(u"```") || lines.contains(u"~~~"))
        return std::nullopt;
    // The text after the edit is the same in both versions, so the old end is the new one less the
    // growth. Typing "x" at 4 in "ab\ncd\n" gives start 3, old end 6 and new end 7.
    return FenceFreeLines{linesStart, linesEnd - (newEnd - oldEnd), linesEnd};
}

std::optional<std::vector<CodeFence>> shiftCodeFences(const std::vector<CodeFence>& fences, qsizetype linesStart, qsizetype oldLinesEnd,
                                                      qsizetype newLinesEnd)
{
    const qsizetype a = linesStart, b = oldLinesEnd, delta = newLinesEnd - oldLinesEnd;
    std::vector<CodeFence> result;
    result.reserve(fences.size());
    for (CodeFence fence : fences) {
        if (fence.range.end() <= a) {
            // before the edited lines
        } else if (fence.range.location >= b) {
            fence.range.location += delta;
            fence.infoRange.location += delta;
            fence.contentRange.location += delta;
        } else if (a >= fence.contentRange.location && fence.contentRange.end() >= b) {
            // The edited lines lie wholly within the content, so the block grows while its start
            // and info string stay put.
            fence.range.length += delta;
            fence.contentRange.length += delta;
        } else {
            // The edited lines touch a fence line or reach across a block's edge. This also
            // catches a deleted fence, which leaves no trace in the new text for fenceFreeLines to
            // find.
            return std::nullopt;
        }
        result.push_back(fence);
    }
    return result;
}

std::optional<Edit> closeFenceOnReturn(const QString& text, qsizetype caret)
{
    if (caret < 0 || caret > text.size())
        return std::nullopt;
    const TextRange line = TextLines::lineRange(text, caret);
    const qsizetype contentEnd = TextLines::contentsEnd(text, line.location);
    if (caret != contentEnd)
        return std::nullopt;
    const auto fence = MarkdownSource::openingFence(QStringView(text).sliced(line.location, caret - line.location));
    if (!fence)
        return std::nullopt;
    const auto fences = codeFences(text);
    // A closing fence can look like an opening one, so the line must also be where a block of the
    // index starts.
    const auto block = std::find_if(fences.begin(), fences.end(), [&](const CodeFence& f) { return f.range.location == line.location; });
    // A block whose content ends before its range already has a closing line and needs no second
    // one.
    if (block == fences.end() || block->range.end() != block->contentRange.end())
        return std::nullopt;
    qsizetype spaces = 0;
    while (line.location + spaces < caret && text[line.location + spaces] == u' ')
        ++spaces;
    const QString indent(spaces, u' ');
    const QString closing(fence->runLength, fence->character);
    const QStringView lineText = QStringView(text).sliced(line.location, line.length);
    // The new lines take the line break of the current line; a last line without one gets "\n".
    const QString lb = lineText.endsWith(u"\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // With the caret at 5 after "  ```", this inserts "\n  \n  ```" and puts the caret at 8, on
    // the indented blank line between the fences.
    return Edit{lb + indent + lb + indent + closing, {caret, 0}, {caret + lb.size() + indent.size(), 0}};
}

} // namespace zav::MarkdownFormatting
