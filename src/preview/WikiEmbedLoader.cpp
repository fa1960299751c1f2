#include "preview/WikiEmbedLoader.h"

#include "export/HTMLSerializer.h"
#include "export/MarkdownDocument.h"
#include "markdown/MarkdownFormatting.h"
#include "platform/MainActor.h"
#include "shared/SourceMap.h"

#include <cmark-gfm.h>

#include <vector>

namespace zav {

namespace {

struct Heading {
    int level = 0;
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
};

std::vector<Heading> collectHeadings(const QString& text, std::optional<TextRange> excluded)
{
    MarkdownDocument document(text);
    const SourceMap map(text, 0);
    std::vector<Heading> headings;
    cmark_iter* it = cmark_iter_new(document.root());
    cmark_event_type event;
    while ((event = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(it);
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_HEADING)
            continue;
        Heading heading;
        heading.level = cmark_node_get_heading_level(node);
        heading.text = HTMLExporter::Serializer::plainText(node);
        const auto start = map.utf16Offset(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
        const auto end = map.utf16Offset(cmark_node_get_end_line(node), cmark_node_get_end_column(node) + 1);
        if (start && end && *end >= *start) {
            heading.start = *start;
            heading.end = *end;
        }
        if (excluded && heading.start < excluded->end() && excluded->location < std::max(heading.end, heading.start + 1))
            continue;
        headings.push_back(heading);
    }
    cmark_iter_free(it);
    return headings;
}

// The start of the line holding `position`.
qsizetype lineStart(const QString& text, qsizetype position)
{
    qsizetype start = std::min(position, text.size());
    while (start > 0 && text[start - 1] != QLatin1Char('\n'))
        --start;
    return start;
}

std::optional<QString> blockSection(const QString& text, const QString& id)
{
    for (const auto& [blockId, range] : WikiLink::blockIdRanges(text)) {
        if (blockId != id)
            continue;
        // (lastIndexOf counts a negative start from the end, so line starts are found by hand.)
        qsizetype start = lineStart(text, range.location);
        while (start > 0) {
            const qsizetype aboveStart = lineStart(text, start - 1);
            if (QStringView(text).mid(aboveStart, start - 1 - aboveStart).trimmed().isEmpty())
                break;
            start = aboveStart;
        }
        return QStringView(text).mid(start, range.location - start).trimmed().toString();
    }
    return std::nullopt;
}

std::optional<QString> headingSection(const QString& text, const QString& anchorText)
{
    const QString slug = MarkdownFormatting::headingSlug(anchorText);
    const std::vector<Heading> headings = collectHeadings(text, MarkdownFormatting::frontMatterRange(text));
    for (size_t i = 0; i < headings.size(); ++i) {
        if (MarkdownFormatting::headingSlug(headings[i].text) != slug)
            continue;
        qsizetype end = text.size();
        for (size_t j = i + 1; j < headings.size(); ++j) {
            if (headings[j].level <= headings[i].level) {
                end = headings[j].start;
                break;
            }
        }
        const qsizetype start = headings[i].start;
        if (end < start || end > text.size())
            return std::nullopt;
        return text.mid(start, end - start);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> WikiEmbedLoader::section(const QString& text, const WikiLink::Anchor& anchor)
{
    assertMainActor("WikiEmbedLoader::section");
    switch (anchor.kind) {
    case WikiLink::Anchor::Kind::none:
        return text;
    case WikiLink::Anchor::Kind::block:
        return blockSection(text, anchor.value);
    case WikiLink::Anchor::Kind::heading:
        return headingSection(text, anchor.value);
    }
    return std::nullopt;
}

} // namespace zav
