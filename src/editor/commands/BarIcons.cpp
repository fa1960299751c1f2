/*
 * Supplies an icon for each symbol, taking the icon theme's where it has one and otherwise
 * painting it. The painted shapes use a grid of 16 by 16 logical units, which `drawn` renders at
 * two pixel densities. `draw` sets the pen once, and the helpers for letters and lines rely on it.
 */
#include "editor/commands/BarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zav::BarIcons {

namespace {

QString themeName(Symbol symbol)
{
    // With no default case, a compiler that checks enum switches can point out a symbol added
    // without a name here. A value that matches no case falls through to an empty name.
    switch (symbol) {
    case Symbol::bold: return QStringLiteral("format-text-bold");
    case Symbol::italic: return QStringLiteral("format-text-italic");
    case Symbol::strikethrough: return QStringLiteral("format-text-strikethrough");
    case Symbol::code: return QStringLiteral("format-text-code");
    case Symbol::highlight: return QStringLiteral("format-text-highlight");
    case Symbol::link: return QStringLiteral("insert-link");
    case Symbol::heading: return QStringLiteral("format-font-size-more");
    case Symbol::quote: return QStringLiteral("format-text-blockquote");
    case Symbol::bulletList: return QStringLiteral("format-list-unordered");
    case Symbol::numberedList: return QStringLiteral("format-list-ordered");
    case Symbol::taskList: return QStringLiteral("checkbox");
    case Symbol::copy: return QStringLiteral("edit-copy");
    case Symbol::checkmark: return QStringLiteral("dialog-ok-apply");
    }
    return {};
}

// The size is set in pixels, not points, so the letter keeps its proportion to the 16-unit grid
// whatever the screen's resolution. The family is the painter's own.
void drawLetter(QPainter& p, const QString& letter, bool bold, bool italic)
{
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(bold);
    font.setItalic(italic);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, letter);
}

// Draws three rows at the heights 4, 8 and 12. `left` leaves room for the list's marker, and the
// bullets in `draw` use the same heights, so the two must change together.
void drawLines(QPainter& p, double left)
{
    for (double y : {4.0, 8.0, 12.0})
        p.drawLine(QPointF(left, y), QPointF(14, y));
}

// Leaves the painter's pen, and for some symbols its font or brush, changed, so each symbol needs
// a fresh painter. The round caps of the 1.5 wide pen reach 0.75 past a line's end: a line to 14
// covers up to 14.75, still inside the 16 units.
void draw(QPainter& p, Symbol symbol, const QColor& colour)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (symbol) {
    case Symbol::bold: drawLetter(p, QStringLiteral("B"), true, false); break;
    case Symbol::italic: drawLetter(p, QStringLiteral("I"), false, true); break;
    case Symbol::strikethrough:
        drawLetter(p, QStringLiteral("S"), false, false);
        p.drawLine(QPointF(2, 8.5), QPointF(14, 8.5));
        break;
    case Symbol::code:
        // The two brackets mirror each other about x = 8: 5 pairs with 11 and 1.5 with 14.5.
        p.drawPolyline(QPolygonF({QPointF(5, 4), QPointF(1.5, 8), QPointF(5, 12)}));
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(14.5, 8), QPointF(11, 12)}));
        p.drawLine(QPointF(9.5, 3), QPointF(6.5, 13));
        break;
    case Symbol::highlight:
        p.drawPolygon(QPolygonF({QPointF(9, 2), QPointF(13, 6), QPointF(7, 12), QPointF(3, 8)}));
        p.drawLine(QPointF(2, 14), QPointF(14, 14));
        break;
    case Symbol::link:
        p.drawRoundedRect(QRectF(1.5, 5.5, 7, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(7.5, 5.5, 7, 5), 2.5, 2.5);
        break;
    case Symbol::heading: drawLetter(p, QStringLiteral("H"), true, false); break;
    case Symbol::quote:
        p.drawLine(QPointF(3, 3), QPointF(3, 13));
        for (double y : {5.0, 8.0, 11.0})
            p.drawLine(QPointF(6, y), QPointF(14, y));
        break;
    case Symbol::bulletList:
        drawLines(p, 6);
        // The outlined shapes stay hollow because the painter starts without a brush; only the
        // bullets are filled. The pen adds to them, so a radius of 0.8 shows as 1.55.
        p.setBrush(colour);
        for (double y : {4.0, 8.0, 12.0})
            p.drawEllipse(QPointF(2.5, y), 0.8, 0.8);
        break;
    case Symbol::numberedList:
        drawLines(p, 7);
        p.drawLine(QPointF(3, 2.5), QPointF(3, 13.5));
        break;
    case Symbol::taskList:
        p.drawRect(QRectF(1.5, 2.5, 5, 5));
        p.drawRect(QRectF(1.5, 9.5, 5, 5));
        p.drawLine(QPointF(9, 5), QPointF(14, 5));
        p.drawLine(QPointF(9, 12), QPointF(14, 12));
        break;
    case Symbol::copy:
        p.drawRoundedRect(QRectF(5.5, 1.5, 8, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(2.5, 4.5, 8, 10), 1.5, 1.5);
        break;
    case Symbol::checkmark:
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    }
}

} // namespace

QIcon drawn(Symbol symbol, const QColor& colour)
{
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        // The ratio is set before the painter opens, so `draw` works in the same 16 units at both
        // scales: at scale 2 the pixmap has 32 pixels and a point at 8 lands on pixel 16.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        draw(painter, symbol, colour);
        // Painting has to end before the pixmap is handed to the icon and goes out of scope, as
        // the painter still refers to it.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

// The colour affects only the drawn symbol; a theme's icon is returned as it is.
QIcon icon(Symbol symbol, const QColor& colour)
{
    const QIcon themed = QIcon::fromTheme(themeName(symbol));
    return themed.isNull() ? drawn(symbol, colour) : themed;
}

} // namespace zav::BarIcons
