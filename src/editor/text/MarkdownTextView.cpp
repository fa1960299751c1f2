/*
 * Carries typed text, commands and selection changes from the platform text view into the Markdown
 * editor. Each override runs a Markdown step before or after the base class's own. An ordinary
 * change first passes the undo clock, then the base insertion, and the break asked for by a line
 * break waits until the text has changed. Typed text enters through insertText, while text written
 * by the editor goes through insertOwnText, which skips the emoji and wiki steps. Callbacks such
 * as toggleCodeComment and wikiCandidates may be unset, and the base behaviour then applies.
 */
#include "editor/text/MarkdownTextView.h"

#include "authorship/AuthorshipTracker.h"
#include "editor/text/HiddenLineLayoutFragment.h"
#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/editing/Graphemes.h"
#include "editor/text/editing/WikiCompletion.h"
#include "editor/text/ZavTextStorage.h"
#include "platform/MainActor.h"
#include "platform/ui/NotificationCenter.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <chrono>

namespace zav {

const QString MarkdownTextView::documentDidSaveNotification = QStringLiteral("ZavMarkdownDocumentDidSave");
const QString MarkdownTextView::wrapMark = QString(QChar(0x21AA));

namespace {

// The steady clock does not jump when the system time is changed, so the gaps between edits stay
// true.
double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool UndoSteps::step(double now, const std::optional<QStringList>& replacements)
{
    const double gap = now - lastEditAt;
    lastEditAt = now;
    if (replacements) {
        for (const QString& replacement : *replacements) {
            // A line break belongs to the step it ends, so it sets a flag for didChangeText
            // instead of asking for a break before the edit.
            if (replacement.contains(u'\n')) {
                endAfterEdit = true;
                break;
            }
        }
    }
    return gap >= breakGap;
}

MarkdownTextView::MarkdownTextView(QWidget* parent)
    : TextView(std::make_unique<ZavTextStorage>(), parent)
    , now(steadySeconds)
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    installMarkdownTextViewAccessibility();
    // Without tracking, Qt sends mouse moves only while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    viewport()->installEventFilter(this);
    frameSize_ = QSizeF(viewport()->width(), 0);
    // Hidden blocks keep a line of room until a coordinator's previews stand in for them.
    layoutManager().setFragmentFactory([](TextRange) { return std::make_unique<HiddenLineLayoutFragment>(); });
}

MarkdownTextView::~MarkdownTextView()
{
    removeSaveObserver();
}

QString MarkdownTextView::currentText()
{
    return snapshotSource ? snapshotSource->currentText() : string();
}

// ---- Undo steps -----------------------------------------------------------------------------

bool MarkdownTextView::shouldChangeTextInRanges(const std::vector<TextRange>& ranges, const std::optional<QStringList>& replacements)
{
    assertMainActor("MarkdownTextView::shouldChangeTextInRanges");
    // Undo, redo and input-method composition leave the clock and the flag untouched, so replaying
    // or composing text does not split a step.
    if (!undoManager().isUndoing() && !undoManager().isRedoing() && !hasMarkedText()) {
        if (undoSteps.step(now ? now() : steadySeconds(), replacements))
            breakUndoCoalescing();
    }
    return TextView::shouldChangeTextInRanges(ranges, replacements);
}

void MarkdownTextView::didChangeText()
{
    assertMainActor("MarkdownTextView::didChangeText");
    TextView::didChangeText();
    // Like the platform's own views, the frame is sized to the text again after each change.
    setFrameSize(QSizeF(viewport()->width(), viewport()->height()));
    if (undoSteps.endAfterEdit) {
        undoSteps.endAfterEdit = false;
        breakUndoCoalescing();
    }
}

// The notification centre is shared, so the saved text itself is compared with this view's. If
// typing has gone on since the save, the texts differ and the step stays open. The plain
// comparison comes first to spare normalising both texts.
void MarkdownTextView::documentDidSave(const QVariant& object)
{
    assertMainActor("MarkdownTextView::documentDidSave");
    if (object.typeId() != QMetaType::QString)
        return;
    // Canonically equivalent texts are the same text (a save may normalise differently).
    const QString saved = object.toString();
    if (saved == string() || saved.normalized(QString::NormalizationForm_D) == string().normalized(QString::NormalizationForm_D))
        breakUndoCoalescing();
}

// Runs on every show, hide and change of parent. The old observer goes first, so repeated events
// cannot register two; a hidden view has none.
void MarkdownTextView::viewDidMoveToWindow()
{
    removeSaveObserver();
    if (isVisible()) {
        QPointer<MarkdownTextView> self(this);
        saveObserver_ = NotificationCenter::shared().addObserver(documentDidSaveNotification, [self](const QVariant& object) {
            if (self)
                self->documentDidSave(object);
        });
    }
}

void MarkdownTextView::removeSaveObserver()
{
    if (saveObserver_) {
        NotificationCenter::shared().removeObserver(saveObserver_);
        // Zero means no observer, which makes a second call do nothing.
        saveObserver_ = 0;
    }
}

// ---- Typed text -----------------------------------------------------------------------------

void MarkdownTextView::insertText(const QString& text, TextRange replacementRange)
{
    assertMainActor("MarkdownTextView::insertText");
    // The shortcut belongs to a colon typed at the selection; one written elsewhere is just a colon.
    const bool atSelection = !replacementRange.isFound() || replacementRange == selectedRange();
    if (!hasMarkedText() && text == u":" && atSelection && !isLocationInCode(selectedRange().location)) {
        const QString current = currentText();
        const TextRange selection = selectedRange();
        // The colon has not been inserted yet, so the text searched ends its shortcode at the
        // selection's start.
        if (const auto edit = EmojiCompletion::colonReplacement(current, selection.location)) {
            // The emoji takes the shortcode's place and, like any typed character, the selection's.
            const TextRange target{edit->range.location, std::max(selection.end(), edit->range.end()) - edit->range.location};
            insertText(edit->replacement, target);
            return;
        }
    }
    // The base insertion comes first because the token lookup below needs the new text and caret.
    TextView::insertText(text, replacementRange);
    // Just a single user-perceived character opens the list; longer insertions do not.
    if (!hasMarkedText() && wikiCandidates && Graphemes::split(text).size() == 1) {
        const QString current = currentText();
        const qsizetype caret = selectedRange().location;
        if (const auto token = WikiCompletion::token(current, caret); token && !isLocationInCode(token->range.location))
            complete();
    }
}

void MarkdownTextView::insertOwnText(const QString& text, TextRange replacementRange)
{
    assertMainActor("MarkdownTextView::insertOwnText");
    // The rollback restores the earlier value on every way out, so a nested call does not clear
    // the flag for the outer one.
    const QScopedValueRollback own(insertingOwnText_, true);
    TextView::insertText(text, replacementRange);
}

bool MarkdownTextView::isLocationInCode(qsizetype location)
{
    if (snapshotSource)
        return snapshotSource->fenceWithCodeAt(location).has_value();
    // Without a snapshot source, each call scans the whole text for fences.
    for (const MarkdownFormatting::CodeFence& fence : MarkdownFormatting::codeFences(string())) {
        const TextRange content = fence.contentRange;
        if (content.contains(location))
            return true;
        // An unclosed fence runs to the end of the text, and so does its code.
        if (location == content.end() && content.end() == fence.range.end())
            return true;
    }
    return false;
}

void MarkdownTextView::applyEdit(const MarkdownFormatting::Edit& edit)
{
    insertOwnText(edit.replacement, edit.range);
    // Set after the insertion, so that the edit's selection replaces the caret the insertion left.
    setSelectedRange(edit.selection);
}

// ---- Keys and selection ---------------------------------------------------------------------

bool MarkdownTextView::performKeyEquivalent(QKeyEvent* event)
{
    // Dropping the keypad flag lets the keypad's slash count too. The comparison is exact, so
    // Ctrl+Shift+/ does not match.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_Slash && hasFocus() && toggleCodeComment)
        return toggleCodeComment();
    return false;
}

void MarkdownTextView::keyPressEvent(QKeyEvent* event)
{
    assertMainActor("MarkdownTextView::keyPressEvent");
    // When toggleCodeComment returns false, the key goes on to the base class as usual.
    if (performKeyEquivalent(event)) {
        event->accept();
        return;
    }
    TextView::keyPressEvent(event);
}

void MarkdownTextView::selectAll()
{
    assertMainActor("MarkdownTextView::selectAll");
    if (codeSelectAllRange) {
        // An empty result means there is no code range to select, and the whole text is selected.
        if (const std::optional<TextRange> range = codeSelectAllRange()) {
            setSelectedRange(*range);
            return;
        }
    }
    TextView::selectAll();
}

void MarkdownTextView::setSelectedRanges(const std::vector<TextRange>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    // The base call goes first so that selectedRange() below gives the new selection.
    TextView::setSelectedRanges(ranges, affinity, stillSelecting);
    // A selection made while the find bar has focus is a find match.
    if (!stillSelecting && !hasFocus() && findBarVisible && selectedRange().length >= 1 && onFindMatch)
        onFindMatch(selectedRange());
}

bool MarkdownTextView::performCommand(const QString& command)
{
    const bool handled = TextView::performCommand(command);
    if (handled && (command == u"moveToEndOfDocument" || command == u"moveToEndOfDocumentAndModifySelection")) {
        // Estimated heights below the viewport are replaced by real ones, so the end is really shown.
        layoutManager().ensureLayout(TextRange{string().size(), 0});
        // The order matters: the frame takes the laid-out height, the scroll bar takes its range
        // from that, and setValue clamps to the range.
        growToFit();
        updateScrollBars();
        // A frame of 1000.4 over a viewport of 600 gives 400.4, rounded up to 401 so the last line
        // is not cut; a text shorter than the viewport gives 0.
        const double bottom = std::max(0.0, frameSize_.height() - viewport()->height());
        verticalScrollBar()->setValue(static_cast<int>(std::ceil(bottom)));
    }
    return handled;
}

bool MarkdownTextView::event(QEvent* event)
{
    const bool result = TextView::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        viewDidMoveToWindow();
        break;
    case QEvent::ChildRemoved:
        // A removed child may still be in the cached accessibility list, so the list is dropped at
        // once.
        forgetAccessibilityChildren();
        break;
    default:
        break;
    }
    return result;
}

} // namespace zav
