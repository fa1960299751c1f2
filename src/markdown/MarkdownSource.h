#pragma once

#include "platform/TextRange.h"

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace zav::MarkdownSource {

// The opening line of a fenced code block.
struct OpeningFence {
    QChar character;          // '`' or '~'
    qsizetype runLength = 0;  // at least 3
    TextRange infoRange;      // after the run to the end of the line, possibly empty
    friend bool operator==(const OpeningFence&, const OpeningFence&) = default;
};

// Front matter: a first line of exactly "---" up to and including the three characters of the
// next line that is exactly "---" or "..."; absent when it is never closed or the text is short.
std::optional<TextRange> frontMatterRange(QStringView text);

// Display math: "$$", at least one character other than "$", "$$"; the content is capture 1.
// The styler's math pass styles these spans and incremental styling never cuts through one.
const QRegularExpression& displayMathPattern();

// A reference definition ("[label]: destination"), possibly inside quote and list markers,
// matched from a line start (multiline); the label may span lines up to a blank one. Written
// without nested quantifiers that could backtrack exponentially (a rule of spaced dashes).
QString referenceDefinitionExpression();

// Whether only indentation and container markers (quote markers, list bullets and numbers)
// stand between the start of `location`'s line and `location`: where a block such as a
// footnote definition can begin. A location outside the text is clamped to it.
bool beginsLineContent(QStringView text, qsizetype location);

// A link destination the link attribute can carry: a valid URL, strictly parsed; none when empty.
std::optional<QUrl> linkURL(const QString& destination);

// `line` is one line without its terminator.
std::optional<OpeningFence> openingFence(QStringView line);
bool isClosingFence(QStringView line, QChar fenceCharacter, qsizetype openingRunLength);

// Lower-cased letters and numbers kept, spaces turned into "-", "-" and "_" kept, the rest dropped.
QString headingSlug(QStringView headingText);

// The alt text (without brackets) inside the source of one image that starts with "![".
std::optional<TextRange> findImageAltRange(QStringView imageSource);

struct ImageSizeSuffix {
    QString altText;
    std::optional<std::int64_t> width;
    friend bool operator==(const ImageSizeSuffix&, const ImageSizeSuffix&) = default;
};

// "photo|300" or "photo|300x200" -> ("photo", 300); anything malformed leaves the alt text whole.
ImageSizeSuffix parseImageSizeSuffix(const QString& altText);

// Whether `location` follows a code span being typed: a backtick run earlier on its line, not
// escaped by a backslash and not yet closed by a run of the same length before `location`.
bool isInOpenCodeSpan(QStringView text, qsizetype location);

// Line terminators as the line-level rules see them (LF, CR, FF, VT, NEL, LS, PS).
bool isLineTerminator(QChar c);

} // namespace zav::MarkdownSource
