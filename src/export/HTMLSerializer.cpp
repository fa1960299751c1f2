/*
 * Walks a parsed syntax tree recursively and appends HTML to one growing string, so a page is
 * built in document order without joining fragments. Block writers emit their tags and pass their
 * children to writeInlines or back to writeBlock, with a depth that rises at each nesting step.
 * Text and attribute values go through appendEscaped, while raw HTML nodes are copied as they
 * stand. Pictures become data URLs that the shared `images` object must admit before they are
 * written; a refusal leads to a text fallback or a placeholder. The methods are const, yet math
 * rendering fills the mutable mathURLs_ cache along the way.
 */
#include "export/HTMLSerializer.h"

#include "export/ExportRules.h"
#include "export/HTMLExporter.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/MarkdownSource.h"
#include "markdown/MarkdownParser.h"
#include "platform/MainActor.h"
#include "platform/syntax/SyntaxVisitor.h"
#include "render/ImageLoader.h"
#include "tables/FormulaTable.h"
#include "themes/AlertType.h"

#include <algorithm>

namespace zav::HTMLExporter {

namespace {

using Kind = SyntaxNode::Kind;

// The syntax layer's nesting cap: deeper elements are written as plain text.
constexpr int maxDepth = SyntaxVisitor<>::maxDepth;

// Marks a dollar that was written escaped, so it can neither open nor close inline math.
constexpr char16_t escapedDollar = 0xFFFF;

// Copies the stretches between special characters in one piece instead of character by character.
// For "a<b", the hit at 1 appends "a" and "&lt;", run moves to 2, and the final append adds "b".
// Both quote characters are replaced too, so the result fits inside a quoted attribute as well as
// in element text.
void appendEscaped(QString& out, QStringView text)
{
    qsizetype run = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const char* entity = nullptr;
        switch (c) {
        case u'&': entity = "&amp;"; break;
        case u'<': entity = "&lt;"; break;
        case u'>': entity = "&gt;"; break;
        case u'"': entity = "&quot;"; break;
        case u'\'': entity = "&#39;"; break;
        // An ordinary character skips the flush below, so the pending run simply grows.
        default: continue;
        }
        out += text.mid(run, i - run);
        out += QLatin1String(entity);
        run = i + 1;
    }
    out += text.mid(run);
}

// Tells which characters appendHref may leave alone. The percent sign is among them, which keeps
// existing escapes from being encoded twice. The ampersand and the apostrophe pass here as well,
// but appendEscaped still turns them into entities afterwards.
bool isHrefSafe(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-': case u'_': case u'.': case u'+': case u'!': case u'*': case u'\'': case u'(': case u')':
    case u',': case u'%': case u'#': case u'@': case u'?': case u'=': case u';': case u':': case u'/':
    case u'&': case u'$': case u'~':
        return true;
    default:
        return false;
    }
}

// A destination as a URL that browsers read the way the author wrote it: the characters URLs
// may hold stay (an existing "%XX" too), every other byte of its UTF-8 is percent-encoded, and
// the result is escaped for an attribute.
void appendHref(QString& out, const QString& destination)
{
    // Most of the work can be skipped when nothing needs encoding, so a first pass looks for one
    // disallowed character before converting to UTF-8.
    bool plain = true;
    for (const QChar c : destination) {
        if (!isHrefSafe(c.unicode())) {
            plain = false;
            break;
        }
    }
    if (plain) {
        appendEscaped(out, destination);
        return;
    }
    QString encoded;
    const QByteArray utf8 = destination.toUtf8();
    static const char hex[] = "0123456789ABCDEF";
    for (const char byte : utf8) {
        // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and
        // index outside the hex digits. With it, "é" (bytes C3 A9) becomes "%C3%A9" and a space
        // becomes "%20".
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80 && isHrefSafe(b)) {
            encoded += QLatin1Char(static_cast<char>(b));
        } else {
            encoded += QLatin1Char('%');
            encoded += QLatin1Char(hex[b >> 4]);
            encoded += QLatin1Char(hex[b & 0xF]);
        }
    }
    appendEscaped(out, encoded);
}

