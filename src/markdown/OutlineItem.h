#pragma once

#include "platform/TextRange.h"

#include <QString>

namespace zav {

// One heading of a document's outline. Its identity is the location of its range.
struct OutlineItem {
    int level = 0;
    QString text;     // plain text, markup removed
    TextRange range;  // the heading block, markers included

    qsizetype id() const { return range.location; }
    friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

} // namespace zav
