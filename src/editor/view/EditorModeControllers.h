#pragma once

// The editor's two writing modes. Focus mode dims all text but the caret's line; typewriter mode
// scrolls so the caret's line sits at half the visible height. Owned by the editor's coordinator,
// which calls them only while their mode is on. Main thread only.

#include "platform/text/ObserverList.h"
#include "platform/TextRange.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

namespace zav {

class MarkdownTextView;
class TextView;

// Dims every run outside the caret's logical line (LF-delimited, its terminator included). A
// dimmed run keeps the colour it had under the stash attribute, so the dimming lives in the text
// itself and painters can read a run's own colour from it.
//
// Two ways to keep the dimming current:
// - apply/clear: whole-document passes (restore every stash, dim again; or only restore);
// - update: touches only what changed since the last pass: the line the caret left, the line it
//   entered, and whatever others wrote into the storage meanwhile (edits, a restyle). Used on
//   every caret move and after every restyle, it gives the same text as apply at a cost that
//   does not grow with the document. A restyle must not undo dimming it did not change: the
//   styler's diff compares a stashed run by its own colour.
class FocusModeController {
public:
    static const QString stashedColorKey; // "zavFocusStashedColor"
    static constexpr double dimmedAlpha = 0.28;

    FocusModeController() = default;
    FocusModeController(const FocusModeController&) = delete;
    FocusModeController& operator=(const FocusModeController&) = delete;

    void apply(TextView& view);
    void clear(TextView& view);
    void update(TextView& view);

    // The caret's line: from after the LF before `caret` to after the LF at or after it.
    static TextRange caretLine(const QString& text, qsizetype caret);

private:
    void watch(TextView& view);
    void stopWatching();
    void noteEdit(qsizetype location, qsizetype length, qsizetype changeInLength, bool characters);

    QPointer<TextView> watched_;
    ObserverHandle editObserver_;
    std::optional<TextRange> lit_;   // the line the last pass left undimmed
    std::vector<TextRange> touched_; // what others wrote since (current text positions)
    bool writing_ = false;
};

// Keeps the caret's line in the middle of the visible height.
class TypewriterController {
public:
    bool isEnabled = false; // read by the owner; the operations do not consult it

    // The vertical middle of the caret's line in text-container coordinates; none when no
    // paragraph holds the caret (an empty text).
    static std::optional<double> caretLineMidY(TextView& view);
    // Scrolls at once (no animation) so the caret's line sits at half the visible height,
    // within the document's scroll range.
    static void centerCaretLine(MarkdownTextView& view);
};

} // namespace zav
