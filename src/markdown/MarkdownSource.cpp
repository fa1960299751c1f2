#include "markdown/MarkdownSource.h"

#include "platform/TextParagraphs.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace zav::MarkdownSource {

namespace {

// Where the line that starts at `start` ends, terminator included (CR LF counts as one).
qsizetype lineEnd(QStringView text, qsizetype start) { return TextParagraphs::lineRange(text, start).end(); }

QStringView trimLineTerminators(QStringView s)
{
    while (!s.isEmpty() && isLineTerminator(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isLineTerminator(s.back()))
        s.chop(1);
    return s;
}

bool isInlineWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

std::vector<QStringView> graphemes(QStringView text)
{
    std::vector<QStringView> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype next = finder.toNextBoundary();
        if (next <= start)
            next = text.size();
        result.push_back(text.mid(start, next - start));
        start = next;
    }
    return result;
}

bool isAsciiDigitGrapheme(QStringView g)
{
    return g.size() == 1 && g[0] >= u'0' && g[0] <= u'9';
}

} // namespace

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isInOpenCodeSpan(QStringView text, qsizetype location)
{
    location = std::clamp<qsizetype>(location, 0, text.size());
    qsizetype lineStart = location;
    while (lineStart > 0 && !isLineTerminator(text[lineStart - 1]))
        --lineStart;
    qsizetype open = 0; // the length of the run that opened the span; 0 outside one
    for (qsizetype i = lineStart; i < location;) {
        // Outside a span a backslash takes the next character literally; inside one it is code.
        if (open == 0 && text[i] == u'\\') {
            i += 2;
            continue;
        }
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        while (i < location && text[i] == u'`')
            ++i;
        const qsizetype run = i - runStart;
        if (open == 0)
            open = run;
        else if (run == open)
            open = 0;
    }
    return open > 0;
}

const QRegularExpression& displayMathPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\$\\$([^$]+?)\\$\\$"));
    return pattern;
}

namespace {

// Quote markers and list bullets or numbers with the blanks around them, as many as stand at a
// line start. They are matched in an atomic group: on a rule of spaced dashes ("- - - -") the
// spaces could otherwise be split between repeats in exponentially many ways before the match
// gives up.
QString containerMarkersExpression()
{
    return QStringLiteral(R"((?>(?:[ \t]*(?:>|[-+*]|\d{1,9}[.)])[ \t]*)*))");
}

bool mayStandBeforeLineContent(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'>' || u == u'-' || u == u'+' || u == u'*' || u == u'.' || u == u')'
        || (u >= u'0' && u <= u'9');
}

} // namespace

QString referenceDefinitionExpression()
{
    // The label may run over several lines but not over a blank one, and a backslash takes the
    // unit after it literally (an escaped "]" does not end the label). The repeat is possessive
    // and bounded by the longest label the parser takes: a bracket that never closes costs one
    // scan to the next "]" or blank line.
    return u'^' + containerMarkersExpression()
        + QStringLiteral(R"([ \t]{0,3}\[(?:[^\]\\\n]|\\[^\n]?|\n(?![ \t\r]*$)){1,1000}+\]:)")
        + QStringLiteral(R"([ \t]*\n?[ \t]*(?:<[^>\n]*>|\S+)[ \t]*(?:$|["'(]))");
}

bool beginsLineContent(QStringView text, qsizetype location)
{
    // Walking back stops at the first character no marker holds, so a long line costs only
    // its short lead.
    location = std::clamp<qsizetype>(location, 0, text.size());
    qsizetype start = location;
    for (; start > 0 && !isLineTerminator(text[start - 1]); --start) {
        if (!mayStandBeforeLineContent(text[start - 1]))
            return false;
    }
    static const QRegularExpression lead(
        QRegularExpression::anchoredPattern(containerMarkersExpression() + QStringLiteral(R"([ \t]*)")));
    return lead.match(text.sliced(start, location - start)).hasMatch();
}

std::optional<QUrl> linkURL(const QString& destination)
{
    if (destination.isEmpty())
        return std::nullopt;
    const QUrl url(destination, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<TextRange> frontMatterRange(QStringView text)
{
    if (text.size() < 8)
        return std::nullopt;
    qsizetype end = lineEnd(text, 0);
    if (trimLineTerminators(text.first(end)) != u"---")
        return std::nullopt;
    while (end < text.size()) {
        const qsizetype start = end;
        end = lineEnd(text, start);
        const QStringView line = trimLineTerminators(text.sliced(start, end - start));
        if (line == u"---" || line == u"...")
            return TextRange{0, start + 3};
    }
    return std::nullopt;
}

std::optional<OpeningFence> openingFence(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == u' ') {
        if (++i > 3)
            return std::nullopt;
    }
    if (i >= line.size())
        return std::nullopt;
    const QChar fence = line[i];
    if (fence != u'`' && fence != u'~')
        return std::nullopt;
    const qsizetype runStart = i;
    while (i < line.size() && line[i] == fence)
        ++i;
    const qsizetype run = i - runStart;
    if (run < 3)
        return std::nullopt;
    const QStringView info = line.sliced(i);
    if (fence == u'`' && info.contains(u'`'))
        return std::nullopt;
    return OpeningFence{fence, run, TextRange{i, line.size() - i}};
}

bool isClosingFence(QStringView line, QChar fenceCharacter, qsizetype openingRunLength)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ')
        ++spaces;
    if (spaces >= 4)
        return false;
    if (!line.isEmpty() && line.front() == u'\t')
        return false;
    QStringView trimmed = line;
    while (!trimmed.isEmpty() && isInlineWhitespace(trimmed.front()))
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && isInlineWhitespace(trimmed.back()))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return openingRunLength <= 0;
    if (trimmed.size() < openingRunLength)
        return false;
    for (QChar c : trimmed) {
        if (c != fenceCharacter)
            return false;
    }
    return true;
}

