#include "platform/syntax/SyntaxDocument.h"

#include "platform/syntax/SyntaxStorage.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace zav {

namespace {

using Kind = SyntaxNode::Kind;

Kind kindOf(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT: return Kind::document;
    case CMARK_NODE_BLOCK_QUOTE: return Kind::blockQuote;
    case CMARK_NODE_LIST: return Kind::list;
    case CMARK_NODE_ITEM: return Kind::listItem;
    case CMARK_NODE_CODE_BLOCK: return Kind::codeBlock;
    case CMARK_NODE_HTML_BLOCK: return Kind::htmlBlock;
    case CMARK_NODE_PARAGRAPH: return Kind::paragraph;
    case CMARK_NODE_HEADING: return Kind::heading;
    case CMARK_NODE_THEMATIC_BREAK: return Kind::thematicBreak;
    case CMARK_NODE_TEXT: return Kind::text;
    case CMARK_NODE_SOFTBREAK: return Kind::softBreak;
    case CMARK_NODE_LINEBREAK: return Kind::lineBreak;
    case CMARK_NODE_CODE: return Kind::inlineCode;
    case CMARK_NODE_HTML_INLINE: return Kind::inlineHTML;
    case CMARK_NODE_EMPH: return Kind::emphasis;
    case CMARK_NODE_STRONG: return Kind::strong;
    case CMARK_NODE_LINK: return Kind::link;
    case CMARK_NODE_IMAGE: return Kind::image;
    default: break;
    }
    // The extensions' node types are registered at run time; their names identify them.
    const char* name = cmark_node_get_type_string(node);
    if (!name)
        return Kind::other;
    if (std::strcmp(name, "table") == 0)
        return Kind::table;
    if (std::strcmp(name, "table_header") == 0)
        return Kind::tableHead;
    if (std::strcmp(name, "table_row") == 0)
        return Kind::tableRow;
    if (std::strcmp(name, "table_cell") == 0)
        return Kind::tableCell;
    if (std::strcmp(name, "strikethrough") == 0)
        return Kind::strikethrough;
    return Kind::other;
}

// The parser's own position of an element: lines and inclusive columns, 0 when missing.
struct Raw {
    int startLine, startColumn, endLine, endColumn;
};

// `lines` lines were fed before the text: the text's own lines are counted after them.
Raw rawPosition(cmark_node* c, int lines)
{
    const auto line = [lines](int at) { return at > 0 ? at - lines : at; };
    return {line(cmark_node_get_start_line(c)), cmark_node_get_start_column(c), line(cmark_node_get_end_line(c)),
            cmark_node_get_end_column(c)};
}

// Turns the parser's (line, column) positions into byte offsets and mends the places where the
// parser's positions are off or missing.
class PositionFixer {
public:
    PositionFixer(SyntaxStorage& storage, std::vector<Raw> raw)
        : s_(storage)
        , raw_(std::move(raw))
        , bytes_(storage.utf8.constData())
        , size_(storage.utf8.size())
    {
        buildLineStarts();
    }

