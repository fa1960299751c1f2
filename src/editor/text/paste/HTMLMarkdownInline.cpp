/*
 * Turns inline HTML into Markdown in two stages. The first writes text, links and code, but puts
 * noncharacter marks where emphasis begins and ends and where a literal "~", "$", "=" or "!" may
 * need a backslash. The pieces of a paragraph are then joined, collapseWhitespace tidies them, and
 * resolveMarkup replaces the marks once the neighbours on both sides are known. Resolving pieces
 * separately would hide those neighbours. The bold and italic flags passed down the recursion keep
 * emphasis of one kind from nesting, and the markup flag is raised but not lowered.
 */
#include "editor/text/paste/HTMLMarkdownInline.h"

#include "platform/html/HTMLNode.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <vector>

namespace zav::HTMLMarkdown {

namespace {

// The marks of unresolved markup (Unicode noncharacters, never interchanged text).
constexpr char16_t italicMark = 0xFDD0;  // "*" or "_"
constexpr char16_t boldMark = 0xFDD1;    // "**" or "__"
// The four literal marks must stay consecutive and in this order, because resolveMarkup uses the
// distance from tildeMark as the index of its flags.
constexpr char16_t tildeMark = 0xFDD2;   // a literal "~"
constexpr char16_t dollarMark = 0xFDD3;  // a literal "$"
constexpr char16_t equalsMark = 0xFDD4;  // a literal "="
constexpr char16_t bangMark = 0xFDD5;    // a literal "!"
constexpr char16_t strikeOpenMark = 0xFDD6;
constexpr char16_t strikeCloseMark = 0xFDD7;
// resolveMarkup finds marks by this range alone, so a new mark has to lie inside it, and both ends
// must follow any change to the list.
constexpr char16_t firstMark = italicMark;
constexpr char16_t lastMark = strikeCloseMark;

// Declared ahead because link and emphasis collect their children through it, while it calls back
// into inlineMarkup for each child element.
QString inlineChildrenMarkup(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup);

// An empty text counts as a space, so the start and end of a text behave like a gap between words.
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

// Includes the no-break space and other Unicode spaces but no line feed, so trimming with it
// cannot remove a line break.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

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
    // Starts with 0 and ends with the text's size, so there is one bound more than there are
    // clusters; an empty text has the single bound 0 and no clusters.
    std::vector<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        bounds.push_back(next);
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

// True when the text starts like a character reference name or number: "#?[A-Za-z0-9]+;",
// looked for within its first 32 characters.
bool startsLikeEntity(QStringView text)
{
    // Expects the text after the "&". "amp;" and "#38;" fit; "#;" and "b" do not. The limit keeps
    // the cost of each ampersand constant in long text.
    text = text.left(32);
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'#')
        ++i;
    const qsizetype nameStart = i;
    while (i < text.size() && text[i].unicode() < 128 && text[i].isLetterOrNumber())
        ++i;
    return i > nameStart && i < text.size() && text[i] == u';';
}

// A relative address has no scheme and is refused, as are "data:" and "file:" sources.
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

// An image whose source is not a web address gives nothing, not even its alternative text, and
// leaves the markup flag as it was.
QString image(const HTMLNode& element, bool& markup)
{
    const QString source = withoutTabsAndLineBreaks(element.attribute(u"src"));
    if (!isWebURL(source))
        return {};
    // The alternative text may still contain marks here; they are resolved later together with the
    // surrounding paragraph.
    const QString alt = collapseWhitespace(textMarkup(element.attribute(u"alt")));
    markup = true;
    return "![" + alt + "](" + linkDestination(source) + ")";
}

QString link(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    const QString text = inlineChildrenMarkup(element, bold, italic, inHeading, markup);
    const QString label = collapseWhitespace(text);
    const QString href = trimHorizontal(withoutTabsAndLineBreaks(element.attribute(u"href"))).toString();
    // Targets within the page and scripts have no use outside it, and an empty label would leave
    // nothing to click, so these cases keep just the content, without a link.
    if (href.isEmpty() || href.startsWith(u'#') || href.toLower().startsWith(QLatin1String("javascript:"))
        || label.isEmpty())
        return text;
    markup = true;
    return "[" + label + "](" + linkDestination(href) + ")";
}

// White space at the ends stays outside the delimiters: " a " wrapped in "**" gives " **a** ".
// Markdown would not read "** a **" as emphasis. A text of white space alone is returned
// unwrapped.
QString wrapAround(const QString& text, QStringView open, QStringView close)
{
    if (open.isEmpty())
        return text;
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].isSpace())
        ++start;
    while (end > start && text[end - 1].isSpace())
        --end;
    if (start == end)
        return text;
    QString result = text.left(start);
    result += open;
    result += QStringView(text).mid(start, end - start);
    result += close;
    result += QStringView(text).mid(end);
    return result;
}

