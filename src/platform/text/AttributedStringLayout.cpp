/*
 * Lays attributed strings out with QTextLayout to measure or paint them. A shared helper hands the
 * runs to the layout as format ranges, breaks the lines, stacks them and returns the total height;
 * callers then read the line widths or draw the filled layout. A single-run string without line
 * breaks is measured from font metrics alone. No layout is kept between calls, so each call pays
 * for its own.
 */
#include "platform/text/AttributedStringLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace zav {

namespace {

// Only the first run is consulted: if it carries no font, the application font is the base, even
// when a later run has one.
QFont baseFont(const AttributedString& text)
{
    if (!text.runs().empty() && text.runs().front().attributes.font)
        return *text.runs().front().attributes.font;
    return QGuiApplication::font();
}

// Lays the text out in `layout` at `width` (no wrapping when width is infinite); gives the height.
double layOut(QTextLayout& layout, const AttributedString& text, double width)
{
    layout.setText(text.string());
    layout.setFont(baseFont(text));
    QList<QTextLayout::FormatRange> formats;
    for (const AttributedString::Run& run : text.runs()) {
        QTextCharFormat format;
        if (run.attributes.font)
            format.setFont(*run.attributes.font);
        if (run.attributes.color)
            format.setForeground(*run.attributes.color);
        formats.append({static_cast<int>(run.range.location), static_cast<int>(run.range.length), format});
    }
    layout.setFormats(formats);
    const ParagraphStyle style = text.runs().empty() || !text.runs().front().attributes.paragraphStyle
        ? ParagraphStyle{}
        : *text.runs().front().attributes.paragraphStyle;
    const bool unlimited = !std::isfinite(width);
    QTextOption option(qtAlignment(style.alignment));
    option.setWrapMode(unlimited || !style.wrapsWords ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Set before height() is read below, so that y, and with it the returned height, counts
        // each line's leading.
        line.setLeadingIncluded(true);
        if (!unlimited)
            line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

double AttributedStringLayout::singleLineWidth(const AttributedString& text)
{
    if (text.isEmpty())
        return 0;
    // One font over the whole text (the common case for table cells): the font's metrics give
    // the same advance without building a layout.
    if (text.runs().size() == 1 && !text.string().contains(QChar::LineSeparator)
        && !text.string().contains(QLatin1Char('\n')))
        return QFontMetricsF(baseFont(text)).horizontalAdvance(text.string());
    // Several runs can mix fonts, and a separator can split the text into lines, so the result is
    // the widest line.
    QTextLayout layout;
    layOut(layout, text, std::numeric_limits<double>::infinity());
    double width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = std::max(width, layout.lineAt(i).naturalTextWidth());
    return width;
}

QSizeF AttributedStringLayout::boundingSize(const AttributedString& text, double width)
{
    QTextLayout layout;
    // A zero or negative width is raised to 1, so a width of 0 still lays lines out and gives a
    // height.
    const double height = layOut(layout, text, std::max(width, 1.0));
    double used = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        used = std::max(used, layout.lineAt(i).naturalTextWidth());
    return {used, height};
}

void AttributedStringLayout::draw(QPainter& painter, const AttributedString& text, const QRectF& rect)
{
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    QTextLayout layout;
    layOut(layout, text, rect.width());
    painter.save();
    // Intersecting keeps the clip the caller already set in force; restore() then brings it back
    // unchanged.
    painter.setClipRect(rect, Qt::IntersectClip);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

} // namespace zav
