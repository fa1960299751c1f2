/*
 * Turns pointer positions over a fixed grid of squares into a table size, draws that size as lit
 * squares with a text label, and reports it on release. Press, move and release all go through
 * updateSelection(), which maps the point with sizeAt() and repaints only on a change. Painting
 * reads nothing but the stored selection, so a size preset by the owner shows the same way.
 */
#include "editor/tables/TableGridPicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zav {

namespace {

// Assistive technologies see the picker as one group.
void installPickerAccessibility()
{
    // The factory list is shared by the whole application, so the static makes later pickers skip
    // the installation. Returning null for other objects leaves them to other factories.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
            if (auto* picker = qobject_cast<TableGridPicker*>(object))
                return new QAccessibleWidget(picker, QAccessible::Grouping);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace

TableGridPicker::TableGridPicker()
{
    installPickerAccessibility();
    // Qt 6.4 has no identifier attribute; bridges read the object name in its place.
    setObjectName(QStringLiteral("table.picker"));
    setMouseTracking(true);
    // The last square adds its own side rather than a full pitch: 10 + 9 * 18 + 15 + 10 = 197
    // wide, and 10 + 7 * 18 + 15 + 10 + 20 = 181 high.
    const double width = margin + (columns - 1) * pitch + square + margin;
    const double height = margin + (rows - 1) * pitch + square + margin + labelHeight;
    setFixedSize(static_cast<int>(width), static_cast<int>(height));
}

TableGridPicker::Size TableGridPicker::sizeAt(QPointF point)
{
    // Truncation toward zero puts everything left of or above the grid into the first square.
    const auto column = static_cast<qint64>((point.x() - margin) / pitch);
    const auto row = static_cast<qint64>((point.y() - margin) / pitch);
    // At x = 50, (50 - 10) / 18 is cut to 2, which makes column 3; at x = 500 the 27 becomes 28
    // and is clamped to 10.
    return {std::clamp<qint64>(row + 1, 1, rows), std::clamp<qint64>(column + 1, 1, columns)};
}

QString TableGridPicker::label() const
{
    return QStringLiteral("%1 \u00D7 %2").arg(selection.rows).arg(selection.columns);
}

QRectF TableGridPicker::squareRect(int row, int column) const
{
    return QRectF(margin + column * pitch, margin + row * pitch, square, square);
}

void TableGridPicker::updateSelection(QPointF point)
{
    const Size size = sizeAt(point);
    if (size == selection)
        return;
    selection = size;
    update();
}

void TableGridPicker::mousePressEvent(QMouseEvent* event)
{
    updateSelection(event->position());
}

void TableGridPicker::mouseMoveEvent(QMouseEvent* event)
{
    updateSelection(event->position());
}

void TableGridPicker::mouseReleaseEvent(QMouseEvent* event)
{
    updateSelection(event->position());
    if (onPick)
        onPick(selection.rows, selection.columns);
}

void TableGridPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor lit = palette().color(QPalette::Highlight);
    QColor unlit = palette().color(QPalette::WindowText);
    unlit.setAlphaF(0.26f);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            QPainterPath path;
            path.addRoundedRect(squareRect(r, c), 2, 2);
            // A selection larger than the grid simply lights every square, while the label keeps
            // the real numbers.
            painter.fillPath(path, r < selection.rows && c < selection.columns ? lit : unlit);
        }
    }
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    QColor text = palette().color(QPalette::WindowText);
    text.setAlphaF(0.5f);
    painter.setPen(text);
    painter.drawText(QRectF(0, height() - labelHeight, width(), labelHeight), Qt::AlignCenter, label());
}

} // namespace zav