// The four ASCII ranges that Markdown lets a backslash escape. Before any other character a
// backslash is literal, so sourceDollars must not skip what follows it.
bool isASCIIPunctuation(char16_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

// Where each dollar of a text run's string comes from in its source, in order, and whether it
// was written bare (only those delimit math) or as "\$" or a character reference.
struct SourceDollar {
    // Index of the dollar itself for "$" and "\$", but of the ampersand for a character reference.
    // Only bare dollars have their position used as a math delimiter.
    qsizetype position;
    bool bare;
};

// Scans left to right, so the entries come out in the order in which the dollars appear in the
// parsed string. The source `\$5 $x$` gives {1, false}, {4, true} and {6, true}.
std::vector<SourceDollar> sourceDollars(QStringView source)
{
    static const QLatin1String references[] = {QLatin1String("&#36;"), QLatin1String("&#x24;"), QLatin1String("&#X24;"),
        QLatin1String("&dollar;")};
    std::vector<SourceDollar> dollars;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = source[i].unicode();
        // Both characters of an escape are consumed together. That is why `\\$` reads as an
        // escaped backslash followed by a bare dollar, not as an escaped dollar.
        if (c == u'\\' && i + 1 < n && isASCIIPunctuation(source[i + 1].unicode())) {
            if (source[i + 1] == u'$')
                dollars.push_back({i + 1, false});
            ++i;
        } else if (c == u'&') {
            for (const QLatin1String reference : references) {
                if (source.mid(i).startsWith(reference)) {
                    dollars.push_back({i, false});
                    // One less than the length, because the loop's own increment takes the last
                    // step past the semicolon.
                    i += reference.size() - 1;
                    break;
                }
            }
        } else if (c == u'$') {
            dollars.push_back({i, true});
        }
    }
    return dollars;
}

} // namespace

// Returns the formula as a PNG data URL, or nothing when there is no hook, the image or its
// encoding fails, or the budget refuses it; callers then show the LaTeX or leave the text alone.
// The cache key holds only the LaTeX and the size, so darkMode must stay fixed while cached
// entries are in use.
std::optional<QString> Serializer::mathImageURL(const QString& latex, double fontSize) const
{
    if (!mathImage)
        return std::nullopt;
    // The new entry starts out empty and stays so on failure. A formula that could not be drawn is
    // therefore remembered and not tried again at its next occurrence.
    const auto [entry, added] = mathURLs_.try_emplace({latex, fontSize});
    if (added) {
        if (const auto image = mathImage(latex, fontSize, darkMode))
            entry->second = images->pngDataURL(*image);
    }
    // Every use is written into the page, so every use counts against its image budget.
    if (!entry->second || !images->admit(*entry->second))
        return std::nullopt;
    return entry->second;
}

// The PNG is encoded first because admission is decided on the finished URL. Failed encoding and a
// full budget look the same to the caller, which falls back to text in both cases.
std::optional<QString> Serializer::inlinedPNG(const QImage& image) const
{
    const auto url = images->pngDataURL(image);
    if (!url || !images->admit(*url))
        return std::nullopt;
    return url;
}

// Takes alt text that is already escaped, since it goes into both the label and the content;
// escaping it here again would show entities to the reader. An empty alt shows the word "Image".
void Serializer::writePlaceholder(const QString& escapedAlt, QString& out) const
{
    out += QStringLiteral("<span class=\"zav-image-placeholder\" role=\"img\" aria-label=\"") + escapedAlt
        + QStringLiteral("\">") + (escapedAlt.isEmpty() ? QStringLiteral("Image") : escapedAlt) + QStringLiteral("</span>");
}

QString Serializer::render(const SyntaxNode& document) const
{
    QString out;
    render(document, out);
    return out;
}

