#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zav {

struct SyntaxStorage;

// A position of the syntax tree: 1-based line (lines end at line feeds) and 1-based UTF-8 column.
struct SourcePosition {
    std::int64_t line = 0;
    std::int64_t column = 0;
    friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// Source range of an element; `end` is exclusive (one past the last byte).
struct SourceRange {
    SourcePosition start;
    SourcePosition end;
    friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

// One element of a parsed Markdown document. A light handle: copying it shares the document,
// and two handles are equal when they name the same element of the same parse.
class SyntaxNode {
public:
    enum class Kind {
        document,
        blockQuote,
        list,
        listItem,
        codeBlock,
        htmlBlock,
        paragraph,
        heading,
        thematicBreak,
        table,
        tableHead,
        tableRow,
        tableCell,
        text,
        softBreak,
        lineBreak,
        inlineCode,
        inlineHTML,
        emphasis,
        strong,
        link,
        image,
        strikethrough,
        other,
    };
    enum class Alignment { none, left, center, right };

    SyntaxNode() = default;

    bool isNull() const { return !storage_; }
    Kind kind() const;
    bool isBlock() const;
    bool isInline() const { return !isBlock(); }

    // Navigation.
    std::optional<SyntaxNode> parent() const;
    qsizetype indexInParent() const;
    qsizetype childCount() const;
    SyntaxNode child(qsizetype index) const;
    std::vector<SyntaxNode> children() const;
    // Every element of a kind inside this one (itself excluded), in document order; one pass over
    // the parse's elements, whatever the nesting.
    std::vector<SyntaxNode> descendants(Kind kind) const;

    // Positions: absent when the parser gave none (the range is then unusable).
    std::optional<SourceRange> sourceRange() const;
    // The same range as byte offsets of the parsed UTF-8.
    std::optional<std::pair<std::int64_t, std::int64_t>> byteRange() const;

    // Fields, each meaningful for the kinds named.
    int headingLevel() const;                     // heading: 1 to 6
    QString string() const;                       // text
    QString code() const;                         // code block, inline code
    QString infoString() const;                   // fenced code block (empty otherwise)
    bool isFenced() const;                        // code block
    QString rawHTML() const;                      // HTML block, inline HTML
    QString destination() const;                  // link
    QString source() const;                       // image
    QString title() const;                        // link, image
    bool isOrdered() const;                       // list
    int startNumber() const;                      // ordered list
    bool isTight() const;                         // list
    std::optional<bool> checkbox() const;         // list item: checked state of a task item
    std::vector<Alignment> columnAlignments() const; // table
    Alignment alignment() const;                  // table cell: its column's alignment
    bool isHeaderRow() const;                     // table head (also a row of the table)

    // The source text the element's range covers; empty without a range.
    QString sourceText() const;

    // The text content with every markup removed (soft breaks as spaces, hard breaks as line feeds).
    QString plainText() const;
    // This element written back as CommonMark (with the table and strikethrough syntax).
    QString format() const;

    friend bool operator==(const SyntaxNode& a, const SyntaxNode& b)
    {
        return a.storage_ == b.storage_ && a.index_ == b.index_;
    }

private:
    friend class SyntaxDocument;
    SyntaxNode(std::shared_ptr<const SyntaxStorage> storage, std::int32_t index)
        : storage_(std::move(storage))
        , index_(index)
    {
    }

    std::shared_ptr<const SyntaxStorage> storage_;
    std::int32_t index_ = 0;
};

} // namespace zav
