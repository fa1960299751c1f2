#pragma once

#include "platform/html/HTMLNode.h"

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringView>

// The inline layer of the rich-paste converter and the text functions its block walk uses.
// Operations that produce a link, an image or emphasis set the caller's `markup` flag; nothing
// here ever clears it.
namespace zav::HTMLMarkdown {

// Stands for an HTML line break inside inline text until `collapseWhitespace` makes it a line feed.
inline constexpr QChar lineBreakMark = QChar(0x2028);

// Elements dropped with all of their content, in the block walk and inline.
const QSet<QString>& droppedTags();
// Elements that make their parent a block container.
const QSet<QString>& blockTags();
// The element's local name (without a prefix), lower-cased.
QString tagName(const HTMLNode& element);

// Word writes a list's bullet or number twice: as list formatting and, for readers without list
// support, as text between the conditional markers "[if !supportLists]" and "[endif]" (comments
// by then). That text is not content.
bool opensListFallback(const HTMLNode& node);
bool closesListFallback(const HTMLNode& node);

// Calls `visit` with each child of the element, in order, except Word's list fallbacks.
template <typename Visit>
void forEachShownChild(const HTMLNode& element, Visit&& visit)
{
    bool hidden = false;
    for (const auto& child : element.children()) {
        if (child->kind() == HTMLNode::Kind::comment) {
            hidden = hidden ? !closesListFallback(*child) : opensListFallback(*child);
            continue;
        }
        if (!hidden)
            visit(*child);
    }
}

// The block walk builds its paragraphs, headings and cells from "markup": inline Markdown in which
// emphasis delimiters and the characters this system's Markdown may read as syntax ("~", "$",
// "=", "!") still stand as marks. `resolveMarkup` turns a finished piece into Markdown once both
// sides of every mark are known, so that adjacent emphasis never mixes its delimiters and those
// characters are escaped only where they would be read as syntax.
QString inlineMarkup(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup);
QString textMarkup(const QString& text);
QString resolveMarkup(const QString& markup);
// Noncharacters serve as the marks; they never reach the output and are removed from pasted input.
inline bool isMarkupMark(QChar c)
{
    return c.unicode() >= 0xFDD0 && c.unicode() <= 0xFDEF;
}

// The same, resolved: finished inline Markdown.
QString inlineMarkdown(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup);
QString inlineChildren(const HTMLNode& element, bool bold, bool italic, bool inHeading, bool& markup);
bool isBold(const HTMLNode& element);
bool isItalic(const HTMLNode& element);
QString wrapEmphasis(const QString& text, QStringView marker);
QString inlineCode(const QString& text);
QString linkDestination(const QString& text);
qsizetype longestRun(QChar character, QStringView text);
QString collapseWhitespace(const QString& text);
QString escapeText(const QString& text);
QString escapeLineStart(const QString& line);

} // namespace zav::HTMLMarkdown
