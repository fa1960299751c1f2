#pragma once

#include "authorship/Authorship.h"
#include "authorship/TextFingerprint.h"
#include "platform/text/ObserverList.h"
#include "platform/text/TextStorage.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace zav {

class TextView;

// Keeps a document's authorship in step with every character edit of a text view's storage.
// Undo and redo bring back the exact authorship of a text state seen among the last 200.
// The view is held weakly (it owns the storage, so both go together); the storage observer is
// removed when the tracker is destroyed. Main thread only.
class AuthorshipTracker {
public:
    static constexpr std::size_t historyLimit = 200;

    struct Snapshot {
        std::uint64_t key = 0;
        std::int64_t length = 0;
        Authorship authorship;
    };

    AuthorshipTracker(Authorship initial, TextView& textView, std::function<void(const Authorship&)> onChange = {});
    AuthorshipTracker(const AuthorshipTracker&) = delete;
    AuthorshipTracker& operator=(const AuthorshipTracker&) = delete;
    ~AuthorshipTracker();

    const Authorship& authorship() const { return authorship_; }
    void setOnChange(std::function<void(const Authorship&)> onChange) { onChange_ = std::move(onChange); }

    // The pending attribution: while set, every edit is attributed by it.
    const std::optional<Authorship::Attribution>& attribution() const { return attribution_; }
    void setAttribution(const std::optional<Authorship::Attribution>& attribution) { attribution_ = attribution; }

    // While above 0, edits are followed but not attributed.
    std::int64_t suspensions() const { return suspensions_; }
    void setSuspensions(std::int64_t suspensions) { suspensions_ = suspensions; }

    // Whether an AI writing tool is rewriting the view's text right now; its edits are then the
    // tool's. Unset means never.
    void setWritingToolsActive(std::function<bool()> isActive) { writingToolsActive_ = std::move(isActive); }

    // Makes `authorship` current and rebuilds the fingerprint and history from the text.
    void reset(Authorship authorship);
    void snapshot();
    Authorship::Attribution currentAttribution() const;

    // The length of the text the tracker follows.
    std::int64_t length() const { return length_; }
    const TextFingerprint& fingerprint() const { return fingerprint_; }
    const std::deque<Snapshot>& history() const { return history_; }

    // The name under which edits by the writing tools are attributed.
    static Author writingToolsAuthor();

private:
    void storageDidProcessEditing(const TextStorageEdit& edit);
    TextStorage* storage() const;

    Authorship authorship_;
    std::function<void(const Authorship&)> onChange_;
    QPointer<TextView> textView_;
    // No copy of the text is kept: the storage tells each edit what it replaced.
    std::int64_t length_ = 0;
    TextFingerprint fingerprint_;
    std::optional<Authorship::Attribution> attribution_;
    std::int64_t suspensions_ = 0;
    std::deque<Snapshot> history_;
    std::function<bool()> writingToolsActive_;
    ObserverHandle storageObserver_;
};

// Sets a tracker's pending attribution to `inherit` for the lifetime of the scope and puts the
// earlier value back afterwards (absent included): the editor's own text changes take their
// neighbours' authors and the text they wrap keeps its own.
class InheritingAttributionScope {
public:
    explicit InheritingAttributionScope(AuthorshipTracker* tracker);
    InheritingAttributionScope(const InheritingAttributionScope&) = delete;
    InheritingAttributionScope& operator=(const InheritingAttributionScope&) = delete;
    ~InheritingAttributionScope();

private:
    AuthorshipTracker* tracker_;
    std::optional<Authorship::Attribution> saved_;
};

} // namespace zav