bool isStruck(const HTMLNode& element, const QString& name)
{
    if (name == QLatin1String("del") || name == QLatin1String("s") || name == QLatin1String("strike"))
        return true;
    return element.hasAttribute(u"style")
        && element.attribute(u"style").contains(QLatin1String("line-through"), Qt::CaseInsensitive);
}

// Lower case without spaces, so that "Font-Weight: Bold" can be found as "font-weight:bold".
QString normalisedStyle(const HTMLNode& element)
{
    QString style = element.attribute(u"style").toLower();
    style.remove(u' ');
    return style;
}

QString inlineChildrenMarkup(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    QString result;
    forEachShownChild(element, [&](const HTMLNode& child) {
        if (child.isElement())
            result += inlineMarkup(child, bold, italic, inHeading, markup);
        else if (child.isText())
            result += textMarkup(child.text());
    });
    return result;
}

QString emphasis(const HTMLNode& element, const QString& name, bool bold, bool italic, bool inHeading, bool& markup)
{
    // Emphasis that is already on is not marked again, so <b><strong>x</strong></b> gives one
    // pair. pairMarks depends on this: two marks of one kind in a row are always read as an
    // opening and a closing one.
    const bool newBold = !bold && !inHeading && isBold(element);
    const bool newItalic = !italic && isItalic(element);
    const QString text = inlineChildrenMarkup(element, bold || newBold, italic || newItalic, inHeading, markup);
    QString marker;
    // Italic goes outside and bold inside; wrapEmphasis mirrors the order at the end, which gives
    // "***x***" when both are new.
    if (newItalic)
        marker += QChar(italicMark);
    if (newBold)
        marker += QChar(boldMark);
    const bool struck = isStruck(element, name);
    // Emphasis around nothing but white space writes no delimiters, so it does not count as markup
    // either.
    if ((!marker.isEmpty() || struck) && !text.trimmed().isEmpty())
        markup = true;
    QString result = wrapEmphasis(text, marker);
    // Applied after the emphasis, so the strikethrough is the outer pair: "~~**x**~~".
    if (struck)
        result = wrapAround(result, QStringView(&strikeOpenMark, 1), QStringView(&strikeCloseMark, 1));
    // A block converted inline (a paragraph in a table cell or a heading) stays apart from its
    // neighbours instead of gluing its first and last words to theirs.
    if (blockTags().contains(name) && !result.isEmpty())
        return lineBreakMark + result + lineBreakMark;
    return result;
}

} // namespace

// Elements left out together with everything inside them, by the block walk as well as by the
// inline conversion.
const QSet<QString>& droppedTags()
{
    static const QSet<QString> tags{
        "head", "title", "meta",     "link",   "script", "style",  "noscript", "template",
        "svg",  "button", "input",   "select", "textarea", "iframe", "object",   "canvas",
    };
    return tags;
}

// Used in two ways: containsBlock decides by it whether an element is walked as blocks, and
// emphasis puts line breaks around such an element when it is converted inline.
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

// Word puts the bullet or number it draws as ordinary text between conditional comments; this text
// opens such a stretch and the one tested by closesListFallback ends it.
bool opensListFallback(const HTMLNode& node)
{
    return node.text().trimmed().compare(QLatin1String("[if !supportLists]"), Qt::CaseInsensitive) == 0;
}

bool closesListFallback(const HTMLNode& node)
{
    return node.text().trimmed().compare(QLatin1String("[endif]"), Qt::CaseInsensitive) == 0;
}

// Resolves this element alone, so its delimiters and escapes take no account of what will stand
// beside it. To join several pieces, use inlineMarkup and resolve the whole once.
QString inlineMarkdown(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    return resolveMarkup(inlineMarkup(element, bold, italic, inHeading, markup));
}