void Serializer::render(const SyntaxNode& document, QString& out) const
{
    // Rendering changes the mathURLs_ cache without a lock, so it has to stay on the main thread.
    assertMainActor("HTMLExporter::Serializer::render");
    // Markup takes a page about three times its source; room reserved but never written costs
    // nothing, while growing copies the whole page.
    out.reserve(out.size() + 4 * source.size() + 1024);
    const qsizetype count = document.childCount();
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        // The document counts as level 0, so its blocks start at 1, whereas renderBlock starts its
        // own node at 0.
        writeBlock(document.child(i), out, 1);
    }
}

QString Serializer::renderBlock(const SyntaxNode& node) const
{
    QString out;
    writeBlock(node, out, 0);
    return out;
}

QString Serializer::renderInlines(const SyntaxNode& node) const
{
    QString out;
    writeInlines(node, out, 0);
    return out;
}

// Chooses the writer for a block by its kind. `depth` is the level of `node` itself, and children
// are passed a larger one; a writer that forgot to raise it would defeat the cap that bounds the
// recursion.
void Serializer::writeBlock(const SyntaxNode& node, QString& out, int depth) const
{
    // Checked before the kind, so a block at exactly maxDepth is already flattened, with no tags
    // around its text.
    if (depth >= maxDepth) {
        appendEscaped(out, node.plainText());
        return;
    }
    switch (node.kind()) {
    case Kind::heading: {
        const QString level = QString::number(node.headingLevel());
        out += QLatin1String("<h");
        out += level;
        out += QLatin1Char('>');
        writeInlines(node, out, depth + 1);
        out += QLatin1String("</h");
        out += level;
        out += QLatin1Char('>');
        return;
    }
    case Kind::paragraph: writeParagraph(node, out, depth); return;
    case Kind::codeBlock: writeCodeBlock(node, out); return;
    case Kind::table: writeTable(node, out, depth); return;
    case Kind::blockQuote: writeBlockQuote(node, out, depth); return;
    case Kind::list: writeList(node, out, depth); return;
    case Kind::thematicBreak: out += QLatin1String("<hr>"); return;
    case Kind::htmlBlock: out += node.rawHTML(); return;
    default: break;
    }
    // A kind without a case above still leaves its formatted Markdown on the page as escaped text,
    // rather than vanishing.
    out += QLatin1String("<p>");
    appendEscaped(out, node.format());
    out += QLatin1String("</p>");
}

// The form decides the output: display math becomes an image or, failing that, its LaTeX in a code
// element; a contents marker writes nothing; anything else becomes an ordinary paragraph.
void Serializer::writeParagraph(const SyntaxNode& node, QString& out, int depth) const
{
    const ExportRules::ParagraphForm form = ExportRules::paragraphForm(node);
    switch (form.kind) {
    case ExportRules::ParagraphForm::Kind::displayMath:
        if (const auto url = mathImageURL(form.latex, ExportRules::displayMathFontSize(theme))) {
            out += QStringLiteral("<div class=\"zav-math\"><img src=\"") + *url + QStringLiteral("\" alt=\"");
            appendEscaped(out, form.latex);
            out += QLatin1String("\"></div>");
            return;
        }
        out += QLatin1String("<div class=\"zav-math\"><code>");
        appendEscaped(out, form.latex);
        out += QLatin1String("</code></div>");
        return;
    case ExportRules::ParagraphForm::Kind::contentsMarker: return;
    case ExportRules::ParagraphForm::Kind::inlines: break;
    }
    out += QLatin1String("<p>");
    writeInlines(node, out, depth + 1);
    out += QLatin1String("</p>");
}

void Serializer::writeCodeBlock(const SyntaxNode& node, QString& out) const
{
    const auto language = CodeHighlighter::language(node.infoString());
    const QString code = node.code();
    if (ExportRules::isMermaid(node)) {
        // The trimmed code is the key into mermaidImages, so whoever fills that map must trim in
        // the same way or the diagram is not found. The fallback writes the same trimmed text,
        // without a language class.
        const QString trimmed = code.trimmed();
        if (const auto found = mermaidImages.find(trimmed); found != mermaidImages.end()) {
            if (const auto url = inlinedPNG(found->second)) {
                out += QStringLiteral("<div class=\"zav-diagram\"><img src=\"") + *url + QStringLiteral("\" alt=\"diagram\"></div>");
                return;
            }
        }
        out += QLatin1String("<pre><code>");
        appendEscaped(out, trimmed);
        out += QLatin1String("</code></pre>");
        return;
    }
    // The class appears only when the highlighter recognises a language in the info string;
    // otherwise the code element is left bare.
    if (language) {
        out += QLatin1String("<pre><code class=\"language-");
        appendEscaped(out, *language);
        out += QLatin1String("\">");
    } else {
        out += QLatin1String("<pre><code>");
    }
    appendEscaped(out, code);
    out += QLatin1String("</code></pre>");
}

