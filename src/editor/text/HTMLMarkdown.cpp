/*
 * Turns an HTML fragment into Markdown blocks, and gives no result when the walk flagged no markup
 * worth keeping. The walk goes down the tree in document order: inline content gathers in
 * `State::paragraph`, and a node that holds a block first flushes that paragraph, then adds its
 * own text to `State::blocks`. Quotes and list items repeat the walk on a fresh `State`, so that
 * their blocks can be prefixed or indented before they reach the outer one. After a walk the
 * caller must call `flushParagraph`, or inline text at the end is lost.
 */
#include "editor/text/HTMLMarkdown.h"

#include "editor/text/HTMLMarkdownInline.h"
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

// Class prefixes that announce a code language: "language-cpp" and "highlight-source-cpp" both
// give "cpp".
const std::array<QLatin1String, 3> languagePrefixes{
    QLatin1String("language-"), QLatin1String("lang-"), QLatin1String("highlight-source-")};

// Gives 1 to 6 for "h1" to "h6" and 0 for other names, so `walkNode` can use the result as its
// test too. "hr" has the same length but fails the digit check.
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

// The heading flag passed to the inline layer keeps bold from adding its own markers here. Level 3
// with the text "Notes" gives "### Notes"; a heading without text adds no block.
void heading(const HTMLNode& element, int level, State& state)
{
    QString text;
    for (const auto& child : element.children()) {
        if (child->isElement())
            text += inlineMarkdown(*child, false, false, true, state.producedMarkup);
        else if (child->isText())
            text += escapeText(child->text());
    }
    // The order matters: `collapseWhitespace` turns line break marks into line feeds, and
    // `joinLines` then turns those into spaces. The other way round, line feeds would remain and
    // cut the heading short.
    text = joinLines(collapseWhitespace(text));
    if (text.isEmpty())
        return;
    state.blocks << QString(level, u'#') + u' ' + text;
    state.producedMarkup = true;
}

void quote(const HTMLNode& element, State& state)
{
    // A separate state keeps the quote's blocks apart from the outer ones, so that the prefix
    // below touches only them.
    State inner;
    walkChildren(element, inner);
    flushParagraph(inner);
    state.producedMarkup = state.producedMarkup || inner.producedMarkup || !inner.blocks.isEmpty();
    if (inner.blocks.isEmpty())
        return;
    // The blank lines between blocks get a bare ">", which keeps the paragraphs in one quote: "a"
    // and "b" become "> a", ">", "> b". A nested quote has its prefix already and gains a second
    // one.
    QStringList lines = inner.blocks.join(QLatin1String("\n\n")).split(u'\n');
    for (QString& line : lines)
        line = line.isEmpty() ? QStringLiteral(">") : "> " + line;
    state.blocks << lines.join(u'\n');
}

// The text of a code block: all descendant text, with line-break elements kept as line feeds.
QString codeText(const HTMLNode& pre)
{
    QString text;
    // A stack replaces recursion, so deep nesting in highlighted code costs no call depth.
    // Children are pushed last to first, so that the first one is popped next and the text keeps
    // document order.
    std::vector<const HTMLNode*> pending{&pre};
    while (!pending.empty()) {
        const HTMLNode* node = pending.back();
        pending.pop_back();
        if (node->isText()) {
            text += node->text();
        } else if (node->isElement()) {
            if (node != &pre && tagName(*node) == QLatin1String("br"))
                text += u'\n';
            for (auto it = node->children().rbegin(); it != node->children().rend(); ++it)
                pending.push_back(it->get());
        }
    }
    return text;
}

// Accepts an optional sign followed by ASCII digits and nothing else, which is stricter than
// `toLongLong`, as that ignores spaces around the number. "-3" gives -3; "5a", a lone sign and a
// value beyond 64 bits give no result.
std::optional<qint64> parseStart(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Empty lines stay empty instead of gaining trailing spaces. Leave out the first line when it will
// follow a list marker on the same line.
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

// Tells a list by its text alone. A paragraph that began with "- " or "1. " does not match,
// because `escapeLineStart` has already put a backslash into it.
bool startsList(const QString& block)
{
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "), QRegularExpression::UseUnicodePropertiesOption);
    return block.startsWith(QLatin1String("- ")) || numbered.match(block).hasMatch();
}

// Goes down only into table sections, so the rows of a table nested in a cell are not mixed with
// those of the outer one. Rows without cells are skipped, and the rest keep document order.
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

// A Markdown table row is one line, so breaks and paragraphs inside the cell end up as single
// spaces: two paragraphs "a" and "b" give "a b".
QString cellText(const HTMLNode& cell, State& state)
{
    QString text;
    for (const auto& child : cell.children()) {
        if (child->isElement())
            text += inlineMarkdown(*child, false, false, false, state.producedMarkup);
        else if (child->isText())
            text += escapeText(child->text());
    }
    text = joinLines(collapseWhitespace(text));
    // A pipe would split the cell, inside code spans too; an escaped one stays in it.
    text.replace(u'|', QLatin1String("\\|"));
    return text;
}

void table(const HTMLNode& element, State& state)
{
    const auto rows = tableRows(element);
    if (rows.empty())
        return;
    std::vector<std::vector<QString>> grid;
    grid.reserve(rows.size());
    // Each row keeps the number of cells it has in the HTML; no padding or spanning is worked out
    // here.
    for (const auto& row : rows) {
        std::vector<QString> texts;
        texts.reserve(row.size());
        for (const HTMLNode* cell : row)
            texts.push_back(cellText(*cell, state));
        grid.push_back(std::move(texts));
    }
    // Line feeds at either end are taken off because blocks are later joined by a blank line of
    // their own.
    QString markdown = TableClipboard::markdownTable(grid);
    while (markdown.startsWith(u'\n'))
        markdown.remove(0, 1);
    while (markdown.endsWith(u'\n'))
        markdown.chop(1);
    state.producedMarkup = true;
    if (!markdown.isEmpty())
        state.blocks << markdown;
}

// Admits names such as "c++", "c#" and "objective-c". Spaces and backticks are refused, since the
// name is written straight after the opening fence, where a backtick would spoil a backtick fence.
bool isLanguageCharacter(char32_t c)
{
    return QChar::isLetter(c) || QChar::isDigit(c) || c == U'+' || c == U'-' || c == U'#' || c == U'_';
}

} // namespace

