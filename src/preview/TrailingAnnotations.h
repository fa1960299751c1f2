#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace zav::TrailingAnnotations {

struct Split {
    QString body;
    std::optional<QString> block; // from its "---" line through the closing "..."
};

// Splits off the authorship annotation block at the end of a note: a line "---" and, as the last
// non-blank line, "...". The body is the text before the block without the line break before
// "---". A text without such a block is all body.
Split split(QStringView text);

} // namespace zav::TrailingAnnotations