QString inlineMarkup(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    const QString name = tagName(element);
    if (droppedTags().contains(name))
        return {};
    // A mark instead of a line feed, because collapseWhitespace turns the line feeds of the HTML
    // source into spaces and has to tell the two apart.
    if (name == QLatin1String("br"))
        return QString(lineBreakMark);
    if (name == QLatin1String("img"))
        return image(element, markup);
    // Nested formatting and escapes are left out, since backslashes and asterisks are literal
    // inside a code span. The markup flag is not raised, so code alone does not make a paste
    // Markdown.
    if (name == QLatin1String("code") || name == QLatin1String("kbd") || name == QLatin1String("samp")
        || name == QLatin1String("tt"))
        return inlineCode(element.stringValue());
    if (name == QLatin1String("a"))
        return link(element, bold, italic, inHeading, markup);
    return emphasis(element, name, bold, italic, inHeading, markup);
}

QString inlineChildren(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup)
{
    return resolveMarkup(inlineChildrenMarkup(element, bold, italic, inHeading, markup));
}

// A style can switch the tag off: <b style="font-weight: normal"> is not bold. For other tags a
// style of bold or 600 and above switches it on. Only the element's own style is read; what it
// inherits arrives through the flags of the recursion.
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

// Works like isBold: the style can undo an italic tag or make any other element italic.
bool isItalic(const HTMLNode& element)
{
    const QString name = tagName(element);
    const QString style = normalisedStyle(element);
    if (name == QLatin1String("i") || name == QLatin1String("em") || name == QLatin1String("cite")
        || name == QLatin1String("var"))
        return !style.contains(QLatin1String("font-style:normal"));
    return style.contains(QLatin1String("font-style:italic"));
}

// The closing side is the marker reversed, so that the pairs nest: italic and bold open in that
// order and close as bold, then italic.
QString wrapEmphasis(const QString& text, QStringView marker)
{
    QString reversed;
    for (auto it = marker.rbegin(); it != marker.rend(); ++it)
        reversed += *it;
    return wrapAround(text, marker, reversed);
}

QString inlineCode(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString code = text;
    // Any mark left in the code would be taken by resolveMarkup for one of the converter's own.
    code.removeIf(isMarkupMark);
    // Line feeds become spaces as well, so the span stays on one line and no blank line can cut it
    // in two.
    code.replace(whitespace, QStringLiteral(" "));
    // White space alone is returned without backticks, so it acts as an ordinary gap.
    if (code.isEmpty() || code.count(u' ') == code.size())
        return code;
    // One backtick more than the longest run inside: plain code gets one, "a`b" is written
    // "``a`b``".
    const QString fence(longestRun(u'`', code) + 1, u'`');
    // Without the space a backtick at the edge would merge with the fence. Markdown strips one
    // space from each side again, so both sides get it.
    const QString pad = code.startsWith(u'`') || code.endsWith(u'`') ? QStringLiteral(" ") : QString();
    return fence + pad + code + pad + fence;
}

QString linkDestination(const QString& text)
{
    // A backslash would escape the character after it, the closing parenthesis or angle bracket
    // included; doubled it stays itself.
    QString destination = text;
    // The finished destination passes through resolveMarkup along with the paragraph, so no
    // character from the page may look like a mark.
    destination.removeIf(isMarkupMark);
    // Has to come before the angle brackets are escaped below, or the backslashes added there
    // would be doubled too.
    destination.replace(u'\\', QLatin1String("\\\\"));
    bool needsBrackets = false;
    for (QChar c : destination) {
        // These characters end or unbalance a bare destination. "a b" is written "<a b>", while an
        // address without any of them stays as it is.
        if (c == u' ' || c == u'(' || c == u')' || c == u'<' || c == u'>' || c.unicode() < 0x20 || c.unicode() == 0x7F) {
            needsBrackets = true;
            break;
        }
    }
    if (!needsBrackets)
        return destination;
    // Inside angle brackets only line breaks and unescaped angle brackets end the destination.
    destination.remove(u'\n');
    destination.remove(u'\r');
    destination.replace(u'<', QLatin1String("\\<"));
    destination.replace(u'>', QLatin1String("\\>"));
    return "<" + destination + ">";
}

// Zero when the character does not occur. Code fences are made one longer than this, so that the
// content cannot close them.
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