// Looks up the fills once for the whole table, then writes the cells through one lambda shared by
// head and body. Without a hook, a source map or a usable range the fills stay empty and the table
// is written uncoloured.
void Serializer::writeTable(const SyntaxNode& node, QString& out, int depth) const
{
    std::map<CellPosition, DynamicColor> fills;
    if (tableFills && sourceMap) {
        // The range comes from the source map, so it is checked against the length of `source`
        // before the text behind it is examined. The hook runs only when a marker follows the
        // table.
        if (const auto range = MarkdownParser::usableRange(node, *sourceMap); range && range->end() <= source.size()) {
            if (FormulaTable::markerFollows(source, range->end()))
                fills = tableFills(source, range->location, theme);
        }
    }
    const DrawingAppearance colourAppearance = appearance();
    const std::vector<SyntaxNode::Alignment> alignments = node.columnAlignments();

    const auto cell = [&](const SyntaxNode& cellNode, QLatin1String tag, int row, int column) {
        QStringList styles;
        // A row may have more cells than the table has column alignments; the surplus cells get no
        // text-align.
        if (static_cast<std::size_t>(column) < alignments.size()) {
            switch (alignments[static_cast<std::size_t>(column)]) {
            // Written out for left too: header cells are centred by default.
            case SyntaxNode::Alignment::left: styles << QStringLiteral("text-align:left"); break;
            case SyntaxNode::Alignment::center: styles << QStringLiteral("text-align:center"); break;
            case SyntaxNode::Alignment::right: styles << QStringLiteral("text-align:right"); break;
            case SyntaxNode::Alignment::none: break;
            }
        }
        if (const auto fill = fills.find({row, column}); fill != fills.end())
            styles << QStringLiteral("background:") + cssColor(fill->second, colourAppearance);
        out += QLatin1Char('<');
        out += tag;
        if (!styles.isEmpty()) {
            out += QLatin1String(" style=\"");
            out += styles.join(QLatin1Char(';'));
            out += QLatin1Char('"');
        }
        out += QLatin1Char('>');
        // The row and the cell count as levels between the table and the cell's content, hence
        // three more than the table's depth.
        writeInlines(cellNode, out, depth + 3);
        out += QLatin1String("</");
        out += tag;
        out += QLatin1Char('>');
    };

    out += QLatin1String("<table>\n<thead><tr>");
    const qsizetype rows = node.childCount();
    qsizetype first = 0;
    // Without a head the header row is written empty and the body starts at child 0.
    if (rows > 0 && node.child(0).kind() == Kind::tableHead) {
        const SyntaxNode head = node.child(0);
        for (qsizetype c = 0; c < head.childCount(); ++c)
            cell(head.child(c), QLatin1String("th"), 0, static_cast<int>(c));
        first = 1;
    }
    out += QLatin1String("</tr></thead>\n<tbody>\n");
    for (qsizetype r = first; r < rows; ++r) {
        const SyntaxNode row = node.child(r);
        out += QLatin1String("<tr>");
        // Body rows are numbered from 1 whether or not a head exists, because row 0 belongs to the
        // header in the fills. With a head, child 1 gives 1 - 1 + 1 = 1; without one, child 0
        // gives 0 - 0 + 1 = 1.
        for (qsizetype c = 0; c < row.childCount(); ++c)
            cell(row.child(c), QLatin1String("td"), static_cast<int>(r - first + 1), static_cast<int>(c));
        out += QLatin1String("</tr>\n");
    }
    out += QLatin1String("</tbody>\n</table>");
}

