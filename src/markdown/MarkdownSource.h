#pragma once

#include "platform/TextRange.h"

#include <QChar>
#include <QString>
#include <QStringView>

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

// Line terminators as the line-level rules see them (LF, CR, FF, VT, NEL, LS, PS).
bool isLineTerminator(QChar c);

} // namespace zav::MarkdownSource
