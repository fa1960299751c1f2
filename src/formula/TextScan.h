#pragma once

#include <QString>
#include <QStringView>

namespace zav::TextScan {

// Spaces of every kind (Unicode Zs) and tabs; line breaks are not included.
bool isBlank(QChar c);
QStringView trimmedBlanks(QStringView text);

// Whitespace of any kind, line breaks included.
QStringView trimmedWhitespace(QStringView text);

// True when the Unicode scalar starting at `index` is a currency symbol (Sc); `length` gets the
// number of UTF-16 units it takes.
bool currencyAt(QStringView text, qsizetype index, qsizetype* length);

} // namespace zav::TextScan
