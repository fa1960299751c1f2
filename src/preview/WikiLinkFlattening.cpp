/*
 * Rewrites a note's wiki references as plain Markdown by scanning the text for links, pairing each
 * range with its replacement and splicing the pairs in one pass. Flattening works in two stages:
 * embeds are replaced by sections read from other notes, then the references that remain become
 * links or labels. Ranges are offsets into the exact string that was scanned, so text changed by
 * the first stage is scanned again before the second. Embedded sections have their own references
 * turned to text before insertion, which keeps the second stage from linking them.
 */
#include "preview/WikiLinkFlattening.h"

#include "authorship/MarkdownAnnotations.h"
#include "markdown/NoteSections.h"
#include "preview/PreviewText.h"

#include <QFile>
#include <QFileInfo>

#include <map>

namespace zav::WikiLinkFlattening {

namespace {

const QString& openBrackets()
{
    static const QString brackets = QStringLiteral("[[");
    return brackets;
}

std::vector<WikiLink> linksOutsideCode(const QString& text)
{
    // The excluded ranges must come from the same string as the scan, since both are offsets into
    // it.
    return WikiLink::scan(text, std::nullopt, WikiLink::codeExclusionRanges(text));
}

// The text with each range (in text order, not overlapping) replaced, built in one pass; the same
// as replacing from the last range to the first, without moving the tail once per range.
QString replaceRanges(const QString& text, const std::vector<std::pair<TextRange, QString>>& replacements)
{
    if (replacements.empty())
        return text;
    QString result;
    // The spare eighth only saves reallocations; the string still grows when replacements need
    // more.
    result.reserve(text.size() + text.size() / 8);
    qsizetype cursor = 0;
    for (const auto& [range, replacement] : replacements) {
        // For "a [[B]] c" the range starts at 2 and ends at 7: "a " is copied, the replacement
        // follows, and the cursor moves to 7 so that the tail " c" comes last.
        result += QStringView(text).mid(cursor, range.location - cursor);
        result += replacement;
        cursor = range.end();
    }
    result += QStringView(text).mid(cursor);
    return result;
}

QString label(const WikiLink::Reference& reference)
{
    // An empty alias counts as no alias; without a target either, the anchor's own text is the
    // only label left.
    if (reference.alias && !reference.alias->isEmpty())
        return *reference.alias;
    if (!reference.target.isEmpty())
        return reference.target;
    return reference.anchor.value;
}

} // namespace

std::optional<QString> readNote(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    const QFileInfo info(fileURL.toLocalFile());
    // Folders and missing paths stop here, before anything is opened.
    if (!info.isFile())
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The bytes past the limit that can finish a character cut there, and no more.
    const QByteArray data = file.read(PreviewText::maxBytes + 3);
    // read() returns its bytes without reporting an error, so the file's error state is what tells
    // a failed read from an empty note.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return PreviewText::decodeUtf8(PreviewText::cut(data));
}

QString referencesAsText(const QString& text)
{
    // A plain search is enough to skip the scan, and text without brackets comes back unchanged.
    if (!text.contains(openBrackets()))
        return text;
    std::vector<std::pair<TextRange, QString>> replacements;
    for (const WikiLink& link : linksOutsideCode(text))
        replacements.emplace_back(link.range, link.reference.displayText());
    return replaceRanges(text, replacements);
}

QString wikiLinkReplacement(const WikiLink& link, const LinkResolver& linkResolver)
{
    const QString text = label(link.reference);
    // An unset resolver is treated like a target that was not found: the label alone is shown.
    const auto url = linkResolver ? linkResolver(link.reference.target) : std::nullopt;
    if (!url)
        return text;
    return QLatin1Char('[') + text + QStringLiteral("](") + *url + QLatin1Char(')');
}

namespace {

// The replacements of the embeds among `links` (a scan of `text`); empty when none expands.
std::vector<std::pair<TextRange, QString>> embedReplacements(const QString& text, const EmbedResolver& embedResolver,
                                                             const std::vector<WikiLink>& links)
{
    if (!embedResolver || std::none_of(links.begin(), links.end(), [](const WikiLink& link) { return link.isEmbed; }))
        return {};
    // Each note is read, and parsed for its headings, once however many embeds name it.
    struct Note {
        // None after the first lookup means the note could not be read.
        std::optional<QString> body;
        // Stays none until an embed with a heading anchor needs it.
        std::optional<std::vector<OutlineItem>> headings;
    };
    std::map<QUrl, Note> notes;
    std::vector<std::pair<TextRange, QString>> replacements;
    qsizetype embedded = 0;
    for (const WikiLink& link : links) {
        if (!link.isEmbed || link.reference.target.isEmpty())
            continue;
        if (!WikiLink::isAloneOnLine(link.range, text))
            continue;
        const auto url = embedResolver(link.reference.target);
        if (!url)
            continue;
        // The entry is made before reading, so an unreadable note is remembered too and is not
        // tried again for the next embed.
        auto [entry, added] = notes.try_emplace(*url);
        Note& note = entry->second;
        if (added) {
            if (const auto read = readNote(*url))
                note.body = MarkdownAnnotations::split(*read).body;
        }
        if (!note.body)
            continue;
        const QString& body = *note.body;
        // Whole notes and block anchors do not pay for parsing the headings.
        if (link.reference.anchor.kind == WikiLink::Anchor::Kind::heading && !note.headings)
            note.headings = NoteSections::headings(body);
        auto part = NoteSections::section(body, link.reference.anchor,
                                             note.headings ? *note.headings : std::vector<OutlineItem>{});
        if (!part)
            continue;
        *part = referencesAsText(*part);
        // Past the budget, the remaining embeds stay links.
        if (part->size() > maxEmbeddedText - embedded)
            continue;
        // Size is counted after the references became text. With 3,000,000 units used, a part of
        // 2,000,000 is skipped because 1,194,304 are left, yet a later part of 1,000,000 still
        // fits.
        embedded += part->size();
        replacements.emplace_back(link.range, *part);
    }
    return replacements;
}

} // namespace

QString expandWikiEmbeds(const QString& text, const EmbedResolver& embedResolver)
{
    if (!embedResolver)
        return text;
    // Embeds that cannot be expanded, and all ordinary links, stay as written here.
    return replaceRanges(text, embedReplacements(text, embedResolver, linksOutsideCode(text)));
}

QString flattenWikiLinks(const QString& text, const EmbedResolver& embedResolver, const LinkResolver& linkResolver)
{
    if (!text.contains(openBrackets()))
        return text;
    // One scan serves both steps unless embeds were expanded.
    std::vector<WikiLink> links = linksOutsideCode(text);
    const auto embeds = embedReplacements(text, embedResolver, links);
    QString result = text;
    if (!embeds.empty()) {
        result = replaceRanges(text, embeds);
        // Brackets may still be present inside code or in the references around the embeds, so
        // only their complete absence ends the work early.
        if (!result.contains(openBrackets()))
            return result;
        // The splice moved everything after the first embed, which makes the old ranges useless.
        links = linksOutsideCode(result);
    }
    std::vector<std::pair<TextRange, QString>> replacements;
    replacements.reserve(links.size());
    // Embeds that were not expanded are still among these links and are rewritten like the others.
    for (const WikiLink& link : links)
        replacements.emplace_back(link.range, wikiLinkReplacement(link, linkResolver));
    return replaceRanges(result, replacements);
}

} // namespace zav::WikiLinkFlattening