QString collapseWhitespace(const QString& text)
{
    QString collapsed;
    collapsed.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        // A fixed list instead of a general space test: a no-break space becomes an ordinary one,
        // while wider Unicode spaces inside a line are kept.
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
    // Split after the runs are collapsed, then each line is trimmed: "a", space, mark, space, "b"
    // gives "a" and "b" on two lines with no stray spaces. Two marks in a row leave an empty line,
    // which is a paragraph break.
    const auto pieces = QStringView(collapsed).split(lineBreakMark);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += u'\n';
        joined += trimHorizontal(pieces[i]);
    }
    // Also removes breaks at both ends, such as those that emphasis puts around a block.
    return joined.trimmed();
}

QString escapeText(const QString& text)
{
    return resolveMarkup(textMarkup(text));
}

QString textMarkup(const QString& text)
{
    // The characters that may need a backslash or a mark, as a table of ASCII.
    static constexpr auto specialTable = [] {
        std::array<bool, 128> table{};
        for (const char c : {'\\', '*', '`', '[', ']', '_', '<', '&', '~', '$', '=', '!'})
            table[size_t(c)] = true;
        return table;
    }();
    const auto special = [](QChar c) { return c.unicode() < 128 ? specialTable[c.unicode()] : isMarkupMark(c); };
    // Text without such a character skips the split into graphemes and comes back unchanged.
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
        if (isMarkupMark(first))
            continue; // the converter's own marks; a noncharacter in a page is no text
        bool escape = false;
        if (first == u'\\' || first == u'*' || first == u'`' || first == u'[' || first == u']') {
            escape = true;
        } else if (first == u'_') {
            // Between two letters or digits an underscore cannot start emphasis, so "snake_case"
            // stays as it is; in "_x" the missing neighbour counts as a space and the underscore
            // is escaped.
            escape = !(isLetterOrDigit(firstCodePoint(previous)) && isLetterOrDigit(firstCodePoint(next)));
        } else if (first == u'<') {
            // At the end of the text the next element's text follows, unseen here: "<" then
            // "unsigned" would read as a tag.
            const char32_t after = firstCodePoint(next);
            escape = next.isEmpty() || QChar::isLetter(after) || after == U'/' || after == U'!' || after == U'?';
        } else if (first == u'&') {
            // "&amp;" written out in the text is escaped so that it does not turn into "&", while
            // "a & b" is left alone. At the end of the text the next element could complete a
            // reference, so it is escaped there as well.
            escape = next.isEmpty() || startsLikeEntity(view.mid(bounds[i + 1]));
        } else if (first == u'~' || first == u'$' || first == u'=' || first == u'!') {
            // Whether these read as syntax depends on the whole paragraph: resolveMarkup decides.
            result += QChar(first == u'~' ? tildeMark : first == u'$' ? dollarMark : first == u'=' ? equalsMark : bangMark);
            // Combining marks that followed the character stay behind its mark, and so behind the
            // character once it is written back.
            result += cluster.mid(1);
            continue;
        }
        if (escape)
            result += u'\\';
        result += cluster;
    }
    return result;
}

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

// One mark of a piece of markup, in text order.
struct Mark {
    // The offset in the text that resolveMarkup works on, after closedAtParagraphBreaks has added
    // its marks.
    qsizetype at = 0;
    char16_t kind = 0;
    // An index into the pairs, whereas the open and close of a MarkPair are indexes into the
    // marks. While it is -1 the mark is written as nothing.
    int pair = -1;        // emphasis and strikethrough marks: their pair
    bool escaped = false; // literal marks: written with a backslash
};

// One emphasis or strikethrough pair: the indexes of its two marks.
struct MarkPair {
    char16_t kind = 0;
    int open = -1;
    int close = -1;
    QChar delimiter = u'*';
    // A dropped pair writes no delimiters, but the text between its marks is kept.
    bool dropped = false;
};

bool isEmphasisKind(char16_t kind) { return kind == italicMark || kind == boldMark; }

// "_" works as an emphasis delimiter only where no letter or digit touches its outer side.
bool underscoreFits(const QString& text, const QVarLengthArray<Mark, 32>& marks, const MarkPair& pair)
{
    const qsizetype open = marks[size_t(pair.open)].at;
    const qsizetype close = marks[size_t(pair.close)].at;
    // The edge of the text and a neighbouring mark both count as free of letters.
    const bool leftFits = open == 0 || isMarkupMark(text[open - 1]) || !isWordCharacter(text[open - 1]);
    const bool rightFits = close + 1 >= text.size() || isMarkupMark(text[close + 1]) || !isWordCharacter(text[close + 1]);
    return leftFits && rightFits;
}

