#pragma once

#include "markdown/NoteSections.h"

namespace zav {

// The part of a note an embed shows.
struct WikiEmbedLoader {
    static std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor)
    {
        return NoteSections::section(text, anchor);
    }
};

} // namespace zav
