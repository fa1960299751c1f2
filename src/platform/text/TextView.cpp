/*
 * Shows and edits the text of a storage in a scrolling widget. Keys become named commands or typed
 * text; both end in a replacement that asks the change hook, announces itself to the undo
 * recorder, changes the storage and then sets the caret. The storage's observers adjust the
 * selection and collect the stretch whose layout was dropped, and a queued call turns that stretch
 * into the bands to repaint. Compositions and completion previews change the storage without undo
 * steps, so their final text is recorded against the restored original. Layout is done on demand,
 * so geometry is measured again after anything that lays out more text.
 */
#include "platform/text/TextView.h"

#include "platform/Pasteboard.h"
#include "platform/text/BasicTextStorage.h"
#include "platform/text/ContinuousSpelling.h"
#include "platform/text/SmartPunctuation.h"
#include "platform/text/TextViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace zav {

namespace {

// Used to find where a line's visible text ends. CR and LF both count, so a CR LF pair is passed
// one unit at a time by the loop in lineBoundary.
bool isSeparator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// The suffix that turns a movement command into one that extends the selection. performCommand
// cuts it off, so both forms share one movement: moveWordLeftAndModifySelection becomes
// moveWordLeft with extend set.
const QString andModify = QStringLiteral("AndModifySelection");

} // namespace

// A null storage is replaced by a BasicTextStorage. The layout manager and the recorder are built
// from *storage_, and members are initialised in the order of their declaration, so storage_ has
// to stay declared before them.
TextView::TextView(std::unique_ptr<TextStorage> storage, QWidget* parent)
    : QAbstractScrollArea(parent)
    , storage_(storage ? std::move(storage) : std::make_unique<BasicTextStorage>())
    , layoutManager_(std::make_unique<TextLayoutManager>(*storage_))
    , recorder_(std::make_unique<TextUndoRecorder>(undoManager_, *storage_))
{
    installTextViewAccessibility();
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layoutManager_->setDefaultFont(font());
    // The inset lies on both sides, hence twice its width: a viewport of 400 with an inset of 5
    // leaves a container of 390.
    layoutManager_->setContainerWidth(viewport()->width() - 2 * inset_.width());
    // After undo or redo the recorder passes the range of the text it put back, which becomes the
    // selection.
    recorder_->setSelectionHandler([this](TextRange range) { setSelectedRange(range); });
    // Told after an edit is processed, when the accumulated change is final. The will-process
    // observer below runs earlier in the same batch, which is what lets it move recorded positions
    // first.
    storageObserver_ = storage_->observeEdits([this](const TextStorageEdit& edit) { storageEdited(edit); });
    // Edits move the paragraphs drawn last before the layout reports what it dropped.
    editBeforeLayoutObserver_ = storage_->observeWillProcessEditing([this](const TextStorageEdit& edit) { noteEditBeforeLayout(edit); });
    layoutObserver_ = layoutManager_->observeLayoutInvalidation([this](TextRange range) { noteLayoutInvalidated(range); });
    // The flash time is a full cycle of shown and hidden, so each half gets half of it: 1000 ms
    // gives 500. The floor of 100 ms also covers a flash time of zero, for which restartCaretBlink
    // does not start the timer.
    caretTimer_.setInterval(qMax(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
    connect(&caretTimer_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        repaintRange(TextRange{selectedRange().location, 0});
    });
    installDefaultKeyBindings();
    spelling_ = std::make_unique<ContinuousSpelling>(*this);
    updateScrollBars();
    // Scrolling by hand (the bar, the wheel) lets the caret go out of view.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { followCaret_ = false; });
}

TextView::~TextView()
{
    // Undo actions refer to the storage; drop them before it goes.
    undoManager_.removeAllActions();
}

// Loads text as a fresh document: the change hook is not asked, didChangeText is not called and
// the undo history is emptied, since its steps describe positions in the text that was replaced.
// The caret goes to the start and the view does not scroll after it.
void TextView::setPlainText(const QString& text)
{
    storage_->replaceCharacters({0, storage_->length()}, AttributedString(text, typingAttributes_));
    undoManager_.removeAllActions();
    setSelectedRange({0, 0});
    followCaret_ = false;
}

// ---- Key bindings and commands ------------------------------------------------------------

void TextView::installDefaultKeyBindings()
{
    // Lookup compares the modifiers as well as the key, so Return and Backtab are listed both with
    // and without Shift. A combination missing here yields no command and is then tried as typed
    // text in keyPressEvent.
    const std::pair<QKeySequence, const char*> bindings[] = {
        {QKeySequence(Qt::Key_Return), "insertNewline"},
        {QKeySequence(Qt::Key_Enter), "insertNewline"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), "insertNewline"},
        {QKeySequence(Qt::Key_Tab), "insertTab"},
        {QKeySequence(Qt::Key_Backtab), "insertBacktab"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Backtab), "insertBacktab"},
        {QKeySequence(Qt::Key_Backspace), "deleteBackward"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Backspace), "deleteBackward"},
        {QKeySequence(Qt::Key_Delete), "deleteForward"},
        {QKeySequence(Qt::CTRL | Qt::Key_Backspace), "deleteWordBackward"},
        {QKeySequence(Qt::CTRL | Qt::Key_Delete), "deleteWordForward"},
        {QKeySequence(Qt::Key_Left), "moveLeft"},
        {QKeySequence(Qt::Key_Right), "moveRight"},
        {QKeySequence(Qt::Key_Up), "moveUp"},
        {QKeySequence(Qt::Key_Down), "moveDown"},
        {QKeySequence(Qt::CTRL | Qt::Key_Left), "moveWordLeft"},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), "moveWordRight"},
        {QKeySequence(Qt::Key_Home), "moveToBeginningOfLine"},
        {QKeySequence(Qt::Key_End), "moveToEndOfLine"},
        {QKeySequence(Qt::CTRL | Qt::Key_Home), "moveToBeginningOfDocument"},
        {QKeySequence(Qt::CTRL | Qt::Key_End), "moveToEndOfDocument"},
        {QKeySequence(Qt::Key_PageUp), "pageUp"},
        {QKeySequence(Qt::Key_PageDown), "pageDown"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Left), "moveLeftAndModifySelection"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Right), "moveRightAndModifySelection"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Up), "moveUpAndModifySelection"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Down), "moveDownAndModifySelection"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left), "moveWordLeftAndModifySelection"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right), "moveWordRightAndModifySelection"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Home), "moveToBeginningOfLineAndModifySelection"},
        {QKeySequence(Qt::SHIFT | Qt::Key_End), "moveToEndOfLineAndModifySelection"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Home), "moveToBeginningOfDocumentAndModifySelection"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_End), "moveToEndOfDocumentAndModifySelection"},
        {QKeySequence(Qt::SHIFT | Qt::Key_PageUp), "pageUpAndModifySelection"},
        {QKeySequence(Qt::SHIFT | Qt::Key_PageDown), "pageDownAndModifySelection"},
        {QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll"},
        {QKeySequence(Qt::CTRL | Qt::Key_C), "copy"},
        {QKeySequence(Qt::CTRL | Qt::Key_X), "cut"},
        {QKeySequence(Qt::CTRL | Qt::Key_V), "paste"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), "pasteAsPlainText"},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), "undo"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo"},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), "redo"},
        {QKeySequence(Qt::Key_Escape), "cancelOperation"},
        {QKeySequence(Qt::CTRL | Qt::Key_Space), "complete"},
    };
    // Assignment by key means that a later entry for the same combination replaces an earlier one.
    for (const auto& [key, command] : bindings)
        keyBindings_[key] = QString::fromLatin1(command);
}

QString TextView::commandForKey(const QKeySequence& key) const
{
    // An empty string stands for an unbound key; keyPressEvent and the shortcut handling in event
    // both test for it.
    const auto found = keyBindings_.find(key);
    return found == keyBindings_.end() ? QString() : found->second;
}

bool TextView::doCommand(const QString& command)
{
    // The hook sees each command first and ends it by returning true. On false, or without a hook,
    // the command's built-in behaviour runs.
    if (doCommandHook && doCommandHook(command))
        return true;
    return performCommand(command);
}

