#pragma once

#include "markdown/WikiLink.h"
#include "platform/TextRange.h"
#include "tables/TableData.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zav {

// The headings a table-of-contents preview lists.
struct TocData {
    struct Entry {
        int level = 0;
        QString text;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> entries;
    friend bool operator==(const TocData&, const TocData&) = default;
};

// An embedded note ("![[Note#Heading]]"): its name, anchor and shown title.
struct WikiEmbed {
    QString target;
    WikiLink::Anchor anchor;
    QString title;
    friend bool operator==(const WikiEmbed&, const WikiEmbed&) = default;
};

// What the editor draws under a block. Two kinds are equal only in the same case with equal
// payloads.
struct ImagePreview {
    QString source;                     // the image's link destination
    std::optional<std::int64_t> width;  // from the alt text's size suffix
    friend bool operator==(const ImagePreview&, const ImagePreview&) = default;
};
struct MathPreview {
    QString latex;
    friend bool operator==(const MathPreview&, const MathPreview&) = default;
};
struct MermaidPreview {
    QString source;
    friend bool operator==(const MermaidPreview&, const MermaidPreview&) = default;
};

using BlockPreviewKind = std::variant<ImagePreview, TableData, TocData, MathPreview, MermaidPreview, WikiEmbed>;

// A preview drawn under the line fragment of `anchorRange` in place of (or below) `blockRange`.
struct BlockPreview {
    TextRange blockRange;
    TextRange anchorRange; // the line holding the block's last character
    BlockPreviewKind kind;
    friend bool operator==(const BlockPreview&, const BlockPreview&) = default;
};

} // namespace zav
