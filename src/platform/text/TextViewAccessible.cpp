/*
 * Presents a text view to assistive technology as a multi-line text field, through Qt's
 * accessibility interfaces. Queries read the live view and nothing is cached here, so answers
 * follow edits at once; selection changes and scrolling go back through the view's own methods.
 * Offsets are indexes into the view's string, and points and rectangles are converted between
 * viewport and screen coordinates. The factory has to be installed before Qt can create these
 * objects.
 */
#include "platform/text/TextViewAccessible.h"

#include "platform/text/TextView.h"

#include <QScrollBar>

namespace zav {

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

TextView* TextViewAccessible::view() const
{
    return static_cast<TextView*>(widget());
}

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast must come before the conversion to void*: the text interface is a separate base
    // with its own address, and the receiver casts the raw pointer straight back to it.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString TextViewAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return view()->string();
    return QAccessibleWidget::text(t);
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = view()->isEditable();
    s.readOnly = !view()->isEditable();
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

void TextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const auto& ranges = view()->selectedRanges();
    // An empty range is a bare caret, so it leaves both offsets at 0.
    if (selectionIndex < 0 || selectionIndex >= static_cast<int>(ranges.size()) || ranges[static_cast<std::size_t>(selectionIndex)].length == 0)
        return;
    const TextRange r = ranges[static_cast<std::size_t>(selectionIndex)];
    *startOffset = static_cast<int>(r.location);
    *endOffset = static_cast<int>(r.end());
}

int TextViewAccessible::selectionCount() const
{
    int count = 0;
    for (const TextRange& r : view()->selectedRanges())
        count += r.length > 0 ? 1 : 0;
    return count;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int)
{
    view()->setSelectedRange({view()->selectedRange().location, 0});
}

void TextViewAccessible::setSelection(int, int startOffset, int endOffset)
{
    // The offsets may come in either order: 9 and 4 select location 4, length 5.
    view()->setSelectedRange({std::min(startOffset, endOffset), std::abs(endOffset - startOffset)});
}

int TextViewAccessible::cursorPosition() const
{
    return static_cast<int>(view()->selectedRange().end());
}

void TextViewAccessible::setCursorPosition(int position)
{
    view()->setSelectedRange({position, 0});
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    // Clamped because mid() takes a negative length as "to the end"; reversed offsets give an
    // empty string instead.
    return view()->string().mid(startOffset, std::max(0, endOffset - startOffset));
}

int TextViewAccessible::characterCount() const
{
    return static_cast<int>(view()->string().size());
}

QRect TextViewAccessible::characterRect(int offset) const
{
    QRectF rect = view()->firstRectForCharacterRange({offset, 1});
    if (rect.isNull())
        return QRect();
    const QPoint topLeft = view()->viewport()->mapToGlobal(rect.topLeft().toPoint());
    // At least one pixel each way, so a character with no width still has a place on screen.
    return QRect(topLeft, rect.size().toSize().expandedTo(QSize(1, 1)));
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const
{
    // The character under the point: the insertion point, or the character before it when the
    // point lies on that character's right half.
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    const qsizetype insertion = view()->characterIndexForInsertion(local);
    // On the right half of character 4 the insertion point is 5, but the rectangle of 4 holds the
    // point, so 4 is returned.
    if (insertion > 0 && view()->firstRectForCharacterRange({insertion - 1, 1}).contains(QPointF(local)))
        return static_cast<int>(insertion - 1);
    return static_cast<int>(insertion);
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    view()->scrollRangeToVisible({startIndex, std::max(0, endIndex - startIndex)});
}

QString TextViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}

void installTextViewAccessibility()
{
    // The static initializer runs once, so repeated calls don't stack up factories.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
            // Qt asks again with each superclass name until a factory answers, so subclasses of
            // the view are served too.
            if (className == QLatin1String("zav::TextView") && object && object->isWidgetType())
                return new TextViewAccessible(static_cast<TextView*>(object));
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace zav