// Carries out a command by name. Editing and clipboard commands are matched first and what remains
// is taken for a movement, optionally with the extending suffix; a name that is neither gives
// false.
bool TextView::performCommand(const QString& command)
{
    if (command == u"insertNewline") {
        insertText(QStringLiteral("\n"));
        return true;
    }
    if (command == u"insertTab") {
        insertText(QStringLiteral("\t"));
        return true;
    }
    if (command == u"insertBacktab")
        return true; // nothing to do in plain text; editors give it a meaning
    if (command == u"deleteBackward" || command == u"deleteForward" || command == u"deleteWordBackward"
        || command == u"deleteWordForward") {
        // Direction and unit are read from the name itself: deleteWordBackward contains Word but
        // not Forward, so it deletes backwards by a word.
        deleteBackwardOrForward(command.contains(u"Forward"), command.contains(u"Word"));
        return true;
    }
    if (command == u"selectAll") {
        selectAll();
        return true;
    }
    if (command == u"copy") {
        copy();
        return true;
    }
    if (command == u"cut") {
        cut();
        return true;
    }
    if (command == u"paste") {
        paste();
        return true;
    }
    if (command == u"pasteAsPlainText") {
        pasteAsPlainText();
        return true;
    }
    if (command == u"undo") {
        undo();
        return true;
    }
    if (command == u"redo") {
        redo();
        return true;
    }
    // Escape cancels; a plain text view has nothing to cancel and offers completions instead.
    if (command == u"complete" || command == u"cancelOperation") {
        complete();
        return true;
    }
    const bool extend = command.endsWith(andModify);
    const QString movement = extend ? command.chopped(andModify.size()) : command;
    // goalX_ is the column that vertical moves aim for. A run of Up, Down and page moves keeps it,
    // so the caret returns to its column after crossing a short line; any other movement clears it
    // to -1.
    if (movement != u"moveUp" && movement != u"moveDown" && movement != u"pageUp" && movement != u"pageDown")
        goalX_ = -1;
    // When extending, the end away from anchor_ is the one that moves. With anchor 5 and selection
    // {5, 4} the move starts from 9; with anchor 9 and the same selection it starts from 5.
    // Without extending, the move starts from the selection's start.
    const qsizetype from = extend ? selectedRange().location == anchor_ ? selectedRange().end() : selectedRange().location
                                  : selectedRange().location;
    if (!extend && selectedRange().length > 0 && (movement == u"moveLeft" || movement == u"moveRight")) {
        // A selection collapses to the side moved to.
        setSelectedRange({movement == u"moveLeft" ? selectedRange().location : selectedRange().end(), 0});
        return true;
    }
    // A negative result means that the name is no movement, and the command is reported as not
    // handled.
    const qsizetype to = offsetForMovement(movement, from);
    if (to < 0)
        return false;
    // The end of a wrapped line is also the start of the next; the caret stays on this one.
    moveSelection(to, extend, movement == u"moveToEndOfLine" ? SelectionAffinity::upstream : SelectionAffinity::downstream);
    return true;
}

// While the completion list shows, it gets the key first: arrows change the choice, Return, Enter
// and Tab accept it, Escape rejects it, and other keys accept it and then go on as ordinary input.
// After that a bound command takes precedence over text, and what is neither goes to the base
// class.
void TextView::keyPressEvent(QKeyEvent* event)
{
    if (isCompleting()) {
        const int key = event->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The row stops at the first and last entry instead of wrapping. The new choice is
            // previewed at once in place of the previous preview, whose extent completionRange_
            // holds.
            const int row = std::clamp(completionList_->currentRow() + (key == Qt::Key_Up ? -1 : 1), 0, completionList_->count() - 1);
            completionList_->setCurrentRow(row);
            insertCompletion(completionList_->item(row)->text(), completionRange_, 0, false);
            return;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            finishCompletion(true, key == Qt::Key_Tab ? Qt::Key_Tab : Qt::Key_Return);
            return;
        }
        if (key == Qt::Key_Escape) {
            finishCompletion(false, Qt::Key_Escape);
            return;
        }
        // Any other key ends the list with the shown choice; subclasses learn which key it was.
        finishCompletion(true, key);
    }
    // The keypad flag is removed so that keys on the numeric pad match the same bindings as their
    // counterparts.
    const QString command = commandForKey(QKeySequence(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()))));
    if (!command.isEmpty()) {
        // The key counts as consumed whatever doCommand returns, so a bound key is not passed on
        // to the parent.
        doCommand(command);
        event->accept();
        restartCaretBlink();
        return;
    }
    const QString text = event->text();
    // Ctrl and Meta combinations are not text. Half of a surrogate pair is not printable by
    // itself, so surrogates are admitted explicitly; otherwise characters beyond the basic plane
    // could not be typed.
    if (!text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); })) {
        const qsizetype before = storage_->length();
        insertText(text);
        // Passes the net growth, not the typed length. One character typed over a selection of
        // three gives -2, and a refused insertion gives 0; substituteAfterTyping does nothing in
        // either case.
        substituteAfterTyping(text, storage_->length() - before);
        event->accept();
        restartCaretBlink();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- Editing --------------------------------------------------------------------------------

bool TextView::shouldChangeTextInRanges(const std::vector<TextRange>& ranges, const std::optional<QStringList>& replacements)
{
    // A read-only view refuses before the hook is asked; an editable view without a hook allows
    // the change.
    if (!editable_)
        return false;
    return !shouldChangeHook || shouldChangeHook(ranges, replacements);
}

void TextView::didChangeText()
{
    // The hook runs before the signal, so whatever it changes is already in place when receivers
    // of textChanged look at the text.
    if (didChangeHook)
        didChangeHook();
    emit textChanged();
}

// The ordinary route for an edit made by the view: replace, report, then bring the caret into
// view. It returns false with nothing changed when the edit is refused. Code that holds a batch
// open uses the unreported form and reports after closing the batch.
bool TextView::replaceCharacters(TextRange range, const AttributedString& text, TextUndoRecorder::Kind kind, const QString& actionName)
{
    if (!replaceCharactersUnreported(range, text, kind, actionName))
        return false;
    didChangeText();
    revealCaret();
    return true;
}

// Makes one replacement with its undo step but leaves the reporting to the caller. The order
// matters: permission first, then the recorder, which must read the old text from the storage,
// then the change itself, and last the caret, whose position is valid only in the new text.
bool TextView::replaceCharactersUnreported(TextRange range, const AttributedString& text, TextUndoRecorder::Kind kind,
    const QString& actionName)
{
    range = clampedRange(range, storage_->length());
    if (!shouldChangeTextInRanges({range}, QStringList{text.string()}))
        return false;
    recorder_->willReplace(range, text.length(), kind, actionName);
    // The old text is needed for the accessibility event after it has gone from the storage, so it
    // is copied beforehand, and only when an accessibility client is active.
    const QString replaced = QAccessible::isActive() ? string().mid(range.location, range.length) : QString();
    // Marks the selection changes of this edit as the view's own. storageEdited then leaves the
    // old selection alone, and setSelectedRanges does not close the typing step; without the flag
    // each typed character would become an undo step of its own.
    changingSelectionForEdit_ = true;
    storage_->replaceCharacters(range, text);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, static_cast<int>(range.location), replaced, text.string());
        QAccessible::updateAccessibility(&event);
    }
    setSelectedRange({range.location + text.length(), 0});
    changingSelectionForEdit_ = false;
    return true;
}

void TextView::insertText(const QString& text, TextRange replacementRange)
{
    // Plain text takes on the typing attributes, so it looks like the text it is typed next to.
    insertAttributedText(AttributedString(text, typingAttributes_), replacementRange);
}

void TextView::insertAttributedText(const AttributedString& text, TextRange replacementRange)
{
    if (hasMarkedText()) {
        // Committing a composition: the undo step replaces what the composition replaced.
        const TextRange marked = markedRange_;
        // Copied out, like the marked range, before the composition is ended.
        const AttributedString original = markedOriginal_;
        // Cleared before the storage is touched, so that the code called from here on sees no
        // composition under way.
        markedRange_ = NotFoundRange;
        storage_->beginEditing();
        // The original goes back first because the recorder copies what it finds in the storage.
        // If the preview still stood there, undo would bring back the preview instead of the text
        // that the composition replaced. The surrounding batch makes both replacements arrive as
        // one edit.
        storage_->replaceCharacters(marked, original);
        const TextRange target = replacementRange.isFound() ? replacementRange : TextRange{marked.location, original.length()};
        // If the change is refused, the restored original is what remains in the text.
        const bool replaced = replaceCharactersUnreported(target, text, TextUndoRecorder::Kind::typing);
        storage_->endEditing();
        // Reported once the batch is closed, so observers see the text and its layout together.
        if (replaced) {
            didChangeText();
            revealCaret();
        }
        return;
    }
    const TextRange range = replacementRange.isFound() ? replacementRange : selectedRange();
    replaceCharacters(range, text, TextUndoRecorder::Kind::typing);
}

// Shows or updates a composition: its text stands in the storage itself, at markedRange_, until it
// is committed or cancelled. The first call saves what it covers in markedOriginal_; later calls
// replace the previous composition and leave that saved text as it was. An empty text cancels.
void TextView::setMarkedText(const QString& text, TextRange selectedWithinMarked, TextRange replacementRange)
{
    if (!editable_)
        return;
    TextRange range;
    if (hasMarkedText()) {
        range = markedRange_;
    } else {
        range = replacementRange.isFound() ? replacementRange : selectedRange();
        range = clampedRange(range, storage_->length());
        markedOriginal_ = storage_->attributedSubstring(range);
    }
    // With neither text nor a composition under way there is nothing to show or to cancel.
    if (text.isEmpty() && !hasMarkedText())
        return;
    // Compositions change the storage without undo steps; the commit records one.
    changingSelectionForEdit_ = true;
    storage_->replaceCharacters(range, AttributedString(text, typingAttributes_));
    markedRange_ = text.isEmpty() ? NotFoundRange : TextRange{range.location, text.size()};
    // selectedWithinMarked counts from the start of the composition and is clamped to its text.
    // For a composition of 4 units at 10, a location of 9 puts the caret at 14 and leaves no room
    // for a length.
    const qsizetype caret = range.location + std::clamp<qsizetype>(selectedWithinMarked.location, 0, text.size());
    setSelectedRange({caret, std::clamp<qsizetype>(selectedWithinMarked.length, 0, range.location + text.size() - caret)});
    changingSelectionForEdit_ = false;
    // The replacement above has already removed the composition, so the original is inserted into
    // an empty range at its place and the caret goes after it.
    if (text.isEmpty()) {
        // An emptied composition puts back what it replaced.
        storage_->replaceCharacters({range.location, 0}, markedOriginal_);
        setSelectedRange({range.location + markedOriginal_.length(), 0});
    }
    viewport()->update();
}

