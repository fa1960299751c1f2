/*
 * Re-indents JSON code fences and works out where the selection lands afterwards.
 * `reformatAwayFrom` picks the fences clear of the selection, has `reformattedFence` build a
 * replacement for each, and maps the selection through the results. All ranges refer to the text
 * before any change, so the replacements have to stay in ascending order for `applied`.
 */
#include "editor/view/JSONFenceFormatting.h"

#include "markdown/JSONFormatting.h"

#include <algorithm>

namespace zav::JSONFenceFormatting {

std::optional<Replacement> reformattedFence(const MarkdownFormatting::CodeFence& fence, const QString& text, int indentSize)
{
    const TextRange range = fence.contentRange;
    if (range.location < 0 || range.location + range.length > text.size())
        return std::nullopt;
    QString content = text.mid(range.location, range.length);
    const bool endsWithLineFeed = content.endsWith(u'\n');
    if (endsWithLineFeed)
        content.chop(1);
    auto formatted = reformatJSON(content, indentSize);
    if (!formatted)
        return std::nullopt;
    // The lines keep the opening fence's indent: inside a list item that indent is what keeps
    // them in the item's block, and for any fence it is what the content's lines lose when read.
    const QStringView fenceLine = QStringView(text).sliced(fence.range.location);
    // Counts the spaces from the start of the fence's range: a fence opening with two spaces gives
    // 2, and two spaces then go before each formatted line.
    const qsizetype indent = std::find_if(fenceLine.begin(), fenceLine.end(), [](QChar c) { return c != u' '; })
        - fenceLine.begin();
    if (indent > 0) {
        const QString spaces(indent, u' ');
        formatted->prepend(spaces);
        formatted->replace(QStringLiteral("\n"), QStringLiteral("\n") + spaces);
    }
    if (endsWithLineFeed)
        *formatted += u'\n';
    // Compared with indent and final line feed restored, so a fence that is already formatted
    // yields no change.
    if (*formatted == text.mid(range.location, range.length))
        return std::nullopt;
    return Replacement{range, *formatted};
}

qsizetype mapLocation(qsizetype location, const std::vector<Replacement>& replacements)
{
    qsizetype mapped = location;
    // A replacement counts only if it ends at or before the location. When 5 characters at 10
    // become 9, location 15 moves to 19 while 12 stays 12.
    for (const Replacement& replacement : replacements)
        if (replacement.range.location + replacement.range.length <= location)
            mapped += replacement.text.size() - replacement.range.length;
    return mapped;
}

bool isAwayFrom(const MarkdownFormatting::CodeFence& fence, TextRange selection)
{
    const qsizetype fenceEnd = fence.range.location + fence.range.length;
    const qsizetype selectionEnd = selection.location + selection.length;
    // The comparisons differ on purpose: for a fence from 10 to 30, carets at 9 and 30 are clear
    // of it, a caret at 10 is not.
    return fenceEnd <= selection.location || selectionEnd < fence.range.location;
}

std::optional<Reformatting> reformatAwayFrom(const QString& text, const std::vector<MarkdownFormatting::CodeFence>& fences,
                                             TextRange selection, int indentSize)
{
    Reformatting result;
    for (const MarkdownFormatting::CodeFence& fence : fences) {
        if (fence.language != QLatin1String("json") || !isAwayFrom(fence, selection))
            continue;
        if (auto replacement = reformattedFence(fence, text, indentSize))
            result.replacements.push_back(std::move(*replacement));
    }
    if (result.replacements.empty())
        return std::nullopt;
    // A fence clear of the selection lies wholly before or after it, so both ends shift by the
    // same amount and the selection keeps its length.
    const qsizetype start = mapLocation(selection.location, result.replacements);
    const qsizetype end = mapLocation(selection.location + selection.length, result.replacements);
    result.selection = {start, end - start};
    return result;
}

QString applied(const QString& text, const std::vector<Replacement>& replacements)
{
    QString out = text;
    // Goes from last to first, so a change in length never moves a range still to be replaced.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        out.replace(it->range.location, it->range.length, it->text);
    return out;
}

} // namespace zav::JSONFenceFormatting
