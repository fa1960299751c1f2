#pragma once

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringView>

namespace zav {
class HTMLNode;
}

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
