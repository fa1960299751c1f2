/*
 * Converts inline HTML to Markdown and holds the escaping and whitespace functions that the block
 * walk shares. `inlineMarkdown` picks the form by tag; links and emphasis come back to it through
 * `inlineChildren`, handing down whether bold, italic or a heading is already open, so that a
 * marker is not repeated inside itself. Text is escaped as it is read and may carry
 * `lineBreakMark` until `collapseWhitespace` resolves it. `escapeLineStart` has to follow that
 * step, since line starts are not known before it.
 */
#include "editor/text/HTMLMarkdownInline.h"

#include "platform/html/HTMLNode.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <vector>

namespace zav::HTMLMarkdown {

namespace {

// Empty text gives a space, so the start or end of a text counts as neither letter nor digit.
// Surrogate pairs are combined, so that letters beyond 16 bits are recognised.
char32_t firstCodePoint(QStringView text)
{
    if (text.isEmpty())
        return U' ';
    if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

bool isLetterOrDigit(char32_t c)
{
    return QChar::isLetter(c) || QChar::isDigit(c);
}

// Line feeds and `lineBreakMark` belong to other categories and do not count, so trimming with
// this test cannot remove a line break.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The result points into the argument's characters and is valid only as long as they are.
QStringView trimHorizontal(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The user-perceived characters of a text, as offsets: cluster i is [bounds[i], bounds[i + 1]).
std::vector<qsizetype> graphemeBounds(const QString& text)
{
    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        bounds.push_back(next);
    // The last bound has to be the text's length, or the final cluster would have no end. Empty
    // text gives the single bound 0 and so no clusters.
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

// True when the text starts like a character reference name or number: "#?[A-Za-z0-9]+;",
// looked for within its first 32 characters.
bool startsLikeEntity(QStringView text)
{
    text = text.left(32);
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'#')
        ++i;
    const qsizetype nameStart = i;
    while (i < text.size() && text[i].unicode() < 128 && text[i].isLetterOrNumber())
        ++i;
    return i > nameStart && i < text.size() && text[i] == u';';
}

// Relative addresses have no scheme and fail here, as do embedded `data:` and local `file:`
// sources.
bool isWebURL(const QString& source)
{
    const QUrl url(source);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Browsers drop tabs and line breaks anywhere in a URL; doing the same keeps a destination on one
// line and lets a split "java\nscript:" be recognised.
QString withoutTabsAndLineBreaks(QString text)
{
    text.remove(u'\t');
    text.remove(u'\n');
    text.remove(u'\r');
    return text;
}

// An image from any other kind of source gives no text at all, its alternative text included. The
// alternative text is escaped because a bare bracket could end the label early.
QString image(const HTMLNode& element, bool& markup)
{
    const QString source = withoutTabsAndLineBreaks(element.attribute(u"src"));
    if (!isWebURL(source))
        return {};
    const QString alt = collapseWhitespace(escapeText(element.attribute(u"alt")));
    markup = true;
    return "![" + alt + "](" + linkDestination(source) + ")";
}

QString link(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    const QString text = inlineChildren(element, bold, italic, inHeading, markup);
    const QString label = collapseWhitespace(text);
    // The trimmed view points into a temporary string, so `toString` has to copy it within this
    // same expression.
    const QString href = trimHorizontal(withoutTabsAndLineBreaks(element.attribute(u"href"))).toString();
    // A link that goes nowhere useful keeps only its words. The uncollapsed text is returned, so
    // that spaces at its edges still separate it from its neighbours. The scheme test relies on
    // the tabs and line breaks being gone and ignores case.
    if (href.isEmpty() || href.startsWith(u'#') || href.toLower().startsWith(QLatin1String("javascript:"))
        || label.isEmpty())
        return text;
    markup = true;
    return "[" + label + "](" + linkDestination(href) + ")";
}

// Every element not handled by tag ends up here, so a `span` with a bold style is treated like
// `strong`. Bold inside bold adds no second marker: the text comes out as `**x**`.
QString emphasis(const HTMLNode& element, const QString& name, bool bold, bool italic, bool inHeading, bool& markup)
{
    // A heading is usually shown bold already, so bold is not opened in one; italic still is.
    const bool newBold = !bold && !inHeading && isBold(element);
    const bool newItalic = !italic && isItalic(element);
    // Children must see both the inherited and the newly opened emphasis, or a nested element
    // would open it again.
    const QString text = inlineChildren(element, bold || newBold, italic || newItalic, inHeading, markup);
    QString marker;
    if (newItalic)
        marker += u'*';
    if (newBold)
        marker += QLatin1String("**");
    // `wrapEmphasis` adds no marker around blank text, so blank text must not count as markup
    // either.
    if (!marker.isEmpty() && !text.trimmed().isEmpty())
        markup = true;
    const QString result = wrapEmphasis(text, marker);
    // A block converted inline (a paragraph in a table cell or a heading) stays apart from its
    // neighbours instead of gluing its first and last words to theirs.
    if (blockTags().contains(name) && !result.isEmpty())
        return lineBreakMark + result + lineBreakMark;
    return result;
}

} // namespace

// Entries must be written as `tagName` returns names, in lower case and without a prefix, or they
// could not match.
const QSet<QString>& droppedTags()
{
    static const QSet<QString> tags{
        "head", "title", "meta",     "link",   "script", "style",  "noscript", "template",
        "svg",  "button", "input",   "select", "textarea", "iframe", "object",   "canvas",
    };
    return tags;
}

// A name added here changes two things: the block walk ends the running paragraph at that element,
// and `emphasis` sets it off with line break marks when it is converted inline.
const QSet<QString>& blockTags()
{
    static const QSet<QString> tags{
        "html", "body", "p", "div", "section", "article", "header", "footer", "main", "aside", "nav",
        "figure", "figcaption", "address", "center", "details", "summary", "dl", "dt", "dd", "form",
        "fieldset", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "pre", "hr",
        "table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption",
    };
    return tags;
}

QString tagName(const HTMLNode& element)
{
    // Prefixed names such as Word's "o:p" compare by their local part.
    const QString& name = element.name();
    const qsizetype colon = name.lastIndexOf(u':');
    const QString local = colon < 0 ? name : name.mid(colon + 1);
    return local.isLower() ? local : local.toLower();
}

QString inlineMarkdown(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    const QString name = tagName(element);
    if (droppedTags().contains(name))
        return {};
    if (name == QLatin1String("br"))
        return QString(lineBreakMark);
    if (name == QLatin1String("img"))
        return image(element, markup);
    // Code takes the element's text without `escapeText`, because a backslash inside a code span
    // is an ordinary character and would show. Tags within the code are not converted for the same
    // reason.
    if (name == QLatin1String("code") || name == QLatin1String("kbd") || name == QLatin1String("samp")
        || name == QLatin1String("tt"))
        return inlineCode(element.stringValue());
    if (name == QLatin1String("a"))
        return link(element, bold, italic, inHeading, markup);
    return emphasis(element, name, bold, italic, inHeading, markup);
}

// Each text node is escaped on its own, so an underscore at the edge of a node has no neighbour on
// that side and gets a backslash. Comments and other node kinds add nothing.
QString inlineChildren(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    QString result;
    for (const auto& child : element.children()) {
        if (child->isElement())
            result += inlineMarkdown(*child, bold, italic, inHeading, markup);
        else if (child->isText())
            result += escapeText(child->text());
    }
    return result;
}

namespace {

// Brings "Font-Weight: Bold" to "font-weight:bold", so that the style tests can be simple
// substring searches.
QString normalisedStyle(const HTMLNode& element)
{
    QString style = element.attribute(u"style").toLower();
    style.remove(u' ');
    return style;
}

} // namespace

// The style overrules the tag: `b` with a normal weight is not bold. Other elements are bold only
// through a style that names one of the weights below.
bool isBold(const HTMLNode& element)
{
    const QString name = tagName(element);
    const QString style = normalisedStyle(element);
    if (name == QLatin1String("b") || name == QLatin1String("strong"))
        return !style.contains(QLatin1String("font-weight:normal")) && !style.contains(QLatin1String("font-weight:400"));
    for (const char* weight : {"font-weight:bold", "font-weight:600", "font-weight:700", "font-weight:800", "font-weight:900"}) {
        if (style.contains(QLatin1String(weight)))
            return true;
    }
    return false;
}

// The same scheme as `isBold`: the listed tags are italic unless their style says normal, and
// other elements need an italic style.
bool isItalic(const HTMLNode& element)
{
    const QString name = tagName(element);
    const QString style = normalisedStyle(element);
    if (name == QLatin1String("i") || name == QLatin1String("em") || name == QLatin1String("cite")
        || name == QLatin1String("var"))
        return !style.contains(QLatin1String("font-style:normal"));
    return style.contains(QLatin1String("font-style:italic"));
}

// Markdown does not open emphasis before a space or close it after one, so outer whitespace stays
// outside the markers: " word " with "**" gives " **word** ". Line break marks count as whitespace
// here and stay outside too.
QString wrapEmphasis(const QString& text, QStringView marker)
{
    if (marker.isEmpty())
        return text;
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].isSpace())
        ++start;
    while (end > start && text[end - 1].isSpace())
        --end;
    if (start == end)
        return text;
    // The closing marker mirrors the opening one, which makes a difference only when its
    // characters differ.
    QString reversed;
    for (auto it = marker.rbegin(); it != marker.rend(); ++it)
        reversed += *it;
    QString result = text.left(start);
    result += marker;
    result += QStringView(text).mid(start, end - start);
    result += reversed;
    result += QStringView(text).mid(end);
    return result;
}

QString inlineCode(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString code = text;
    code.replace(whitespace, QStringLiteral(" "));
    // After the replacement, blank text is at most one space; it is returned without backticks, so
    // that it still separates words.
    if (code.isEmpty() || code.count(u' ') == code.size())
        return code;
    // One backtick more than the longest run inside, so that the content cannot close the span: a
    // single backtick within gives a fence of two. A backtick at either edge would merge with the
    // fence, hence the space on both sides, which Markdown readers strip again.
    const QString fence(longestRun(u'`', code) + 1, u'`');
    const QString pad = code.startsWith(u'`') || code.endsWith(u'`') ? QStringLiteral(" ") : QString();
    return fence + pad + code + pad + fence;
}

QString linkDestination(const QString& text)
{
    // A backslash would escape the character after it, the closing parenthesis or angle bracket
    // included; doubled it stays itself.
    QString destination = text;
    // This must come before the angle brackets are escaped, or the backslashes added for them
    // would be doubled as well.
    destination.replace(u'\\', QLatin1String("\\\\"));
    bool needsBrackets = false;
    for (QChar c : destination) {
        if (c == u' ' || c == u'(' || c == u')' || c == u'<' || c == u'>' || c.unicode() < 0x20 || c.unicode() == 0x7F) {
            needsBrackets = true;
            break;
        }
    }
    // A destination with parentheses is put in angle brackets, so "a(b)" becomes "<a(b)>" and its
    // parenthesis cannot end the link.
    if (!needsBrackets)
        return destination;
    // Inside angle brackets only line breaks and unescaped angle brackets end the destination.
    destination.remove(u'\n');
    destination.remove(u'\r');
    destination.replace(u'<', QLatin1String("\\<"));
    destination.replace(u'>', QLatin1String("\\>"));
    return "<" + destination + ">";
}

// Gives 0 when the character does not occur, so callers can add 1 to get a fence of at least one.
qsizetype longestRun(QChar character, QStringView text)
{
    qsizetype longest = 0;
    qsizetype current = 0;
    for (QChar c : text) {
        current = c == character ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

// Works in two passes: runs of whitespace, no-break spaces included, become one space, then the
// text is split at the line break marks and each piece is trimmed. "a", two spaces, a mark, a
// space and "b" give "a", a line feed and "b".
QString collapseWhitespace(const QString& text)
{
    QString collapsed;
    collapsed.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        // Line feeds of the HTML source become spaces here, so the line feeds in the result come
        // only from line break marks.
        const bool space = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c.unicode() == 0xA0;
        if (space) {
            if (!inRun)
                collapsed += u' ';
            inRun = true;
        } else {
            collapsed += c;
            inRun = false;
        }
    }
    QString joined;
    joined.reserve(collapsed.size());
    const auto pieces = QStringView(collapsed).split(lineBreakMark);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += u'\n';
        joined += trimHorizontal(pieces[i]);
    }
    // Breaks at the start or end of the text go; two marks in a row in the middle still leave an
    // empty line.
    return joined.trimmed();
}

// Takes raw text and must run once on it, since a second pass would escape the added backslashes.
QString escapeText(const QString& text)
{
    const auto special = [](QChar c) {
        return c == u'\\' || c == u'*' || c == u'`' || c == u'[' || c == u']' || c == u'_' || c == u'<' || c == u'&';
    };
    // Most text has nothing to escape, and this skips the costly split into characters. Empty text
    // leaves here too, so there is at least one cluster below.
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    const std::vector<qsizetype> bounds = graphemeBounds(text);
    const QStringView view(text);
    QString result;
    result.reserve(text.size() + text.size() / 8 + 4);
    const size_t clusters = bounds.size() - 1;
    for (size_t i = 0; i < clusters; ++i) {
        const QStringView cluster = view.mid(bounds[i], bounds[i + 1] - bounds[i]);
        const QStringView previous = i > 0 ? view.mid(bounds[i - 1], bounds[i] - bounds[i - 1]) : QStringView();
        const QStringView next = i + 1 < clusters ? view.mid(bounds[i + 1], bounds[i + 2] - bounds[i + 1]) : QStringView();
        // A special character followed by combining marks still acts as that character in Markdown.
        const QChar first = cluster[0];
        bool escape = false;
        if (first == u'\\' || first == u'*' || first == u'`' || first == u'[' || first == u']') {
            escape = true;
        } else if (first == u'_') {
            // An underscore between letters or digits cannot open emphasis, so "snake_case" stays
            // readable, while "_x" gets its backslash. Neighbours are whole clusters, so a letter
            // with a combining accent still counts as a letter.
            escape = !(isLetterOrDigit(firstCodePoint(previous)) && isLetterOrDigit(firstCodePoint(next)));
        } else if (first == u'<') {
            const char32_t after = firstCodePoint(next);
            // Only these can follow the opening bracket of a tag, comment or declaration: "a < b"
            // stays as it is, "<b" is escaped.
            escape = QChar::isLetter(after) || after == U'/' || after == U'!' || after == U'?';
        } else if (first == u'&') {
            // "&amp;" written as visible text would be read as a single ampersand, so it is
            // escaped; "R&D" is left alone.
            escape = startsLikeEntity(view.mid(bounds[i + 1]));
        }
        if (escape)
            result += u'\\';
        result += cluster;
    }
    return result;
}

// Expects one line without leading spaces, as `collapseWhitespace` leaves it, because the patterns
// are anchored at the first character. A line that opens with `**` for bold is not touched, since
// a list marker needs a space or the line's end after it.
QString escapeLineStart(const QString& line)
{
    static const QRegularExpression blockStart(
        QStringLiteral("^(#{1,6}(\\s|$)|>|[-+*](\\s|$)|=+\\s*$|-+\\s*$|~~~|\\|)"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression listNumber(QStringLiteral("^\\d{1,9}(?=[.)](\\s|$))"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    if (blockStart.match(line).hasMatch())
        return "\\" + line;
    const QRegularExpressionMatch number = listNumber.match(line);
    // The backslash goes after the digits, because before a digit it would show as itself: "1. a"
    // becomes "1\. a".
    if (number.hasMatch())
        return line.left(number.capturedEnd()) + "\\" + line.mid(number.capturedEnd());
    return line;
}

} // namespace zav::HTMLMarkdown