QString headingSlug(QStringView headingText)
{
    const QString lower = headingText.toString().toLower();
    QString slug;
    slug.reserve(lower.size());
    for (QStringView g : graphemes(lower)) {
        const char32_t first = g.size() >= 2 && QChar::isHighSurrogate(g[0].unicode()) && QChar::isLowSurrogate(g[1].unicode())
            ? QChar::surrogateToUcs4(g[0], g[1])
            : g[0].unicode();
        if (g == u" ")
            slug += u'-';
        else if (g == u"-" || g == u"_")
            slug += g;
        else if (QChar::isLetterOrNumber(first))
            slug += g;
    }
    return slug;
}

std::optional<TextRange> findImageAltRange(QStringView imageSource)
{
    if (imageSource.size() <= 3 || !imageSource.startsWith(u"!["))
        return std::nullopt;
    qsizetype depth = 0;
    for (qsizetype i = 2; i < imageSource.size(); ++i) {
        const QChar c = imageSource[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            if (depth > 0) {
                --depth;
                continue;
            }
            if (i + 1 < imageSource.size() && imageSource[i + 1] == u'(')
                return TextRange{2, i - 2};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

ImageSizeSuffix parseImageSizeSuffix(const QString& altText)
{
    const ImageSizeSuffix unchanged{altText, std::nullopt};
    const std::vector<QStringView> chars = graphemes(altText);
    std::ptrdiff_t bar = -1;
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(chars.size()) - 1; i >= 0; --i) {
        if (chars[static_cast<std::size_t>(i)] == u"|") {
            bar = i;
            break;
        }
    }
    if (bar < 0)
        return unchanged;
    std::vector<QStringView> width;
    std::vector<QStringView> height;
    bool sawX = false;
    for (std::size_t i = static_cast<std::size_t>(bar) + 1; i < chars.size(); ++i) {
        if (!sawX && chars[i] == u"x")
            sawX = true;
        else
            (sawX ? height : width).push_back(chars[i]);
    }
    if (width.empty() || (sawX && height.empty()))
        return unchanged;
    for (QStringView g : width) {
        if (!isAsciiDigitGrapheme(g))
            return unchanged;
    }
    for (QStringView g : height) {
        if (!isAsciiDigitGrapheme(g))
            return unchanged;
    }
    std::int64_t value = 0;
    for (QStringView g : width) {
        const int digit = g[0].unicode() - u'0';
        if (value > (INT64_MAX - digit) / 10)
            return unchanged;
        value = value * 10 + digit;
    }
    if (value < 1)
        return unchanged;
    const qsizetype barOffset = chars[static_cast<std::size_t>(bar)].data() - altText.constData();
    return ImageSizeSuffix{altText.left(barOffset), value};
}

} // namespace zav::MarkdownSource
