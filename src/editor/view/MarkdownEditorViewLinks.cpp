// Link following: footnotes, headings, wiki links and files.
#include "editor/view/MarkdownEditorView.h"

namespace zav::MarkdownEditorView {

bool Coordinator::clickedOnLink(const QVariant&, qsizetype)
{
    return false;
}

void Coordinator::revealAnchor(const WikiLink::Anchor&, TextView&)
{
}

} // namespace zav::MarkdownEditorView
