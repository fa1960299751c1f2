/*
 * Turns strike colours held as rendering attributes into lines drawn across a laid-out paragraph.
 * strikePieces collects the coloured runs as offsets from the paragraph's start, then the drawing
 * overload cuts each piece at the line ends of the QTextLayout and paints what is left. Runs can
 * come from a text surface or a layout manager; both end in the same drawing code, which needs a
 * layout whose lines are already made.
 */
#include "critique/CritiqueLayoutFragment.h"

#include "critique/CritiquePainter.h"
#include "platform/text/TextLayoutManager.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <cmath>

namespace zav {

namespace {

// Searches from the last format range to the first, so where two cover a position the later one
// decides. Ranges that set neither point size nor families, such as a mere colour change, are
// passed over because they don't settle the font.
QFont fontAt(const QTextLayout& layout, qsizetype position)
{
    const auto formats = layout.formats();
    for (auto it = formats.crbegin(); it != formats.crend(); ++it) {
        if (position >= it->start && position < it->start + it->length && (it->format.hasProperty(QTextFormat::FontPointSize) || it->format.hasProperty(QTextFormat::FontFamilies)))
            return it->format.font();
    }
    return layout.font();
}

// A font sized in pixels reports a negative point size, so its pixel size is converted instead: 16
// pixels count as 12 points. With neither set, the application font decides.
double pointSize(const QFont& font)
{
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    if (font.pixelSize() > 0)
        return font.pixelSize() * 0.75;
    return QGuiApplication::font().pointSizeF();
}

} // namespace

std::vector<CritiqueLayoutFragment::StrikePiece> CritiqueLayoutFragment::strikePieces(const CritiqueTextSurface& surface, TextRange element)
{
    std::vector<StrikePiece> pieces;
    for (const auto& [range, value] : surface.renderingAttributeRuns(CritiquePainter::strikeKey(), element)) {
        // Stopping here relies on the runs coming in text order.
        if (range.location >= element.end())
            break;
        if (!value.canConvert<QColor>())
            continue;
        const QColor colour = value.value<QColor>();
        if (!colour.isValid())
            continue;
        // A run that began before the paragraph is cut to its start: with the paragraph at 100, a
        // run from 95 to 110 becomes offset 0, length 10. The far end stays uncut, since drawing
        // limits each piece to its lines.
        const qsizetype start = std::max<qsizetype>(range.location - element.location, 0);
        const qsizetype end = range.end() - element.location;
        if (end > start)
            pieces.push_back({{start, end - start}, colour});
    }
    return pieces;
}

void CritiqueLayoutFragment::drawCritiqueStrikes(QPainter& painter, QPointF origin, const QTextLayout& layout, const std::vector<StrikePiece>& pieces)
{
    if (pieces.empty())
        return;
    const QString& text = layout.text();
    painter.save();
    for (int l = 0; l < layout.lineCount(); ++l) {
        const QTextLine line = layout.lineAt(l);
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        for (const StrikePiece& piece : pieces) {
            const qsizetype start = std::max(piece.range.location, lineStart);
            qsizetype end = std::min(piece.range.end(), lineEnd);
            if (end <= start)
                continue;
            // Trims by UTF-16 unit and stops at a surrogate rather than judge half a character. A
            // piece of blanks alone shrinks to nothing and is skipped.
            while (end > start) {
                const QChar c = text.at(end - 1);
                if (c.isSurrogate() || !(c.isSpace() || c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'))
                    break;
                --end;
            }
            if (end <= start)
                continue;
            const QFont font = fontAt(layout, start);
            // 12 points give 0.8, rounded to 1; 24 points give 1.6, rounded to 2.
            const double thickness = std::max(1.0, std::round(pointSize(font) / 15.0));
            const QFontMetricsF metrics(font);
            const double baseline = origin.y() + layout.position().y() + line.y() + line.ascent();
            double y = std::round(baseline - metrics.xHeight() / 2);
            if (static_cast<long long>(thickness) % 2 == 1)
                y += 0.5;
            const double left = origin.x() + layout.position().x() + line.cursorToX(static_cast<int>(start));
            const double right = origin.x() + layout.position().x() + line.cursorToX(static_cast<int>(end));
            QPen pen(piece.colour);
            pen.setWidthF(thickness);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(left, y), QPointF(right, y));
        }
    }
    painter.restore();
}

void CritiqueLayoutFragment::drawCritiqueStrikes(QPainter& painter, QPointF origin, const QTextLayout& layout, const CritiqueTextSurface& surface, TextRange element)
{
    if (!surface.hasTextSystem())
        return;
    drawCritiqueStrikes(painter, origin, layout, strikePieces(surface, element));
}

std::vector<CritiqueLayoutFragment::StrikePiece> CritiqueLayoutFragment::strikePieces(const TextLayoutManager& layoutManager, TextRange element)
{
    std::vector<StrikePiece> pieces;
    layoutManager.enumerateRenderingAttributes(element.location, [&](const AttributedString::Attributes& attributes, TextRange range) {
        if (range.location >= element.end())
            return false;
        const QVariant value = attributes.value(CritiquePainter::strikeKey());
        if (!value.canConvert<QColor>() || !value.value<QColor>().isValid())
            return true;
        const qsizetype start = std::max<qsizetype>(range.location - element.location, 0);
        const qsizetype end = range.end() - element.location;
        if (end > start)
            pieces.push_back({{start, end - start}, value.value<QColor>()});
        return true;
    });
    return pieces;
}

void CritiqueLayoutFragment::drawCritiqueStrikes(const TextLayoutFragment& fragment, const TextLayoutManager* layoutManager, QPainter& painter, QPointF origin)
{
    if (!layoutManager)
        return;
    drawCritiqueStrikes(painter, origin, fragment.textLayout(), strikePieces(*layoutManager, fragment.range()));
}

void CritiqueLayoutFragment::draw(QPainter& painter, const TextDrawContext& context) const
{
    // The text must be painted first so that the strikes lie over it.
    TextLayoutFragment::draw(painter, context);
    drawCritiqueStrikes(*this, layoutManager_, painter, context.origin);
}

} // namespace zav
