// Post-passes 1 to 3: highlights, footnotes and wiki links; and the highlight syntax of
// rendered table cells.
#include "markdown/styler/CapturedRange.h"
#include "markdown/styler/MarkdownStyler.h"
#include "markdown/styler/StylerInlinePasses.h"
#include "markdown/styler/StylerPostPasses.h"

#include "markdown/MarkdownSource.h"

#include "shared/RangeIndex.h"
#include "themes/SystemColors.h"

#include <QFontDatabase>
#include <QRegularExpression>

namespace zav {

namespace {

// The content may hold neither an equals sign nor a line break, so "==a=b==" is not a highlight
// here and a stray pair cannot reach into the next line.
const QRegularExpression& editorHighlightPattern()
{
    static const QRegularExpression pattern(QStringLiteral("==([^=\\n]+?)=="));
    return pattern;
}

// Looser than the editor's pattern: a single equals sign may stand inside, so "==a=b==" matches
// with "a=b" as its content. The lazy quantifier ends the match at the nearest closing pair.
const QRegularExpression& cellHighlightPattern()
{
    static const QRegularExpression pattern(QStringLiteral("==(.+?)=="));
    return pattern;
}

// Group 1 is the label, without blanks or a closing bracket. Group 2 is the colon or empty, and
// its length tells applyFootnotes whether the match could be a definition.
const QRegularExpression& footnotePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\[\\^([^\\]\\s]+)\\](:?)"));
    return pattern;
}

// Percent-encodes everything but letters, marks and digits (any script) as UTF-8 bytes, so a
// wiki reference to "Café" keeps its "é" readable in the link value.
QString encodeKeepingAlphanumerics(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is read as one character, so that letters outside the basic plane are
        // classified as a whole and copied or encoded in one piece.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype width = pair ? 2 : 1;
        const QChar::Category category = QChar::category(code);
        const bool keep = QChar::isLetterOrNumber(code) || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        if (keep && !QChar::isSurrogate(code)) {
            out += text.mid(i, width);
        } else {
            const QByteArray bytes = text.mid(i, width).toUtf8();
            // The first percent sign stays literal and "%1" takes two hex digits, so a space
            // becomes "%20". The cast matters where char is signed: without it, bytes from 0x80 up
            // would be formatted as negative numbers.
            for (const char byte : bytes)
                out += QStringLiteral("%%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
        }
        i += width;
    }
    return out;
}

} // namespace

QColor MarkdownStyler::fallbackColor(FallbackColor which) const
{
    // Fixed stand-ins for the platform colours these passes fall back to.
    const bool dark = theme.drawingAppearance() == DrawingAppearance::dark;
    switch (which) {
    case FallbackColor::yellow: return dark ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
    case FallbackColor::teal: return dark ? QColor(0x40, 0xC8, 0xE0) : QColor(0x30, 0xB0, 0xC7);
    case FallbackColor::secondaryLabel: return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
    }
    return {};
}

// A cheap test the passes make before running their patterns. Marks in use for this styler are
// asked first; when they have no answer for the needle, the scope's text is searched.
bool MarkdownStyler::scopeContains(QStringView needle, Qt::CaseSensitivity sensitivity) const
{
    if (const ScopeMarks* marks = ScopeMarksInUse::of(*this))
        if (const std::optional<bool> known = marks->contains(needle, sensitivity))
            return *known;
    return QStringView(sourceText).mid(scope.location, scope.length).contains(needle, sensitivity);
}

// The pattern sees the scope only, so a construct that crosses its edge is not found. Match
// offsets count from the start of the scope, which is why the visitor is also given the base to
// add.
void MarkdownStyler::forEachMatchInScope(const QRegularExpression& pattern,
                                         const std::function<void(const QRegularExpressionMatch&, qsizetype)>& visit) const
{
    const QStringView window = QStringView(sourceText).mid(scope.location, scope.length);
    auto matches = pattern.globalMatch(window);
    while (matches.hasNext())
        visit(matches.next(), scope.location);
}

