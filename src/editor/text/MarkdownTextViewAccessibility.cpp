#include "editor/text/MarkdownTextView.h"

// Accessibility: stand-in bodies until the editor's accessible interface lands.

namespace zav {

QString MarkdownTextView::accessibilityLabel()
{
    return QStringLiteral("Markdown editor");
}

QString MarkdownTextView::accessibilityIdentifier()
{
    return QStringLiteral("editor.text");
}

QString MarkdownTextView::accessibilityHelp()
{
    return QString();
}

std::vector<QAccessibleInterface*> MarkdownTextView::accessibilityChildren()
{
    return {};
}

int MarkdownTextView::accessibilityChildCount()
{
    return 0;
}

std::vector<QAccessibleInterface*> MarkdownTextView::accessibilityChildren(int, int)
{
    return {};
}

int MarkdownTextView::accessibilityIndexOfChild(const QAccessibleInterface*)
{
    return -1;
}

} // namespace zav