    void run()
    {
        auto& nodes = s_.nodes;
        const std::size_t n = nodes.size();
        done_.assign(n, false);
        openEnded_.assign(n, false);
        for (std::size_t i = 0; i < n; ++i)
            markOpenEndedText(i);
        for (std::size_t i = 0; i < n; ++i) {
            if (nodes[i].kind == Kind::table)
                fixTableAfterText(static_cast<std::int32_t>(i));
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (nodes[i].kind == Kind::link)
                fixAutolink(static_cast<std::int32_t>(i));
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (nodes[i].kind == Kind::paragraph || nodes[i].kind == Kind::heading)
                fixContinuationLines(static_cast<std::int32_t>(i));
        }
        for (std::size_t i = 0; i < n; ++i)
            toBytes(i);
        for (std::size_t i = 0; i < n; ++i) {
            if (openEnded_[i])
                endOpenEndedText(static_cast<std::int32_t>(i));
        }
        std::vector<std::pair<std::int64_t, std::int64_t>> reported(n);
        for (std::size_t i = 0; i < n; ++i)
            reported[i] = {nodes[i].start, nodes[i].end};
        for (std::size_t i = 1; i < n; ++i)
            separateSharedDelimiters(i, reported);
        for (std::size_t i = 0; i < n; ++i) {
            switch (nodes[i].kind) {
            case Kind::inlineCode: widenCodeSpan(nodes[i]); break;
            case Kind::heading: fixHeadingEnd(static_cast<std::int32_t>(i)); break;
            case Kind::htmlBlock: fixHTMLBlockEnd(nodes[i]); break;
            default: break;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (nodes[i].kind == Kind::softBreak || nodes[i].kind == Kind::lineBreak)
                placeBreak(static_cast<std::int32_t>(i));
        }
        nodes[0].start = 0;
        nodes[0].end = size_;
        for (std::size_t i = 1; i < n; ++i)
            clampIntoParent(nodes[i]);
    }

private:
    // The parser ends lines at LF, CR and CR LF; the source map only at LF. Positions are
    // read against the parser's own lines and stored as byte offsets, which both agree on.
    void buildLineStarts()
    {
        lineStarts_.push_back(0);
        s_.lineStarts.push_back(0);
        for (std::int64_t i = 0; i < size_; ++i) {
            const char c = bytes_[i];
            if (c == '\n')
                s_.lineStarts.push_back(i + 1);
            if (c == '\n' || (c == '\r' && !(i + 1 < size_ && bytes_[i + 1] == '\n')))
                lineStarts_.push_back(i + 1);
        }
    }

    std::int64_t lineCount() const { return static_cast<std::int64_t>(lineStarts_.size()); }

    // Byte offset where the content of line `index` (0-based) ends, before its terminator.
    std::int64_t contentEnd(std::int64_t index) const
    {
        if (index + 1 >= lineCount())
            return size_;
        std::int64_t e = lineStarts_[static_cast<std::size_t>(index + 1)];
        if (e > 0 && bytes_[e - 1] == '\n')
            --e;
        if (e > lineStarts_[static_cast<std::size_t>(index)] && bytes_[e - 1] == '\r')
            --e;
        return e;
    }

    std::int64_t lineIndexOf(std::int64_t offset) const
    {
        const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
        return static_cast<std::int64_t>(it - lineStarts_.begin()) - 1;
    }

    // An autolink ("<http://x.y>", "<a@b.c>") is reported at a column that is off inside quotes
    // and list items and on a paragraph's later lines, while its text child is right. Its link
    // is the child and one angle bracket on each side. A shortcut reference link ("[x]"), the
    // only other link as long as its one text child and two units, already lies there.
    void fixAutolink(std::int32_t index)
    {
        const auto& node = s_.nodes[static_cast<std::size_t>(index)];
        if (node.childCount != 1)
            return;
        const std::int32_t childIndex = s_.child(node, 0);
        if (s_.nodes[static_cast<std::size_t>(childIndex)].kind != Kind::text)
            return;
        Raw& r = raw_[static_cast<std::size_t>(index)];
        const Raw& c = raw_[static_cast<std::size_t>(childIndex)];
        const bool oneLine = r.startLine >= 1 && r.endLine == r.startLine && c.startLine >= 1 && c.endLine == c.startLine;
        if (!oneLine || c.startColumn < 2 || r.endColumn - r.startColumn != c.endColumn - c.startColumn + 2)
            return;
        r = {c.startLine, c.startColumn - 1, c.endLine, c.endColumn + 1};
    }

    // The parser counts inline columns of a paragraph's later lines as if each line began at the
    // paragraph's first column, so lines with another indent, lazy continuation lines and lines
    // inside quotes come out shifted. After a backslash line break it also keeps the line number
    // and goes on counting columns across the line end. Elements right after a break start at the
    // first content byte of their line; those anchors give every later position its byte offset.
    void fixContinuationLines(std::int32_t leaf)
    {
        const Raw& block = raw_[static_cast<std::size_t>(leaf)];
        if (block.endLine <= block.startLine || block.startLine < 1)
            return;
        std::vector<std::int32_t> inlines;
        std::vector<std::int32_t> stack{leaf};
        while (!stack.empty()) {
            const std::int32_t i = stack.back();
            stack.pop_back();
            const auto& node = s_.nodes[static_cast<std::size_t>(i)];
            for (std::int32_t k = node.childCount - 1; k >= 0; --k) {
                inlines.push_back(s_.child(node, k));
                stack.push_back(s_.child(node, k));
            }
        }
        struct Anchor {
            int line, column;
        };
        const auto earlier = [](const Anchor& a, const Anchor& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        };
        std::vector<Anchor> continued; // after backslash breaks: same raw line, columns go on
        std::unordered_map<int, int> lineAnchors; // after other breaks: raw line -> raw column
        std::vector<Anchor> codeOpeners;          // anchors that are code spans
        for (const std::int32_t i : inlines) {
            const auto& node = s_.nodes[static_cast<std::size_t>(i)];
            if (node.kind != Kind::softBreak && node.kind != Kind::lineBreak)
                continue;
            const auto& parent = s_.nodes[static_cast<std::size_t>(node.parent)];
            if (node.indexInParent == 0 || node.indexInParent + 1 >= parent.childCount)
                continue;
            const Raw& previous = raw_[static_cast<std::size_t>(s_.child(parent, node.indexInParent - 1))];
            const Raw& next = raw_[static_cast<std::size_t>(s_.child(parent, node.indexInParent + 1))];
            if (next.startLine < 1 || next.startColumn < 1 || previous.endLine < 1)
                continue;
            if (s_.nodes[static_cast<std::size_t>(s_.child(parent, node.indexInParent + 1))].kind == Kind::inlineCode)
                codeOpeners.push_back({next.startLine, next.startColumn});
            if (next.startLine == previous.endLine)
                continued.push_back({next.startLine, next.startColumn});
            else
                lineAnchors.try_emplace(next.startLine, next.startColumn);
        }
        std::sort(continued.begin(), continued.end(), earlier);

        // Byte offset of the raw position (line, column), the column inclusive.
        const auto offsetOf = [&](int line, int column) -> std::int64_t {
            const Anchor position{line, column};
            const auto upto = std::upper_bound(continued.begin(), continued.end(), position, earlier);
            const auto before = std::lower_bound(continued.begin(), continued.end(), Anchor{line, 0}, earlier);
            const std::int64_t actual = line + (upto - continued.begin());
            if (actual > lineCount())
                return -1;
            const std::int64_t index = actual - 1;
            const std::int64_t start = lineStarts_[static_cast<std::size_t>(index)];
            std::int64_t offset;
            if (upto != before) {
                offset = firstContent(index) + (column - (upto - 1)->column);
            } else if (actual == block.startLine) {
                offset = start + column - 1;
            } else {
                const auto anchor = lineAnchors.find(line);
                const int origin = anchor != lineAnchors.end() ? anchor->second : block.startColumn;
                offset = firstContent(index) + (column - origin);
            }
            return std::clamp(offset, start, contentEnd(index));
        };
        // A code span is reported from its content, after its opening backtick run: when one
        // opens a line, the line's first content byte is that run's first backtick.
        for (const Anchor& code : codeOpeners) {
            const std::int64_t lineStart = offsetOf(code.line, code.column);
            int run = 0;
            while (lineStart >= 0 && lineStart + run < size_ && bytes_[lineStart + run] == '`')
                ++run;
            const auto same = std::lower_bound(continued.begin(), continued.end(), code, earlier);
            if (same != continued.end() && same->line == code.line && same->column == code.column)
                same->column -= run;
            else if (const auto anchor = lineAnchors.find(code.line); anchor != lineAnchors.end() && anchor->second == code.column)
                anchor->second -= run;
        }
        for (const std::int32_t i : inlines)
            fixLineOfSpanningInline(i, block, offsetOf);
        for (const std::int32_t i : inlines) {
            const Raw& r = raw_[static_cast<std::size_t>(i)];
            auto& node = s_.nodes[static_cast<std::size_t>(i)];
            done_[static_cast<std::size_t>(i)] = true;
            if (r.startLine < 1 || r.startColumn < 1 || r.endLine < 1 || r.endColumn < 1)
                continue;
            const std::int64_t start = offsetOf(r.startLine, r.startColumn);
            const std::int64_t last = offsetOf(r.endLine, r.endColumn);
            if (start < 0 || last < 0)
                continue;
            node.start = start;
            node.end = std::max(start, std::min(last + 1, size_));
        }
    }

    // Inlines that cross a line break inside a paragraph: a link or an image is reported on the
    // line where it closes, with its opener's column; a strikethrough ends on the line where it
    // opens, with its closer's column. The right line is the nearest one, before the first child
    // (after the last), whose byte at that column is the opener ("[", "!") or the closing "~".
    template <typename OffsetOf>
    void fixLineOfSpanningInline(std::int32_t index, const Raw& block, const OffsetOf& offsetOf)
    {
        const auto& node = s_.nodes[static_cast<std::size_t>(index)];
        if (node.kind != Kind::link && node.kind != Kind::image && node.kind != Kind::strikethrough)
            return;
        Raw& r = raw_[static_cast<std::size_t>(index)];
        if (r.startLine < 1 || r.startColumn < 1 || r.endLine < 1 || r.endColumn < 1)
            return;
        const Raw* first = nullptr;
        const Raw* last = nullptr;
        for (std::int32_t k = 0; k < node.childCount; ++k) {
            const Raw& c = raw_[static_cast<std::size_t>(s_.child(node, k))];
            if (c.startLine < 1 || c.startColumn < 1 || c.endLine < 1 || c.endColumn < 1)
                continue;
            if (!first)
                first = &c;
            last = &c;
        }
        const auto byteAt = [&](int line, int column) -> char {
            const std::int64_t offset = offsetOf(line, column);
            return offset >= 0 && offset < size_ ? bytes_[offset] : '\0';
        };
        if (node.kind == Kind::strikethrough) {
            if (!last || last->endLine <= r.endLine)
                return;
            const std::int64_t childEnd = offsetOf(last->endLine, last->endColumn);
            for (int line = last->endLine; line <= block.endLine; ++line) {
                if (byteAt(line, r.endColumn) == '~' && offsetOf(line, r.endColumn) > childEnd) {
                    r.endLine = line;
                    return;
                }
            }
            return;
        }
        const char opener = node.kind == Kind::link ? '[' : '!';
        const std::int64_t limit = first ? offsetOf(first->startLine, first->startColumn) : offsetOf(r.endLine, r.endColumn);
        for (int line = first ? std::min(first->startLine, r.startLine) : r.startLine; line >= std::max(block.startLine, 1); --line) {
            if (byteAt(line, r.startColumn) == opener && offsetOf(line, r.startColumn) < limit) {
                r.startLine = line;
                return;
            }
        }
    }

    // A table whose header row directly follows text lines takes those lines' paragraph over: the
    // parser then reports the table from the paragraph's first line, counts the header row's
    // columns across the paragraph's lines as if they were one, and leaves the remaining
    // paragraph without a position. The delimiter row (the line before the first body row, or
    // the table's last line) tells the header's real line.
    void fixTableAfterText(std::int32_t index)
    {
        const auto& table = s_.nodes[static_cast<std::size_t>(index)];
        Raw& t = raw_[static_cast<std::size_t>(index)];
        if (table.childCount == 0 || t.startLine < 1)
            return;
        const std::int32_t headIndex = s_.child(table, 0);
        if (s_.nodes[static_cast<std::size_t>(headIndex)].kind != Kind::tableHead)
            return;
        Raw& head = raw_[static_cast<std::size_t>(headIndex)];
        int delimiterLine = t.endLine;
        if (table.childCount > 1) {
            const Raw& body = raw_[static_cast<std::size_t>(s_.child(table, 1))];
            if (body.startLine < 1)
                return;
            delimiterLine = body.startLine - 1;
        }
        const int headerLine = delimiterLine - 1;
        if (head.startLine != t.startLine || headerLine <= t.startLine || headerLine > lineCount())
            return;
        // The header line's last content column (trailing blanks are not part of the row).
        const std::int64_t lineStart = lineStarts_[static_cast<std::size_t>(headerLine - 1)];
        std::int64_t lineEnd = contentEnd(headerLine - 1);
        while (lineEnd > lineStart && (bytes_[lineEnd - 1] == ' ' || bytes_[lineEnd - 1] == '\t'))
            --lineEnd;
        const int shift = head.endColumn - static_cast<int>(lineEnd - lineStart);
        if (shift <= 0)
            return;
        const int textLine = t.startLine;
        const int textColumn = t.startColumn;
        std::vector<std::int32_t> stack{headIndex};
        while (!stack.empty()) {
            const std::int32_t i = stack.back();
            stack.pop_back();
            Raw& r = raw_[static_cast<std::size_t>(i)];
            if (r.startLine == textLine && r.startColumn > shift) {
                r.startLine = headerLine;
                r.startColumn -= shift;
            }
            if (r.endLine == textLine && r.endColumn > shift) {
                r.endLine = headerLine;
                r.endColumn -= shift;
            }
            const auto& node = s_.nodes[static_cast<std::size_t>(i)];
            for (std::int32_t k = 0; k < node.childCount; ++k)
                stack.push_back(s_.child(node, k));
        }
        head.startLine = headerLine;
        head.startColumn = textColumn;
        t.startLine = headerLine;
        // The text before the table is the paragraph left without a position.
        if (table.indexInParent > 0) {
            const auto& parent = s_.nodes[static_cast<std::size_t>(table.parent)];
            const std::int32_t before = s_.child(parent, table.indexInParent - 1);
            Raw& p = raw_[static_cast<std::size_t>(before)];
            if (s_.nodes[static_cast<std::size_t>(before)].kind == Kind::paragraph && p.startLine < 1) {
                p = {textLine, textColumn, headerLine - 1,
                     static_cast<int>(contentEnd(headerLine - 2) - lineStarts_[static_cast<std::size_t>(headerLine - 2)])};
                // Its inlines were placed from line 0, column 0 of the paragraph.
                std::vector<std::int32_t> inlines{before};
                while (!inlines.empty()) {
                    const auto& n = s_.nodes[static_cast<std::size_t>(inlines.back())];
                    inlines.pop_back();
                    for (std::int32_t k = 0; k < n.childCount; ++k) {
                        const std::int32_t c = s_.child(n, k);
                        Raw& r = raw_[static_cast<std::size_t>(c)];
                        r = {r.startLine + textLine, r.startColumn + textColumn, r.endLine + textLine, r.endColumn + textColumn};
                        inlines.push_back(c);
                    }
                }
            }
        }
    }

    // A "~" run that opens or closes nothing becomes text without an end column, and text merged
    // with it keeps that unset end when the run ends the text: "~", "a~", "x *y*~". Read as a
    // position, column 0 would mean "ended with the line before": an empty range on a text's
    // first line, none at all on a paragraph's later lines. A one-byte stand-in keeps the start
    // going through the line and table fixes; the end is found in the bytes afterwards.
    void markOpenEndedText(std::size_t i)
    {
        Raw& r = raw_[i];
        if (s_.nodes[i].kind != Kind::text || r.startLine < 1 || r.startColumn < 1 || r.endLine != r.startLine || r.endColumn >= r.startColumn)
            return;
        openEnded_[i] = true;
        r.endColumn = r.startColumn;
    }

    // Text does not cross a line end, a following sibling or its parent's end, and it ends with
    // the tilde run that left its end unset.
    void endOpenEndedText(std::int32_t index)
    {
        auto& node = s_.nodes[static_cast<std::size_t>(index)];
        if (node.start < 0)
            return;
        std::int64_t limit = contentEnd(lineIndexOf(node.start));
        const auto& parent = s_.nodes[static_cast<std::size_t>(node.parent)];
        if (parent.end > node.start)
            limit = std::min(limit, parent.end);
        if (node.indexInParent + 1 < parent.childCount) {
            const auto& next = s_.nodes[static_cast<std::size_t>(s_.child(parent, node.indexInParent + 1))];
            if (next.start > node.start)
                limit = std::min(limit, next.start);
        }
        std::int64_t end = limit;
        while (end > node.start && bytes_[end - 1] != '~')
            --end;
        if (end == node.start) {
            // No tilde in reach: the text runs to its limit, without the line's trailing blanks.
            end = limit;
            while (end > node.start + 1 && (bytes_[end - 1] == ' ' || bytes_[end - 1] == '\t'))
                --end;
        }
        node.end = std::max(end, std::min(node.start + 1, limit));
    }

    // First content byte of a line (0-based index): past the spaces, tabs and quote markers.
    std::int64_t firstContent(std::int64_t index) const
    {
        const std::int64_t end = contentEnd(index);
        std::int64_t i = lineStarts_[static_cast<std::size_t>(index)];
        while (i < end && (bytes_[i] == ' ' || bytes_[i] == '\t' || bytes_[i] == '>'))
            ++i;
        return i;
    }

    void toBytes(std::size_t i)
    {
        if (done_[i])
            return;
        const Raw& r = raw_[i];
        auto& node = s_.nodes[i];
        if (r.startLine < 1 || r.startLine > lineCount() || r.startColumn < 1)
            return;
        const std::int64_t startIndex = r.startLine - 1;
        node.start = std::min(lineStarts_[static_cast<std::size_t>(startIndex)] + r.startColumn - 1, contentEnd(startIndex));
        if (r.endLine < 1 || r.endLine > lineCount() || r.endColumn < 0) {
            // The parser leaves some ends unset (an HTML comment block reports "0:0"): end with
            // the start line for now; the kind's own fix below finds the real end.
            node.end = contentEnd(startIndex);
            return;
        }
        const std::int64_t endIndex = r.endLine - 1;
        if (r.endColumn == 0) {
            // Column 0: the element ended with the line before.
            node.end = endIndex > 0 ? contentEnd(endIndex - 1) : 0;
        } else {
            node.end = std::min(lineStarts_[static_cast<std::size_t>(endIndex)] + r.endColumn, contentEnd(endIndex));
        }
        if (node.end < node.start)
            node.end = contentEnd(startIndex);
    }

    // In "***x***" the parser gives the inner strong (or emphasis) the outer element's whole
    // range; the inner one starts after the outer's delimiters. Parents come before children, so
    // deeper runs ("*****x*****") shrink step by step.
    void separateSharedDelimiters(std::size_t index, const std::vector<std::pair<std::int64_t, std::int64_t>>& reported)
    {
        auto& node = s_.nodes[index];
        if ((node.kind != Kind::emphasis && node.kind != Kind::strong) || node.start < 0)
            return;
        const auto parentIndex = static_cast<std::size_t>(node.parent);
        const auto& parent = s_.nodes[parentIndex];
        if ((parent.kind != Kind::emphasis && parent.kind != Kind::strong) || reported[parentIndex] != reported[index])
            return;
        const std::int64_t delimiters = parent.kind == Kind::strong ? 2 : 1;
        if (parent.end - parent.start > 2 * delimiters) {
            node.start = parent.start + delimiters;
            node.end = parent.end - delimiters;
        }
    }

    // Code spans are reported without their backtick runs.
    void widenCodeSpan(SyntaxStorage::Node& node)
    {
        if (node.start < 0)
            return;
        std::int64_t after = 0;
        while (node.end + after < size_ && bytes_[node.end + after] == '`')
            ++after;
        std::int64_t before = 0;
        while (before < after && node.start - before > 0 && bytes_[node.start - before - 1] == '`')
            ++before;
        node.start -= before;
        node.end += after;
    }

    bool isATXHeadingAt(std::int64_t offset) const
    {
        std::int64_t i = offset;
        while (i < size_ && bytes_[i] == '#' && i - offset < 7)
            ++i;
        const std::int64_t run = i - offset;
        return run >= 1 && run <= 6 && (i >= size_ || bytes_[i] == ' ' || bytes_[i] == '\t' || bytes_[i] == '\n' || bytes_[i] == '\r');
    }

    // An ATX heading covers its whole line (closing hashes included); a setext heading ends with
    // its underline, although the parser reports the line where it noticed the heading ended.
    void fixHeadingEnd(std::int32_t index)
    {
        auto& node = s_.nodes[static_cast<std::size_t>(index)];
        if (node.start < 0)
            return;
        const std::int64_t startLine = lineIndexOf(node.start);
        if (isATXHeadingAt(node.start)) {
            node.end = contentEnd(startLine);
            return;
        }
        std::int64_t lastContent = node.start;
        std::vector<std::int32_t> stack;
        for (std::int32_t k = 0; k < node.childCount; ++k)
            stack.push_back(s_.child(node, k));
        while (!stack.empty()) {
            const auto& n = s_.nodes[static_cast<std::size_t>(stack.back())];
            stack.pop_back();
            if (n.end > lastContent)
                lastContent = n.end;
            for (std::int32_t k = 0; k < n.childCount; ++k)
                stack.push_back(s_.child(n, k));
        }
        const std::int64_t underline = lineIndexOf(std::max<std::int64_t>(lastContent - 1, node.start)) + 1;
        if (underline < lineCount())
            node.end = contentEnd(underline);
    }

    // An HTML block holds whole lines; its line count gives its end.
    void fixHTMLBlockEnd(SyntaxStorage::Node& node)
    {
        if (node.start < 0)
            return;
        const char* literal = cmark_node_get_literal(node.cmark);
        std::int64_t lines = 0;
        std::size_t length = literal ? std::strlen(literal) : 0;
        for (std::size_t i = 0; i < length; ++i)
            lines += literal[i] == '\n';
        if (length > 0 && literal[length - 1] != '\n')
            ++lines;
        const std::int64_t last = std::min(lineIndexOf(node.start) + std::max<std::int64_t>(lines, 1) - 1, lineCount() - 1);
        node.end = contentEnd(last);
    }

    // Breaks come without positions: a soft break is its line terminator, a hard break also
    // takes the backslash or the trailing spaces before it.
    void placeBreak(std::int32_t index)
    {
        auto& node = s_.nodes[static_cast<std::size_t>(index)];
        const auto& parent = s_.nodes[static_cast<std::size_t>(node.parent)];
        // The break follows its previous sibling, or, first in a link or an emphasis ("[\nab](x)"),
        // its parent's opener.
        SyntaxStorage::Node* previous
            = node.indexInParent > 0 ? &s_.nodes[static_cast<std::size_t>(s_.child(parent, node.indexInParent - 1))] : nullptr;
        const std::int64_t from = previous ? previous->end : parent.start;
        if (from < 0)
            return;
        std::int64_t t = from;
        while (t < size_ && bytes_[t] != '\n' && bytes_[t] != '\r')
            ++t;
        if (t >= size_)
            return;
        std::int64_t start = t;
        if (node.kind == Kind::lineBreak) {
            const std::int64_t floor = previous ? previous->start : from;
            while (start > floor && bytes_[start - 1] == ' ')
                --start;
            if (start == t && t > 0 && bytes_[t - 1] == '\\')
                start = t - 1;
            if (previous && previous->kind == Kind::text && previous->end > start)
                previous->end = std::max(previous->start, start);
        }
        node.start = start;
        node.end = (bytes_[t] == '\r' && t + 1 < size_ && bytes_[t + 1] == '\n') ? t + 2 : t + 1;
    }

    void clampIntoParent(SyntaxStorage::Node& node)
    {
        if (node.start < 0)
            return;
        const auto& parent = s_.nodes[static_cast<std::size_t>(node.parent)];
        if (parent.start < 0)
            return;
        node.start = std::clamp(node.start, parent.start, parent.end);
        node.end = std::clamp(node.end, node.start, parent.end);
    }

    SyntaxStorage& s_;
    std::vector<Raw> raw_;
    const char* bytes_;
    std::int64_t size_;
    std::vector<std::int64_t> lineStarts_;
    std::vector<bool> done_;
    std::vector<bool> openEnded_; // text whose end the parser left unset
};

cmark_parser* makeParser()
{
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS | CMARK_OPT_SMART);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    return parser;
}