using Marks = QVarLengthArray<Mark, 32>;
using MarkPairs = QVarLengthArray<MarkPair, 16>;

// Marks of one emphasis kind look the same at both ends, so they alternate between opening and
// closing. Strikethrough has separate marks, and a stack matches them. For bold, italic, italic,
// bold the pairs are marks 0 and 3, and 1 and 2. A pair that is not closed keeps close at -1 and
// is ignored from then on.
MarkPairs pairMarks(Marks& marks)
{
    MarkPairs pairs;
    int openItalic = -1;
    int openBold = -1;
    QVarLengthArray<int, 8> strikes;
    for (int m = 0; m < int(marks.size()); ++m) {
        Mark& mark = marks[size_t(m)];
        if (isEmphasisKind(mark.kind)) {
            // A reference, so that the assignments below update the slot of the right kind.
            int& open = mark.kind == italicMark ? openItalic : openBold;
            if (open < 0) {
                open = int(pairs.size());
                pairs.push_back({mark.kind, m});
                mark.pair = open;
            } else {
                pairs[size_t(open)].close = m;
                mark.pair = open;
                open = -1;
            }
        } else if (mark.kind == strikeOpenMark) {
            // A strikethrough inside another adds nothing; Markdown cannot nest them.
            mark.pair = int(pairs.size());
            pairs.push_back({strikeOpenMark, m, -1, u'~', !strikes.empty()});
            strikes.push_back(mark.pair);
        } else if (mark.kind == strikeCloseMark && !strikes.empty()) {
            mark.pair = strikes.back();
            pairs[size_t(mark.pair)].close = m;
            strikes.pop_back();
        }
    }
    return pairs;
}

// True when the mark at this index will be written as "~~". An index just outside the list is
// allowed and gives false, so callers may ask about neighbours freely.
bool isLiveStrike(const Marks& marks, const MarkPairs& pairs, qsizetype index)
{
    if (index < 0 || index >= qsizetype(marks.size()) || marks[size_t(index)].pair < 0)
        return false;
    const MarkPair& pair = pairs[size_t(marks[size_t(index)].pair)];
    return pair.kind == strikeOpenMark && !pair.dropped && pair.close >= 0;
}

// Literal "~", "$" and "=" read as syntax only in pairs: a run that can open (a non-space after
// it) before a run that can close (a non-space before it). Then every such run is escaped. A
// tilde next to a strikethrough delimiter would lengthen it and is always escaped.
void escapeLiteralRuns(const QString& text, char16_t kind, qsizetype shortestRun, Marks& marks, const MarkPairs& pairs)
{
    struct Run {
        qsizetype first;
        qsizetype last; // exclusive
        bool opens;
        bool closes;
    };
    std::vector<Run> runs;
    for (qsizetype m = 0; m < marks.size();) {
        if (marks[m].kind != kind) {
            ++m;
            continue;
        }
        qsizetype last = m + 1;
        // Marks belong to one run only when they touch: the positions have to follow one another,
        // not just the entries in the list.
        while (last < marks.size() && marks[last].kind == kind && marks[last].at == marks[last - 1].at + 1)
            ++last;
        const qsizetype start = marks[m].at;
        const qsizetype end = marks[last - 1].at + 1;
        // At the very end of the text there is nothing to open, and at the very start nothing to
        // close.
        const bool opens = end < text.size() && !text[end].isSpace();
        const bool closes = start > 0 && !text[start - 1].isSpace();
        if (kind == tildeMark) {
            const bool strikeBefore = m > 0 && marks[m - 1].at == start - 1 && isLiveStrike(marks, pairs, m - 1);
            const bool strikeAfter = last < marks.size() && marks[last].at == end && isLiveStrike(marks, pairs, last);
            if (strikeBefore || strikeAfter) {
                for (qsizetype k = m; k < last; ++k)
                    marks[k].escaped = true;
            }
        }
        if (qsizetype(last - m) >= shortestRun)
            runs.push_back({m, last, opens, closes});
        m = last;
    }
    bool seenOpener = false;
    bool paired = false;
    for (const Run& run : runs) {
        // Tested before the run's own opening is noted, so a run cannot pair with itself. In "$5
        // and $6" the second "$" follows a space and closes nothing, so neither is escaped; in
        // "a$b$c" the second closes, and both are.
        if (seenOpener && run.closes) {
            paired = true;
            break;
        }
        seenOpener = seenOpener || run.opens;
    }
    if (!paired)
        return;
    for (const Run& run : runs) {
        // A run with spaces on both sides can neither open nor close and stays without a
        // backslash.
        if (run.opens || run.closes) {
            for (qsizetype k = run.first; k < run.last; ++k)
                marks[k].escaped = true;
        }
    }
}

