#include "export/HTMLSerializer.h"

#include "export/HTMLExporter.h"
#include "markdown/MarkdownFormatting.h"
#include "platform/MainActor.h"
#include "render/ImageLoader.h"
#include "themes/AlertType.h"


#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>

namespace zav::HTMLExporter {

namespace {

QString literal(cmark_node* node)
{
    const char* text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

bool isType(cmark_node* node, const char* typeString)
{
    const char* type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, typeString) == 0;
}

bool isListItem(cmark_node* node)
{
    return cmark_node_get_type(node) == CMARK_NODE_ITEM;
}

bool hasCheckbox(cmark_node* item)
{
    return isType(item, "tasklist");
}

std::optional<QString> codeLanguage(cmark_node* node)
{
    const char* info = cmark_node_get_fence_info(node);
    if (!info)
        return std::nullopt;
    const QStringList pieces = QString::fromUtf8(info).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.first().toLower();
}

bool insideBlockQuote(cmark_node* node)
{
    for (cmark_node* parent = cmark_node_parent(node); parent; parent = cmark_node_parent(parent)) {
        if (cmark_node_get_type(parent) == CMARK_NODE_BLOCK_QUOTE)
            return true;
    }
    return false;
}

struct MathMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    QString content;
};

// The inline math spans of a text, without those whose content starts or ends with white space.
std::vector<MathMatch> mathMatches(const QString& text)
{
    std::vector<MathMatch> matches;
    auto it = inlineMathPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString content = match.captured(1);
        if (content.isEmpty() || content.front().isSpace() || content.back().isSpace())
            continue;
        matches.push_back({match.capturedStart(), match.capturedEnd(), content});
    }
    return matches;
}

} // namespace

QString Serializer::plainText(cmark_node* node)
{
    QString text;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            text += literal(child);
            break;
        case CMARK_NODE_CODE:
            text += QLatin1Char('`') + literal(child) + QLatin1Char('`');
            break;
        case CMARK_NODE_SOFTBREAK:
            text += QLatin1Char(' ');
            break;
        case CMARK_NODE_LINEBREAK:
            text += QLatin1Char('\n');
            break;
        default:
            text += plainText(child);
        }
    }
    return text;
}

std::optional<std::pair<qsizetype, qsizetype>> Serializer::sourceRange(cmark_node* node) const
{
    if (!sourceMap)
        return std::nullopt;
    const int startLine = cmark_node_get_start_line(node);
    const int endLine = cmark_node_get_end_line(node);
    if (startLine <= 0 || endLine <= 0)
        return std::nullopt;
    const auto start = sourceMap->utf16Offset(startLine, cmark_node_get_start_column(node));
    const auto end = sourceMap->utf16Offset(endLine, cmark_node_get_end_column(node) + 1);
    if (!start || !end || *end < *start || *start < 0 || *end > source.size())
        return std::nullopt;
    return std::make_pair(static_cast<qsizetype>(*start), static_cast<qsizetype>(*end));
}

QString Serializer::render(cmark_node* document) const
{
    assertMainActor("HTMLExporter::Serializer::render");
    QStringList blocks;
    for (cmark_node* child = cmark_node_first_child(document); child; child = cmark_node_next(child))
        blocks << renderBlock(child);
    return blocks.join(QLatin1Char('\n'));
}

QString Serializer::renderBlock(cmark_node* node) const
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HEADING: {
        const QString level = QString::number(cmark_node_get_heading_level(node));
        return QStringLiteral("<h") + level + QLatin1Char('>') + renderInlines(node) + QStringLiteral("</h") + level
            + QLatin1Char('>');
    }
    case CMARK_NODE_PARAGRAPH:
        return renderParagraph(node);
    case CMARK_NODE_CODE_BLOCK:
        return renderCodeBlock(node);
    case CMARK_NODE_BLOCK_QUOTE:
        return renderBlockQuote(node);
    case CMARK_NODE_LIST:
        return renderList(node, cmark_node_get_list_type(node) == CMARK_ORDERED_LIST);
    case CMARK_NODE_THEMATIC_BREAK:
        return QStringLiteral("<hr>");
    case CMARK_NODE_HTML_BLOCK:
        return literal(node);
    default:
        break;
    }
    if (isType(node, "table"))
        return renderTable(node);
    char* markdown = cmark_render_commonmark(node, CMARK_OPT_DEFAULT, 0);
    const QString text = markdown ? QString::fromUtf8(markdown) : QString();
    free(markdown);
    return QStringLiteral("<p>") + escape(text) + QStringLiteral("</p>");
}

