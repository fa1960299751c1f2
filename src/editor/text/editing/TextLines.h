#pragma once

#include "platform/TextRange.h"

#include <QString>
#include <QStringView>

namespace zav::TextLines {

// Line terminators as the editing commands see them: LF, CR (and CR LF as one), NEL, LS, PS.
bool isLineTerminator(QChar c);

// The line holding `position`, terminator included; a position inside a CR LF pair belongs to
// the line that pair ends. Positions are clamped to the text.
TextRange lineRange(QStringView text, qsizetype position);

// Every line that the range touches, from the start of the first to the end of the last
// (terminator included). An empty range gives the line at its location.
TextRange lineRange(QStringView text, TextRange range);

// Where the line starting at or holding `position` stops before its terminator.
qsizetype contentsEnd(QStringView text, qsizetype position);

// `s` without newline characters (LF, VT, FF, CR, NEL, LS, PS) at either end.
QStringView trimNewlines(QStringView s);

// `s` without spaces and tabs at either end.
QStringView trimSpacesAndTabs(QStringView s);

// `s` without white space (spaces, tabs, other space separators) at either end.
QStringView trimWhitespace(QStringView s);

// `s` without white space and newlines at either end.
QStringView trimWhitespaceAndNewlines(QStringView s);

// The leading run of spaces and tabs.
QStringView leadingSpacesAndTabs(QStringView s);

bool isNewline(QChar c);
bool isWhitespace(QChar c);

} // namespace zav::TextLines
