#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace zav {

class Pasteboard;

// Moves a rectangular block of table cell texts to and from the pasteboard as tab-separated
// values, an HTML table and plain text, written together and read in that order of preference.
// A block is a list of rows of cell texts; rows may differ in length.
namespace TableClipboard {

using Block = std::vector<std::vector<QString>>;

// The pasteboard type of the tab-separated form.
const QString& tabSeparatedType();

// Replaces the pasteboard's contents with the block (cell texts as a pipe table stores them,
// "\|" escapes included) in the three forms. Main thread only.
void write(const Block& block, Pasteboard& pasteboard);

// The block the pasteboard holds, or nothing when it holds no usable text. Main thread only.
std::optional<Block> read(Pasteboard& pasteboard);

// Pipe-table text of a grid of cell strings, the first row being the header; the empty text
// for a grid without cells.
QString markdownTable(const std::vector<std::vector<QString>>& rows);

// The forms one by one.
QString tabSeparatedText(const Block& block);
Block readTabSeparated(const QString& text);
QString htmlText(const Block& block);
std::optional<Block> readHTMLTable(const QString& html);
std::optional<Block> readMarkdownTable(const QString& text);

} // namespace TableClipboard

} // namespace zav
