#include "editor/text/MarkdownTextView.h"

// Completion: stand-in bodies (the platform's word completion) until wiki and emoji completion land.

namespace zav {

TextRange MarkdownTextView::rangeForUserCompletion() const
{
    return TextView::rangeForUserCompletion();
}

QStringList MarkdownTextView::completionsForPartialWordRange(TextRange range, int* indexOfSelectedItem)
{
    return TextView::completionsForPartialWordRange(range, indexOfSelectedItem);
}

void MarkdownTextView::insertCompletion(const QString& word, TextRange range, int movement, bool isFinal)
{
    TextView::insertCompletion(word, range, movement, isFinal);
}

} // namespace zav
