/*
 * Small scanning helpers for formula and cell text. The trimming functions return views into the
 * caller's text, which must outlive them.
 */
#include "formula/TextScan.h"

namespace zav::TextScan {

// Takes in the no-break space but not line breaks.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Also strips line breaks, which trimmedBlanks leaves in place.
QStringView trimmedWhitespace(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start].isSpace() || isBlank(text[start])))
        ++start;
    while (end > start && (text[end - 1].isSpace() || isBlank(text[end - 1])))
        --end;
    return text.mid(start, end - start);
}

// Reports the sign's length in UTF-16 units, 2 for a surrogate pair, so callers can cut it off.
// The length is written only on success and may be null.
bool currencyAt(QStringView text, qsizetype index, qsizetype* length)
{
    if (index < 0 || index >= text.size())
        return false;
    char32_t scalar = text[index].unicode();
    qsizetype units = 1;
    if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        scalar = QChar::surrogateToUcs4(text[index], text[index + 1]);
        units = 2;
    }
    if (QChar::category(scalar) != QChar::Symbol_Currency)
        return false;
    if (length != nullptr)
        *length = units;
    return true;
}

} // namespace zav::TextScan