void Serializer::writeBlockQuote(const SyntaxNode& node, QString& out, int depth) const
{
    const qsizetype count = node.childCount();
    const auto alert = ExportRules::alert(node);
    if (!alert) {
        out += QLatin1String("<blockquote>\n");
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                out += QLatin1Char('\n');
            writeBlock(node.child(i), out, depth + 1);
        }
        out += QLatin1String("\n</blockquote>");
        return;
    }
    const AlertType kind = alert->kind;
    const qsizetype marker = alert->markerChild;
    const QString colour = cssColor(AlertTypes::color(kind), appearance());
    // The "14" is glued directly onto the colour to form an alpha pair, which works only while
    // cssColor yields six hex digits. As alpha, 0x14 is 20 of 255, a tint of about 8 percent.
    out += QStringLiteral("<div class=\"zav-alert\" style=\"border-color: ") + colour + QStringLiteral("; background: ")
        + colour + QStringLiteral("14;\">\n<div class=\"zav-alert-title\" style=\"color: ") + colour
        + QStringLiteral(";\">") + AlertTypes::name(kind) + QStringLiteral("</div>\n");
    for (qsizetype i = 0; i < count; ++i) {
        const SyntaxNode child = node.child(i);
        if (i == marker) {
            // The marker paragraph is rendered into its own buffer so that the marker can be cut
            // off after the first "] ": "[!NOTE] Text" leaves "Text". This also works when the
            // text begins on the next line, since a soft break is written as a space. If the pair
            // is missing, the paragraph is kept whole.
            QString inlines;
            writeInlines(child, inlines, depth + 2);
            const qsizetype close = inlines.indexOf(QLatin1String("] "));
            out += QLatin1String("<p>");
            out += close >= 0 ? QStringView(inlines).mid(close + 2) : QStringView(inlines);
            out += QLatin1String("</p>");
        } else if (child.kind() == Kind::paragraph) {
            out += QLatin1String("<p>");
            writeInlines(child, out, depth + 2);
            out += QLatin1String("</p>");
        } else {
            writeBlock(child, out, depth + 1);
        }
    }
    out += QLatin1String("\n</div>");
}

// Writes the items itself instead of sending them through writeBlock, so it has to repeat the
// depth check for them.
void Serializer::writeList(const SyntaxNode& node, QString& out, int depth) const
{
    const bool ordered = node.isOrdered();
    bool hasCheckboxes = false;
    const qsizetype count = node.childCount();
    // One item with a checkbox is enough to mark an unordered list as a task list, so the search
    // stops at the first.
    for (qsizetype i = 0; i < count && !hasCheckboxes; ++i)
        hasCheckboxes = node.child(i).checkbox().has_value();
    out += ordered ? QLatin1String("<ol") : QLatin1String("<ul");
    if (!ordered && hasCheckboxes)
        out += QLatin1String(" class=\"zav-tasks\"");
    // The number the author gave the first item.
    if (ordered && node.startNumber() != 1)
        out += QStringLiteral(" start=\"") + QString::number(node.startNumber()) + QLatin1Char('"');
    out += QLatin1String(">\n");
    for (qsizetype i = 0; i < count; ++i) {
        const SyntaxNode item = node.child(i);
        if (item.kind() != Kind::listItem)
            continue;
        out += QLatin1String("<li>");
        if (const auto checked = item.checkbox())
            out += *checked ? QLatin1String("<input type=\"checkbox\" disabled checked> ")
                            : QLatin1String("<input type=\"checkbox\" disabled> ");
        if (depth + 1 >= maxDepth) {
            appendEscaped(out, item.plainText());
        } else {
            const qsizetype children = item.childCount();
            for (qsizetype k = 0; k < children; ++k) {
                const SyntaxNode child = item.child(k);
                // The leading paragraph loses its p tags, which keeps the item's text on the same
                // line as its checkbox. Later paragraphs and nested blocks keep their own markup.
                if (k == 0 && child.kind() == Kind::paragraph)
                    writeInlines(child, out, depth + 2);
                else
                    writeBlock(child, out, depth + 2);
            }
        }
        out += QLatin1String("</li>\n");
    }
    out += ordered ? QLatin1String("</ol>") : QLatin1String("</ul>");
}

