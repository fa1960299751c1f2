#include "editor/text/MarkdownTextView.h"

#include "platform/text/TextViewAccessible.h"

#include <QAccessible>
#include <QPointer>
#include <QTimer>

// What assistive technologies see of the editor: a fixed label, identifier and help, the text
// interface of the platform view, and the views laid over the text as extra children.

namespace zav {

namespace {

class MarkdownTextViewAccessible : public TextViewAccessible {
public:
    explicit MarkdownTextViewAccessible(MarkdownTextView* view)
        : TextViewAccessible(view)
    {
        // Qt 6.4 has no identifier attribute; bridges read the object name in its place.
        if (view->objectName().isEmpty())
            view->setObjectName(MarkdownTextView::accessibilityIdentifier());
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return MarkdownTextView::accessibilityLabel();
        case QAccessible::Help: return MarkdownTextView::accessibilityHelp();
        case QAccessible::UserText: return MarkdownTextView::accessibilityIdentifier();
        default: return TextViewAccessible::text(t);
        }
    }

    int childCount() const override { return view()->accessibilityChildCount(); }

    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QAccessibleInterface*> children = view()->accessibilityChildren(index, 1);
        return children.empty() ? nullptr : children.front();
    }

    int indexOfChild(const QAccessibleInterface* child) const override { return view()->accessibilityIndexOfChild(child); }

private:
    MarkdownTextView* view() const { return static_cast<MarkdownTextView*>(widget()); }
};

} // namespace

void installMarkdownTextViewAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
            if (className == QLatin1String("zav::MarkdownTextView") && object && object->isWidgetType())
                return new MarkdownTextViewAccessible(static_cast<MarkdownTextView*>(object));
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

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
    return QStringLiteral("Type Markdown. Click a task checkbox to toggle it. Paste a URL over selected text to create a link. "
                          "Type a colon and a name for emoji.");
}

std::vector<QAccessibleInterface*> MarkdownTextView::accessibilityChildren()
{
    if (accessibilityChildrenThisTurn)
        return *accessibilityChildrenThisTurn;
    std::vector<QAccessibleInterface*> children;
    // The platform part first: the view's own children (scroll bars and the like) except the
    // viewport, whose content is the text itself.
    for (QObject* object : this->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || widget == viewport() || widget->isWindow() || widget->isHidden())
            continue;
        if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget))
            children.push_back(element);
    }
    // Then the views laid over the text (live tables, handles, the completion list), in order.
    for (QObject* object : viewport()->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        if (element && !element->state().invisible)
            children.push_back(element);
    }
    accessibilityChildrenThisTurn = children;
    // The list holds for this turn of the event loop; overlays may come and go before the next.
    QTimer::singleShot(0, this, [self = QPointer<MarkdownTextView>(this)] {
        if (self)
            self->accessibilityChildrenThisTurn.reset();
    });
    return children;
}

int MarkdownTextView::accessibilityChildCount()
{
    return static_cast<int>(accessibilityChildren().size());
}

std::vector<QAccessibleInterface*> MarkdownTextView::accessibilityChildren(int index, int maxCount)
{
    const std::vector<QAccessibleInterface*> children = accessibilityChildren();
    const int count = static_cast<int>(children.size());
    if (index < 0 || index >= count || maxCount <= 0)
        return {};
    const int end = std::min(count, index + maxCount);
    return {children.begin() + index, children.begin() + end};
}

int MarkdownTextView::accessibilityIndexOfChild(const QAccessibleInterface* child)
{
    const std::vector<QAccessibleInterface*> children = accessibilityChildren();
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i] == child)
            return static_cast<int>(i);
    return -1;
}

} // namespace zav