std::optional<QString> Serializer::displayMathSource(cmark_node* paragraph) const
{
    // Read from the source so Markdown escapes do not alter the LaTeX; a quoted paragraph over
    // several lines carries "> " prefixes in its source and keeps its plain text instead.
    const auto range = sourceRange(paragraph);
    if (!range)
        return std::nullopt;
    const QString text = source.mid(range->first, range->second - range->first).trimmed();
    if (insideBlockQuote(paragraph) && text.contains(QLatin1Char('\n')))
        return std::nullopt;
    if (text.size() > 4 && text.startsWith(QLatin1String("$$")) && text.endsWith(QLatin1String("$$")))
        return text.mid(2, text.size() - 4);
    return std::nullopt;
}

std::optional<QString> Serializer::mathImageURL(const QString& latex, double fontSize) const
{
    if (!mathImage)
        return std::nullopt;
    const auto image = mathImage(latex, fontSize, darkMode);
    if (!image)
        return std::nullopt;
    return inlinedPNG(*image);
}

std::optional<QString> Serializer::inlinedPNG(const QImage& image) const
{
    const auto url = images->pngDataURL(image);
    if (!url || !images->admit(*url))
        return std::nullopt;
    return url;
}

QString Serializer::placeholder(const QString& escapedAlt) const
{
    return QStringLiteral("<span class=\"zav-image-placeholder\" role=\"img\" aria-label=\"") + escapedAlt
        + QStringLiteral("\">") + (escapedAlt.isEmpty() ? QStringLiteral("Image") : escapedAlt) + QStringLiteral("</span>");
}

QString Serializer::renderParagraph(cmark_node* node) const
{
    const QString text = plainText(node).trimmed();
    if (text.size() > 4 && text.startsWith(QLatin1String("$$")) && text.endsWith(QLatin1String("$$"))) {
        const QString latex = displayMathSource(node).value_or(text.mid(2, text.size() - 4));
        if (const auto url = mathImageURL(latex, theme.baseFontSize + 4.0)) {
            return QStringLiteral("<div class=\"zav-math\"><img src=\"") + *url + QStringLiteral("\" alt=\"")
                + escape(latex) + QStringLiteral("\"></div>");
        }
        return QStringLiteral("<div class=\"zav-math\"><code>") + escape(latex) + QStringLiteral("</code></div>");
    }
    if (text.compare(QLatin1String("[TOC]"), Qt::CaseInsensitive) == 0)
        return QString();
    return QStringLiteral("<p>") + renderInlines(node) + QStringLiteral("</p>");
}

QString Serializer::renderCodeBlock(cmark_node* node) const
{
    const auto language = codeLanguage(node);
    const QString code = literal(node);
    if (language == QStringLiteral("mermaid")) {
        const QString trimmed = code.trimmed();
        if (const auto found = mermaidImages.find(trimmed); found != mermaidImages.end()) {
            if (const auto url = inlinedPNG(found->second))
                return QStringLiteral("<div class=\"zav-diagram\"><img src=\"") + *url
                    + QStringLiteral("\" alt=\"diagram\"></div>");
        }
        return QStringLiteral("<pre><code>") + escape(trimmed) + QStringLiteral("</code></pre>");
    }
    if (language) {
        return QStringLiteral("<pre><code class=\"language-") + escape(*language) + QStringLiteral("\">") + escape(code)
            + QStringLiteral("</code></pre>");
    }
    return QStringLiteral("<pre><code>") + escape(code) + QStringLiteral("</code></pre>");
}