// Ends a composition by committing what it shows. insertText takes the route for marked text, so
// the commit becomes a typing step over the original.
void TextView::unmarkText()
{
    if (!hasMarkedText())
        return;
    const TextRange marked = markedRange_;
    const QString text = storage_->string().mid(marked.location, marked.length);
    insertText(text, NotFoundRange);
}

// Deletes the selection, or without one the stretch between the caret and where the matching
// movement would take it. All such deletions count as typing, so a run of backspaces joins the
// open undo step.
void TextView::deleteBackwardOrForward(bool forward, bool word)
{
    TextRange range = selectedRange();
    if (range.length == 0) {
        const QString movement = forward ? (word ? "moveWordRight" : "moveRight") : (word ? "moveWordLeft" : "moveLeft");
        qsizetype other = offsetForMovement(movement, range.location);
        // Only a plain backspace departs from the movement. For a letter followed by one combining
        // accent, with the caret at 2, it sets other to 1 and removes just the accent, where
        // moveLeft would cross both.
        if (!forward && !word && range.location > 0) {
            // Backspace removes one code point of a cluster with combining marks, but a whole
            // surrogate pair and a whole CR LF.
            other = range.location - 1;
            const QString& text = string();
            if (other > 0 && text.at(other).isLowSurrogate() && text.at(other - 1).isHighSurrogate())
                --other;
            else if (other > 0 && text.at(other) == u'\n' && text.at(other - 1) == u'\r')
                --other;
        }
        range = {std::min(other, range.location), std::abs(other - range.location)};
    }
    // Reached with nothing to delete at either end of the text, where the movement returns the
    // caret's own position. Returning here avoids an empty undo step.
    if (range.length == 0)
        return;
    replaceCharacters(range, AttributedString(), TextUndoRecorder::Kind::typing);
}

void TextView::undo()
{
    // A composition is cancelled first: it is not in the undo history, and the steps hold
    // positions in the text without it.
    if (hasMarkedText())
        setMarkedText(QString(), {0, 0}, NotFoundRange);
    recorder_->breakCoalescing();
    // The change is reported while the manager still counts as undoing: observers leave a
    // change that undo made as it is (they would otherwise redo what was just undone).
    bool reported = false;
    undoManager_.undo([&] {
        reported = true;
        didChangeText();
    });
    // If the manager returned without running the callback, the report is made here instead.
    if (!reported)
        didChangeText();
}

void TextView::redo()
{
    // Closes the typing step, as undo does, so that typing afterwards starts a new one.
    recorder_->breakCoalescing();
    bool reported = false;
    undoManager_.redo([&] {
        reported = true;
        didChangeText();
    });
    if (!reported)
        didChangeText();
}

void TextView::storageEdited(const TextStorageEdit& edit)
{
    // A change of attributes moves no text, so the selection and the scroll range are left as they
    // are.
    if (!(edit.mask & EditedCharacters))
        return;

    // Keep the selection inside the text after edits made behind the view's back.
    if (!changingSelectionForEdit_) {
        // Each range is cut to the new length but not shifted with the text, and selectionChanged
        // is not emitted. Edits made by the view itself skip this, since they set the selection
        // directly after the change.
        std::vector<TextRange> ranges = selectedRanges_;
        for (TextRange& r : ranges)
            r = clampedRange(r, storage_->length());
        selectedRanges_ = ranges;
    }
    updateScrollBars();
}

// ---- Selection ------------------------------------------------------------------------------

void TextView::setSelectedRange(TextRange range)
{
    // Sets a finished selection of one range. It does not touch anchor_, which is why code that
    // extends a selection takes the caret as the anchor when the selection is empty.
    setSelectedRanges({range}, SelectionAffinity::downstream, false);
}

// Where changes of the selection come together. Ranges are cut to the text and sorted, and an
// unchanged result with the same affinity returns before anything is signalled or repainted.
// stillSelecting marks a selection that may go on changing, such as a drag or a run of caret keys.
void TextView::setSelectedRanges(const std::vector<TextRange>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    std::vector<TextRange> clean;
    for (TextRange r : ranges)
        clean.push_back(clampedRange(r, storage_->length()));
    // There is at least one range at all times: an empty list leaves a caret where the selection
    // began.
    if (clean.empty())
        clean.push_back({selectedRange().location, 0});
    std::sort(clean.begin(), clean.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    if (clean == selectedRanges_ && affinity == affinity_)
        return;
    const TextRange old = selectedRange();
    selectedRanges_ = clean;
    affinity_ = affinity;
    // A selection change that does not come from an edit closes the typing step, so typing
    // elsewhere cannot join it. goalX_ is kept while stillSelecting, which moveSelection passes so
    // that the column survives repeated Up and Down.
    if (!changingSelectionForEdit_) {
        recorder_->breakCoalescing();
        if (!stillSelecting)
            goalX_ = -1;
    }
    // Skipped for a non-empty selection that is still growing; mouseReleaseEvent catches up once
    // the drag is over.
    if (selectedRange().length == 0 || !stillSelecting)
        updateTypingAttributes();
    caretShown_ = true;
    // Both the old and the new place need painting: one to remove the caret or highlight, the
    // other to show it.
    repaintRange(old);
    repaintRange(selectedRange());
    emit selectionChanged();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, static_cast<int>(selectedRange().end()));
        QAccessible::updateAccessibility(&event);
    }
}

void TextView::setTypingAttributes(const AttributedString::Attributes& attributes)
{
    // The filter, when set, receives the current and the proposed attributes, and what it returns
    // is used.
    typingAttributes_ = shouldChangeTypingAttributes ? shouldChangeTypingAttributes(typingAttributes_, attributes) : attributes;
}

// New text continues the style of the character before the selection, or of the first character at
// the very start. In an empty document there is nothing to read, so the previous typing attributes
// stay.
void TextView::updateTypingAttributes()
{
    const TextRange r = selectedRange();
    const qsizetype source = r.location > 0 ? r.location - 1 : r.location;
    if (storage_->length() == 0)
        return;
    AttributedString::Attributes proposed = storage_->attributes(std::min(source, storage_->length() - 1));
    // Without this, text typed directly after a link or an attachment would become part of it.
    proposed.link.reset();
    proposed.attachment.reset();
    setTypingAttributes(proposed);
}

// Runs after a typed insertion to turn straight quotes or dashes into typographic ones. It needs a
// caret, text that has grown and no composition, since the positions passed on describe characters
// just inserted before the caret.
void TextView::substituteAfterTyping(const QString& typed, qsizetype inserted)
{
    if ((!automaticQuoteSubstitution && !automaticDashSubstitution) || inserted <= 0 || hasMarkedText()
        || selectedRange().length > 0)
        return;
    const std::optional<SmartPunctuation::Substitution> substitution = SmartPunctuation::afterTyping(string(),
        selectedRange().location, typed, inserted, automaticQuoteSubstitution, automaticDashSubstitution);
    if (!substitution)
        return;
    // An undo step of its own: undoing it gives back what was typed.
    recorder_->breakCoalescing();
    // The replacement keeps the style of the first character it replaces.
    const AttributedString replacement(substitution->replacement, storage_->attributes(substitution->range.location));
    if (replaceCharacters(substitution->range, replacement, TextUndoRecorder::Kind::other, tr("Substitution")))
        setSelectedRange({substitution->caret, 0});
    recorder_->breakCoalescing();
}

void TextView::selectAll()
{
    anchor_ = 0;
    setSelectedRange({0, storage_->length()});
}

// Moves the caret or the free end of the selection. The fixed end is anchor_: with anchor 5, a
// move to 3 selects {3, 2}, and a later move to 8 selects {5, 3}.
void TextView::moveSelection(qsizetype to, bool extend, SelectionAffinity affinity)
{
    to = std::clamp<qsizetype>(to, 0, storage_->length());
    if (!extend) {
        anchor_ = to;
        setSelectedRanges({{to, 0}}, affinity, true);
    } else {
        const TextRange r = selectedRange();
        // An empty selection restarts the anchor at the caret, because anchor_ may still hold a
        // place from an earlier selection.
        qsizetype anchor = r.length == 0 ? r.location : anchor_;
        if (extendSelectionHook) {
            // The hook may shift both ends, for instance to cover whole units. Its third argument
            // tells whether the free end moves forward, which is judged against where that end was
            // before.
            const qsizetype previous = r.location == anchor ? r.end() : r.location;
            std::tie(anchor, to) = extendSelectionHook(anchor, to, to > previous);
        }
        anchor_ = anchor;
        setSelectedRanges({{std::min(anchor, to), std::abs(to - anchor)}}, affinity, true);
    }
    followCaret_ = true;
    scrollRangeToVisible({to, 0});
}

// Turns caret following on as well as scrolling: paintEvent keeps bringing the caret into view
// after later layout changes, until scrolling by hand or by the wheel turns it off.
void TextView::revealCaret()
{
    followCaret_ = true;
    const TextRange selection = selectedRange();
    // The moving end of a selection is the one to show.
    scrollRangeToVisible({selection.location == anchor_ ? selection.end() : selection.location, 0});
}

