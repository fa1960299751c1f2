#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zav {
class HTMLNode;
}

// The converter behind rich paste: HTML, or the main page of a web archive, to Markdown.
namespace zav::HTMLMarkdown {

// The Markdown of the HTML, or nothing when the page cannot be parsed or carries no Markdown
// structure (a heading, rule, table, list, quote, link, image or emphasis): a paste of plain
// paragraphs or code stays plain text.
std::optional<QString> markdown(const QString& html);

// The HTML of a web archive's main resource (binary or XML property list), decoded as UTF-8,
// else as ISO Latin 1; nothing for any other shape.
std::optional<QString> webArchiveHTML(const QByteArray& bytes);

// The conversion state the block walk passes down. A fresh one is made for the document, for
// each quote and for each list item.
struct State {
    QStringList blocks;
    // Inline Markdown of the paragraph being collected; line breaks are still lineBreakMark.
    QString paragraph;
    bool producedMarkup = false;
};

// The steps of the walk, for callers that convert parts of a tree.
void walkChildren(const HTMLNode& element, State& state);
void walkNode(const HTMLNode& node, State& state);
void flushParagraph(State& state);
bool containsBlock(const HTMLNode& element);
std::optional<QString> codeBlock(const HTMLNode& pre);
QString codeLanguage(const HTMLNode& pre);
std::optional<QString> listBlock(const HTMLNode& list, bool ordered, State& state);
// The rows of a table in document order (those of its head, bodies and foot included), each the
// row's "td" and "th" cells; rows without cells are left out.
std::vector<std::vector<const HTMLNode*>> tableRows(const HTMLNode& table);

} // namespace zav::HTMLMarkdown
