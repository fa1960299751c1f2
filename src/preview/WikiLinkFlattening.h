#pragma once

#include "markdown/WikiLink.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zav {

// Wiki references of a previewed note rewritten into plain Markdown before parsing: embeds
// alone on their line become the embedded note's section (one level deep), other references
// become links to the note's file, or their label when the note cannot be found.
namespace WikiLinkFlattening {

// Text that embeds may add to one note, in UTF-16 units; past it, further embeds become links.
inline constexpr qsizetype maxEmbeddedText = 4 * 1024 * 1024;

using EmbedResolver = std::function<std::optional<QUrl>(const QString& target)>;
using LinkResolver = std::function<std::optional<QString>(const QString& target)>;

QString flattenWikiLinks(const QString& text, const EmbedResolver& embedResolver, const LinkResolver& linkResolver);
QString expandWikiEmbeds(const QString& text, const EmbedResolver& embedResolver);
// Every wiki reference outside code replaced by its display text, embeds included: what an
// embedded note shows of the references inside it (embeds go one level deep).
QString referencesAsText(const QString& text);
QString wikiLinkReplacement(const WikiLink& link, const LinkResolver& linkResolver);

// The text of an embedded note: at most the preview's byte limit of a regular file, strict UTF-8.
std::optional<QString> readNote(const QUrl& fileURL);

} // namespace WikiLinkFlattening

} // namespace zav