// Finds where a movement leads from an offset without changing the selection. Moves at the edges
// of the text stay there, and -1 marks an unknown name. Vertical and page moves also use or set
// goalX_, and page moves scroll the view.
qsizetype TextView::offsetForMovement(const QString& movement, qsizetype from)
{
    const QString& text = string();
    auto clusterStep = [&](qsizetype offset, bool forward, QTextLayout::CursorMode mode) -> qsizetype {
        TextLayoutFragment* fragment = layoutManager_->layoutFragmentForOffset(offset);
        const TextRange paragraph = fragment->range();
        const int local = static_cast<int>(offset - paragraph.location);
        const QTextLayout& layout = fragment->textLayout();
        const int textLength = layout.text().size();
        if (forward) {
            // The laid-out text ends before the separator. In a paragraph {10, 6} holding five
            // letters and a newline, offset 15 is local 5, and the step goes to 16, the start of
            // the next paragraph.
            if (local >= textLength)
                return paragraph.end(); // over the separator into the next paragraph
            return paragraph.location + layout.nextCursorPosition(local, mode);
        }
        // At the start of a paragraph the step back crosses the separator of the one above: two
        // units for CR LF, otherwise one.
        if (local == 0)
            return std::max<qsizetype>(0, offset - (offset >= 2 && text.at(offset - 1) == u'\n' && text.at(offset - 2) == u'\r' ? 2 : 1));
        return paragraph.location + layout.previousCursorPosition(local, mode);
    };
    if (movement == u"moveLeft")
        return from > 0 ? clusterStep(from, false, QTextLayout::SkipCharacters) : 0;
    if (movement == u"moveRight")
        return from < text.size() ? clusterStep(from, true, QTextLayout::SkipCharacters) : text.size();
    if (movement == u"moveWordLeft")
        return from > 0 ? clusterStep(from, false, QTextLayout::SkipWords) : 0;
    if (movement == u"moveWordRight")
        return from < text.size() ? clusterStep(from, true, QTextLayout::SkipWords) : text.size();
    if (movement == u"moveToBeginningOfLine")
        return lineBoundary(from, false);
    if (movement == u"moveToEndOfLine")
        return lineBoundary(from, true);
    if (movement == u"moveToBeginningOfDocument")
        return 0;
    if (movement == u"moveToEndOfDocument")
        return text.size();
    if (movement == u"moveUp")
        return verticalMove(from, -1);
    if (movement == u"moveDown")
        return verticalMove(from, 1);
    if (movement == u"pageUp" || movement == u"pageDown")
        return pageMove(from, movement == u"pageUp" ? -1 : 1);
    return -1;
}

// Returns the start or the visible end of the laid-out line that holds an offset. At a wrap the
// same offset belongs to two lines, and affinity_ decides which of them is meant.
qsizetype TextView::lineBoundary(qsizetype offset, bool end)
{
    TextLayoutFragment* fragment = layoutManager_->layoutFragmentForOffset(offset);
    int line = 0;
    fragment->locationForCharacter(offset, &line, affinity_);
    const TextLineFragment& lf = fragment->lineFragments()[static_cast<std::size_t>(line)];
    if (!end)
        return lf.characterRange.location;
    // The line's range includes its separator or the spaces at which it wraps, so the end is
    // walked back over them. Spaces at the end of a paragraph's last line are kept, since the
    // caret can stand after them.
    qsizetype result = lf.characterRange.end();
    // Stop before the separator or before the space a wrapped line ends with.
    while (result > lf.characterRange.location && (isSeparator(string().at(result - 1))
               || (line + 1 < static_cast<int>(fragment->lineFragments().size()) && string().at(result - 1).isSpace())))
        --result;
    return result;
}

qsizetype TextView::verticalMove(qsizetype offset, int lines)
{
    // Line by line through the laid-out lines, so every visual line is a stop: whatever the
    // spacing between paragraphs and however low a line is (a line of hidden syntax), Down
    // reaches the next line and never maps back into the one it left.
    qsizetype paragraph = layoutManager_->paragraphIndexForOffset(offset);
    // A long paragraph may be laid out only in part: the lines around the caret are asked for.
    TextLayoutFragment* fragment = layoutManager_->layoutFragmentForOffset(offset);
    int line = 0;
    const QPointF at = fragment->locationForCharacter(offset, &line, affinity_);
    // The first vertical move fixes the column in container coordinates, so that it holds for
    // paragraphs whose frames begin at different places.
    if (goalX_ < 0)
        goalX_ = at.x() + fragment->frame().left();
    // Counting at least one line gives a fragment without lines a stop of its own.
    const auto lineCount = [](const TextLayoutFragment* f) { return std::max<int>(1, static_cast<int>(f->lineFragments().size())); };
    for (int i = 0; i < std::abs(lines); ++i) {
        if (lines > 0) {
            if (line + 1 < lineCount(fragment)) {
                ++line;
            } else if (paragraph + 1 < layoutManager_->paragraphCount()) {
                fragment = layoutManager_->layoutFragment(++paragraph);
                line = 0;
            } else {
                // Down from the last line goes to the end of the text, and Up from the first line
                // below goes to its start, instead of leaving the caret where it is.
                return storage_->length();
            }
        } else {
            if (line > 0) {
                --line;
            } else if (paragraph > 0) {
                // Up into the last line of the paragraph above: its end (the separator) is asked for.
                --paragraph;
                // A paragraph with another after it holds at least its separator, so end() - 1
                // lies inside it.
                fragment = layoutManager_->layoutFragmentForOffset(layoutManager_->paragraphRange(paragraph).end() - 1);
                line = lineCount(fragment) - 1;
            } else {
                return 0;
            }
        }
    }
    // The goal column is turned back into the fragment's own coordinates before the line is
    // searched.
    return fragment->characterIndexOnLine(line, goalX_ - fragment->frame().left());
}

double TextView::pageDistance(int direction)
{
    // The last line wholly shown comes to the top (Page Down), or the first one to the bottom
    // (Page Up): one screen of the laid-out text with a line of overlap.
    const double top = documentOffset().y();
    const double height = viewport()->height();
    const double bottom = top + height;
    // Lines can only be measured once they are laid out, and the walks below read the lines of the
    // visible stretch.
    layoutManager_->ensureLayout(QRectF(0, top, layoutManager_->containerWidth(), height));
    const double lineSpacing = QFontMetricsF(layoutManager_->defaultFont()).lineSpacing();
    // One screen less the insets and a line, used when no suitable line is found. The floor of 1
    // keeps a page move going in a very low view.
    const double fallback = std::max(1.0, height - 2 * inset_.height() - lineSpacing);
    const auto lineRects = [this](qsizetype paragraph) {
        std::vector<QRectF> rects;
        TextLayoutFragment* fragment = layoutManager_->layoutFragment(paragraph);
        for (const TextLineFragment& line : fragment->lineFragments())
            rects.push_back(line.typographicBounds.translated(fragment->frame().topLeft()));
        return rects;
    };
    // Walks up from the bottom to the lowest line wholly shown. With the view at 100 to 500 and
    // that line at 480 to 498, the distance is 380 and the line comes to the top. Less than a
    // quarter of the height would hardly move the page, so the fallback is taken instead; the half
    // pixel allows for rounding.
    if (direction > 0) {
        for (qsizetype i = layoutManager_->paragraphIndexAtY(bottom); i >= 0 && layoutManager_->paragraphTop(i) < bottom; --i) {
            const std::vector<QRectF> rects = lineRects(i);
            for (auto line = rects.rbegin(); line != rects.rend(); ++line) {
                if (line->bottom() <= bottom + 0.5)
                    return line->top() - top >= height / 4 ? line->top() - top : fallback;
            }
            // This paragraph reaches the top of the view, so none above it can hold a line that is
            // wholly shown.
            if (layoutManager_->paragraphTop(i) <= top)
                break;
        }
        return fallback;
    }
    // The mirror image for Page Up: with the view at 1000 to 1400 and the first whole line at 1010
    // to 1028, the distance is 372, which puts that line at the bottom of a view from 628 to 1028.
    for (qsizetype i = layoutManager_->paragraphIndexAtY(top); i < layoutManager_->paragraphCount() && layoutManager_->paragraphTop(i) < bottom; ++i) {
        for (const QRectF& line : lineRects(i)) {
            if (line.top() >= top - 0.5)
                return bottom - line.bottom() >= height / 4 ? bottom - line.bottom() : fallback;
        }
    }
    return fallback;
}

qsizetype TextView::pageMove(qsizetype offset, int direction)
{
    // The caret and the view move by the same distance, so the caret keeps its place on the
    // screen and no text is passed over unseen.
    if (goalX_ < 0)
        goalX_ = layoutManager_->caretRect(offset, affinity_).left();
    const double distance = direction * pageDistance(direction);
    // Lay out what the move passes over first, so the distance is measured on real lines.
    const QRectF caret = layoutManager_->caretRect(offset, affinity_);
    // The stretch runs from the caret to its target in either direction, hence the smaller of the
    // two tops and the absolute distance.
    layoutManager_->ensureLayout(QRectF(0, std::min(caret.top(), caret.top() + distance), layoutManager_->containerWidth(),
        std::abs(distance) + caret.height()));
    // The caret is measured a second time because laying out text above it may have moved it.
    const double y = layoutManager_->caretRect(offset, affinity_).center().y() + distance;
    // The new layout may have changed the document's height, and the bar would cut the new value
    // to its old range.
    updateScrollBars();
    followCaret_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(std::lround(distance)));
    layoutViewport();
    // A target beyond either end of the document gives the first or the last offset, so paging at
    // the edge still takes the caret all the way.
    if (y < 0)
        return 0;
    if (y >= layoutManager_->documentHeight())
        return storage_->length();
    return layoutManager_->characterIndexForPoint(QPointF(goalX_, y));
}