// A character of the written text as emphasis delimiters see it.
enum class Side { space, punctuation, word };

Side sideOf(QChar c)
{
    if (c.isSpace())
        return Side::space;
    // A neighbouring mark counts as punctuation, and so do ASCII symbols such as "+" or "$".
    // Symbols beyond ASCII, such as "€", fall through to word.
    if (isMarkupMark(c) || (c.unicode() < 128 && c.isPunct()) || (c.unicode() < 128 && c.isSymbol()) || c.isPunct())
        return Side::punctuation;
    return Side::word;
}

// The character beside a delimiter run that starts or ends at mark `m`, looking away from it
// (`step` -1 or +1) past the marks written with the same delimiter right next to it.
Side outerSide(const QString& text, const Marks& marks, const MarkPairs& pairs, qsizetype m, int step)
{
    // Gives a null character for a mark that is not emphasis or whose pair will write nothing.
    const auto delimiterOf = [&](qsizetype k) -> QChar {
        const Mark& mark = marks[size_t(k)];
        if (!isEmphasisKind(mark.kind) || mark.pair < 0)
            return {};
        const MarkPair& pair = pairs[size_t(mark.pair)];
        return pair.dropped || pair.close < 0 ? QChar() : pair.delimiter;
    };
    const QChar delimiter = delimiterOf(m);
    qsizetype at = marks[size_t(m)].at;
    qsizetype k = m;
    // Steps mark by mark: from the bold mark of "***a***" looking left, the italic mark has the
    // same delimiter and belongs to the same run, so the search goes on to the edge of the text,
    // which counts as a space.
    for (;;) {
        const qsizetype next = at + step;
        if (next < 0 || next >= text.size())
            return Side::space;
        const qsizetype neighbour = k + step;
        if (neighbour >= 0 && neighbour < marks.size() && marks[size_t(neighbour)].at == next) {
            const Mark& mark = marks[size_t(neighbour)];
            if (isEmphasisKind(mark.kind) && mark.pair >= 0) {
                const QChar other = delimiterOf(neighbour);
                if (other.isNull()) {
                    // Written as nothing: look past it.
                    at = next;
                    k = neighbour;
                    continue;
                }
                if (other == delimiter) {
                    at = next;
                    k = neighbour;
                    continue;
                }
            }
            // A literal, a strikethrough or an emphasis with the other delimiter ends the run and
            // is seen as punctuation.
            return Side::punctuation;
        }
        return sideOf(text[next]);
    }
}

// Markdown opens "*" emphasis only at a left-flanking run and closes it only at a right-flanking
// one. A pair that cannot do both (emphasis around code followed by a letter, "*`n`*th") would
// leave its delimiters as text, so its words are kept without it.
void dropUnflankedEmphasis(const QString& text, const Marks& marks, MarkPairs& pairs)
{
    // Pairs are judged in the order they open. Once one is dropped, outerSide looks straight
    // through its marks when the later ones are judged. Strikethrough is not tested here.
    for (MarkPair& pair : pairs) {
        if (!isEmphasisKind(pair.kind) || pair.dropped || pair.close < 0)
            continue;
        const Side beforeOpen = outerSide(text, marks, pairs, pair.open, -1);
        const Side afterOpen = outerSide(text, marks, pairs, pair.open, +1);
        const Side beforeClose = outerSide(text, marks, pairs, pair.close, -1);
        const Side afterClose = outerSide(text, marks, pairs, pair.close, +1);
        // For "*`n`*th" the opening side passes, with the text's edge before it. At the close a
        // backtick stands before and the letter "t" after, so closes is false and the result is
        // "`n`th".
        const bool opens = afterOpen != Side::space && (afterOpen != Side::punctuation || beforeOpen != Side::word);
        const bool closes = beforeClose != Side::space && (beforeClose != Side::punctuation || afterClose != Side::word);
        if (!opens || !closes)
            pair.dropped = true;
    }
}