QString Serializer::renderTable(cmark_node* node) const
{
    std::map<CellPosition, DynamicColor> fills;
    if (tableFills) {
        if (const auto range = sourceRange(node)) {
            const qsizetype end = range->second;
            const QStringView window = QStringView(source).mid(end, std::min<qsizetype>(64, source.size() - end));
            if (!window.isEmpty() && window.contains(QLatin1String("zav:table")))
                fills = tableFills(source, range->first, theme);
        }
    }
    const DrawingAppearance colourAppearance = appearance();
    const int columns = cmark_gfm_extensions_get_table_columns(node);
    const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);

    const auto cell = [&](cmark_node* cellNode, const char* tag, int row, int column) {
        QStringList styles;
        if (alignments && column < columns) {
            if (alignments[column] == 'c')
                styles << QStringLiteral("text-align:center");
            else if (alignments[column] == 'r')
                styles << QStringLiteral("text-align:right");
        }
        if (const auto fill = fills.find({row, column}); fill != fills.end())
            styles << QStringLiteral("background:") + cssColor(fill->second, colourAppearance);
        QString html = QLatin1Char('<') + QLatin1String(tag);
        if (!styles.isEmpty())
            html += QStringLiteral(" style=\"") + styles.join(QLatin1Char(';')) + QLatin1Char('"');
        return html + QLatin1Char('>') + renderInlines(cellNode) + QStringLiteral("</") + QLatin1String(tag)
            + QLatin1Char('>');
    };

    QString html = QStringLiteral("<table>\n<thead><tr>");
    cmark_node* row = cmark_node_first_child(node);
    int rowIndex = 0;
    if (row && isType(row, "table_header")) {
        int column = 0;
        for (cmark_node* c = cmark_node_first_child(row); c; c = cmark_node_next(c))
            html += cell(c, "th", 0, column++);
        row = cmark_node_next(row);
    }
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (; row; row = cmark_node_next(row)) {
        ++rowIndex;
        html += QStringLiteral("<tr>");
        int column = 0;
        for (cmark_node* c = cmark_node_first_child(row); c; c = cmark_node_next(c))
            html += cell(c, "td", rowIndex, column++);
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</tbody>\n</table>");
}

QString Serializer::renderBlockQuote(cmark_node* node) const
{
    cmark_node* markerParagraph = nullptr;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
            markerParagraph = child;
            break;
        }
    }
    const auto kind = markerParagraph ? AlertTypes::fromMarker(plainText(markerParagraph).trimmed()) : std::nullopt;
    if (!kind) {
        QStringList blocks;
        for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
            blocks << renderBlock(child);
        return QStringLiteral("<blockquote>\n") + blocks.join(QLatin1Char('\n')) + QStringLiteral("\n</blockquote>");
    }
    const QString colour = cssColor(AlertTypes::color(*kind), appearance());
    QString body;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (child == markerParagraph) {
            QString inlines = renderInlines(child);
            const qsizetype close = inlines.indexOf(QLatin1String("] "));
            if (close >= 0)
                inlines = inlines.mid(close + 2);
            body += QStringLiteral("<p>") + inlines + QStringLiteral("</p>");
        } else if (cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
            body += QStringLiteral("<p>") + renderInlines(child) + QStringLiteral("</p>");
        } else {
            body += renderBlock(child);
        }
    }
    return QStringLiteral("<div class=\"zav-alert\" style=\"border-color: ") + colour + QStringLiteral("; background: ")
        + colour + QStringLiteral("14;\">\n<div class=\"zav-alert-title\" style=\"color: ") + colour + QStringLiteral(";\">")
        + AlertTypes::name(*kind) + QStringLiteral("</div>\n") + body + QStringLiteral("\n</div>");
}

QString Serializer::renderList(cmark_node* node, bool ordered) const
{
    QString items;
    bool hasCheckboxes = false;
    for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
        if (!isListItem(item))
            continue;
        QString prefix;
        if (hasCheckbox(item)) {
            prefix = QStringLiteral("<input type=\"checkbox\" disabled")
                + (cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral(" checked") : QString())
                + QStringLiteral("> ");
            hasCheckboxes = true;
        }
        QString content;
        for (cmark_node* child = cmark_node_first_child(item); child; child = cmark_node_next(child)) {
            if (child == cmark_node_first_child(item) && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH)
                content += renderInlines(child);
            else
                content += renderBlock(child);
        }
        items += QStringLiteral("<li>") + prefix + content + QStringLiteral("</li>\n");
    }
    const QString tag = ordered ? QStringLiteral("ol") : QStringLiteral("ul");
    const QString cls = !ordered && hasCheckboxes ? QStringLiteral(" class=\"zav-tasks\"") : QString();
    return QLatin1Char('<') + tag + cls + QStringLiteral(">\n") + items + QStringLiteral("</") + tag + QLatin1Char('>');
}

QString Serializer::renderInlines(cmark_node* node) const
{
    QString html;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        html += renderInline(child);
    return html;
}

