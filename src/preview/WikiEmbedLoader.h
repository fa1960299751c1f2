#pragma once

#include "markdown/OutlineItem.h"
#include "markdown/WikiLink.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace zav {

// The part of a note an embed shows.
struct WikiEmbedLoader {
    // The whole text without an anchor; the lines of the block that a block id ends; or a
    // heading's section up to the next heading of the same or a higher level. None when the
    // anchor names nothing in the text.
    static std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor);
    // The same with the text's section headings already collected (see sectionHeadings), so a
    // note embedded many times is parsed once.
    static std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor,
                                          const std::vector<OutlineItem>& headings);
    // Every heading of the text outside its front matter, in document order, with the parser's
    // plain text: the same headings and texts the editor's outline shows.
    static std::vector<OutlineItem> sectionHeadings(const QString& text);
};

} // namespace zav