// An empty line ends a paragraph, and with it every emphasis and strikethrough open there: each
// is closed before the break and opened again after it ("<b>a<br><br>b</b>").
QString closedAtParagraphBreaks(const QString& markup)
{
    if (!markup.contains(QLatin1String("\n\n")))
        return markup;
    QString result;
    result.reserve(markup.size() + 16);
    // The marks open at this point, oldest first: closed in reverse before a break and opened
    // again in this order after it, so the nesting stays the same on both sides.
    QVarLengthArray<char16_t, 8> open;
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const char16_t c = markup[i].unicode();
        if (c == u'\n' && i + 1 < markup.size() && markup[i + 1] == u'\n' && !open.isEmpty()) {
            // Takes the whole run of line feeds at once, so the marks are opened again after the
            // last of them and not on an empty line.
            qsizetype end = i;
            while (end < markup.size() && markup[end] == u'\n')
                ++end;
            for (auto it = open.rbegin(); it != open.rend(); ++it)
                result += QChar(*it == strikeOpenMark ? strikeCloseMark : *it);
            result += QStringView(markup).mid(i, end - i);
            for (const char16_t mark : open)
                result += QChar(mark);
            // The loop adds one, which continues at the first character after the run.
            i = end - 1;
            continue;
        }
        // The same mark opens and closes, so finding it in the list means that this one closes it.
        if (c == italicMark || c == boldMark) {
            const auto found = std::find(open.begin(), open.end(), c);
            if (found == open.end())
                open.push_back(c);
            else
                open.erase(found);
        } else if (c == strikeOpenMark) {
            open.push_back(c);
        } else if (c == strikeCloseMark) {
            const auto found = std::find(open.rbegin(), open.rend(), strikeOpenMark);
            // The base of a reverse iterator points one past its element; stepping on first makes
            // it point at the element to erase.
            if (found != open.rend())
                open.erase(std::next(found).base());
        }
        result += markup[i];
    }
    return result;
}

} // namespace