// `depth` is the level of the children, not of `node`, so callers add the step themselves.
void Serializer::writeInlines(const SyntaxNode& node, QString& out, int depth) const
{
    const qsizetype count = node.childCount();
    for (qsizetype i = 0; i < count; ++i)
        writeInline(node.child(i), out, depth);
}

void Serializer::writeInline(const SyntaxNode& node, QString& out, int depth) const
{
    if (depth >= maxDepth) {
        appendEscaped(out, node.plainText());
        return;
    }
    switch (node.kind()) {
    case Kind::text: writeText(node, out); return;
    // Alert titles rely on this space: writeBlockQuote searches for "] " to find the end of the
    // marker.
    case Kind::softBreak: out += QLatin1Char(' '); return;
    case Kind::lineBreak: out += QLatin1String("<br>"); return;
    case Kind::strong:
        out += QLatin1String("<strong>");
        writeInlines(node, out, depth + 1);
        out += QLatin1String("</strong>");
        return;
    case Kind::emphasis:
        out += QLatin1String("<em>");
        writeInlines(node, out, depth + 1);
        out += QLatin1String("</em>");
        return;
    case Kind::inlineCode:
        out += QLatin1String("<code>");
        appendEscaped(out, node.code());
        out += QLatin1String("</code>");
        return;
    case Kind::strikethrough:
        out += QLatin1String("<del>");
        writeInlines(node, out, depth + 1);
        out += QLatin1String("</del>");
        return;
    case Kind::link: {
        const QString destination = node.destination();
        out += QLatin1String("<a href=\"");
        if (destination.isEmpty())
            out += QLatin1Char('#');
        else
            appendHref(out, destination);
        out += QLatin1String("\">");
        writeInlines(node, out, depth + 1);
        out += QLatin1String("</a>");
        return;
    }
    case Kind::image: writeImage(node, out); return;
    case Kind::inlineHTML: out += node.rawHTML(); return;
    // An unknown inline loses its own formatting but its children are still written.
    default: writeInlines(node, out, depth + 1); return;
    }
}

