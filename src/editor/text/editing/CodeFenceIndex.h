#pragma once

#include "editor/text/editing/MarkdownFormatting.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zav {

// The code fences of one text, carried through its edits. The fences behind an edit move by its
// length change lazily, so keys typed in one place touch only the fences around them, however
// many the note holds. Owned by whoever follows the text (the editor's coordinator); one thread.
class CodeFenceIndex {
public:
    CodeFenceIndex() = default;
    explicit CodeFenceIndex(std::vector<MarkdownFormatting::CodeFence> fences) : fences_(std::move(fences)) {}
    explicit CodeFenceIndex(const QString& text) : fences_(MarkdownFormatting::codeFences(text)) {}

    // Follows the edit that replaced [start, oldEnd) of the indexed text with [start, newEnd) of
    // `newText`; false when the fences cannot be carried and the caller must rebuild.
    bool update(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const QString& newText);

    // Every fence, in text order.
    const std::vector<MarkdownFormatting::CodeFence>& fences();
    // The fence whose lines hold `location`; at the text's end, a fence that reaches it.
    std::optional<MarkdownFormatting::CodeFence> fenceAt(qsizetype location, qsizetype textLength) const;
    // The fence whose code holds `location`, an unclosed fence's end included.
    std::optional<MarkdownFormatting::CodeFence> fenceWithCodeAt(qsizetype location) const;

    // How many fences edits and reads have moved since the index was made: the work it did.
    qsizetype movedFences() const { return movedFences_; }

private:
    MarkdownFormatting::CodeFence at(size_t index) const;
    qsizetype locationAt(size_t index) const;
    qsizetype endAt(size_t index) const;
    void moveFrom(size_t index, qsizetype delta);
    void move(size_t from, size_t to, qsizetype delta);

    // Fences from `shiftFrom_` on lie `shift_` further than stored.
    std::vector<MarkdownFormatting::CodeFence> fences_;
    size_t shiftFrom_ = 0;
    qsizetype shift_ = 0;
    qsizetype movedFences_ = 0;
};

} // namespace zav
