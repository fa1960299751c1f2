// Key commands and typing hooks: Return, Tab, Backspace and Escape on lists, quotes and code,
// bracket skipping and pairing, and the typing attributes on the empty last line.
#include "editor/view/MarkdownEditorView.h"

#include "authorship/AuthorshipTracker.h"

namespace zav::MarkdownEditorView {

bool Coordinator::doCommandBySelector(const QString&)
{
    return false;
}

bool Coordinator::shouldChangeTextInRange(TextRange, const std::optional<QString>&)
{
    return true;
}

TextAttributes Coordinator::shouldChangeTypingAttributes(const TextAttributes&, const TextAttributes& proposed)
{
    return proposed;
}

void Coordinator::applyInherited(const MarkdownFormatting::Edit& edit, TextView& view)
{
    const OwnEdit own(*this);
    auto* markdownView = qobject_cast<MarkdownTextView*>(&view);
    const InheritingAttributionScope inherit(markdownView ? markdownView->authorshipTracker : nullptr);
    view.insertText(edit.replacement, edit.range);
    view.setSelectedRange(edit.selection);
}

} // namespace zav::MarkdownEditorView
