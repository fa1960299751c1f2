/*
 * Answers questions about one node of a parsed Markdown tree. A node is the shared storage plus an
 * index into its flat element array, and the same storage is handed on to each node returned from
 * here. Tree shape, kind and byte offsets come from that array, while literals, URLs, list and
 * table data are fetched on demand from the cmark node behind the element. Getters asked about a
 * kind they do not fit answer with an empty, zero, false or absent value. The index itself is used
 * unchecked, so it must be valid for the storage.
 */
#include "platform/syntax/SyntaxNode.h"

#include "platform/syntax/SyntaxStorage.h"

#include <cmark-gfm-core-extensions.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zav {

namespace {

// Null from cmark becomes a null QString. The bytes are converted into a new string, so the result
// does not depend on the cmark tree staying alive.
QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

SyntaxNode::Kind SyntaxNode::kind() const { return storage_->nodes[static_cast<std::size_t>(index_)].kind; }

bool SyntaxNode::isBlock() const
{
    switch (kind()) {
    case Kind::document:
    case Kind::blockQuote:
    case Kind::list:
    case Kind::listItem:
    case Kind::codeBlock:
    case Kind::htmlBlock:
    case Kind::paragraph:
    case Kind::heading:
    case Kind::thematicBreak:
    case Kind::table:
    case Kind::tableHead:
    case Kind::tableRow:
    case Kind::tableCell:
        return true;
    case Kind::other:
        // A node without a kind of its own here is classified by cmark: the masked bits of its
        // type tell block from inline.
        return (cmark_node_get_type(storage_->nodes[static_cast<std::size_t>(index_)].cmark) & CMARK_NODE_TYPE_MASK)
            == CMARK_NODE_TYPE_BLOCK;
    default:
        return false;
    }
}

std::optional<SyntaxNode> SyntaxNode::parent() const
{
    const std::int32_t p = storage_->nodes[static_cast<std::size_t>(index_)].parent;
    // A negative parent index marks the root.
    if (p < 0)
        return std::nullopt;
    return SyntaxNode(storage_, p);
}

qsizetype SyntaxNode::indexInParent() const { return storage_->nodes[static_cast<std::size_t>(index_)].indexInParent; }

qsizetype SyntaxNode::childCount() const { return storage_->nodes[static_cast<std::size_t>(index_)].childCount; }

SyntaxNode SyntaxNode::child(qsizetype index) const
{
    const auto& node = storage_->nodes[static_cast<std::size_t>(index_)];
    // Checked in debug builds only; callers must keep the index below childCount() themselves.
    Q_ASSERT(index >= 0 && index < node.childCount);
    return SyntaxNode(storage_, storage_->child(node, static_cast<std::int32_t>(index)));
}

std::vector<SyntaxNode> SyntaxNode::children() const
{
    std::vector<SyntaxNode> result;
    const auto& node = storage_->nodes[static_cast<std::size_t>(index_)];
    result.reserve(static_cast<std::size_t>(node.childCount));
    for (std::int32_t i = 0; i < node.childCount; ++i)
        result.push_back(SyntaxNode(storage_, storage_->child(node, i)));
    return result;
}

std::vector<SyntaxNode> SyntaxNode::descendants(Kind kind) const
{
    // Elements are stored in document order, so a subtree is the run of elements from this one
    // up to the next sibling of it or of its nearest ancestor that has one.
    const auto& nodes = storage_->nodes;
    // Stays at the end of the array when neither this node nor an ancestor has a later sibling.
    auto end = static_cast<std::int32_t>(nodes.size());
    // With root 0, paragraphs 1 and 3 and their texts 2 and 4, starting at 1 finds sibling 3, so
    // only 2 is scanned. Starting at 3 climbs to the root without finding one, so end stays 5 and
    // 4 is scanned.
    for (std::int32_t i = index_; nodes[static_cast<std::size_t>(i)].parent >= 0;) {
        const auto& node = nodes[static_cast<std::size_t>(i)];
        const auto& parent = nodes[static_cast<std::size_t>(node.parent)];
        if (node.indexInParent + 1 < parent.childCount) {
            end = storage_->child(parent, node.indexInParent + 1);
            break;
        }
        i = node.parent;
    }
    std::vector<SyntaxNode> found;
    // Starting one past index_ leaves the node itself out, even if its kind matches. Results come
    // in document order.
    for (std::int32_t i = index_ + 1; i < end; ++i) {
        if (nodes[static_cast<std::size_t>(i)].kind == kind)
            found.push_back(SyntaxNode(storage_, i));
    }
    return found;
}

std::optional<std::pair<std::int64_t, std::int64_t>> SyntaxNode::byteRange() const
{
    const auto& node = storage_->nodes[static_cast<std::size_t>(index_)];
    // A negative start or an end before the start means there is no usable position. Equal offsets
    // pass as an empty range.
    if (node.start < 0 || node.end < node.start)
        return std::nullopt;
    return std::pair{node.start, node.end};
}

std::optional<SourceRange> SyntaxNode::sourceRange() const
{
    const auto bytes = byteRange();
    if (!bytes)
        return std::nullopt;
    const auto& starts = storage_->lineStarts;
    const auto position = [&](std::int64_t offset) {
        const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        const auto line = static_cast<std::int64_t>(it - starts.begin());
        return SourcePosition{line, offset - starts[static_cast<std::size_t>(line - 1)] + 1};
    };
    // The end offset is exclusive, so the second position lies just past the last byte.
    return SourceRange{position(bytes->first), position(bytes->second)};
}

int SyntaxNode::headingLevel() const
{
    return kind() == Kind::heading ? cmark_node_get_heading_level(storage_->nodes[static_cast<std::size_t>(index_)].cmark) : 0;
}

QString SyntaxNode::string() const
{
    return kind() == Kind::text ? fromUtf8(cmark_node_get_literal(storage_->nodes[static_cast<std::size_t>(index_)].cmark)) : QString();
}

QString SyntaxNode::code() const
{
    const Kind k = kind();
    return k == Kind::codeBlock || k == Kind::inlineCode
        ? fromUtf8(cmark_node_get_literal(storage_->nodes[static_cast<std::size_t>(index_)].cmark))
        : QString();
}

QString SyntaxNode::infoString() const
{
    return kind() == Kind::codeBlock ? fromUtf8(cmark_node_get_fence_info(storage_->nodes[static_cast<std::size_t>(index_)].cmark))
                                     : QString();
}

bool SyntaxNode::isFenced() const
{
    if (kind() != Kind::codeBlock)
        return false;
    // cmark writes the fence details through these pointers; only the returned flag matters here.
    int length = 0, offset = 0;
    char character = 0;
    return cmark_node_get_fenced(storage_->nodes[static_cast<std::size_t>(index_)].cmark, &length, &offset, &character) != 0;
}

QString SyntaxNode::rawHTML() const
{
    const Kind k = kind();
    return k == Kind::htmlBlock || k == Kind::inlineHTML
        ? fromUtf8(cmark_node_get_literal(storage_->nodes[static_cast<std::size_t>(index_)].cmark))
        : QString();
}

QString SyntaxNode::destination() const
{
    // cmark keeps link and image URLs behind the same getter, so the kind check is what separates
    // this from source().
    return kind() == Kind::link ? fromUtf8(cmark_node_get_url(storage_->nodes[static_cast<std::size_t>(index_)].cmark)) : QString();
}

QString SyntaxNode::source() const
{
    return kind() == Kind::image ? fromUtf8(cmark_node_get_url(storage_->nodes[static_cast<std::size_t>(index_)].cmark)) : QString();
}

QString SyntaxNode::title() const
{
    const Kind k = kind();
    return k == Kind::link || k == Kind::image
        ? fromUtf8(cmark_node_get_title(storage_->nodes[static_cast<std::size_t>(index_)].cmark))
        : QString();
}

bool SyntaxNode::isOrdered() const
{
    return kind() == Kind::list && cmark_node_get_list_type(storage_->nodes[static_cast<std::size_t>(index_)].cmark) == CMARK_ORDERED_LIST;
}

int SyntaxNode::startNumber() const
{
    // An ordered list may itself start at 0, so only isOrdered() tells that apart from a list
    // without numbers.
    return isOrdered() ? cmark_node_get_list_start(storage_->nodes[static_cast<std::size_t>(index_)].cmark) : 0;
}

bool SyntaxNode::isTight() const
{
    // False also covers nodes that are not lists, so it does not by itself mean a loose list.
    return kind() == Kind::list && cmark_node_get_list_tight(storage_->nodes[static_cast<std::size_t>(index_)].cmark) != 0;
}

// No value means the node is not a task item; false means a task item left unchecked.
std::optional<bool> SyntaxNode::checkbox() const
{
    if (kind() != Kind::listItem)
        return std::nullopt;
    cmark_node* node = storage_->nodes[static_cast<std::size_t>(index_)].cmark;
    const char* name = cmark_node_get_type_string(node);
    // Task items share the listItem kind with ordinary ones, and only cmark's type name sets them
    // apart.
    if (!name || std::strcmp(name, "tasklist") != 0)
        return std::nullopt;
    return cmark_gfm_extensions_get_tasklist_item_checked(node);
}

std::vector<SyntaxNode::Alignment> SyntaxNode::columnAlignments() const
{
    std::vector<Alignment> result;
    if (kind() != Kind::table)
        return result;
    cmark_node* node = storage_->nodes[static_cast<std::size_t>(index_)].cmark;
    const std::uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
    const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
    for (std::uint16_t i = 0; i < columns; ++i) {
        // A missing alignment array reads as 0 and falls to the default, so the result still has
        // one entry per column.
        switch (alignments ? alignments[i] : 0) {
        case 'l': result.push_back(Alignment::left); break;
        case 'c': result.push_back(Alignment::center); break;
        case 'r': result.push_back(Alignment::right); break;
        default: result.push_back(Alignment::none); break;
        }
    }
    return result;
}

SyntaxNode::Alignment SyntaxNode::alignment() const
{
    if (kind() != Kind::tableCell)
        return Alignment::none;
    // Climbs from cell to row to table, then uses the cell's place in its row as the column. Each
    // call rebuilds the table's whole alignment list, so code visiting many cells does better to
    // call columnAlignments() once.
    const auto row = parent();
    const auto table = row ? row->parent() : std::nullopt;
    if (!table || table->kind() != Kind::table)
        return Alignment::none;
    const auto alignments = table->columnAlignments();
    const auto column = static_cast<std::size_t>(indexInParent());
    return column < alignments.size() ? alignments[column] : Alignment::none;
}

bool SyntaxNode::isHeaderRow() const { return kind() == Kind::tableHead; }

QString SyntaxNode::sourceText() const
{
    const auto bytes = byteRange();
    if (!bytes)
        return QString();
    // The offsets count bytes, so the slice is taken from the UTF-8 text before conversion; the
    // same numbers would be wrong as QString indices. Markup is kept, unlike in plainText().
    return QString::fromUtf8(storage_->utf8.constData() + bytes->first, static_cast<qsizetype>(bytes->second - bytes->first));
}

QString SyntaxNode::plainText() const
{
    QString out;
    // Depth-first without recursion: nesting can be arbitrarily deep.
    std::vector<std::int32_t> stack{index_};
    const auto& nodes = storage_->nodes;
    while (!stack.empty()) {
        const std::int32_t i = stack.back();
        stack.pop_back();
        const auto& node = nodes[static_cast<std::size_t>(i)];
        const bool block = SyntaxNode(storage_, i).isBlock();
        // Separates a block from an earlier sibling, so a list of items a and b gives "a",
        // newline, "b". First children add nothing, which avoids a double break for an item and
        // its paragraph, and text already ending in a newline, as code blocks do, gets no second
        // one. Table cells are blocks too, so they also land on separate lines.
        if (block && i != index_ && node.indexInParent > 0 && !out.isEmpty() && !out.endsWith(u'\n'))
            out += u'\n';
        switch (node.kind) {
        case Kind::text:
        case Kind::inlineCode:
        case Kind::codeBlock:
            out += fromUtf8(cmark_node_get_literal(node.cmark));
            break;
        case Kind::softBreak: out += u' '; break;
        case Kind::lineBreak: out += u'\n'; break;
        // Raw HTML adds nothing, while containers contribute through their children.
        default: break;
        }
        // Pushed last to first, so that the first child is popped next and the text comes out in
        // document order.
        for (std::int32_t k = node.childCount - 1; k >= 0; --k)
            stack.push_back(storage_->child(node, k));
    }
    return out;
}

QString SyntaxNode::format() const
{
    // Width 0 turns line wrapping off. The returned buffer belongs to the caller, so it has to be
    // freed here, and only after it has been converted.
    char* rendered = cmark_render_commonmark(storage_->nodes[static_cast<std::size_t>(index_)].cmark, CMARK_OPT_DEFAULT, 0);
    const QString result = fromUtf8(rendered);
    std::free(rendered);
    return result;
}

} // namespace zav