QString resolveMarkup(const QString& text)
{
    // Has to come first: it inserts marks, and the offsets collected below are only valid for the
    // text it returns.
    const QString markup = closedAtParagraphBreaks(text);
    Marks marks;
    bool literals[4] = {false, false, false, false}; // tilde, dollar, equals, bang
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const char16_t c = markup[i].unicode();
        if (c < firstMark || c > lastMark)
            continue;
        marks.push_back({i, c});
        if (c >= tildeMark && c <= bangMark)
            literals[c - tildeMark] = true;
    }
    if (marks.empty())
        return markup;
    MarkPairs pairs = pairMarks(marks);

    // A strikethrough that ends where the next begins reads as one.
    for (MarkPair& pair : pairs) {
        // Example: <s>a</s><s>b</s> has marks 0 to 3 and pairs (0, 1) and (2, 3). Marks 1 and 2
        // lose their pair, the second pair becomes (0, 3) and the first is dropped, which gives
        // "~~ab~~" instead of four tildes in the middle. As the later pair takes over the opening
        // mark, a third neighbour is joined in the same way.
        if (pair.kind != strikeOpenMark || pair.dropped || pair.close < 0 || pair.close + 1 >= marks.size())
            continue;
        const Mark& after = marks[size_t(pair.close + 1)];
        if (after.kind != strikeOpenMark || after.at != marks[size_t(pair.close)].at + 1 || after.pair < 0)
            continue;
        const int nextIndex = after.pair;
        MarkPair& next = pairs[size_t(nextIndex)];
        if (next.dropped || next.close < 0)
            continue;
        marks[size_t(pair.close)].pair = -1;
        marks[size_t(next.open)].pair = -1;
        marks[size_t(pair.open)].pair = nextIndex;
        next.open = pair.open;
        pair.dropped = true;
    }

    // Where one emphasis closes and the next opens with the same character, the two delimiter runs
    // would merge ("**-D***name*"): the opening one takes the other character, or else the closing one.
    for (qsizetype m = 0; m + 1 < marks.size(); ++m) {
        const Mark& first = marks[m];
        const Mark& second = marks[m + 1];
        if (second.at != first.at + 1 || !isEmphasisKind(first.kind) || !isEmphasisKind(second.kind) || first.pair < 0
            || second.pair < 0)
            continue;
        MarkPair& before = pairs[size_t(first.pair)];
        MarkPair& after = pairs[size_t(second.pair)];
        // Continues only when the first mark closes its pair and the next one opens another, both
        // with the same character so far.
        if (before.close != int(m) || after.open != int(m + 1) || after.close < 0 || before.delimiter != after.delimiter)
            continue;
        const QChar other = before.delimiter == u'*' ? QChar(u'_') : QChar(u'*');
        // An asterisk can be used anywhere, an underscore only where underscoreFits allows it. In
        // the example above the italic becomes "_name_". Going from left to right, a further
        // neighbour is compared with the character just chosen and can return to "*".
        if (other == u'*' || underscoreFits(markup, marks, after))
            after.delimiter = other;
        else if (underscoreFits(markup, marks, before))
            before.delimiter = other;
    }

    // Needs the final delimiters, because outerSide decides by them which neighbouring marks form
    // one run.
    dropUnflankedEmphasis(markup, marks, pairs);

    if (literals[0])
        escapeLiteralRuns(markup, tildeMark, 1, marks, pairs);
    if (literals[1])
        escapeLiteralRuns(markup, dollarMark, 1, marks, pairs);
    // Needs at least two signs in a row, so "a=b=c" stays as it is, while both runs of "==x==" are
    // escaped.
    if (literals[2])
        escapeLiteralRuns(markup, equalsMark, 2, marks, pairs);

    QString result;
    result.reserve(markup.size() + 16);
    qsizetype cursor = 0;
    // The marks are in text order: the text up to each mark is copied, then the mark itself is
    // replaced by what it stands for.
    for (const Mark& mark : marks) {
        result += QStringView(markup).mid(cursor, mark.at - cursor);
        cursor = mark.at + 1;
        switch (mark.kind) {
        case tildeMark:
        case dollarMark:
        case equalsMark:
            if (mark.escaped)
                result += u'\\';
            result += mark.kind == tildeMark ? u'~' : mark.kind == dollarMark ? u'$' : u'=';
            break;
        // An unescaped "[" directly after it belongs to a link the converter wrote, because
        // textMarkup puts a backslash before a bracket from the page.
        case bangMark:
            // "!" right before a link would make it an image.
            if (mark.at + 1 < markup.size() && markup[mark.at + 1] == u'[')
                result += u'\\';
            result += u'!';
            break;
        // Italic, bold and strikethrough marks. One without a complete, undropped pair writes
        // nothing, so no lone delimiter is left in the text.
        default: {
            if (mark.pair < 0)
                break;
            const MarkPair& pair = pairs[size_t(mark.pair)];
            if (pair.dropped || pair.close < 0)
                break;
            // Italic takes one delimiter; bold and strikethrough take two.
            result += pair.delimiter;
            if (mark.kind != italicMark)
                result += pair.delimiter;
        }
        }
    }
    result += QStringView(markup).mid(cursor);
    return result;
}

// Expects a single line after resolveMarkup, since a character added later at the front would
// change what the line starts with.
QString escapeLineStart(const QString& line)
{
    // Markers need white space or the end of the line after them: "# x" becomes "\# x", while "#x"
    // and "-x" stay. Lines made only of "=" or "-" are covered too, as they would turn the line
    // above into a heading.
    static const QRegularExpression blockStart(
        QStringLiteral("^(#{1,6}(\\s|$)|>|[-+*](\\s|$)|=+\\s*$|-+\\s*$|~~~|\\|)"),
        QRegularExpression::UseUnicodePropertiesOption);
    // Matches the digits alone; the "." or ")" is only looked at. "1.5" is no list marker, as no
    // white space follows the point, and neither is a number of ten digits.
    static const QRegularExpression listNumber(QStringLiteral("^\\d{1,9}(?=[.)](\\s|$))"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    if (blockStart.match(line).hasMatch())
        return "\\" + line;
    const QRegularExpressionMatch number = listNumber.match(line);
    // The backslash goes between the digits and the punctuation, "1\. x", because a backslash
    // before a digit would show up as text.
    if (number.hasMatch())
        return line.left(number.capturedEnd()) + "\\" + line.mid(number.capturedEnd());
    return line;
}

} // namespace zav::HTMLMarkdown
