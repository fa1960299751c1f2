#include "preview/TrailingAnnotations.h"

namespace zav::TrailingAnnotations {

namespace {

// The start of the line that ends just before `lineEnd` (a position of a line break or the end).
qsizetype lineStart(QStringView text, qsizetype lineEnd)
{
    const qsizetype previousBreak = lineEnd > 0 ? text.lastIndexOf(QLatin1Char('\n'), lineEnd - 1) : -1;
    return previousBreak + 1;
}

QStringView lineText(QStringView text, qsizetype start, qsizetype end)
{
    QStringView line = text.mid(start, end - start);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace

Split split(QStringView text)
{
    // The last non-blank line must be "...".
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    if (end == 0)
        return {text.toString(), std::nullopt};
    qsizetype start = lineStart(text, end);
    if (lineText(text, start, end).trimmed() != QLatin1String("..."))
        return {text.toString(), std::nullopt};
    // The nearest "---" line above it opens the block.
    while (start > 0) {
        const qsizetype previousEnd = start - 1; // the line break before `start`
        const qsizetype previousStart = lineStart(text, previousEnd);
        if (lineText(text, previousStart, previousEnd) == QLatin1String("---")) {
            qsizetype bodyEnd = previousStart;
            if (bodyEnd > 0 && text[bodyEnd - 1] == QLatin1Char('\n'))
                --bodyEnd;
            if (bodyEnd > 0 && text[bodyEnd - 1] == QLatin1Char('\r'))
                --bodyEnd;
            return {text.left(bodyEnd).toString(), text.mid(previousStart).toString()};
        }
        start = previousStart;
    }
    return {text.toString(), std::nullopt};
}

} // namespace zav::TrailingAnnotations