// Finds the word around an offset for a double click. In a paragraph "one two", offset 5 gives the
// boundaries 4 and 7, hence {4, 3}. An empty text gives an empty range.
TextRange TextView::wordRange(qsizetype offset) const
{
    const QString& text = string();
    if (text.isEmpty())
        return {0, 0};
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    // Word boundaries within the paragraph only: the finder analyses all the text it is given.
    const TextRange paragraph = layoutManager_->paragraphRange(layoutManager_->paragraphIndexForOffset(offset));
    const QString local = text.mid(paragraph.location, paragraph.length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, local);
    const qsizetype at = offset - paragraph.location;
    finder.setPosition(at);
    // At the beginning of a word the offset itself is the start; stepping back from there would
    // take in what precedes the word.
    qsizetype start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem) ? at : finder.toPreviousBoundary();
    // Looking for the start may have moved the finder, so it is put back before it looks for the
    // end.
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    // The finder returns -1 when there is no further boundary, which stands here for the edge of
    // the paragraph.
    if (start < 0)
        start = 0;
    if (end < 0)
        end = local.size();
    return {paragraph.location + start, end - start};
}

// ---- Mouse ----------------------------------------------------------------------------------

void TextView::selectByClickCount(qsizetype offset, int count, bool extend)
{
    // A single click selects an empty unit, two clicks a word, three or more a whole paragraph
    // with its separator.
    TextRange unit{offset, 0};
    if (count == 2)
        unit = wordRange(offset);
    else if (count >= 3)
        unit = layoutManager_->paragraphRange(layoutManager_->paragraphIndexForOffset(offset));
    if (!extend) {
        // Remembered as the unit that later dragging grows from.
        mouseUnit_ = unit;
        anchor_ = unit.location;
        setSelectedRanges({unit}, SelectionAffinity::downstream, true);
        followCaret_ = true; // a click puts the caret where the user looks
        return;
    }
    // Dragging selects whole units (characters, words, paragraphs) from the one first clicked.
    qsizetype start = std::min(mouseUnit_.location, unit.location);
    qsizetype end = std::max(mouseUnit_.end(), unit.end());
    // Dragging back past the first unit turns the anchor to its far side. With the word {4, 3}
    // clicked and the pointer over {0, 3}, the selection is {0, 7} and the anchor is 7, so the
    // clicked word stays selected.
    anchor_ = unit.location < mouseUnit_.location ? mouseUnit_.end() : mouseUnit_.location;
    if (extendSelectionHook) {
        // The hook needs the moving end and its direction, so the previous free end is worked out
        // from the selection that is still set.
        const TextRange r = selectedRange();
        const qsizetype previous = r.location == anchor_ ? r.end() : r.location;
        const qsizetype head = start == anchor_ ? end : start;
        const auto [anchor, moved] = extendSelectionHook(anchor_, head, head > previous);
        anchor_ = anchor;
        start = std::min(anchor, moved);
        end = std::max(anchor, moved);
    }
    setSelectedRanges({{start, end - start}}, affinity_, true);
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // Completion and composition are ended before the click is turned into an offset, because
    // finishing them can change the text under the pointer.
    if (isCompleting())
        finishCompletion(true, 0);
    if (hasMarkedText())
        unmarkText();
    const qsizetype offset = characterIndexForInsertion(event->position().toPoint());
    selectingWithMouse_ = true;
    if (event->modifiers() & Qt::ShiftModifier) {
        const TextRange r = selectedRange();
        // Shift extends from the existing anchor. An empty unit there makes further dragging go by
        // single characters from the same place.
        const qsizetype anchor = r.length == 0 ? r.location : anchor_;
        mouseUnit_ = {anchor, 0};
        clickCount_ = 1;
        selectByClickCount(offset, 1, true);
        return;
    }
    // A press soon after a double click is the third click of a triple click.
    const bool triple = sinceDoubleClick_.isValid()
        && sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // Used up by this press, so a fourth quick press counts as a single click again.
    sinceDoubleClick_.invalidate();
    if (triple) {
        clickCount_ = 3;
        selectByClickCount(offset, 3, false);
        return;
    }
    const QVariant link = storage_->attribute(AttributeName::link, offset);
    // A link that the handler takes leaves the caret and selection as they were, and no drag
    // begins.
    if (link.isValid() && clickedOnLink && clickedOnLink(link, offset)) {
        selectingWithMouse_ = false;
        return;
    }
    clickCount_ = 1;
    selectByClickCount(offset, 1, false);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // Kept for mouseMoveEvent, so that dragging on from a double click selects word by word.
    clickCount_ = 2;
    selectingWithMouse_ = true;
    selectByClickCount(characterIndexForInsertion(event->position().toPoint()), 2, false);
    sinceDoubleClick_.start();
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves that did not begin with a selecting press, such as one on a handled link, are left to
    // the base class.
    if (!selectingWithMouse_ || !(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    const qsizetype offset = characterIndexForInsertion(event->position().toPoint());
    selectByClickCount(offset, clickCount_, true);
    scrollRangeToVisible({offset, 0});
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (selectingWithMouse_ && event->button() == Qt::LeftButton) {
        selectingWithMouse_ = false;
        // During the drag the typing attributes were not kept up to date for a non-empty
        // selection, so they are read now. The signal is repeated to let receivers act on the
        // finished selection.
        updateTypingAttributes();
        emit selectionChanged();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// ---- Geometry -------------------------------------------------------------------------------

QPointF TextView::documentOffset() const
{
    // Container coordinates = view coordinates + this.
    return QPointF(-inset_.width(), verticalScrollBar()->value() - inset_.height());
}

qsizetype TextView::characterIndexForInsertion(QPoint viewPoint)
{
    // With the bar at 50 and an inset height of 10, a point at view y 5 lies at container y 45.
    return layoutManager_->characterIndexForPoint(QPointF(viewPoint) + documentOffset());
}

QRectF TextView::caretRectInView()
{
    return layoutManager_->caretRect(selectedRange().location, affinity_).translated(-documentOffset());
}

QRectF TextView::firstRectForCharacterRange(TextRange range)
{
    // A range over several lines has several segments, and just the first is returned. A range
    // without segments gives a null rectangle.
    const auto segments = layoutManager_->textSegments(range);
    return segments.empty() ? QRectF() : segments.front().translated(-documentOffset());
}

void TextView::setTextContainerInset(QSizeF inset)
{
    inset_ = inset;
    // The inset takes part in both the container's width and the scroll range, so each is worked
    // out again.
    layoutManager_->setContainerWidth(viewport()->width() - 2 * inset_.width());
    updateScrollBars();
    viewport()->update();
}

double TextView::documentFrameHeight() const
{
    return layoutManager_->documentHeight() + 2 * inset_.height();
}

void TextView::updateScrollBars()
{
    const int page = viewport()->height();
    const int total = static_cast<int>(std::ceil(documentFrameHeight()));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(static_cast<int>(QFontMetricsF(font()).lineSpacing()));
    // A document of 1000 in a view of 400 scrolls from 0 to 600; one that fits gets the range 0 to
    // 0. The height may include estimates for paragraphs not laid out, so this is called again
    // after layout.
    verticalScrollBar()->setRange(0, std::max(0, total - page));
}

void TextView::layoutViewport()
{
    // Laying out paragraphs above the first visible one changes their heights; keep that
    // paragraph where it is on screen.
    const double top = documentOffset().y();
    const qsizetype anchor = layoutManager_->paragraphIndexAtY(std::max(0.0, top));
    // Zero or negative when the paragraph starts at or above the top edge. Say the top is 210 and
    // the paragraph moves from 200 to 230: the offset is -10, the shift is 230 - 210 + 10 = 30,
    // and the bar moves down by 30.
    const double anchorOffset = layoutManager_->paragraphTop(anchor) - top;
    layoutManager_->ensureLayout(QRectF(0, std::max(0.0, top), layoutManager_->containerWidth(), viewport()->height()));
    const double shift = layoutManager_->paragraphTop(anchor) - top - anchorOffset;
    updateScrollBars();
    // The bar holds whole pixels, so a smaller shift is left alone.
    if (std::abs(shift) >= 1) {
        // The text does not move on screen, so the correction is not announced as a scroll.
        const QSignalBlocker blocker(verticalScrollBar());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(std::round(shift)));
        // The corrected position may show a stretch that the first request did not cover.
        layoutManager_->ensureLayout(QRectF(0, std::max(0.0, documentOffset().y()), layoutManager_->containerWidth(), viewport()->height()));
        updateScrollBars();
    }
}

void TextView::scrollRangeToVisible(TextRange range)
{
    // Twice: scrolling lays out the paragraphs that come into view, which can move the target.
    for (int pass = 0; pass < 2; ++pass) {
        layoutManager_->ensureLayout(range);
        const auto segments = layoutManager_->textSegments(range);
        // No segments means no place to scroll to.
        if (segments.empty())
            return;
        // All lines of the range are joined into one rectangle, so the view aims to show the whole
        // of it.
        QRectF target = segments.front();
        for (const QRectF& s : segments)
            target |= s;
        updateScrollBars();
        const double top = documentOffset().y() + inset_.height(); // the first visible container y
        const double bottom = top + viewport()->height() - 2 * inset_.height();
        // The top edge is tested first, so a range taller than the view that starts above it is
        // shown from its beginning. With the visible top at 100 and the target at 80, the value
        // falls by 20.
        int value = verticalScrollBar()->value();
        if (target.top() < top)
            value -= static_cast<int>(std::ceil(top - target.top()));
        else if (target.bottom() > bottom)
            value += static_cast<int>(std::ceil(target.bottom() - bottom));
        // Already in view: the second pass usually ends here.
        if (value == verticalScrollBar()->value())
            return;
        verticalScrollBar()->setValue(value);
        layoutViewport();
    }
}

// An empty range repaints just its caret or its paragraph's band; any other range repaints the
// whole viewport.
void TextView::repaintRange(TextRange range)
{
    if (range.length == 0) {
        TextLayoutManager& layout = *layoutManager_;
        const qsizetype index = layout.paragraphCount() > 0 ? layout.paragraphIndexForOffset(range.location) : -1;
        if (index >= 0 && !layout.isLaidOut(index)) {
            // A paragraph without a layout was edited or restyled since it was drawn, and repaints
            // whole once laid out again: its band where it now lies will do, and laying it out
            // here only to find the caret would lay it out once more after the restyle.
            const double top = layout.paragraphTop(index) - documentOffset().y();
            viewport()->update(QRectF(0, top, viewport()->width(), layout.paragraphHeight(index)).adjusted(0, -1, 0, 1).toAlignedRect());
            return;
        }
        // At a wrap the caret may have been drawn at the end of one line or the start of the next,
        // and affinity_ may have changed since, so both places are repainted. The margin of 2
        // covers the caret's width of 1.5.
        for (const SelectionAffinity side : {SelectionAffinity::upstream, SelectionAffinity::downstream}) {
            const QRectF caret = layoutManager_->caretRect(range.location, side).translated(-documentOffset());
            viewport()->update(caret.adjusted(-2, -1, 2, 1).toAlignedRect());
        }
        return;
    }
    viewport()->update();
}

namespace {

// Where a range of the text before an edit lies after it: a stretch the edit replaced becomes the
// replacement, everything after it moves by the change in length.
TextRange mappedThroughEdit(TextRange range, const TextStorageEdit& edit)
{
    const qsizetype start = edit.range.location;
    // The edit holds its range in the new text, so the old end comes from taking off the change.
    // Replacing {4, 2} by five units gives the range {4, 5} and a change of 3, hence 9 - 3 = 6.
    const qsizetype oldEnd = edit.range.end() - edit.changeInLength;
    const auto map = [&](qsizetype at, bool isEnd) {
        // A start at the edit's beginning stays, while an end there goes on to the cases below and
        // so takes in the replacement. With {4, 2} replaced by five units, {2, 8} becomes {2, 11}.
        if (at < start || (at == start && !isEnd))
            return at;
        if (at >= oldEnd)
            return at + edit.changeInLength;
        return isEnd ? edit.range.end() : start;
    };
    const qsizetype from = map(range.location, false);
    return {from, std::max(from, map(range.end(), true)) - from};
}

// Ranges that merely meet do not touch, except that an empty range touches paragraphs on both
// sides: {10, 0} touches {5, 5} and {10, 4}. A deletion leaves such an empty range, and both
// neighbours may need painting.
bool touches(TextRange range, TextRange paragraph)
{
    return (range.location < paragraph.end() && paragraph.location < range.end())
        || (range.length == 0 && paragraph.location <= range.location && range.location <= paragraph.end());
}

// The region of the paint under way, while it asks for the bands of this turn's edits.
const QRegion* paintingRegion = nullptr;

} // namespace

void TextView::noteEditBeforeLayout(const TextStorageEdit& edit)
{
    if (!(edit.mask & EditedCharacters))
        return;
    // The stretch collected from earlier edits is in positions of the text before this one, so it
    // is carried over before the next invalidation joins it.
    if (changedText_)
        changedText_ = mappedThroughEdit(*changedText_, edit);
    const qsizetype oldEnd = edit.range.end() - edit.changeInLength;
    for (DrawnParagraph& paragraph : drawnParagraphs_) {
        // For drawn starts 0, 10 and 20, deleting 8 units at 5 gives an old end of 13: 0 stays, 10
        // becomes -1 and 20 becomes 12. A start at the edit's own position stays, since a
        // paragraph still begins there.
        if (paragraph.start > edit.range.location && paragraph.start >= oldEnd)
            paragraph.start += edit.changeInLength;
        else if (paragraph.start > edit.range.location)
            paragraph.start = -1; // inside what the edit replaced: drawn anew
    }
}

void TextView::noteLayoutInvalidated(TextRange range)
{
    range = clampedRange(range, storage_->length());
    // Several invalidations before the next update grow into one stretch that spans them all,
    // including any text between them.
    if (changedText_) {
        const qsizetype from = std::min(changedText_->location, range.location);
        changedText_ = TextRange{from, std::max(changedText_->end(), range.end()) - from};
    } else {
        changedText_ = range;
    }
    // With no valid record of the last paint there is nothing to compare against, so everything is
    // repainted.
    if (!drawnValid_) {
        viewport()->update();
        return;
    }
    // One queued call serves all the edits made before it runs.
    if (bandsPending_)
        return;
    bandsPending_ = true;
    // Before the window repaints (its request is posted at a lower priority), once every edit of
    // this turn is in: the bands are known only after the touched paragraphs are laid out again.
    QMetaObject::invokeMethod(this, [this] { updateChangedBands(); }, Qt::QueuedConnection);
}

void TextView::updateChangedBands()
{
    // Cleared before any return, so that a later invalidation can queue a new call. When a paint
    // has already dealt with the changes, the queued call finds changedText_ empty and ends on the
    // next test.
    bandsPending_ = false;
    if (!changedText_)
        return;
    if (!drawnValid_ || !isVisible()) {
        changedText_.reset();
        viewport()->update();
        return;
    }
    // The comparison below needs final positions and heights for the visible paragraphs.
    layoutViewport();
    const QPointF offset = documentOffset();
    // After a scroll or a change of size the pixels on screen no longer match the recorded places,
    // so bands would be wrong and the whole viewport is asked for.
    if (offset != drawnOffset_ || viewport()->size() != drawnSize_ || layoutManager_->containerWidth() != drawnWidth_) {
        changedText_.reset();
        viewport()->update();
        return;
    }
    // Taken after the layout above, so an invalidation reported during it is included.
    const TextRange changed = *changedText_;
    changedText_.reset();
    TextLayoutManager& layout = *layoutManager_;
    const double top = std::max(0.0, offset.y());
    const double bottom = offset.y() + viewport()->height();
    QRegion bands;
    // Bands are given in container coordinates and turned into view ones: 120 to 140 with an
    // offset of 100 becomes a strip 20 high at y 20. Empty bands are dropped.
    const auto addBand = [&](double from, double to) {
        if (to > from)
            bands += QRectF(0, from - offset.y(), viewport()->width(), to - from).toAlignedRect();
    };
    // The lowest edge drawn last time, compared with the new lowest edge to find space that the
    // text has left or taken up.
    double drawnEnd = 0;
    for (const DrawnParagraph& drawn : drawnParagraphs_)
        drawnEnd = std::max(drawnEnd, drawn.top + drawn.height);
    double end = 0;
    // The drawn paragraphs still known are in text order (those an edit replaced start at -1),
    // as are the paragraphs walked here: one pass over both, since a screen may hold thousands
    // of hidden lines.
    std::size_t next = 0;
    if (layout.paragraphCount() > 0)
        for (qsizetype i = layout.paragraphIndexAtY(top); i < layout.paragraphCount() && layout.paragraphTop(i) < bottom; ++i) {
            const TextRange range = layout.paragraphRange(i);
            const double paragraphTop = layout.paragraphTop(i);
            const double height = layout.paragraphHeight(i);
            end = paragraphTop + height;
            // Passes drawn entries that start before this paragraph; since both sequences ascend,
            // they cannot match a later one either.
            while (next < drawnParagraphs_.size() && drawnParagraphs_[next].start < range.location)
                ++next;
            bool drawnSame = false;
            // Looks for an entry with the same start, top and height. Entries marked -1 may stand
            // between, and the test on the start lets the search step over them.
            for (std::size_t j = next; j < drawnParagraphs_.size() && drawnParagraphs_[j].start <= range.location && !drawnSame; ++j)
                drawnSame = drawnParagraphs_[j].start == range.location && drawnParagraphs_[j].top == paragraphTop
                    && drawnParagraphs_[j].height == height;
            // An unchanged paragraph at its old place is already right on screen. One that only
            // moved needs painting too, although its text is the same.
            if (touches(changed, range) || !drawnSame)
                addBand(paragraphTop, paragraphTop + height);
        }
    // What lies below the last paragraph, when the end of the text moved.
    if (end != drawnEnd)
        addBand(std::min(end, drawnEnd), bottom);
    // The container's inset and what a paragraph draws beyond its frame stay with it.
    if (bands.isEmpty())
        return;
    // The bands are merged into one rectangle, widened by the inset's height and cut to the
    // viewport. What the current paint covers is taken out, so just the remainder is requested.
    const QRegion wanted = QRegion(bands.boundingRect().adjusted(0, -int(std::ceil(inset_.height())), 0,
                                       int(std::ceil(inset_.height()))) & viewport()->rect())
        - (paintingRegion ? *paintingRegion : QRegion());
    if (!wanted.isEmpty())
        viewport()->update(wanted);
}

// Records what the screen now shows, as the basis for the next comparison. Starts are text
// offsets, which noteEditBeforeLayout keeps up to date; tops and heights are container coordinates
// as painted.
void TextView::rememberDrawnParagraphs()
{
    drawnParagraphs_.clear();
    drawnOffset_ = documentOffset();
    drawnSize_ = viewport()->size();
    drawnWidth_ = layoutManager_->containerWidth();
    TextLayoutManager& layout = *layoutManager_;
    const double top = std::max(0.0, drawnOffset_.y());
    const double bottom = drawnOffset_.y() + viewport()->height();
    if (layout.paragraphCount() > 0)
        for (qsizetype i = layout.paragraphIndexAtY(top); i < layout.paragraphCount() && layout.paragraphTop(i) < bottom; ++i)
            drawnParagraphs_.push_back({layout.paragraphRange(i).location, layout.paragraphTop(i), layout.paragraphHeight(i)});
    drawnValid_ = true;
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    TextLayoutManager& layout = *layoutManager_;
    const double width = std::max(1.0, viewport()->width() - 2 * inset_.width());
    const double top = documentOffset().y();
    // With the same width, no text or the view at the top, there is no place to hold, so the width
    // is set without anchoring.
    if (width == layout.containerWidth() || layout.paragraphCount() == 0 || top <= 0) {
        layout.setContainerWidth(width);
        updateScrollBars();
        return;
    }
    // A new width drops every layout and turns every height into an estimate, so the same scroll
    // offset would show other text: the paragraph at the top of the view stays there, as far
    // into it as it was.
    const qsizetype index = layout.paragraphIndexAtY(top);
    const qsizetype anchor = layout.paragraphRange(index).location;
    const double height = layout.paragraphHeight(index);
    // The position inside the paragraph is kept as a fraction because its height changes. A top of
    // 250 in a paragraph at 200 with height 100 gives 0.5; if it is then at 320 with height 160,
    // the new top is 400.
    const double into = height > 0 ? (top - layout.paragraphTop(index)) / height : 0;
    layout.setContainerWidth(width);
    const auto anchoredTop = [&] {
        const qsizetype now = layout.paragraphIndexForOffset(anchor);
        return layout.paragraphTop(now) + into * layout.paragraphHeight(now);
    };
    // The anchor paragraph gets its real height first, since the fraction would otherwise be
    // applied to an estimate.
    layout.ensureLayout(TextRange{anchor, 0});
    // What will be shown is laid out before the view moves there, so that whoever follows the
    // scroll finds it laid out; laying out above the anchor moves it, so it is measured again.
    layout.ensureLayout(QRectF(0, anchoredTop(), width, viewport()->height()));
    // The bar's value includes the inset's height, which documentOffset takes off again.
    const int value = static_cast<int>(std::lround(anchoredTop() + inset_.height()));
    QScrollBar* bar = verticalScrollBar();
    {
        // Only the final position is reported, not one the new range passes through.
        const QSignalBlocker blocker(bar);
        updateScrollBars();
    }
    bar->setValue(value);
}

void TextView::scrollContentsBy(int, int)
{
    // Repaints everything instead of shifting pixels, since paintEvent draws from the current
    // offset.
    viewport()->update();
}

// ---- Drawing --------------------------------------------------------------------------------

void TextView::wheelEvent(QWheelEvent* event)
{
    followCaret_ = false;
    QAbstractScrollArea::wheelEvent(event);
}

void TextView::paintEvent(QPaintEvent* event)
{
    // A paint that comes before the bands of this turn's edits were asked for asks for them now,
    // against what was drawn before it.
    if (changedText_) {
        // What this paint draws is not asked for again: a request made while painting comes back
        // as a second paint of its own.
        const QRegion painting = event->region();
        // Points at a local, so it is set for just this one call and cleared right after it.
        paintingRegion = &painting;
        updateChangedBands();
        paintingRegion = nullptr;
    }
    layoutViewport();
    // Restyling after an edit or a change of mode moves lines; the caret the user was working
    // at stays in view until they scroll away from it.
    if (followCaret_) {
        // Bringing the caret into view may scroll, and then the requested region no longer matches
        // what the view shows. This paint stops without drawing or recording, and a full one is
        // requested.
        const QPoint before(horizontalScrollBar()->value(), verticalScrollBar()->value());
        revealCaret();
        if (QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) != before) {
            viewport()->update();
            return;
        }
    }
    QPainter painter(viewport());
    const QRectF dirty = QRectF(event->rect());
    // Paint in container coordinates.
    painter.translate(-documentOffset());
    const QRectF rect = dirty.translated(documentOffset());
    // Each layer covers the one before: background, highlight, text, caret. Drawn the other way
    // round, the highlight would hide the text.
    drawViewBackground(painter, rect);
    drawSelection(painter, rect);
    drawText(painter, rect);
    drawInsertionPoint(painter);
    // Comes last, so that it describes the layout that the drawing above used.
    rememberDrawnParagraphs();
}

void TextView::drawViewBackground(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, palette().color(QPalette::Base));
    // Stored background colours.
    const qsizetype first = layoutManager_->paragraphIndexAtY(rect.top());
    // Starts at the paragraph at the top of the dirty area and stops at the first one below it, so
    // the cost depends on what is shown, not on the document's length.
    for (qsizetype i = first; i < layoutManager_->paragraphCount() && layoutManager_->paragraphTop(i) < rect.bottom(); ++i) {
        TextLayoutFragment* fragment = layoutManager_->layoutFragment(i);
        storage_->attributedString().enumerateAttribute(AttributeName::backgroundColor, fragment->range(),
            [&](const QVariant& value, TextRange part) {
                if (value.isValid())
                    for (const QRectF& r : fragment->rectsForRange(part))
                        painter.fillRect(r.translated(fragment->frame().topLeft()), value.value<QColor>());
                return true;
            });
    }
}

void TextView::drawSelection(QPainter& painter, const QRectF& rect)
{
    // The highlight takes the inactive colour when the view lacks focus; the focus handlers
    // repaint the viewport for that reason.
    const QColor colour = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    for (const TextRange& range : selectedRanges_) {
        if (range.length == 0)
            continue;
        for (const QRectF& segment : layoutManager_->textSegments(range))
            if (segment.intersects(rect))
                painter.fillRect(segment, colour);
    }
}

void TextView::drawText(QPainter& painter, const QRectF& rect)
{
    const QColor foreground = palette().color(QPalette::Text);
    const QColor highlighted = palette().color(QPalette::HighlightedText);
    const qsizetype first = layoutManager_->paragraphIndexAtY(rect.top());
    for (qsizetype i = first; i < layoutManager_->paragraphCount() && layoutManager_->paragraphTop(i) < rect.bottom(); ++i) {
        TextLayoutFragment* fragment = layoutManager_->layoutFragment(i);
        TextDrawContext context;
        context.origin = fragment->frame().topLeft();
        context.dirtyRect = rect;
        context.defaultForeground = foreground;
        // The overlays begin with the layout manager's formats, then come spelling, selection and
        // composition. Their positions count from the paragraph's start, not from the document's.
        context.overlays = layoutManager_->renderingFormats(fragment->range());
        const TextRange paragraph = fragment->range();
        spelling_->addFormats(paragraph, context.overlays);
        for (const TextRange& range : selectedRanges_) {
            // The part of the selection inside this paragraph: for a paragraph {10, 20} and a
            // selection {25, 10} it runs from 25 to 30, giving an overlay at 15 of length 5.
            const qsizetype start = std::max(range.location, paragraph.location);
            const qsizetype end = std::min(range.end(), paragraph.end());
            if (range.length > 0 && start < end) {
                QTextCharFormat format;
                format.setForeground(highlighted);
                context.overlays.push_back({static_cast<int>(start - paragraph.location), static_cast<int>(end - start), format});
            }
        }
        // The underline shows which text is still being composed; it covers the part of the marked
        // range in this paragraph.
        if (hasMarkedText()) {
            const qsizetype start = std::max(markedRange_.location, paragraph.location);
            const qsizetype end = std::min(markedRange_.end(), paragraph.end());
            if (start < end) {
                QTextCharFormat format;
                format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
                context.overlays.push_back({static_cast<int>(start - paragraph.location), static_cast<int>(end - start), format});
            }
        }
        fragment->draw(painter, context);
    }
}

void TextView::drawInsertionPoint(QPainter& painter)
{
    // The caret shows only in an editable view with focus and an empty selection, during the shown
    // half of the blink.
    if (!caretShown_ || selectedRange().length > 0 || !hasFocus() || !editable_)
        return;
    const QRectF caret = layoutManager_->caretRect(selectedRange().location, affinity_);
    painter.fillRect(QRectF(caret.left(), caret.top(), 1.5, caret.height()), palette().color(QPalette::Text));
}

void TextView::restartCaretBlink()
{
    // Shows the caret at once and starts a full interval anew, so it does not vanish while the
    // user types. A flash time of zero means no blinking: the timer is not started and the caret
    // stays on.
    caretShown_ = true;
    if (hasFocus() && QGuiApplication::styleHints()->cursorFlashTime() > 0)
        caretTimer_.start();
}

void TextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Without focus no caret is drawn, so the timer would only cause needless repaints.
    caretTimer_.stop();
    viewport()->update();
}

