/*
 * Cuts out the part of a note that an anchor names, working on the raw text and returning a copy.
 * A block anchor is found by scanning the text for ids, a heading anchor by comparing slugs
 * against a heading list that comes from one parse. Callers holding that list pass it in,
 * otherwise it is built here. Both entry points must run on the main actor.
 */
#include "markdown/NoteSections.h"

#include "markdown/MarkdownSource.h"
#include "markdown/MarkdownParser.h"
#include "platform/MainActor.h"

#include <vector>

namespace zav::NoteSections {

namespace {

// The start of the line holding `position`.
qsizetype lineStart(const QString& text, qsizetype position)
{
    qsizetype start = std::min(position, text.size());
    while (start > 0 && text[start - 1] != QLatin1Char('\n'))
        --start;
    return start;
}

// Finds the line with the id, then climbs line by line until the line above is blank or the text
// begins. The id itself is left out: "one\ntwo ^x" gives "one\ntwo". With duplicate ids the first
// one wins.
std::optional<QString> blockSection(const QString& text, const QString& id)
{
    for (const auto& [blockId, range] : WikiLink::blockIdRanges(text)) {
        if (blockId != id)
            continue;
        // (lastIndexOf counts a negative start from the end, so line starts are found by hand.)
        qsizetype start = lineStart(text, range.location);
        while (start > 0) {
            // `start - 1` is the line feed that ends the line above, so stepping from it lands on
            // that line's start.
            const qsizetype aboveStart = lineStart(text, start - 1);
            if (QStringView(text).mid(aboveStart, start - 1 - aboveStart).trimmed().isEmpty())
                break;
            start = aboveStart;
        }
        return QStringView(text).mid(start, range.location - start).trimmed().toString();
    }
    return std::nullopt;
}

// Anchor and headings are compared as slugs, so case and dropped punctuation do not matter; the
// first match wins. With levels 2, 3, 2 the first section includes the level 3 heading and ends at
// the third.
std::optional<QString> headingSection(const QString& text, const QString& anchorText,
                                      const std::vector<OutlineItem>& headings)
{
    const QString slug = MarkdownSource::headingSlug(anchorText);
    for (size_t i = 0; i < headings.size(); ++i) {
        if (MarkdownSource::headingSlug(headings[i].text) != slug)
            continue;
        qsizetype end = text.size();
        for (size_t j = i + 1; j < headings.size(); ++j) {
            if (headings[j].level <= headings[i].level) {
                end = headings[j].range.location;
                break;
            }
        }
        const qsizetype start = headings[i].range.location;
        // The list is the caller's and may not fit this text; offsets beyond its end give no
        // section.
        if (end < start || end > text.size())
            return std::nullopt;
        return text.mid(start, end - start);
    }
    return std::nullopt;
}

} // namespace

std::vector<OutlineItem> headings(const QString& text)
{
    const auto [document, sourceMap] = MarkdownParser::parse(text);
    std::vector<OutlineItem> found;
    MarkdownParser::collectHeadingsUsingSourceMap(document.root(), sourceMap, MarkdownSource::frontMatterRange(text),
                                                  found);
    return found;
}

std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor)
{
    assertMainActor("NoteSections::section");
    // Only heading anchors need the parse, so the others go on with an empty list.
    if (anchor.kind != WikiLink::Anchor::Kind::heading)
        return section(text, anchor, {});
    return section(text, anchor, headings(text));
}

std::optional<QString> section(const QString& text, const WikiLink::Anchor& anchor,
                               const std::vector<OutlineItem>& headings)
{
    assertMainActor("NoteSections::section");
    switch (anchor.kind) {
    case WikiLink::Anchor::Kind::none:
        return text;
    case WikiLink::Anchor::Kind::block:
        return blockSection(text, anchor.value);
    case WikiLink::Anchor::Kind::heading:
        return headingSection(text, anchor.value, headings);
    }
    return std::nullopt;
}

} // namespace zav::NoteSections
