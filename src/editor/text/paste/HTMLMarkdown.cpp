/*
 * Converts an HTML tree to Markdown blocks by a recursive walk. Text and inline elements gather as
 * unresolved markup in the paragraph of the current State; a block element first flushes that
 * paragraph into the block list and then adds its own block. Quotes, list items and captions are
 * walked with a State of their own, whose blocks are then prefixed, indented or copied into the
 * outer one. The producedMarkup flag is carried outward through these states, and without it the
 * conversion gives nothing. walkChildren leaves trailing text unflushed, so flushParagraph has to
 * follow it.
 */
#include "editor/text/paste/HTMLMarkdown.h"

#include "editor/text/paste/HTMLMarkdownInline.h"
#include "platform/MainActor.h"
#include "platform/html/HTMLDocument.h"
#include "tables/TableClipboard.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace zav::HTMLMarkdown {

namespace {

// Markdown list markers hold at most nine digits and no sign; a longer number would end the list.
constexpr qint64 largestListNumber = 999'999'999;

// codeLanguage strips the matching prefix from a class name and keeps the rest: "language-c++"
// gives "c++".
const std::array<QLatin1String, 3> languagePrefixes{
    QLatin1String("language-"), QLatin1String("lang-"), QLatin1String("highlight-source-")};

// Zero means "not a heading", which walkNode relies on as a false condition; "hr" also has two
// characters but fails the digit range.
int headingLevel(const QString& name)
{
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
        return name[1].unicode() - u'0';
    return 0;
}

// Where a line feed cannot stand (a heading line, a table cell), line breaks become one space.
QString joinLines(const QString& text)
{
    static const QRegularExpression lineFeeds(QStringLiteral("\\n+"));
    QString joined = text;
    joined.replace(lineFeeds, QStringLiteral(" "));
    return joined;
}

// Passes true for inHeading, so bold inside a heading writes no delimiters, while italic, links
// and code are kept. A heading without text adds no block.
void heading(const HTMLNode& element, int level, State& state)
{
    QString text;
    forEachShownChild(element, [&](const HTMLNode& child) {
        if (child.isElement())
            text += inlineMarkup(child, false, false, true, state.producedMarkup);
        else if (child.isText())
            text += textMarkup(child.text());
    });
    // The order matters: collapseWhitespace turns line-break marks into line feeds, joinLines
    // turns those into spaces, and only then are the delimiters chosen, on the single line they
    // will stand in. "a<br>b" becomes "a b".
    text = resolveMarkup(joinLines(collapseWhitespace(text)));
    if (text.isEmpty())
        return;
    state.blocks << QString(level, u'#') + u' ' + text;
    state.producedMarkup = true;
}

// Blocks "a" and "b" come out as "> a", ">" and "> b" on three lines. The bare ">" keeps the blank
// line between them inside the quote, which a truly empty line would end.
void quote(const HTMLNode& element, State& state)
{
    State inner;
    walkChildren(element, inner);
    flushParagraph(inner);
    // A quote with content counts as structure by itself, even when its text is plain.
    state.producedMarkup = state.producedMarkup || inner.producedMarkup || !inner.blocks.isEmpty();
    if (inner.blocks.isEmpty())
        return;
    QStringList lines = inner.blocks.join(QLatin1String("\n\n")).split(u'\n');
    for (QString& line : lines)
        line = line.isEmpty() ? QStringLiteral(">") : "> " + line;
    state.blocks << lines.join(u'\n');
}

// The text of a code block: all descendant text, with line-break elements kept as line feeds.
QString codeText(const HTMLNode& pre)
{
    QString text;
    std::vector<const HTMLNode*> pending{&pre};
    while (!pending.empty()) {
        const HTMLNode* node = pending.back();
        pending.pop_back();
        if (node->isText()) {
            text += node->text();
        } else if (node->isElement()) {
            if (node != &pre && tagName(*node) == QLatin1String("br"))
                text += u'\n';
            // The stack gives back the last node pushed, so the children go on in reverse to be
            // read in document order.
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
                pending.push_back(it->get());
        }
    }
    return text;
}

// Accepts an optional sign and ASCII digits, and gives nothing for an empty text, a lone sign, any
// other character or a value beyond 64 bits. A negative number does pass: listBlock clamps it.
std::optional<qint64> parseStart(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toLongLong would also accept surrounding white space.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Blank lines stay empty instead of becoming lines of spaces. The first line is left alone when it
// will stand right after a list marker.
QString indentLines(const QString& text, qsizetype width, bool includingFirst)
{
    const QString indent(width, u' ');
    QStringList lines = text.split(u'\n');
    for (qsizetype i = includingFirst ? 0 : 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            lines[i].prepend(indent);
    }
    return lines.join(u'\n');
}

// Recognises a finished list block by its first marker. A paragraph that merely begins like one
// doesn't match, because flushParagraph has already put a backslash into it.
bool startsList(const QString& block)
{
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "), QRegularExpression::UseUnicodePropertiesOption);
    return block.startsWith(QLatin1String("- ")) || numbered.match(block).hasMatch();
}

// Descends only through head, body and foot groups, so the rows of a table nested inside a cell
// are not mixed with those of the outer table.
void collectRows(const HTMLNode& parent, std::vector<std::vector<const HTMLNode*>>& rows)
{
    for (const auto& child : parent.children()) {
        if (!child->isElement())
            continue;
        const QString name = tagName(*child);
        if (name == QLatin1String("tr")) {
            std::vector<const HTMLNode*> cells;
            for (const auto& cell : child->children()) {
                if (!cell->isElement())
                    continue;
                const QString cellName = tagName(*cell);
                if (cellName == QLatin1String("td") || cellName == QLatin1String("th"))
                    cells.push_back(cell.get());
            }
            if (!cells.empty())
                rows.push_back(std::move(cells));
        } else if (name == QLatin1String("thead") || name == QLatin1String("tbody") || name == QLatin1String("tfoot")) {
            collectRows(*child, rows);
        }
    }
}

// Unlike a heading, a cell keeps its bold, as inHeading is false here.
QString cellText(const HTMLNode& cell, State& state)
{
    QString text;
    forEachShownChild(cell, [&](const HTMLNode& child) {
        if (child.isElement())
            text += inlineMarkup(child, false, false, false, state.producedMarkup);
        else if (child.isText())
            text += textMarkup(child.text());
    });
    text = resolveMarkup(joinLines(collapseWhitespace(text)));
    // A pipe would split the cell, inside code spans too; an escaped one stays in it.
    text.replace(u'|', QLatin1String("\\|"));
    return text;
}

// A cell's "colspan" or "rowspan": digits only, else 1; zero where HTML allows it (a row span
// reaching to the end); never past the limit.
qsizetype span(const HTMLNode& cell, QStringView attribute, qsizetype limit, bool zeroReachesLimit)
{
    const QString text = cell.attribute(attribute).trimmed();
    // At most nine digits are read, so the number cannot overflow; "-2", "2.5" and a ten-digit
    // number all count as 1.
    if (text.isEmpty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 1;
    const qsizetype value = text.toLongLong();
    if (value == 0)
        return zeroReachesLimit ? limit : 1;
    // The limit must be at least 1 for the clamp to be valid; tableGrid sees to that for both
    // attributes.
    return std::clamp<qsizetype>(value, 1, limit);
}

// Beyond this many columns spans add no more empty cells.
constexpr qsizetype widestSpannedTable = 256;

// Every cell under its header: a cell spanning rows or columns leaves an empty cell in each place it
// covers, in its own row and the rows below.
std::vector<std::vector<QString>> tableGrid(const std::vector<std::vector<const HTMLNode*>>& rows, State& state)
{
    // Example: row one holds A with a row span of 2, then B; row two holds C. After row one
    // coveredBelow is [1, 0], so row two starts with an empty cell for column 0 and C lands in
    // column 1, under B.
    std::vector<std::vector<QString>> grid(rows.size());
    std::vector<qsizetype> coveredBelow; // per column: how many more rows a cell above still covers
    for (size_t r = 0; r < rows.size(); ++r) {
        // Taken before this row's cells write to coveredBelow, so that a row span starting here
        // affects the rows below and not its own row.
        std::vector<bool> covered(coveredBelow.size(), false);
        for (size_t c = 0; c < coveredBelow.size(); ++c) {
            if (coveredBelow[c] > 0) {
                covered[c] = true;
                --coveredBelow[c];
            }
        }
        std::vector<QString>& out = grid[r];
        size_t column = 0;
        const auto skipCovered = [&] {
            while (column < covered.size() && covered[column]) {
                out.emplace_back();
                ++column;
            }
        };
        const qsizetype rowsLeft = qsizetype(rows.size() - r);
        for (const HTMLNode* cell : rows[r]) {
            skipCovered();
            // At column 250 a span of 10 is cut to 6. From column 256 on the limit stays 1, so
            // further cells are still written, each one column wide.
            const qsizetype columns = span(*cell, u"colspan", std::max<qsizetype>(1, widestSpannedTable - qsizetype(column)), false);
            // Limited to the rows that are left, which is also what a span of zero stands for, so
            // no cell reaches past the last row.
            const qsizetype rowsSpanned = span(*cell, u"rowspan", rowsLeft, true);
            out.push_back(cellText(*cell, state));
            for (qsizetype k = 0; k < columns; ++k) {
                if (k > 0)
                    out.emplace_back();
                if (coveredBelow.size() <= column)
                    coveredBelow.resize(column + 1, 0);
                coveredBelow[column] = rowsSpanned - 1;
                ++column;
            }
        }
        // Columns to the right of the row's last cell may still be covered from above and need
        // their empty cells too.
        skipCovered();
    }
    return grid;
}

void table(const HTMLNode& element, State& state)
{
    // The caption names the table: it stays, as a paragraph before it.
    for (const auto& child : element.children()) {
        if (!child->isElement() || tagName(*child) != QLatin1String("caption"))
            continue;
        // A separate state keeps the caption's blocks together, and they are added before the rows
        // are looked at, so a table without rows still gives its caption.
        State caption;
        walkChildren(*child, caption);
        flushParagraph(caption);
        state.producedMarkup = state.producedMarkup || caption.producedMarkup;
        state.blocks << caption.blocks;
    }
    const auto rows = tableRows(element);
    if (rows.empty())
        return;
    QString markdown = TableClipboard::markdownTable(tableGrid(rows, state));
    // Blocks are joined by exactly one blank line, so line feeds at either end would widen the
    // gap.
    while (markdown.startsWith(u'\n'))
        markdown.remove(0, 1);
    while (markdown.endsWith(u'\n'))
        markdown.chop(1);
    state.producedMarkup = true;
    if (!markdown.isEmpty())
        state.blocks << markdown;
}

// A task item: a checkbox that comes before any text of the item. Gives whether it is checked.
std::optional<bool> leadingCheckbox(const HTMLNode& item)
{
    // Walks the item in document order until something decides: text other than white space means
    // no task item, and the first input element settles it either way.
    std::vector<const HTMLNode*> pending{&item};
    while (!pending.empty()) {
        const HTMLNode* node = pending.back();
        pending.pop_back();
        if (node->isText()) {
            if (!node->text().trimmed().isEmpty())
                return std::nullopt;
            continue;
        }
        if (!node->isElement())
            continue;
        const QString name = tagName(*node);
        // Tested before the dropped tags, because "input" is one of them and would otherwise be
        // skipped unseen.
        if (name == QLatin1String("input"))
            return node->attribute(u"type").compare(QLatin1String("checkbox"), Qt::CaseInsensitive) == 0
                ? std::optional<bool>(node->hasAttribute(u"checked"))
                : std::nullopt;
        if (node != &item && droppedTags().contains(name))
            continue;
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
            pending.push_back(it->get());
    }
    return std::nullopt;
}

// Works on code points, so letters outside the basic plane count as well. Spaces and backticks are
// refused, since they would disturb the opening fence line.
bool isLanguageCharacter(char32_t c)
{
    return QChar::isLetter(c) || QChar::isDigit(c) || c == U'+' || c == U'-' || c == U'#' || c == U'_';
}

} // namespace

// Has to run on the main actor. An empty result tells the caller that there is nothing worth
// pasting as Markdown, which is not an error.
std::optional<QString> markdown(const QString& html)
{
    assertMainActor("HTMLMarkdown::markdown");
    const auto document = HTMLDocument::parse(html);
    if (!document)
        return std::nullopt;
    const HTMLNode* body = document->body();
    const HTMLNode& root = body != nullptr ? *body : document->root();
    State state;
    walkChildren(root, state);
    flushParagraph(state);
    // codeBlock and inline code never raise producedMarkup, so a page made only of code and plain
    // paragraphs ends here.
    if (!state.producedMarkup || state.blocks.isEmpty())
        return std::nullopt;
    return state.blocks.join(QLatin1String("\n\n"));
}

// Text of neighbouring children runs together in state.paragraph. The last piece is still there on
// return, and the caller has to flush it.
void walkChildren(const HTMLNode& element, State& state)
{
    forEachShownChild(element, [&](const HTMLNode& child) { walkNode(child, state); });
}

// Text and purely inline elements are appended to the open paragraph without being resolved, so
// that emphasis and escapes are later decided over the paragraph as a whole.
void walkNode(const HTMLNode& node, State& state)
{
    if (node.isText()) {
        state.paragraph += textMarkup(node.text());
        return;
    }
    if (!node.isElement())
        return;
    const QString name = tagName(node);
    if (droppedTags().contains(name))
        return;
    // Looks at descendants too: a span or link wrapped around paragraphs is walked as a container,
    // so its paragraphs stay separate.
    if (!containsBlock(node)) {
        state.paragraph += inlineMarkup(node, false, false, false, state.producedMarkup);
        return;
    }
    // Text collected before this element has to become a block first, or it would end up after the
    // element's own block.
    flushParagraph(state);
    if (const int level = headingLevel(name)) {
        heading(node, level, state);
    } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
        if (auto list = listBlock(node, name == QLatin1String("ol"), state))
            state.blocks << *list;
    } else if (name == QLatin1String("blockquote")) {
        quote(node, state);
    } else if (name == QLatin1String("pre")) {
        if (auto code = codeBlock(node))
            state.blocks << *code;
    } else if (name == QLatin1String("table")) {
        table(node, state);
    } else if (name == QLatin1String("hr")) {
        state.blocks << QStringLiteral("---");
        state.producedMarkup = true;
    } else {
        // The second flush keeps text that follows the container from joining its last paragraph.
        walkChildren(node, state);
        flushParagraph(state);
    }
}

void flushParagraph(State& state)
{
    // Collapsing comes first because it turns line-break marks into line feeds, and resolveMarkup
    // needs to see blank lines to close emphasis before them.
    const QString text = resolveMarkup(collapseWhitespace(state.paragraph));
    state.paragraph.clear();
    if (text.isEmpty())
        return;
    // Escaped last, when the final lines are known: text that reads "1. x" at the start of a line
    // is written "1\. x" and starts no list.
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = escapeLineStart(line);
    state.blocks << lines.join(u'\n');
}

// The element itself counts, not just its descendants. Dropped elements are passed over, so a
// block inside a button or template does not split a paragraph.
bool containsBlock(const HTMLNode& element)
{
    if (blockTags().contains(tagName(element)))
        return true;
    for (const auto& child : element.children()) {
        if (child->isElement() && !droppedTags().contains(tagName(*child)) && containsBlock(*child))
            return true;
    }
    return false;
}

// Gives nothing for code of white space alone. It takes no State, so a code block does not by
// itself make the page count as Markdown.
std::optional<QString> codeBlock(const HTMLNode& pre)
{
    QString text = codeText(pre);
    // As in browsers, a line feed right after the <pre> start tag is not part of the code.
    const auto& children = pre.children();
    if (!children.empty() && children.front()->isText()) {
        if (text.startsWith(QLatin1String("\r\n")))
            text.remove(0, 2);
        else if (text.startsWith(u'\n') || text.startsWith(u'\r'))
            text.remove(0, 1);
    }
    // Pages copied on other systems end their lines with CR LF or CR; the document uses LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Has to follow the CR LF replacement; run first, it would turn each CR LF into two line
    // feeds.
    text.replace(u'\r', u'\n');
    // The closing fence brings its own line feed, so one at the end of the text would show as an
    // extra empty line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // One backtick more than the longest run inside, and at least three: code containing "````"
    // gets a fence of five, so nothing in it can close the block.
    const QString fence(std::max<qsizetype>(3, longestRun(u'`', text) + 1), u'`');
    return fence + codeLanguage(pre) + u'\n' + text + u'\n' + fence;
}

// Looks at the pre element, then its first direct code child, then its parent, and takes the first
// class name that fits. An empty result leaves the fence without a language.
QString codeLanguage(const HTMLNode& pre)
{
    std::vector<const HTMLNode*> candidates{&pre};
    for (const auto& child : pre.children()) {
        if (child->isElement() && tagName(*child) == QLatin1String("code")) {
            candidates.push_back(child.get());
            break;
        }
    }
    if (pre.parent() != nullptr && pre.parent()->isElement())
        candidates.push_back(pre.parent());
    for (const HTMLNode* candidate : candidates) {
        const QStringList tokens = candidate->attribute(u"class").split(u' ', Qt::SkipEmptyParts);
        for (const QString& token : tokens) {
            for (const QLatin1String prefix : languagePrefixes) {
                if (!token.startsWith(prefix))
                    continue;
                const QString rest = token.mid(prefix.size());
                const auto codePoints = rest.toUcs4();
                if (!rest.isEmpty() && std::all_of(codePoints.begin(), codePoints.end(), isLanguageCharacter))
                    return rest;
            }
        }
    }
    return {};
}

std::optional<QString> listBlock(const HTMLNode& list, bool ordered, State& state)
{
    // A missing or unreadable start counts as 1; "-3" is clamped to 0, as a marker carries no
    // sign.
    qint64 number = parseStart(list.attribute(u"start")).value_or(1);
    number = std::clamp<qint64>(number, 0, largestListNumber);
    QStringList items;
    qsizetype lastMarkerWidth = 0;
    for (const auto& childPointer : list.children()) {
        const HTMLNode& child = *childPointer;
        if (!child.isElement())
            continue;
        const QString name = tagName(child);
        if (name == QLatin1String("li")) {
            State inner;
            walkChildren(child, inner);
            flushParagraph(inner);
            state.producedMarkup = state.producedMarkup || inner.producedMarkup;
            // Skipped before the number is raised, so an empty item leaves no gap: the items
            // around it are numbered 1 and 2.
            if (inner.blocks.isEmpty())
                continue;
            const QString marker = ordered ? QString::number(number) + u'.' : QStringLiteral("-");
            // Past the largest number every further item repeats it: still a valid marker.
            number = std::min(number + 1, largestListNumber);
            QString body = inner.blocks.front();
            // The input element itself gives no text in the walk, so its state is written here, in
            // front of the item's first block.
            if (const auto checked = leadingCheckbox(child))
                body.prepend(*checked ? QLatin1String("[x] ") : QLatin1String("[ ] "));
            for (qsizetype i = 1; i < inner.blocks.size(); ++i) {
                // A nested list follows on the next line, which keeps the outer list tight; any
                // other block needs a blank line to stay a block of its own.
                body += startsList(inner.blocks[i]) ? QStringLiteral("\n") : QStringLiteral("\n\n");
                body += inner.blocks[i];
            }
            // The column where the item's content starts: 2 for "- ", 4 for "10. ". Later lines
            // have to be indented that far to belong to the item, and a list that follows the item
            // as a sibling uses the same width.
            lastMarkerWidth = marker.size() + 1;
            items << marker + u' ' + indentLines(body, lastMarkerWidth, false);
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            const auto nested = listBlock(child, name == QLatin1String("ol"), state);
            if (!nested || items.isEmpty())
                continue;
            // Indented to the content of the item it follows, so that it nests under item 10 too.
            items.last() += u'\n' + indentLines(*nested, lastMarkerWidth, true);
        }
    }
    if (items.isEmpty())
        return std::nullopt;
    state.producedMarkup = true;
    return items.join(u'\n');
}

std::vector<std::vector<const HTMLNode*>> tableRows(const HTMLNode& table)
{
    std::vector<std::vector<const HTMLNode*>> rows;
    collectRows(table, rows);
    return rows;
}

} // namespace zav::HTMLMarkdown
