/*
 * Follows the edits of a text storage and keeps authorship, text length and fingerprint in step
 * with them. Each character edit is first checked against the tracked length, then attributed,
 * recorded in a bounded history and reported through the callback. During undo or redo, a snapshot
 * with the same fingerprint and length replaces the computed authorship. `reset` starts all of
 * this afresh from the current text, and InheritingAttributionScope temporarily changes who gets
 * the edits.
 */
#include "authorship/AuthorshipTracker.h"

#include "platform/MainActor.h"
#include "platform/text/TextView.h"

namespace zav {

AuthorshipTracker::AuthorshipTracker(Authorship initial, TextView& textView, std::function<void(const Authorship&)> onChange)
    : onChange_(std::move(onChange))
    , textView_(&textView)
{
    assertMainActor("AuthorshipTracker");
    // Must come before observing: the first edit is checked against the length and fingerprint set
    // here.
    reset(std::move(initial));
    storageObserver_ = textView.textStorage().observeEdits([this](const TextStorageEdit& edit) { storageDidProcessEditing(edit); });
}

AuthorshipTracker::~AuthorshipTracker()
{
    assertMainActor("AuthorshipTracker::~AuthorshipTracker");
}

Author AuthorshipTracker::writingToolsAuthor()
{
    return Author{Author::Kind::ai, QStringLiteral("Apple Intelligence"), std::nullopt};
}

TextStorage* AuthorshipTracker::storage() const
{
    return textView_ ? &textView_->textStorage() : nullptr;
}

// Leaves one snapshot in the history and does not call the change callback. Once the view is gone,
// the text counts as empty.
void AuthorshipTracker::reset(Authorship authorship)
{
    authorship_ = std::move(authorship);
    const TextStorage* source = storage();
    const QStringView text = source ? QStringView(source->string()) : QStringView();
    length_ = text.size();
    fingerprint_ = TextFingerprint::compute(text);
    history_.clear();
    snapshot();
}

void AuthorshipTracker::snapshot()
{
    history_.push_back({fingerprint_.combinedHash(), length_, authorship_});
    while (history_.size() > historyLimit)
        history_.pop_front();
}

// An explicit pending attribution wins over the writing tools, and the owner is the fallback.
Authorship::Attribution AuthorshipTracker::currentAttribution() const
{
    if (attribution_)
        return *attribution_;
    if (textView_ && writingToolsActive_ && writingToolsActive_())
        return writingToolsAuthor();
    return Authorship::Owner{};
}

void AuthorshipTracker::storageDidProcessEditing(const TextStorageEdit& edit)
{
    assertMainActor("AuthorshipTracker::storageDidProcessEditing");
    const TextStorage* source = storage();
    if (!source || !(edit.mask & EditedCharacters))
        return;
    const QString& text = source->string();
    const std::optional<TextStorage::ReplacedCharacters>& replaced = source->replacedCharacters();
    const std::int64_t location = replaced ? replaced->range.location : -1;
    const std::int64_t newLength = replaced ? replaced->range.length : -1;
    const std::int64_t oldLength = replaced ? replaced->text.size() : -1;
    // The edit must fit the tracked length. With length 10, replacing 3 units at 4 by 5 must leave
    // 12 units, and the location may be at most 7. A missing replacement record arrives as -1 and
    // fails too.
    if (!replaced || location < 0 || newLength < 0 || location > length_ - oldLength
        || location > text.size() - newLength || length_ - oldLength + newLength != text.size()) {
        // The storage changed behind the tracker's back: follow the text again, runs unmoved.
        reset(authorship_);
        return;
    }
    const QStringView oldText = replaced->text;
    length_ = text.size();
    fingerprint_.update(location, oldLength, newLength, text);
    // Length and fingerprint are already updated, so the next edit still passes the check above;
    // authorship, history and callback are left alone.
    if (suspensions_ > 0)
        return;

    bool restoring = false;
    Authorship::Attribution attribution;
    if (textView_ && (textView_->undoManager().isUndoing() || textView_->undoManager().isRedoing())) {
        // Takes precedence over a pending attribution, and is what remains if no snapshot matches
        // below.
        attribution = Authorship::Inherit{};
        restoring = true;
    } else {
        attribution = currentAttribution();
    }
    authorship_.apply(location, oldText, newLength, text, attribution);
    if (restoring) {
        const std::uint64_t key = fingerprint_.combinedHash();
        // Newest first, so when the same text was seen under several authorships the latest one is
        // restored.
        for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
            if (it->key == key && it->length == length_) {
                authorship_ = it->authorship;
                break;
            }
        }
    }
    snapshot();
    if (onChange_)
        onChange_(authorship_);
}

// A null tracker makes the scope do nothing. Otherwise the tracker must outlive it, because the
// destructor writes through the plain pointer.
InheritingAttributionScope::InheritingAttributionScope(AuthorshipTracker* tracker)
    : tracker_(tracker)
{
    if (tracker_) {
        saved_ = tracker_->attribution();
        static const std::optional<Authorship::Attribution> inheriting{std::in_place, Authorship::Inherit{}};
        tracker_->setAttribution(inheriting);
    }
}

InheritingAttributionScope::~InheritingAttributionScope()
{
    if (tracker_)
        tracker_->setAttribution(saved_);
}

} // namespace zav
