/*
 * Converts between A1 text and 0-based positions. Parsing first splits the text into $ marks,
 * letters and digits, then columnIndex() and the number conversion decide whether the parts name a
 * cell. Printing goes back through columnLetters().
 */
#include "formula/CellReference.h"

namespace zav {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Splits "$AB$12" into its parts; false when the shape is not letters then digits.
bool splitReference(QStringView text, bool* absColumn, QStringView* letters, bool* absRow, QStringView* digits)
{
    qsizetype i = 0;
    *absColumn = i < text.size() && text[i] == u'$';
    if (*absColumn)
        ++i;
    const qsizetype lettersStart = i;
    // Any Unicode letter passes here, also one stored as a surrogate pair; columnIndex() later
    // refuses what is not A to Z.
    while (i < text.size()) {
        const QChar c = text[i];
        if (c.isLetter()) {
            ++i;
        } else if (c.isHighSurrogate() && i + 1 < text.size()
                   && QChar::isLetter(QChar::surrogateToUcs4(c, text[i + 1]))) {
            i += 2;
        } else {
            break;
        }
    }
    *letters = text.mid(lettersStart, i - lettersStart);
    *absRow = i < text.size() && text[i] == u'$';
    if (*absRow)
        ++i;
    *digits = text.mid(i);
    if (digits->isEmpty())
        return false;
    for (QChar c : *digits) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

} // namespace

QString columnLetters(qint64 index)
{
    if (index < 0)
        return {};
    QString letters;
    // index + 1 could overflow at the type's limit; work on index itself.
    qint64 k = index;
    // Letters come out last one first. Index 27 gives 27 % 26 = 1, B, then 27 / 26 - 1 = 0, A, so
    // the result is AB.
    for (;;) {
        letters.prepend(QChar(u'A' + static_cast<char16_t>(k % 26)));
        if (k < 26)
            break;
        k = k / 26 - 1;
    }
    return letters;
}

std::optional<qint64> columnIndex(QStringView text)
{
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int position = 0;
        if (u >= u'A' && u <= u'Z')
            position = u - u'A' + 1;
        else if (u >= u'a' && u <= u'z')
            position = u - u'a' + 1;
        else
            return std::nullopt;
        // Letters count from 1, so AB is 1 * 26 + 2 = 28 and the return below makes it 27.
        v = v * 26 + position;
    }
    return v - 1;
}

std::optional<CellReference> parseCellReference(QStringView text)
{
    bool absColumn = false;
    bool absRow = false;
    QStringView letters;
    QStringView digits;
    if (!splitReference(text, &absColumn, &letters, &absRow, &digits))
        return std::nullopt;
    const auto column = columnIndex(letters);
    if (!column)
        return std::nullopt;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    // Rows are written from 1: A1 becomes row 0, and A0 is no reference.
    if (!ok || n < 1)
        return std::nullopt;
    return CellReference{std::nullopt, n - 1, *column, absRow, absColumn};
}

std::optional<CellPosition> parseCellPosition(QStringView text)
{
    const std::optional<CellReference> reference = parseCellReference(text);
    if (!reference)
        return std::nullopt;
    return CellPosition{reference->row, reference->column};
}

bool isOversizedCellReference(QStringView text)
{
    bool absColumn = false;
    bool absRow = false;
    QStringView letters;
    QStringView digits;
    if (!splitReference(text, &absColumn, &letters, &absRow, &digits) || !columnIndex(letters))
        return false;
    bool ok = false;
    (void)digits.toLongLong(&ok);
    // The split let only ASCII digits through, so a failed conversion means the number overflowed.
    return !ok;
}

QString CellReference::text() const
{
    QString t;
    if (sheet)
        t += *sheet + u'!';
    if (absoluteColumn)
        t += u'$';
    t += columnLetters(column);
    if (absoluteRow)
        t += u'$';
    // Adding 1 to the largest qint64 would overflow, so that row prints as 0, which
    // parseCellReference() refuses.
    t += row < maxReferenceRow + 1 ? QString::number(row + 1) : QStringLiteral("0");
    return t;
}

QString RangeEnd::text() const
{
    QString t;
    if (absoluteColumn)
        t += u'$';
    t += columnLetters(column);
    // A whole-column corner prints its letters alone, whatever absoluteRow says.
    if (row) {
        if (absoluteRow)
            t += u'$';
        t += *row < maxReferenceRow + 1 ? QString::number(*row + 1) : QStringLiteral("0");
    }
    return t;
}

QString RangeReference::text() const
{
    QString t;
    if (sheet)
        t += *sheet + u'!';
    return t + start.text() + u':' + end.text();
}

} // namespace zav
