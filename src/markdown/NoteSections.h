#pragma once

#include "markdown/OutlineItem.h"
#include "markdown/WikiLink.h"

#include <QString>

#include <optional>
#include <vector>

namespace zav {

// The part of a note that a wiki anchor names, for embeds: the preview's flattening and the
// editor's embed previews cut notes the same way. Stateless; on the main thread (it parses
// through the parser's shared cache).
namespace NoteSections {

// The whole text without an anchor; the lines of the block that a block id ends; or a heading's
// section up to the next heading of the same or a higher level. None when the anchor names
// nothing in the text.
std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor);
// The same with the text's headings already collected (see headings), so a note embedded many
// times is parsed once.
std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor,
                               const std::vector<OutlineItem>& headings);
// Every heading of the text outside its front matter, in document order, with the parser's
// plain text: the same headings and texts the editor's outline shows.
std::vector<OutlineItem> headings(const QString& text);

} // namespace NoteSections

} // namespace zav