// Works with three strings: `masked` for finding math, `text` for the visible output and `written`
// for the LaTeX. Masking replaces one character by one, so match positions in `masked` hold for
// `text` too; `written` can differ in length and is reached through the order of the dollars. For
// `$a\_b$` the parsed string has lost the backslash, but the LaTeX keeps it.
void Serializer::writeText(const SyntaxNode& node, QString& out) const
{
    const QString text = node.string();
    if (!text.contains(QLatin1Char('$'))) {
        appendEscaped(out, text);
        return;
    }
    // Only dollars written bare delimit math, and the LaTeX is taken as written (Markdown escapes
    // kept). The source's dollars line up with the string's one to one; without a source every
    // dollar counts as bare.
    const QString written = node.sourceText();
    std::vector<SourceDollar> dollars = sourceDollars(written);
    const qsizetype count = text.count(QLatin1Char('$'));
    // Pairing by order makes sense only if both sides have the same number of dollars. Otherwise
    // nothing is masked and the LaTeX comes from the parsed string.
    const bool lined = !written.isEmpty() && static_cast<qsizetype>(dollars.size()) == count;
    QString masked = text;
    std::vector<qsizetype> textDollars; // positions of the string's dollars
    if (lined) {
        textDollars.reserve(dollars.size());
        for (qsizetype i = 0; i < masked.size(); ++i) {
            if (masked[i] != u'$')
                continue;
            // The number of dollars recorded so far is also the index of the current one, so the
            // push must come after this test.
            if (!dollars[textDollars.size()].bare)
                masked[i] = QChar(escapedDollar);
            textDollars.push_back(i);
        }
    }
    // Turns a position in the string into the dollar's ordinal, which indexes `dollars` as well.
    // Take `\$5 or $x$`, parsed as `$5 or $x$`: textDollars is 0, 6, 8, so a match from 6 to 8
    // gives ordinals 1 and 2. Their source positions are 7 and 9, and the LaTeX is the one
    // character at 8.
    const auto dollarIndex = [&](qsizetype position) {
        return static_cast<std::size_t>(std::lower_bound(textDollars.begin(), textDollars.end(), position) - textDollars.begin());
    };

    QString& result = out;
    qsizetype cursor = 0;
    auto it = inlineMathPattern().globalMatch(masked);
    while (it.hasNext()) {
        const auto match = it.next();
        const QStringView content = match.capturedView(1);
        // Space just inside a delimiter means ordinary money amounts: in "$5 and $6" the content
        // "5 and " ends in a space. A skipped match leaves `cursor` in place, so its text goes out
        // with the next piece.
        if (content.isEmpty() || content.front().isSpace() || content.back().isSpace())
            continue;
        QString latex;
        if (lined) {
            const std::size_t open = dollarIndex(match.capturedStart());
            const std::size_t close = dollarIndex(match.capturedEnd() - 1);
            const qsizetype from = dollars[open].position + 1;
            latex = written.mid(from, dollars[close].position - from);
        } else {
            latex = content.toString();
        }
        const auto url = mathImageURL(latex, theme.baseFontSize);
        if (!url)
            continue;
        // Cut from `text` rather than `masked`, so an escaped dollar appears as a dollar and not
        // as the marker character.
        appendEscaped(result, QStringView(text).mid(cursor, match.capturedStart() - cursor));
        result += QStringLiteral("<img class=\"zav-inline-math\" src=\"") + *url + QStringLiteral("\" alt=\"");
        appendEscaped(result, latex);
        result += QLatin1String("\">");
        cursor = match.capturedEnd();
    }
    // Writes what follows the last image, or the whole string when no formula was replaced.
    appendEscaped(result, QStringView(text).mid(cursor));
}

// Tries the sources in a fixed order: an inline data URL, a remote image already fetched into
// remoteImages, a local file, and last the address as written. The first that applies ends the
// method.
void Serializer::writeImage(const SyntaxNode& node, QString& out) const
{
    const auto suffix = MarkdownSource::parseImageSizeSuffix(node.plainText());
    QString alt;
    appendEscaped(alt, suffix.altText);
    const QString width = suffix.width ? QStringLiteral(" width=\"") + QString::number(*suffix.width) + QLatin1Char('"')
                                       : QString();
    // The callback appends the source straight into `out` between the quotes, so a long data URL
    // needs no temporary copy here.
    const auto element = [&](const auto& writeSource) {
        out += QLatin1String("<img src=\"");
        writeSource();
        out += QStringLiteral("\" alt=\"") + alt + QLatin1Char('"') + width + QLatin1Char('>');
    };
    const QString src = node.source();
    if (src.isEmpty())
        return;
    // An image already written inline is kept as it is.
    if (src.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        return element([&] { appendEscaped(out, src); });
    // Past the page's image budget every further image is a placeholder.
    if (const auto remote = remoteImages.find(src); remote != remoteImages.end()) {
        if (!images->admit(remote->second))
            return writePlaceholder(alt, out);
        return element([&] { appendEscaped(out, remote->second); });
    }
    const auto resolved = ImageLoader::resolve(src, baseURL);
    if (resolved && resolved->isLocalFile()) {
        // A file that cannot be turned into a data URL falls through to the choice below, while
        // one refused by the budget becomes a placeholder at once.
        if (const auto data = images->fileDataURL(*resolved)) {
            if (!images->admit(*data))
                return writePlaceholder(alt, out);
            return element([&] { out += *data; });
        }
    }
    // Remote addresses are exempt: one absent from remoteImages keeps its link even when
    // placeholders are switched on.
    if (placeholdersForUnreadableImages && !isRemote(src))
        return writePlaceholder(alt, out);
    element([&] { appendHref(out, src); });
}

} // namespace zav::HTMLExporter