// Must be called on the main actor. There is no result when parsing fails, when no block came out,
// or when no step set `producedMarkup`: a lone paragraph "hello" makes a block but sets no flag,
// so the caller gets nothing.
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
    if (!state.producedMarkup || state.blocks.isEmpty())
        return std::nullopt;
    return state.blocks.join(QLatin1String("\n\n"));
}

void walkChildren(const HTMLNode& element, State& state)
{
    for (const auto& child : element.children())
        walkNode(*child, state);
}

// Nodes without a block inside join the current paragraph; the others go to the converter for
// their tag. An inline element around a block, such as bold around a paragraph, is walked as a
// plain container, so its own emphasis is not written.
void walkNode(const HTMLNode& node, State& state)
{
    if (node.isText()) {
        state.paragraph += escapeText(node.text());
        return;
    }
    if (!node.isElement())
        return;
    const QString name = tagName(node);
    if (droppedTags().contains(name))
        return;
    if (!containsBlock(node)) {
        state.paragraph += inlineMarkdown(node, false, false, false, state.producedMarkup);
        return;
    }
    // Text before the block must become a block first, or it would land after it: "a" followed by
    // a heading "b" gives "a", then "# b".
    flushParagraph(state);
    if (const int level = headingLevel(name)) {
        heading(node, level, state);
    } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
        if (auto list = listBlock(node, name == QLatin1String("ol"), state))
            state.blocks << *list;
    } else if (name == QLatin1String("blockquote")) {
        quote(node, state);
    } else if (name == QLatin1String("pre")) {
        // Unlike a heading or a table, a code block leaves `producedMarkup` as it is, so a page
        // with nothing but code gives no Markdown.
        if (auto code = codeBlock(node))
            state.blocks << *code;
    } else if (name == QLatin1String("table")) {
        table(node, state);
    } else if (name == QLatin1String("hr")) {
        state.blocks << QStringLiteral("---");
        state.producedMarkup = true;
    } else {
        walkChildren(node, state);
        // Ends the container's last paragraph, so that text after the container starts a new one
        // instead of running on.
        flushParagraph(state);
    }
}

// The pending text is cleared even when it is only whitespace, so the spaces and line feeds
// between tags make no empty blocks.
void flushParagraph(State& state)
{
    const QString text = collapseWhitespace(state.paragraph);
    state.paragraph.clear();
    if (text.isEmpty())
        return;
    // Each line break in the HTML starts a new line here, and any line could open a Markdown
    // block, so all of them are escaped and not just the first.
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = escapeLineStart(line);
    state.blocks << lines.join(u'\n');
}

// Looks through the whole subtree but not into dropped elements, whose content never reaches the
// output and so must not split a paragraph.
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

std::optional<QString> codeBlock(const HTMLNode& pre)
{
    QString text = codeText(pre);
    // Pages copied on other systems end their lines with CR LF or CR; the document uses LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    // One line feed at the end goes, because the closing fence brings its own; further ones are
    // blank lines of the code and stay.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // The fence has to be longer than any run of backticks in the code, or that run could close
    // it: a run of three gives a fence of four.
    const QString fence(std::max<qsizetype>(3, longestRun(u'`', text) + 1), u'`');
    return fence + codeLanguage(pre) + u'\n' + text + u'\n' + fence;
}

// Looks at the element itself, then its first direct `code` child, then its parent. The first
// class token with a known prefix and an acceptable rest wins, so "hljs lang-c++" gives "c++". An
// empty result leaves the fence without a language.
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
    qint64 number = parseStart(list.attribute(u"start")).value_or(1);
    // A negative start becomes 0, as a marker cannot carry a sign.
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
            // An item without content is left out and uses up no number: "a", an empty item and
            // "b" are numbered 1 and 2.
            if (inner.blocks.isEmpty())
                continue;
            const QString marker = ordered ? QString::number(number) + u'.' : QStringLiteral("-");
            // Past the largest number every further item repeats it: still a valid marker.
            number = std::min(number + 1, largestListNumber);
            QString body = inner.blocks.front();
            for (qsizetype i = 1; i < inner.blocks.size(); ++i) {
                // A nested list follows on the next line, which keeps the outer list tight; other
                // blocks need a blank line to stand as paragraphs of their own.
                body += startsList(inner.blocks[i]) ? QStringLiteral("\n") : QStringLiteral("\n\n");
                body += inner.blocks[i];
            }
            // The marker and its space set the indent of the following lines: "10." gives 4, "-"
            // gives 2. With less, they would fall out of the item.
            lastMarkerWidth = marker.size() + 1;
            items << marker + u' ' + indentLines(body, lastMarkerWidth, false);
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            // A list that is a direct child of this one, with no item around it, is converted on
            // its own and attached to the item before it.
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

// The pointers refer to nodes owned by the parsed document and must not outlive it.
std::vector<std::vector<const HTMLNode*>> tableRows(const HTMLNode& table)
{
    std::vector<std::vector<const HTMLNode*>> rows;
    collectRows(table, rows);
    return rows;
}

} // namespace zav::HTMLMarkdown
