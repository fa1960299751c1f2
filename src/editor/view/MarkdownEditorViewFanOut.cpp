// The edit and selection fan-out: every edit and caret move of the text view reaches the
// styler, the critique, the panels and the owner in a fixed order.
#include "editor/view/MarkdownEditorView.h"

#include "authorship/AuthorshipPastePill.h"
#include "critique/CritiqueChecker.h"
#include "editor/view/EditorModeControllers.h"
#include "platform/MainActor.h"

namespace zav::MarkdownEditorView {

void Coordinator::textDidChange()
{
    assertMainActor("Coordinator::textDidChange");
    if (!textView || isUpdatingFromCode)
        return;
    dismissChrome();
    if (pastePill)
        pastePill->dismiss();
    const QString current = currentText();
    if (critiqueChecker && ownEditDepth == 0)
        critiqueChecker->noteTyping(textView->selectedRange(), current);
    pushedRevision = textRevision;
    // The owner's copy is not the view's undo history: writing it records nothing there.
    if (text.set)
        text.set(current);
    if (!textView->hasMarkedText())
        restyle(true);
    // Undo and redo select what they put back, which in a table is its hidden source: the
    // writer is shown the cell instead, and the next key cannot replace text nobody sees.
    if (textView && (textView->undoManager().isUndoing() || textView->undoManager().isRedoing()))
        moveCaretOutOfHiddenTables();
    if (!textView)
        return;
    scheduleJSONFenceCheck();
    updateSourceTables();
    centerCaretLineIfTypewriter();
    refreshController();
}

void Coordinator::textViewDidChangeSelection()
{
    assertMainActor("Coordinator::textViewDidChangeSelection");
    if (!textView || isUpdatingFromCode)
        return;
    if (textView->hasMarkedText()) {
        // A composition changes the text without the view's change report; the caret move it
        // makes stands in for it, so the owner's copy follows (the restyle waits for the commit).
        if (pushedRevision != textRevision)
            textDidChange();
        return;
    }
    preservingScroll([this] { updateStylerForSelection(); });
    updateSourceTables();
    if (smartPunctuation && textView) {
        const bool substitute = !isInCodeOrCodeSpan(textView->selectedRange().location);
        if (textView->automaticQuoteSubstitution != substitute) {
            textView->automaticQuoteSubstitution = substitute;
            textView->automaticDashSubstitution = substitute;
        }
    }
    noteCaretOnLastLine();
    scheduleJSONFenceCheck();
    centerCaretLineIfTypewriter();
    if (!textView)
        return;
    selectionChrome();
    if (!textView)
        return;
    const TextRange selection = textView->selectedRange();
    if (pastePill && pastePill->caret() && *pastePill->caret() != selection)
        pastePill->dismiss();
    const QString current = currentText();
    if (critiqueChecker && ownEditDepth == 0)
        critiqueChecker->caretMoved(selection, current);
    repaintOverlays();

    if (selection.length > 0) {
        if (onSelectionChange)
            onSelectionChange(current.mid(selection.location, selection.length));
    } else if (!lastReportedSelectionEmpty && onSelectionChange) {
        onSelectionChange(QString());
    }
    lastReportedSelectionEmpty = selection.length == 0;
}

} // namespace zav::MarkdownEditorView
