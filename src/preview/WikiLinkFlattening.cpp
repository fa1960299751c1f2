#include "preview/WikiLinkFlattening.h"

#include "preview/PreviewText.h"
#include "authorship/MarkdownAnnotations.h"
#include "preview/WikiEmbedLoader.h"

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
    return WikiLink::scan(text, std::nullopt, WikiLink::codeExclusionRanges(text));
}

// The text with each range (in text order, not overlapping) replaced, built in one pass; the same
// as replacing from the last range to the first, without moving the tail once per range.
QString replaceRanges(const QString& text, const std::vector<std::pair<TextRange, QString>>& replacements)
{
    if (replacements.empty())
        return text;
    QString result;
    result.reserve(text.size() + text.size() / 8);
    qsizetype cursor = 0;
    for (const auto& [range, replacement] : replacements) {
        result += QStringView(text).mid(cursor, range.location - cursor);
        result += replacement;
        cursor = range.end();
    }
    result += QStringView(text).mid(cursor);
    return result;
}

QString label(const WikiLink::Reference& reference)
{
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
    if (!info.isFile())
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The bytes past the limit that can finish a character cut there, and no more.
    const QByteArray data = file.read(PreviewText::maxBytes + 3);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return PreviewText::decodeUtf8(PreviewText::cut(data));
}

QString wikiLinkReplacement(const WikiLink& link, const LinkResolver& linkResolver)
{
    const QString text = label(link.reference);
    const auto url = linkResolver ? linkResolver(link.reference.target) : std::nullopt;
    if (!url)
        return text;
    return QLatin1Char('[') + text + QStringLiteral("](") + *url + QLatin1Char(')');
}

QString expandWikiEmbeds(const QString& text, const EmbedResolver& embedResolver)
{
    if (!embedResolver)
        return text;
    const std::vector<WikiLink> links = linksOutsideCode(text);
    if (std::none_of(links.begin(), links.end(), [](const WikiLink& link) { return link.isEmbed; }))
        return text;
    std::vector<std::pair<TextRange, QString>> replacements;
    // Each note is read once, however often it is embedded.
    std::map<QString, std::optional<QString>> notes;
    qsizetype embedded = 0;
    for (const WikiLink& link : links) {
        if (!link.isEmbed || link.reference.target.isEmpty())
            continue;
        if (!WikiLink::isAloneOnLine(link.range, text))
            continue;
        const auto url = embedResolver(link.reference.target);
        if (!url)
            continue;
        const QString key = url->toString(QUrl::FullyEncoded);
        auto known = notes.find(key);
        if (known == notes.end())
            known = notes.emplace(key, readNote(*url)).first;
        const std::optional<QString>& note = known->second;
        if (!note)
            continue;
        const QString body = MarkdownAnnotations::split(*note).body;
        auto part = WikiEmbedLoader::section(body, link.reference.anchor);
        if (!part)
            continue;
        if (part->contains(openBrackets())) {
            std::vector<std::pair<TextRange, QString>> inner;
            for (const WikiLink& innerLink : linksOutsideCode(*part))
                inner.emplace_back(innerLink.range, innerLink.reference.displayText());
            *part = replaceRanges(*part, inner);
        }
        // Past the budget, the remaining embeds stay links.
        if (part->size() > maxEmbeddedText - embedded)
            continue;
        embedded += part->size();
        replacements.emplace_back(link.range, *part);
    }
    return replaceRanges(text, replacements);
}

QString flattenWikiLinks(const QString& text, const EmbedResolver& embedResolver, const LinkResolver& linkResolver)
{
    if (!text.contains(openBrackets()))
        return text;
    QString result = expandWikiEmbeds(text, embedResolver);
    if (!result.contains(openBrackets()))
        return result;
    std::vector<std::pair<TextRange, QString>> replacements;
    for (const WikiLink& link : linksOutsideCode(result))
        replacements.emplace_back(link.range, wikiLinkReplacement(link, linkResolver));
    return replaceRanges(result, replacements);
}

} // namespace zav::WikiLinkFlattening
