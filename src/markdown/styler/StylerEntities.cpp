// Post-pass 10: HTML entities in prose drawn as the one character they stand for.
#include "markdown/styler/MarkdownStyler.h"

#include "platform/syntax/SyntaxDocument.h"
#include "shared/RecentCache.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QRegularExpression>

namespace zav {

namespace {

// Both caches are bounded: a document full of distinct numeric references must not grow them
// without end. 1024 entries hold every entity a real text uses.
constexpr std::int64_t entityCacheCapacity = 1024;

// Only proposes candidates: the semicolon is required and the lengths are bounded, but a made-up
// name such as "&nosuch;" matches too and is turned down later by decodeEntity.
const QRegularExpression& entityPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    return pattern;
}

// The values are optional so that a failed decoding is remembered as well, and a made-up name is
// not parsed again at each pass.
RecentCache<QString, std::optional<QString>>& decodedEntities()
{
    static RecentCache<QString, std::optional<QString>> cache(entityCacheCapacity);
    return cache;
}

using GlyphResult = std::optional<std::pair<GlyphInfo, QFont>>;

// Kept apart from the decoded text because a glyph depends on the font as well as on the entity.
RecentCache<QString, GlyphResult>& entityGlyphs()
{
    static RecentCache<QString, GlyphResult> cache(entityCacheCapacity);
    return cache;
}

// The glyph of `code` in `font`; 0 when the font lacks it.
quint32 glyphIn(const QFont& font, const QString& decoded)
{
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return 0;
    const QList<quint32> glyphs = raw.glyphIndexesForString(decoded);
    return glyphs.isEmpty() ? 0 : glyphs.front();
}

} // namespace

// Lets the Markdown parser do the decoding by parsing the entity as a tiny document and reading
// the first text node of its first block. "&amp;" comes back as "&"; text that comes back
// unchanged was no entity, and the result is empty.
std::optional<QString> MarkdownStyler::decodeEntity(const QString& entity)
{
    auto& cache = decodedEntities();
    if (const auto* hit = cache.find(entity))
        return *hit;
    std::optional<QString> decoded;
    const SyntaxDocument document = SyntaxDocument::parse(entity);
    const SyntaxNode root = document.root();
    if (root.childCount() > 0 && root.child(0).childCount() > 0) {
        const SyntaxNode first = root.child(0).child(0);
        if (first.kind() == SyntaxNode::Kind::text) {
            const QString text = first.string();
            if (!text.isEmpty() && text != entity)
                decoded = text;
        }
    }
    cache.insert(decoded, entity);
    return decoded;
}

std::optional<std::pair<GlyphInfo, QFont>> MarkdownStyler::entityGlyph(const QString& decoded, const QString& entity,
                                                                       const QFont& font)
{
    auto& cache = entityGlyphs();
    // The separator keeps the font's key and the entity apart, so that two different pairs do not
    // run together into one key.
    const QString key = font.key() + u'\x1f' + entity;
    if (const auto* hit = cache.find(key))
        return *hit;
    GlyphResult result;
    // One glyph can stand for one character only: a single UTF-16 unit or one surrogate pair. An
    // entity that decodes to more gets no glyph and stays visible as written.
    const bool single = decoded.size() == 1 && !decoded[0].isSurrogate();
    const bool pair = decoded.size() == 2 && decoded[0].isHighSurrogate() && decoded[1].isLowSurrogate();
    if (single || pair) {
        // The font itself first, then the system font as the fallback the layout would pick.
        QFont drawing = font;
        quint32 glyph = glyphIn(drawing, decoded);
        if (glyph == 0) {
            drawing = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            // Qt reports -1 as the point size of a font set in pixels, hence the fixed size in
            // that case.
            drawing.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : 12);
            glyph = glyphIn(drawing, decoded);
        }
        if (glyph != 0)
            result = std::pair{GlyphInfo{decoded, glyph, entity}, drawing};
    }
    cache.insert(result, key);
    return result;
}

// Replaces only how an entity is drawn; its characters stay in the text, so no positions shift. An
// entity that cannot be decoded, or has no glyph in either font, is skipped before anything is
// recorded for it.
void MarkdownStyler::applyEntities()
{
    if (!scopeContains(u"&") || proseRanges.empty())
        return;
    const QStringView text(sourceText);
    for (const TextRange& prose : proseRanges) {
        // Prose outside the scope belongs to another region's pass.
        if (prose.end() <= scope.location || prose.location >= scope.end())
            continue;
        if (!text.mid(prose.location, prose.length).contains(u'&'))
            continue;
        auto matches = entityPattern().globalMatch(text.mid(prose.location, prose.length));
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const TextRange m{prose.location + match.capturedStart(0), match.capturedLength(0)};
            if (m.location < 0 || m.end() > attributedString.length())
                continue;
            // An odd number of backslashes escapes the ampersand. In "\&amp;" there is one and the
            // entity is left alone; in "\\&amp;" the two escape each other and the entity is
            // drawn. The count may run back past the start of the prose range, as it reads the
            // whole text.
            qsizetype backslashes = 0;
            for (qsizetype i = m.location - 1; i >= 0 && text[i] == u'\\'; --i)
                ++backslashes;
            if (backslashes % 2 == 1)
                continue;
            const QString entity = match.captured(0);
            const std::optional<QString> decoded = decodeEntity(entity);
            if (!decoded)
                continue;
            // The font is read at the entity itself, so that the glyph fits whatever the earlier
            // styling put there.
            const QVariant fontValue = attributedString.attribute(AttributeName::font, m.location);
            if (!fontValue.isValid())
                continue;
            const QFont font = fontValue.value<QFont>();
            const auto glyph = entityGlyph(*decoded, entity, font);
            if (!glyph)
                continue;
            recordSyntaxElement(m, m);
            switch (markerVisibility(m)) {
            case MarkerVisibility::hidden: {
                TextAttributes drawn;
                drawn.glyphInfo = glyph->first;
                // A glyph number has meaning only in the font it came from, so when the fallback
                // font supplied it, that font must be written along with it.
                if (!(glyph->second == font))
                    drawn.font = glyph->second;
                writeAttributes(m, drawn);
                break;
            }
            case MarkerVisibility::revealed:
                writeColor(m, revealedMarkerColor());
                break;
            case MarkerVisibility::shown:
                writeColor(m, markerColor());
                break;
            }
        }
    }
}

} // namespace zav
