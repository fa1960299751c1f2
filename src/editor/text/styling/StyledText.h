#pragma once

#include "editor/text/styling/IncrementalStyling.h"
#include "editor/text/styling/TextBeforeEdit.h"
#include "platform/text/ObserverList.h"

#include <QString>

#include <memory>
#include <optional>

namespace zav {

class TextStorage;
struct TextStorageEdit;

// What the character edits since some text replaced of it, once the storage's last edit `change`
// is made too: the stretch of that text, before all of them, which the merged edit covers.
// `earlier` and `earlierReplaced` are the edits before `change`, merged, and what they replaced
// (none when `change` is the first). Absent when the storage did not report what `change`
// replaced, or reported it outside the change.
std::optional<QString> replacedThroughEdit(const TextStorage& storage, const PendingEdit& change,
    const std::optional<PendingEdit>& earlier, const QString& earlierReplaced);

// The text a styler last styled. A pass normally styles a storage's own text: it is then read
// from the storage, with what the storage's edits since replaced put back, and no copy is kept
// (a copy kept up to date moved the whole note on every key, and a share of the storage's text
// would make the storage copy the whole note on its next edit). Any other text is kept as a copy.
// Main thread only.
class StyledText {
public:
    StyledText() = default;
    StyledText(const StyledText&) = delete;
    StyledText& operator=(const StyledText&) = delete;

    // `text` was styled; `storage` is the styled view's, whose own text it may be.
    void keep(const QString& text, TextStorage& storage);
    // The edit [start, oldEnd) -> [start, newEnd) of the styled text was styled, giving `text`.
    void keepEdited(const QString& text, TextStorage& storage, qsizetype start, qsizetype oldEnd, qsizetype newEnd);

    // Moves on whenever the styled text changes.
    quint64 edition() const { return edition_; }
    qsizetype size() const { return size_; }
    // True when the storage's own text is the styled one, unedited since.
    bool isStorageText(const TextStorage& storage) const;
    bool equals(const QString& text) const;
    // The styled text read through `now`, the text about to be styled (normally the storage's
    // own): nothing is copied then. Otherwise it is read whole, held in `holder`. Absent when it
    // cannot be read (a storage edit since did not tell what it replaced).
    std::optional<TextBeforeEdit> readThrough(const QString& now, QString& holder) const;
    // The whole styled text: the storage's own (a share: hold it no longer than the call) while
    // nothing edited it since, else a copy; absent when it cannot be read.
    std::optional<QString> whole() const;

private:
    bool follows() const { return storage_ && !storageAlive_.expired(); }
    void follow(TextStorage& storage);
    void stopFollowing();
    void recordEdit(const TextStorageEdit& edit);

    QString own_; // the styled text when it is not a storage's own
    TextStorage* storage_ = nullptr;
    std::weak_ptr<int> storageAlive_; // expires with the storage's observer list
    ObserverHandle observer_;
    // The storage's character edits since the pass, merged (new-text positions), and what their
    // stretch held in the styled text; unknown once an edit did not tell.
    std::optional<PendingEdit> since_;
    QString replaced_;
    bool known_ = true;
    qsizetype size_ = 0;
    quint64 edition_ = 0;
};

} // namespace zav
