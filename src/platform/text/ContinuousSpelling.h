#pragma once

// The text view's spell checking as the user types. Misspelled words are the view's own marks,
// drawn as red wavy underlines and never written into the storage. Edited words wait for a
// pause in typing; then the words in view and around the caret are checked first and the rest of
// the text in idle turns of a few milliseconds each, so a keystroke never waits for spelling. The
// word at the caret is left alone until the caret leaves it. Owned by its text view; main thread
// only.

#include "platform/TextRange.h"
#include "platform/text/ObserverList.h"

#include <QList>
#include <QObject>
#include <QTextLayout>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;

namespace zav {

class SpellChecker;
class TextView;
struct TextStorageEdit;

class ContinuousSpelling : public QObject {
    Q_OBJECT
public:
    explicit ContinuousSpelling(TextView& view);
    ~ContinuousSpelling() override;

    // Checks the whole text again with another checker (null: no checking).
    void setChecker(std::shared_ptr<SpellChecker> checker);
    const std::shared_ptr<SpellChecker>& checker() const { return checker_; }
    // Off: no marks and no work.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // Asked with state 1 for every word before it is marked; 0 leaves it unmarked.
    std::function<int(int state, TextRange range)> shouldSetSpellingState;
    // How long typing must rest before edited words are checked, and how long one idle turn runs.
    std::chrono::milliseconds typingPause{300};
    std::chrono::milliseconds turnBudget{4};

    // The marked words, sorted.
    const std::vector<TextRange>& marks() const { return marks_; }
    std::optional<TextRange> markAt(qsizetype location) const;
    // Text still waits to be checked.
    bool isPending() const { return !pending_.empty() || deferred_.has_value(); }
    // One idle turn: the viewport and the caret's line first, then the rest, within the budget.
    void runTurn();
    // Checks the whole text again (after the user's words changed).
    void recheck();

    // The marks inside `paragraph` as drawing formats relative to its start.
    void addFormats(TextRange paragraph, std::vector<QTextLayout::FormatRange>& overlays) const;
    // The context menu's items for the mark at a character: the checker's suggestions (each
    // replaces the word as one undo step), then "Ignore Spelling" and "Learn Spelling". None when
    // no mark holds the character.
    QList<QAction*> menuItems(qsizetype characterIndex);

private:
    void textEdited(const TextStorageEdit& edit);
    void selectionMoved();
    void schedule(std::chrono::milliseconds delay);
    bool isChecking() const;
    void addPending(TextRange range);
    void check(TextRange chunk);
    TextRange visibleRange() const;
    TextRange wordAround(TextRange range, qsizetype reach) const;
    void repaint(const std::vector<TextRange>& words);

    TextView& view_;
    std::shared_ptr<SpellChecker> checker_;
    bool enabled_ = false;
    std::vector<TextRange> marks_;
    std::vector<TextRange> pending_; // sorted, disjoint
    std::optional<TextRange> deferred_; // the word at the caret, checked once the caret leaves it
    QTimer timer_;
    ObserverHandle storageObserver_;
};

} // namespace zav
