#include "editor/text/styling/StyledText.h"

#include "platform/text/GrowingString.h"
#include "platform/text/TextStorage.h"

#include <algorithm>

namespace zav {

namespace {

bool isShareOf(const QString& text, const QString& of)
{
    return text.constData() == of.constData() && text.size() == of.size();
}

// Two edits made in turn as one: `first` took the text from A to B, `second` from B to C.
PendingEdit merged(const PendingEdit& first, const PendingEdit& second)
{
    const qsizetype start = std::min(first.start, second.start);
    const qsizetype end = std::max(first.newEnd, second.oldEnd);
    return {start, end - (first.newEnd - first.oldEnd), end + (second.newEnd - second.oldEnd)};
}

} // namespace

void StyledText::keep(const QString& text, TextStorage& storage)
{
    ++edition_;
    size_ = text.size();
    // Inside an open batch the storage's text holds edits its observers have not heard of yet.
    if (isShareOf(text, storage.string()) && storage.editingDepth() == 0 && !storage.isProcessingEditing()) {
        follow(storage);
        return;
    }
    stopFollowing();
    if (isShareOf(text, own_))
        return;
    if (!own_.isDetached() || own_.capacity() < text.size()) {
        QString kept;
        kept.reserve(text.size() + text.size() / 8 + 64);
        own_ = std::move(kept);
    }
    own_.truncate(0);
    own_.append(QStringView(text)); // a copy, never a share
}

void StyledText::keepEdited(const QString& text, TextStorage& storage, qsizetype start, qsizetype oldEnd,
    qsizetype newEnd)
{
    const bool fits = !storage_ && 0 <= start && start <= oldEnd && oldEnd <= own_.size() && start <= newEnd
        && newEnd <= text.size() && own_.size() - (oldEnd - start) + (newEnd - start) == text.size();
    if (!fits) {
        keep(text, storage);
        return;
    }
    ++edition_;
    size_ = text.size();
    replaceGrowing(own_, {start, oldEnd - start}, QStringView(text).sliced(start, newEnd - start));
}

bool StyledText::isStorageText(const TextStorage& storage) const
{
    return follows() && storage_ == &storage && known_ && !since_;
}

bool StyledText::equals(const QString& text) const
{
    if (!storage_)
        return own_ == text;
    if (!follows() || !known_ || text.size() != size_)
        return false;
    const QString& now = storage_->string();
    if (!since_)
        return isShareOf(text, now) || text == now;
    const TextBeforeEdit styled{now, *since_, replaced_};
    const PendingEdit& edit = *since_;
    const QStringView candidate(text);
    return candidate.first(edit.start) == styled.now.first(edit.start)
        && candidate.sliced(edit.start, edit.oldEnd - edit.start) == styled.replaced
        && candidate.sliced(edit.oldEnd) == styled.now.sliced(edit.newEnd);
}

std::optional<TextBeforeEdit> StyledText::readThrough(const QString& now, QString& holder) const
{
    if (!storage_)
        return TextBeforeEdit::unedited(own_);
    if (follows() && known_ && isShareOf(now, storage_->string()))
        return since_ ? TextBeforeEdit{now, *since_, replaced_} : TextBeforeEdit::unedited(now);
    const std::optional<QString> text = whole();
    if (!text)
        return std::nullopt;
    holder = *text;
    return TextBeforeEdit::unedited(holder);
}

std::optional<QString> StyledText::whole() const
{
    if (!storage_)
        return own_;
    if (!follows() || !known_)
        return std::nullopt;
    const QString& now = storage_->string();
    if (!since_)
        return now;
    return TextBeforeEdit{now, *since_, replaced_}.toString();
}

void StyledText::follow(TextStorage& storage)
{
    own_ = QString();
    since_.reset();
    replaced_.clear();
    known_ = true;
    if (follows() && storage_ == &storage)
        return;
    auto alive = std::make_shared<int>(0);
    storageAlive_ = alive;
    storage_ = &storage;
    // Heard before the storage fixes attributes, in the order the edits were made (an observer's
    // own edit inside this one's processing is heard after it).
    observer_ = storage.observeWillProcessEditing([this, alive](const TextStorageEdit& edit) { recordEdit(edit); });
}

void StyledText::stopFollowing()
{
    observer_.reset();
    storage_ = nullptr;
    storageAlive_.reset();
    since_.reset();
    replaced_.clear();
    known_ = true;
}

void StyledText::recordEdit(const TextStorageEdit& edit)
{
    if (!(edit.mask & EditedCharacters))
        return;
    const PendingEdit change{edit.range.location, edit.range.end() - edit.changeInLength, edit.range.end()};
    const std::optional<PendingEdit> earlier = since_;
    since_ = earlier ? merged(*earlier, change) : change;
    if (!known_)
        return;
    std::optional<QString> joined = replacedThroughEdit(*storage_, change, earlier, replaced_);
    known_ = joined.has_value();
    replaced_ = joined ? std::move(*joined) : QString();
}

std::optional<QString> replacedThroughEdit(const TextStorage& storage, const PendingEdit& change,
    const std::optional<PendingEdit>& earlier, const QString& earlierReplaced)
{
    const auto& report = storage.replacedCharacters();
    const QStringView now(storage.string());
    if (!report || report->range.location < change.start || report->range.end() > change.newEnd
        || change.newEnd > now.size())
        return std::nullopt;
    // What the change's stretch held: around the characters it replaced, the same text as now.
    QString changeReplaced;
    changeReplaced.append(now.sliced(change.start, report->range.location - change.start));
    changeReplaced.append(report->text);
    changeReplaced.append(now.sliced(report->range.end(), change.newEnd - report->range.end()));
    if (!earlier)
        return changeReplaced;
    // Both stretches joined, in the text before the change: what the earlier stretch replaced,
    // and around it the text before the change (read from now, or from what the change replaced).
    const TextBeforeEdit beforeChange{now, change, changeReplaced};
    const qsizetype start = std::min(earlier->start, change.start);
    const qsizetype end = std::max(earlier->newEnd, change.oldEnd);
    QString scratch;
    QString joined;
    joined.append(beforeChange.sliced(start, earlier->start - start, scratch));
    joined.append(earlierReplaced);
    joined.append(beforeChange.sliced(earlier->newEnd, end - earlier->newEnd, scratch));
    return joined;
}

} // namespace zav
