#pragma once

#include "platform/TextRange.h"

#include <QChar>
#include <QStringView>

// Paragraphs and lines of a string as the platform's string functions find them: a stretch up to
// and including its break, CR LF counting as one break. Paragraphs break at LF, CR, NEL (U+0085)
// and PS (U+2029); lines also at LS (U+2028). Positions are clamped to the text; a position on
// the LF of a CR LF belongs to the paragraph (line) that pair ends.
namespace zav::TextParagraphs {

bool isParagraphSeparator(QChar c);
bool isLineTerminator(QChar c);

TextRange paragraphRange(QStringView text, qsizetype position);
TextRange lineRange(QStringView text, qsizetype position);

// A paragraph or line range without its break.
TextRange withoutBreak(QStringView text, TextRange range);

} // namespace zav::TextParagraphs
