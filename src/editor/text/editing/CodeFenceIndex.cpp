#include "editor/text/editing/CodeFenceIndex.h"

#include <algorithm>

namespace zav {

using MarkdownFormatting::CodeFence;

namespace {

// The first index in [low, high) where `reached` holds; it holds from some index on. A plain
// bisection: clang with this standard library cannot compile a partition point over an iota view.
template <typename Reached>
size_t firstIndexWhere(size_t low, size_t high, Reached reached)
{
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (reached(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

qsizetype CodeFenceIndex::locationAt(size_t index) const
{
    return fences_[index].range.location + (index >= shiftFrom_ ? shift_ : 0);
}

qsizetype CodeFenceIndex::endAt(size_t index) const
{
    return locationAt(index) + fences_[index].range.length;
}

CodeFence CodeFenceIndex::at(size_t index) const
{
    CodeFence fence = fences_[index];
    if (index >= shiftFrom_) {
        fence.range.location += shift_;
        fence.infoRange.location += shift_;
        fence.contentRange.location += shift_;
    }
    return fence;
}

void CodeFenceIndex::move(size_t from, size_t to, qsizetype delta)
{
    for (size_t i = from; i < to; ++i) {
        fences_[i].range.location += delta;
        fences_[i].infoRange.location += delta;
        fences_[i].contentRange.location += delta;
    }
    movedFences_ += qsizetype(to - from);
}

// Moves every fence from `index` on by `delta`, touching only the fences between the pending
// shift's start and `index`.
void CodeFenceIndex::moveFrom(size_t index, qsizetype delta)
{
    if (delta == 0 || index >= fences_.size())
        return;
    if (shift_ == 0) {
        shiftFrom_ = index;
    } else if (index > shiftFrom_) {
        move(shiftFrom_, index, shift_);
        shiftFrom_ = index;
    } else if (index < shiftFrom_) {
        move(index, shiftFrom_, delta);
    }
    shift_ += delta;
}

bool CodeFenceIndex::update(qsizetype start, qsizetype oldEnd, qsizetype newEnd, const QString& newText)
{
    const auto lines = MarkdownFormatting::fenceFreeLines(start, oldEnd, newEnd, newText);
    if (!lines)
        return false;
    const qsizetype delta = newEnd - oldEnd;
    const qsizetype oldLength = newText.size() - delta;
    const size_t count = fences_.size();
    // An edit inside a final unclosed fence may close it: only a scan can tell.
    if (count > 0 && endAt(count - 1) == oldLength && lines->start >= locationAt(count - 1))
        return false;
    // Fences are sorted and apart: those ending before the edited lines, those starting after
    // them, and between the two the few the lines overlap, which must hold them in their code.
    const size_t before = firstIndexWhere(0, count, [&](size_t i) { return endAt(i) > lines->start; });
    const size_t after = firstIndexWhere(before, count, [&](size_t i) { return locationAt(i) >= lines->oldEnd; });
    for (size_t i = before; i < after; ++i) {
        const TextRange content = at(i).contentRange;
        if (!(lines->start >= content.location && content.end() >= lines->oldEnd))
            return false;
    }
    for (size_t i = before; i < after; ++i) {
        fences_[i].range.length += delta;
        fences_[i].contentRange.length += delta;
    }
    moveFrom(after, delta);
    return true;
}

const std::vector<CodeFence>& CodeFenceIndex::fences()
{
    if (shift_ != 0)
        move(shiftFrom_, fences_.size(), shift_);
    shift_ = 0;
    return fences_;
}

std::optional<CodeFence> CodeFenceIndex::fenceAt(qsizetype location, qsizetype textLength) const
{
    if (location < 0 || location > textLength || fences_.empty())
        return std::nullopt;
    // The last fence starting at or before the location is the only one that can hold it.
    const size_t behind = firstIndexWhere(0, fences_.size(), [&](size_t i) { return locationAt(i) > location; });
    if (behind == 0)
        return std::nullopt;
    const CodeFence fence = at(behind - 1);
    if (fence.range.contains(location) || (location == textLength && fence.range.end() == location))
        return fence;
    return std::nullopt;
}

std::optional<CodeFence> CodeFenceIndex::fenceWithCodeAt(qsizetype location) const
{
    const size_t behind = firstIndexWhere(0, fences_.size(), [&](size_t i) { return locationAt(i) > location; });
    // An unclosed fence's code ends where the fence does, where the next fence may start.
    for (size_t i = behind >= 2 ? behind - 2 : 0; i < behind; ++i) {
        const CodeFence fence = at(i);
        const TextRange content = fence.contentRange;
        if (content.contains(location) || (location == content.end() && location == fence.range.end()))
            return fence;
    }
    return std::nullopt;
}

} // namespace zav