QUrl MarkdownStyler::wikiLinkValue(QStringView referenceText)
{
    const QUrl url(QStringLiteral("zav-wiki://x/") + encodeKeepingAlphanumerics(referenceText), QUrl::TolerantMode);
    return url.isValid() ? url : QUrl();
}

QUrl MarkdownStyler::footnoteLinkValue(QStringView id)
{
    // The label is the URL's path with every character but the unreserved ones percent-encoded,
    // so that it reads back exactly as written. As a host it would not: a number is taken for an
    // IPv4 address ("1" becomes "0.0.0.1", "0x10" "0.0.0.16"), letters are lower-cased, and a
    // colon or a letter outside ASCII makes no URL at all.
    const QByteArray encoded = QUrl::toPercentEncoding(id.toString());
    const QUrl url(QStringLiteral("zav-footnote:") + QString::fromLatin1(encoded), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void MarkdownStyler::applyHighlights()
{
    if (!scopeContains(u"=="))
        return;
    // Built from the ranges the code block visits recorded, so this pass has to come after them.
    const RangeIndex code(codeRanges);
    TextAttributes background;
    background.backgroundColor = Theme::color(theme.colors.highlight).value_or([&] {
        QColor yellow = fallbackColor(FallbackColor::yellow);
        yellow.setAlphaF(0.35);
        return yellow;
    }());
    forEachMatchInScope(editorHighlightPattern(), [&](const QRegularExpressionMatch& match, qsizetype base) {
        const TextRange whole = capturedRange(match, 0, base);
        if (!isInside(whole) || code.intersects(whole.location, whole.length))
            return;
        // The background covers the content only, and the equals signs are styled as markers. For
        // "==hi==" at 10, the content is 12 to 14 and the markers start at 10 and 14.
        writeAttributes(capturedRange(match, 1, base), background);
        styleMarker({whole.location, 2}, whole);
        styleMarker({whole.end() - 2, 2}, whole);
    });
}

// Tells definitions from references by the colon and the position. A definition's label at the
// beginning of a line's content is only coloured; anything else becomes a small raised link
// between its bracket markers.
void MarkdownStyler::applyFootnotes()
{
    if (!scopeContains(u"[^"))
        return;
    const RangeIndex code(codeRanges);
    QFont small = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Qt accepts only point sizes above zero, which the lower bound ensures.
    small.setPointSizeF(std::max(0.7 * baseFontSize, 0.01));
    forEachMatchInScope(footnotePattern(), [&](const QRegularExpressionMatch& match, qsizetype base) {
        TextRange whole = capturedRange(match, 0, base);
        if (!isInside(whole) || code.intersects(whole.location, whole.length))
            return;
        if (match.capturedLength(2) > 0) {
            if (MarkdownSource::beginsLineContent(sourceText, whole.location)) {
                writeColor(whole, systemColor(SystemColors::tertiaryLabel()));
                return;
            }
            // Within a line it is a reference followed by a colon.
            whole.length -= match.capturedLength(2);
        }
        TextAttributes reference;
        reference.color = linkColor();
        reference.font = small;
        reference.baselineOffset = 0.33 * baseFontSize;
        if (const QUrl url = footnoteLinkValue(match.capturedView(1)); url.isValid())
            reference.link = url;
        writeAttributes(capturedRange(match, 1, base), reference);
        styleMarker({whole.location, 2}, whole);
        // Relies on the colon having been cut off above: only then is the last character of the
        // range the closing bracket.
        styleMarker({whole.end() - 1, 1}, whole);
    });
}

// Works in two parts: first the links, which are also kept in collectedWikiLinks, then the block
// ids. The caret in the first test lets a text with block ids but no links through.
void MarkdownStyler::applyWikiLinks()
{
    if (!scopeContains(u"[[") && !scopeContains(u"^"))
        return;
    collectedWikiLinks = WikiLink::scan(sourceText, scope, codeRanges);
    const QColor resolvedColour = linkColor();
    QColor unresolvedColour = Theme::color(theme.colors.wikiUnresolved).value_or([&] {
        QColor faded = resolvedColour;
        faded.setAlphaF(0.55);
        return faded;
    }());
    for (const WikiLink& link : collectedWikiLinks) {
        if (!isInside(link.range) || !isInside(link.labelRange))
            continue;
        const QString& target = link.reference.target;
        // Targets are looked up in lower case, so wikiTargets has to hold lower-case names for a
        // match. An empty target, as in a link to a heading alone, counts as resolved.
        const bool resolved = target.isEmpty() || wikiTargets.contains(target.toLower());
        TextAttributes label;
        label.color = resolved ? resolvedColour : unresolvedColour;
        label.underlineStyle = resolved ? LineStyle::single : 257;
        // Rebuilds the reference from its parsed parts, for instance "Note#Part|label", with "#^"
        // before a block id, so that the link value carries anchor and alias as well as the
        // target.
        QString referenceText = target;
        if (link.reference.anchor.kind == WikiLink::Anchor::Kind::heading)
            referenceText += u'#' + link.reference.anchor.value;
        else if (link.reference.anchor.kind == WikiLink::Anchor::Kind::block)
            referenceText += QStringLiteral("#^") + link.reference.anchor.value;
        if (link.reference.alias && !link.reference.alias->isEmpty())
            referenceText += u'|' + *link.reference.alias;
        if (const QUrl url = wikiLinkValue(referenceText); url.isValid())
            label.link = url;
        writeAttributes(link.labelRange, label);

        // An embed becomes a preview only in preview mode and alone on its line. The whole link is
        // then styled as one marker, so the separate syntax ranges are skipped; elsewhere it is
        // styled like any other link.
        if (link.isEmbed && !target.isEmpty() && mode == EditorMode::preview
            && WikiLink::isAloneOnLine(link.range, sourceText)) {
            const QString title = link.reference.alias ? *link.reference.alias : target;
            appendPreview(link.range, lastLineRange(link.range), WikiEmbed{target, link.reference.anchor, title});
            styleMarker(link.range, link.range, true);
            continue;
        }
        for (const TextRange& syntax : link.syntaxRanges)
            if (isInside(syntax))
                styleMarker(syntax, link.range);
    }

    const std::vector<std::pair<QString, TextRange>> blockIds = WikiLink::blockIdRanges(sourceText, scope);
    if (blockIds.empty())
        return;
    const RangeIndex code(codeRanges);
    for (const auto& [id, range] : blockIds) {
        if (!isInside(range) || code.intersects(range.location, range.length))
            continue;
        // The marker's element reaches from the start of the line to the end of the id: with the
        // line at 40 and the id at 55 to 60, it is 20 characters long.
        const qsizetype lineStart = BlockLayout::lineRange(range.location, sourceText).location;
        styleMarker(range, {lineStart, range.end() - lineStart});
    }
}

// Unlike the editor pass, this one changes the text itself: the content gets its background and
// the equals signs are removed.
void applyExportHighlights(AttributedString& text, const TableCellStyle& style)
{
    if (!text.string().contains(u"=="))
        return;
    std::vector<QRegularExpressionMatch> matches;
    auto iterator = cellHighlightPattern().globalMatch(text.string());
    while (iterator.hasNext())
        matches.push_back(iterator.next());
    // Goes from the last match to the first, because each deletion shifts everything behind it and
    // the offsets were taken before any of them.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const QRegularExpressionMatch& match = *it;
        if (match.capturedStart(1) < 0 || match.capturedEnd(0) > text.length())
            continue;
        text.addAttribute({match.capturedStart(1), match.capturedLength(1)}, AttributeName::backgroundColor,
                          QVariant::fromValue(style.highlightColor));
        // The closing pair goes first, as removing the opening one would move it by two. In "a
        // ==b== c" the characters at 5 are deleted and then those at 2, which leaves "a b c".
        text.deleteCharacters({match.capturedEnd(1), 2});
        text.deleteCharacters({match.capturedStart(0), 2});
    }
}

} // namespace zav
