#include "platform/text/TextStorage.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace zav {

void TextStorage::fixAttributes(TextRange range)
{
    for (const auto& [paragraph, style] : attributedString().paragraphStyleFixes(range))
        addAttribute(paragraph, AttributeName::paragraphStyle, QVariant::fromValue(style));
}

void TextStorage::applyAttributeChanges(const std::vector<AttributedString::AttributeChange>& changes)
{
    beginEditing();
    try {
        for (const auto& change : changes) {
            addAttributes(change.range, change.added);
            for (const QString& name : change.removed)
                removeAttribute(change.range, name);
        }
    } catch (...) {
        endEditing();
        throw;
    }
    endEditing();
}

void TextStorage::beginEditing()
{
    ++depth_;
}

void TextStorage::endEditing()
{
    if (depth_ <= 0) {
        qWarning("TextStorage::endEditing without beginEditing");
        return;
    }
    if (depth_ == 1 && mask_ != 0 && !processing_) {
        processEditing(); // leaves depth_ at 0
        return;
    }
    --depth_;
}

void TextStorage::willReplaceCharacters(TextRange range)
{
    const QString& text = string();
    range = clampedRange(range, text.size());
    if (!pendingReplaced_) {
        pendingReplaced_ = ReplacedCharacters{range, text.mid(range.location, range.length)};
    } else {
        // Outside the earlier stretch the current text is still the old one: the joined stretch
        // replaced the earlier old text with what surrounds it now.
        const TextRange earlier = pendingReplaced_->range;
        const qsizetype start = std::min(earlier.location, range.location);
        const qsizetype end = std::max(earlier.end(), range.end());
        QString old;
        old.reserve(end - start - earlier.length + pendingReplaced_->text.size());
        old.append(QStringView(text).sliced(start, earlier.location - start));
        old.append(pendingReplaced_->text);
        old.append(QStringView(text).sliced(earlier.end(), end - earlier.end()));
        pendingReplaced_ = ReplacedCharacters{{start, end - start}, std::move(old)};
    }
    announced_ = true;
}

void TextStorage::edited(int mask, TextRange range, qsizetype delta)
{
    if (depth_ == 0) {
        beginEditing();
        edited(mask, range, delta);
        endEditing();
        return;
    }
    if (mask & EditedCharacters) {
        if (announced_ && pendingReplaced_)
            pendingReplaced_->range.length += delta; // the announced stretch, now in the new text
        else
            unannounced_ = true;
        announced_ = false;
    }
    // The new edit replaced `range` by `range.length + delta` units; an earlier edited range is
    // carried through it and joined with the new one.
    const qsizetype newEnd = range.location + range.length + delta;
    if (mask_ == 0) {
        range_ = {range.location, newEnd - range.location};
        delta_ = delta;
    } else {
        auto carry = [&](qsizetype p) {
            if (p <= range.location)
                return p;
            if (p >= range.end())
                return p + delta;
            return newEnd;
        };
        const qsizetype start = std::min(carry(range_.location), range.location);
        const qsizetype end = std::max(carry(range_.end()), newEnd);
        range_ = {start, end - start};
        delta_ += delta;
    }
    mask_ |= mask;
}

void TextStorage::processEditing()
{
    processing_ = true;
    std::optional<ReplacedCharacters> replaced;
    if ((mask_ & EditedCharacters) && !unannounced_)
        replaced = std::move(pendingReplaced_);
    pendingReplaced_.reset();
    announced_ = unannounced_ = false;
    // An observer's own edit is processed inside this one: its report is put back afterwards.
    std::optional<ReplacedCharacters> outer = std::exchange(replaced_, std::move(replaced));
    willProcess_.notify(TextStorageEdit{mask_, range_, delta_});
    if (!fixesAttributesLazily())
        fixAttributes(range_);
    const TextStorageEdit edit{mask_, range_, delta_};
    mask_ = 0;
    range_ = {};
    delta_ = 0;
    depth_ = 0;
    processing_ = false;
    didProcess_.notify(edit);
    replaced_ = std::move(outer);
}

} // namespace zav