// Keeps the link reference definitions of one parse, read as it finishes: the parser forgets
// them when it gives the tree back. Lives until the parser is freed.
class DefinitionsCollector {
public:
    explicit DefinitionsCollector(cmark_parser* parser)
        : extension_(cmark_syntax_extension_new("zav-link-definitions"))
    {
        cmark_syntax_extension_set_private(extension_, this, nullptr);
        cmark_syntax_extension_set_postprocess_func(extension_,
            [](cmark_syntax_extension* extension, cmark_parser* finishing, cmark_node*) -> cmark_node* {
                static_cast<DefinitionsCollector*>(cmark_syntax_extension_get_private(extension))->found
                    = LinkDefinitions::of(finishing);
                return nullptr;
            });
        cmark_parser_attach_syntax_extension(parser, extension_);
    }
    ~DefinitionsCollector() { cmark_syntax_extension_free(cmark_get_default_mem_allocator(), extension_); }
    DefinitionsCollector(const DefinitionsCollector&) = delete;
    DefinitionsCollector& operator=(const DefinitionsCollector&) = delete;

    std::shared_ptr<const LinkDefinitions> found;

private:
    cmark_syntax_extension* extension_;
};

} // namespace

SyntaxDocument::SyntaxDocument()
    : SyntaxDocument(parse(QStringView()))
{
}