QString Serializer::renderInline(cmark_node* node) const
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
        return renderText(literal(node), textRunSource(node));
    case CMARK_NODE_SOFTBREAK:
        return QStringLiteral(" ");
    case CMARK_NODE_LINEBREAK:
        return QStringLiteral("<br>");
    case CMARK_NODE_STRONG:
        return QStringLiteral("<strong>") + renderInlines(node) + QStringLiteral("</strong>");
    case CMARK_NODE_EMPH:
        return QStringLiteral("<em>") + renderInlines(node) + QStringLiteral("</em>");
    case CMARK_NODE_CODE:
        return QStringLiteral("<code>") + escape(literal(node)) + QStringLiteral("</code>");
    case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        const QString destination = url && *url ? escape(QString::fromUtf8(url)) : QStringLiteral("#");
        return QStringLiteral("<a href=\"") + destination + QStringLiteral("\">") + renderInlines(node)
            + QStringLiteral("</a>");
    }
    case CMARK_NODE_IMAGE:
        return renderImage(node);
    case CMARK_NODE_HTML_INLINE:
        return literal(node);
    default:
        break;
    }
    if (isType(node, "strikethrough"))
        return QStringLiteral("<del>") + renderInlines(node) + QStringLiteral("</del>");
    return renderInlines(node);
}

std::optional<QString> Serializer::textRunSource(cmark_node* text) const
{
    // A text node's end position does not count escapes, so its source runs from its start to the
    // start of the next node on the same line, or to the end of that line.
    if (!sourceMap || cmark_node_get_start_line(text) <= 0)
        return std::nullopt;
    const auto start = sourceMap->utf16Offset(cmark_node_get_start_line(text), cmark_node_get_start_column(text));
    if (!start || *start < 0 || *start > source.size())
        return std::nullopt;
    qsizetype end = source.indexOf(QLatin1Char('\n'), *start);
    if (end < 0)
        end = source.size();
    if (cmark_node* next = cmark_node_next(text); next && cmark_node_get_start_line(next) == cmark_node_get_start_line(text)) {
        const auto nextStart = sourceMap->utf16Offset(cmark_node_get_start_line(next), cmark_node_get_start_column(next));
        if (nextStart && *nextStart > *start && *nextStart < end)
            end = *nextStart;
    }
    return source.mid(*start, end - *start);
}

QString Serializer::renderText(const QString& text, const std::optional<QString>& sourceText) const
{
    if (!text.contains(QLatin1Char('$')))
        return escape(text);
    const std::vector<MathMatch> matches = mathMatches(text);
    // The source's spans give the LaTeX as written (escapes kept) when they line up one to one.
    std::vector<MathMatch> written;
    if (sourceText)
        written = mathMatches(*sourceText);
    const bool useSource = sourceText && written.size() == matches.size();

    QString out;
    qsizetype cursor = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        const MathMatch& match = matches[i];
        const QString latex = useSource ? written[i].content : match.content;
        const auto url = mathImageURL(latex, theme.baseFontSize);
        if (!url)
            continue;
        out += escape(QStringView(text).mid(cursor, match.start - cursor));
        out += QStringLiteral("<img class=\"zav-inline-math\" src=\"") + *url + QStringLiteral("\" alt=\"") + escape(latex)
            + QStringLiteral("\">");
        cursor = match.end;
    }
    if (cursor > 0)
        return out + escape(QStringView(text).mid(cursor));
    return escape(text);
}

QString Serializer::renderImage(cmark_node* node) const
{
    const auto suffix = MarkdownFormatting::parseImageSizeSuffix(plainText(node));
    const QString alt = escape(suffix.altText);
    const QString width = suffix.width ? QStringLiteral(" width=\"") + QString::number(*suffix.width) + QLatin1Char('"')
                                       : QString();
    const auto element = [&](const QString& src) {
        return QStringLiteral("<img src=\"") + src + QStringLiteral("\" alt=\"") + alt + QLatin1Char('"') + width
            + QLatin1Char('>');
    };
    const char* url = cmark_node_get_url(node);
    if (!url || !*url)
        return QString();
    const QString src = QString::fromUtf8(url);
    // An image already written inline is kept as it is.
    if (src.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        return element(escape(src));
    // Past the page's image budget every further image is a placeholder.
    if (const auto remote = remoteImages.find(src); remote != remoteImages.end())
        return images->admit(remote->second) ? element(escape(remote->second)) : placeholder(alt);
    const auto resolved = ImageLoader::resolve(src, baseURL);
    if (resolved && resolved->isLocalFile()) {
        if (const auto data = images->fileDataURL(*resolved))
            return images->admit(*data) ? element(*data) : placeholder(alt);
    }
    if (placeholdersForUnreadableImages && !isRemote(src))
        return placeholder(alt);
    return element(escape(src));
}

} // namespace zav::HTMLExporter
