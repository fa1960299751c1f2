#include "authorship/AuthorshipTracker.h"

#include "platform/MainActor.h"
#include "platform/text/GrowingString.h"
#include "platform/text/TextView.h"

namespace zav {

AuthorshipTracker::AuthorshipTracker(Authorship initial, TextView& textView, std::function<void(const Authorship&)> onChange)
    : onChange_(std::move(onChange))
    , textView_(&textView)
{
    assertMainActor("AuthorshipTracker");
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

void AuthorshipTracker::reset(Authorship authorship)
{
    authorship_ = std::move(authorship);
    const TextStorage* source = storage();
    mirror_ = source ? QString(source->string()) : QString();
    mirror_.detach();
    fingerprint_ = TextFingerprint::compute(mirror_);
    history_.clear();
    snapshot();
}

void AuthorshipTracker::snapshot()
{
    history_.push_back({fingerprint_.combinedHash(), mirror_.size(), authorship_});
    while (history_.size() > historyLimit)
        history_.pop_front();
}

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
    const std::int64_t location = edit.range.location;
    const std::int64_t newLength = edit.range.length;
    const std::int64_t oldLength = newLength - edit.changeInLength;
    if (location < 0 || newLength < 0 || oldLength < 0 || location > mirror_.size() - oldLength
        || location > text.size() - newLength) {
        // The storage changed behind the tracker's back: follow the text again, runs unmoved.
        reset(authorship_);
        return;
    }
    const QString oldText = mirror_.mid(location, oldLength);
    const QStringView newText = QStringView(text).sliced(location, newLength);
    replaceGrowing(mirror_, {qsizetype(location), qsizetype(oldLength)}, newText);
    fingerprint_.update(location, oldLength, newLength, mirror_);
    if (suspensions_ > 0)
        return;

    bool restoring = false;
    Authorship::Attribution attribution;
    if (textView_ && (textView_->undoManager().isUndoing() || textView_->undoManager().isRedoing())) {
        attribution = Authorship::Inherit{};
        restoring = true;
    } else {
        attribution = currentAttribution();
    }
    authorship_.apply(location, oldText, newLength, text, attribution);
    if (restoring) {
        const std::uint64_t key = fingerprint_.combinedHash();
        for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
            if (it->key == key && it->length == mirror_.size()) {
                authorship_ = it->authorship;
                break;
            }
        }
    }
    snapshot();
    if (onChange_)
        onChange_(authorship_);
}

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
