// The formatting commands: each computes one edit and applies it through the text view's input
// path, the inserted characters taking the authors of their neighbours.

#include "editor/commands/EditorController.h"

#include "authorship/AuthorshipTracker.h"
#include "editor/text/MarkdownTextView.h"
#include "platform/MainActor.h"

namespace zav {

namespace {

// Replaces `range` with `replacement` as typing would, with the pending attribution set to
// inherit for the insertion and put back afterwards. The command's text is what it means to
// write: auto-pairing would wrap a lone bracket or marker it puts back.
void insertInherited(TextView& view, const QString& replacement, TextRange range)
{
    auto* markdownView = qobject_cast<MarkdownTextView*>(&view);
    const InheritingAttributionScope inherit(markdownView ? markdownView->authorshipTracker : nullptr);
    if (markdownView)
        markdownView->insertOwnText(replacement, range);
    else
        view.insertText(replacement, range);
}

} // namespace

void EditorController::apply(const MarkdownFormatting::Edit& edit)
{
    assertMainActor("EditorController::apply");
    QPointer<TextView> view = textView;
    if (!view)
        return;
    insertInherited(*view, edit.replacement, edit.range);
    // The change reports may have let the view go.
    if (view)
        view->setSelectedRange(edit.selection);
}

void EditorController::toggleInline(const QString& marker)
{
    if (!textView)
        return;
    const QString& text = textView->string();
    const TextRange selection = textView->selectedRange();
    const MarkdownFormatting::Edit edit = MarkdownFormatting::toggleWrap(text, selection, marker, marker);
    // Only white space selected: nothing to format, and no undo step for nothing.
    if (edit.range == selection && edit.selection == selection
        && edit.replacement == QStringView(text).sliced(selection.location, selection.length))
        return;
    apply(edit);
}

void EditorController::setHeadingLevel(int level)
{
    if (!textView)
        return;
    const QString& text = textView->string();
    const TextRange selection = textView->selectedRange();
    // "#word" is no heading: its level counts as 0.
    const int current = MarkdownFormatting::headingLevel(text, std::clamp<qsizetype>(selection.location, 0, text.size()));
    if (current == level)
        return;
    if (const auto edit = MarkdownFormatting::adjustHeadingLevel(text, selection.location, selection.length, level - current))
        apply(*edit);
}

void EditorController::wrap(const QString& prefix, const QString& suffix, const QString& placeholder,
    int selectionOffset, int selectionLength)
{
    assertMainActor("EditorController::wrap");
    QPointer<TextView> view = textView;
    if (!view)
        return;
    const TextRange selection = view->selectedRange();
    if (selection.length < 1) {
        insertInherited(*view, prefix + placeholder + suffix, selection);
        if (view)
            view->setSelectedRange({selection.location + prefix.size() + placeholder.size() + selectionOffset, selectionLength});
        return;
    }
    // As for inline markers: white space at the edges stays outside, each paragraph is wrapped
    // on its own, and a selection of white space alone is left as it is.
    const QString& text = view->string();
    const std::vector<TextRange> pieces = MarkdownFormatting::wrappableRanges(text, selection);
    if (pieces.empty())
        return;
    const MarkdownFormatting::Edit edit = MarkdownFormatting::wrapEach(text, pieces, prefix, suffix);
    const TextRange first = pieces.front();
    insertInherited(*view, edit.replacement, edit.range);
    // The range asked for is placed after the first wrapped stretch.
    if (view)
        view->setSelectedRange({first.location + prefix.size() + first.length + selectionOffset, selectionLength});
}

} // namespace zav