SyntaxDocument::SyntaxDocument(std::shared_ptr<const SyntaxStorage> storage)
    : storage_(std::move(storage))
{
}

SyntaxDocument SyntaxDocument::parse(QStringView text)
{
    return parse(text, nullptr);
}

SyntaxDocument SyntaxDocument::parse(QStringView text, const std::shared_ptr<const LinkDefinitions>& definitions)
{
    auto storage = std::make_shared<SyntaxStorage>();
    // The parser turns NUL into U+FFFD, three bytes for one; doing it first keeps byte columns
    // and UTF-16 offsets in step (both are one UTF-16 unit).
    QByteArray utf8;
    if (text.contains(QChar(u'\0'))) {
        QString copy = text.toString();
        copy.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
        utf8 = copy.toUtf8();
    } else {
        utf8 = text.toUtf8();
    }
    // The conversion sets aside room for three bytes a unit; the text is kept as long as its tree.
    utf8.squeeze();
    cmark_parser* parser = makeParser();
    const int prefixLines = definitions ? definitions->lineCount : 0;
    {
        std::optional<DefinitionsCollector> collector;
        if (definitions) {
            // A blank line ends the definitions: the text starts as a document does.
            cmark_parser_feed(parser, definitions->source.constData(), std::size_t(definitions->source.size()));
            storage->linkDefinitions = definitions;
        } else {
            collector.emplace(parser);
        }
        cmark_parser_feed(parser, utf8.constData(), static_cast<std::size_t>(utf8.size()));
        storage->root.reset(cmark_parser_finish(parser));
        cmark_parser_free(parser);
        if (collector)
            storage->linkDefinitions = std::move(collector->found);
    }
    storage->utf8 = std::move(utf8);

    // Elements in document order: the order the parser allocated them, so the walk stays in
    // cache. No recursion: nesting can be arbitrarily deep.
    auto& nodes = storage->nodes;
    std::vector<Raw> raw;
    // About one element per six bytes of typical prose; growing past it is fine.
    const auto estimate = static_cast<std::size_t>(storage->utf8.size() / 6 + 16);
    nodes.reserve(estimate);
    raw.reserve(estimate);
    // `placedInParagraph`: the element lies in a paragraph the parser left without a position (the
    // text a table's header row took over), whose inlines it places from the paragraph's own first
    // line: the definitions' lines do not move them.
    struct Pending {
        cmark_node* c;
        std::int32_t parent;
        bool placedInParagraph;
    };
    std::vector<Pending> stack{{storage->root.get(), -1, false}};
    while (!stack.empty()) {
        const auto [c, parent, placedInParagraph] = stack.back();
        stack.pop_back();
        SyntaxStorage::Node node;
        node.cmark = c;
        node.kind = parent < 0 ? Kind::document : kindOf(c);
        node.parent = parent;
        if (parent >= 0)
            node.indexInParent = nodes[static_cast<std::size_t>(parent)].childCount++;
        const auto index = static_cast<std::int32_t>(nodes.size());
        nodes.push_back(node);
        raw.push_back(rawPosition(c, placedInParagraph ? 0 : prefixLines));
        // The definitions make no element; one that did would have no place in the text.
        if (!placedInParagraph && parent >= 0 && prefixLines > 0 && raw.back().startLine <= 0
            && cmark_node_get_start_line(c) > 0)
            return parse(text, nullptr);
        const bool unplacedParagraph = node.kind == Kind::paragraph && cmark_node_get_start_line(c) == 0;
        for (cmark_node* child = cmark_node_last_child(c); child; child = cmark_node_previous(child))
            stack.push_back({child, index, placedInParagraph || unplacedParagraph});
    }
    // Each element's children as one slice of `children`, in order.
    std::int32_t slot = 0;
    for (auto& node : nodes) {
        node.firstChild = slot;
        slot += node.childCount;
    }
    storage->children.assign(static_cast<std::size_t>(slot), 0);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        storage->children[static_cast<std::size_t>(nodes[static_cast<std::size_t>(node.parent)].firstChild + node.indexInParent)] =
            static_cast<std::int32_t>(i);
    }
    PositionFixer(*storage, std::move(raw)).run();
    return SyntaxDocument(std::move(storage));
}

SyntaxNode SyntaxDocument::root() const { return SyntaxNode(storage_, 0); }

const QByteArray& SyntaxDocument::utf8() const { return storage_->utf8; }

const std::shared_ptr<const LinkDefinitions>& SyntaxDocument::linkDefinitions() const
{
    return storage_->linkDefinitions;
}

qsizetype SyntaxDocument::nodeCount() const { return static_cast<qsizetype>(storage_->nodes.size()); }

} // namespace zav
