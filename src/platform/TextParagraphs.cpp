/*
 * Finds the paragraph or line around a position by scanning outwards to the nearest breaks. Both
 * public range functions share rangeAround and differ only in the break test they pass. The
 * returned range includes its break, which withoutBreak then cuts off.
 */
#include "platform/TextParagraphs.h"

#include <algorithm>

namespace zav::TextParagraphs {

namespace {

inline bool breaksParagraph(char16_t u) { return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2029; }
inline bool breaksLine(char16_t u) { return breaksParagraph(u) || u == 0x2028; }

template <typename IsBreak>
TextRange rangeAround(QStringView text, qsizetype position, IsBreak isBreak)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    qsizetype start = position;
    // On the LF of a CR LF, step back to the CR; otherwise the scan would stop at once and return
    // the LF alone. In "ab\r\ncd", position 3 gives {0, 4}.
    if (start > 0 && start < text.size() && text[start] == u'\n' && text[start - 1] == u'\r')
        --start;
    while (start > 0 && !isBreak(text[start - 1]))
        --start;
    qsizetype end = start;
    while (end < text.size() && !isBreak(text[end]))
        ++end;
    if (end < text.size()) {
        if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++end;
        ++end;
    }
    return {start, end - start};
}

} // namespace

bool isParagraphSeparator(QChar c) { return breaksParagraph(c.unicode()); }

bool isLineTerminator(QChar c) { return breaksLine(c.unicode()); }

// The tests are passed as lambdas so they are inlined into the scans, which run over long lines.
TextRange paragraphRange(QStringView text, qsizetype position)
{
    return rangeAround(text, position, [](QChar c) { return breaksParagraph(c.unicode()); });
}

TextRange lineRange(QStringView text, qsizetype position)
{
    return rangeAround(text, position, [](QChar c) { return breaksLine(c.unicode()); });
}

TextRange withoutBreak(QStringView text, TextRange range)
{
    qsizetype end = range.end();
    // The range must lie inside the text. At most one break goes: "a\r\n" as {0, 3} becomes {0,
    // 1}.
    if (end > range.location && isLineTerminator(text[end - 1])) {
        --end;
        if (text[end] == u'\n' && end > range.location && text[end - 1] == u'\r')
            --end;
    }
    return {range.location, end - range.location};
}

} // namespace zav::TextParagraphs