// ---- Input methods --------------------------------------------------------------------------

void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!editable_) {
        event->ignore();
        return;
    }
    TextRange replacement = NotFoundRange;
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        // The event gives its replacement relative to the composition, or to the selection's start
        // when there is none. With a base of 20, a start of -3 and a length of 3 name {17, 3}.
        const qsizetype base = hasMarkedText() ? markedRange_.location : selectedRange().location;
        replacement = clampedRange({base + event->replacementStart(), event->replacementLength()}, storage_->length());
    }
    // The commit goes in before the new preedit text, as one event may carry both. The second
    // condition covers an event that removes text while it ends a composition without committing
    // any.
    if (!event->commitString().isEmpty() || (event->preeditString().isEmpty() && hasMarkedText() && replacement.isFound())) {
        insertText(event->commitString(), replacement);
        // Used up by the commit, so a following composition starts at the new caret.
        replacement = NotFoundRange;
    }
    // An empty preedit while a composition still stands reaches setMarkedText too, which cancels
    // it and restores the original. After a commit nothing is marked any more, so this is skipped.
    if (!event->preeditString().isEmpty() || hasMarkedText()) {
        // The caret goes to the end of the preedit text unless the event carries a cursor
        // attribute.
        TextRange selectedWithin{event->preeditString().size(), 0};
        for (const QInputMethodEvent::Attribute& a : event->attributes())
            if (a.type == QInputMethodEvent::Cursor)
                selectedWithin = {a.start, 0};
        setMarkedText(event->preeditString(), selectedWithin, replacement);
    }
    event->accept();
    restartCaretBlink();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The caret's rectangle comes from a method that is not const, while Qt declares this query
    // const.
    auto* self = const_cast<TextView*>(this);
    const TextRange selection = selectedRange();
    const qsizetype paragraphIndex = layoutManager_->paragraphIndexForOffset(selection.location);
    const TextRange paragraph = layoutManager_->paragraphRange(paragraphIndex);
    switch (query) {
    case Qt::ImEnabled:
        return editable_;
    case Qt::ImCursorRectangle:
        // The rectangle is relative to the viewport, so its position inside the widget is added.
        return self->caretRectInView().translated(viewport()->pos()).toAlignedRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        // Input methods see the paragraph as the surrounding text, so positions count from its
        // start: with a paragraph at 100 and a selection {110, 5}, the cursor is 15 and the anchor
        // 10. The selection's end is given as the cursor whichever way it was extended.
        return static_cast<int>(selection.end() - paragraph.location);
    case Qt::ImAnchorPosition:
        return static_cast<int>(selection.location - paragraph.location);
    case Qt::ImSurroundingText:
        return string().mid(paragraph.location, paragraph.length);
    case Qt::ImCurrentSelection:
        return string().mid(selection.location, selection.length);
    case Qt::ImAbsolutePosition:
        return static_cast<qlonglong>(selection.end());
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Clipboard ------------------------------------------------------------------------------

void TextView::copy()
{
    const TextRange r = selectedRange();
    // An empty selection leaves the pasteboard as it was.
    if (r.length == 0)
        return;
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.declareTypes({Pasteboard::stringType});
    pasteboard.setString(string().mid(r.location, r.length), Pasteboard::stringType);
}

void TextView::cut()
{
    if (selectedRange().length == 0 || !editable_)
        return;
    // The copy is made before the deletion is put to the change hook, so the text is on the
    // pasteboard even when the hook refuses.
    copy();
    replaceCharacters(selectedRange(), AttributedString(), TextUndoRecorder::Kind::other, QStringLiteral("Cut"));
}

void TextView::paste()
{
    pasteAsPlainText();
}

void TextView::pasteAsPlainText()
{
    const std::optional<QString> text = Pasteboard::general().string(Pasteboard::stringType);
    if (!text || text->isEmpty())
        return;
    // The paste is an undo step of its own, apart from typing before and after it.
    recorder_->breakCoalescing();
    replaceCharacters(selectedRange(), AttributedString(*text, typingAttributes_), TextUndoRecorder::Kind::other, QStringLiteral("Paste"));
    recorder_->breakCoalescing();
}

// ---- Completion -----------------------------------------------------------------------------

TextRange TextView::rangeForUserCompletion() const
{
    // The word begins where letters, digits and underscores before the selection begin: with the
    // caret at 10 after "x = foo_ba", the range is {4, 6}. A selection is included up to its end.
    const TextRange r = selectedRange();
    qsizetype start = r.location;
    while (start > 0 && (string().at(start - 1).isLetterOrNumber() || string().at(start - 1) == u'_'))
        --start;
    return {start, r.end() - start};
}

QStringList TextView::completionsForPartialWordRange(TextRange range, int* indexOfSelectedItem)
{
    // Preset to the first entry, so that a hook which ignores the index still leaves a valid
    // choice.
    if (indexOfSelectedItem)
        *indexOfSelectedItem = 0;
    return completionsHook ? completionsHook(range, indexOfSelectedItem) : QStringList();
}

void TextView::insertCompletion(const QString& word, TextRange range, int movement, bool isFinal)
{
    // Previews replace the partial word without an undo step; the final choice makes one.
    if (!isFinal) {
        changingSelectionForEdit_ = true;
        storage_->replaceCharacters(range, AttributedString(word, typingAttributes_));
        // Follows the preview's length, so that the next preview or the final choice replaces
        // exactly this one.
        completionRange_ = {range.location, word.size()};
        setSelectedRange({range.location + word.size(), 0});
        changingSelectionForEdit_ = false;
        return;
    }
    // The partial word is put back first, so the undo step records that and not the last preview.
    // Undo then returns to what the user had typed.
    changingSelectionForEdit_ = true;
    storage_->replaceCharacters(range, AttributedString(completionOriginal_, typingAttributes_));
    changingSelectionForEdit_ = false;
    const TextRange original{range.location, completionOriginal_.size()};
    // Escape keeps the restored word with the caret after it; other movements make the choice as
    // an ordinary edit, which the hook may refuse.
    if (movement == Qt::Key_Escape)
        setSelectedRange({original.end(), 0});
    else
        replaceCharacters(original, AttributedString(word, typingAttributes_), TextUndoRecorder::Kind::other, QStringLiteral("Completion"));
}

bool TextView::isCompleting() const
{
    // The list is kept and hidden between uses, so its visibility tells whether a completion is
    // under way.
    return completionList_ && completionList_->isVisible();
}

void TextView::complete()
{
    if (!editable_)
        return;
    const TextRange range = rangeForUserCompletion();
    if (!range.isFound())
        return;
    int selected = 0;
    const QStringList words = completionsForPartialWordRange(range, &selected);
    if (words.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Created on first use as a child of the viewport, which deletes it. It takes no focus, so
    // keys still reach keyPressEvent, which steers the list.
    if (!completionList_) {
        completionList_ = new QListWidget(viewport());
        completionList_->setFocusPolicy(Qt::NoFocus);
        completionList_->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(completionList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            completionList_->setCurrentItem(item);
            insertCompletion(item->text(), completionRange_, 0, false);
            finishCompletion(true, Qt::Key_Return);
        });
    }
    completionList_->clear();
    completionList_->addItems(words);
    // Saved before the first preview overwrites it.
    completionOriginal_ = string().mid(range.location, range.length);
    completionRange_ = range;
    const QRectF caret = caretRectInView();
    const int rowHeight = completionList_->sizeHintForRow(0);
    // Shows eight rows at most: 20 words with rows of 18 give 8 * 18 + 4 = 148.
    const int height = std::min<int>(8, static_cast<int>(words.size())) * rowHeight + 4;
    const int width = std::max(160, completionList_->sizeHintForColumn(0) + 24);
    // Below the caret, or above it when the room below is too small and there is more above.
    const int below = static_cast<int>(caret.bottom()) + 2;
    const int above = static_cast<int>(caret.top()) - 2 - height;
    const int roomBelow = viewport()->height() - below;
    const int roomAbove = static_cast<int>(caret.top()) - 2;
    // In a view 400 high with the caret from 282 to 298 and a list of 148, there is room for 100
    // below and 280 above, so the list goes to 132.
    const int top = roomBelow >= height || roomBelow >= roomAbove ? below : std::max(0, above);
    const int left = std::max(0, std::min(static_cast<int>(caret.left()), viewport()->width() - width));
    completionList_->setGeometry(left, top, width, height);
    completionList_->show();
    completionList_->raise();
    // An index outside the list, such as -1 for no choice, is brought to the nearest row.
    const int row = std::clamp(selected, 0, static_cast<int>(words.size()) - 1);
    completionList_->setCurrentRow(row);
    // The chosen row is previewed in the text at once, as it is when the arrows change it.
    insertCompletion(words[row], completionRange_, 0, false);
}

void TextView::finishCompletion(bool accept, int movement)
{
    if (!isCompleting())
        return;
    QListWidgetItem* item = completionList_->currentItem();
    // Without acceptance, or without a current row, the word falls back to what the user had
    // typed.
    const QString word = accept && item ? item->text() : completionOriginal_;
    // Hidden before the text changes, so isCompleting is already false for the code that the final
    // edit calls.
    completionList_->hide();
    insertCompletion(word, completionRange_, accept ? movement : Qt::Key_Escape, true);
    completionRange_ = NotFoundRange;
}

bool TextView::focusNextPrevChild(bool next)
{
    // While the view is editable, Tab is kept from moving the focus and so reaches the key
    // bindings; in a read-only view it moves on to the next widget.
    return editable_ ? false : QAbstractScrollArea::focusNextPrevChild(next);
}

bool TextView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Our own bindings win over application shortcuts while the view has focus.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!commandForKey(QKeySequence(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())))).isEmpty()) {
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::FontChange) {
        // Text without a font of its own is measured with the default font, so line heights and
        // the scroll range follow the widget's font.
        layoutManager_->setDefaultFont(font());
        updateScrollBars();
    }
    return QAbstractScrollArea::event(event);
}

} // namespace zav
