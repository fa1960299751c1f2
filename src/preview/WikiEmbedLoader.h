#pragma once

#include "markdown/WikiLink.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace zav {

// The part of a note an embed shows.
struct WikiEmbedLoader {
    // The whole text without an anchor; the lines of the block that a block id ends; or a
    // heading's section up to the next heading of the same or a higher level. None when the
    // anchor names nothing in the text.
    static std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor);
};

} // namespace zav
