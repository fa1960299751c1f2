#pragma once

#include "critique/CritiqueTextSurface.h"

#include <QColor>
#include <QPointF>

#include <vector>

class QPainter;
class QTextLayout;

namespace zav {

// Draws the critique's strike lines through a laid-out paragraph, after the text itself: the
// paragraph fragment of the editor and the block-preview fragment both call it.
namespace CritiqueLayoutFragment {

struct StrikePiece {
    TextRange range; // relative to the paragraph's start
    QColor colour;
    friend bool operator==(const StrikePiece&, const StrikePiece&) = default;
};

// The strike pieces over a paragraph (document range `element`) from the surface's
// "ZavCritiqueStrike" rendering attribute; runs without a colour value are left out.
std::vector<StrikePiece> strikePieces(const CritiqueTextSurface& surface, TextRange element);

// Draws `pieces` through `layout` (laid out, drawn at `origin`): per line, a line through the
// characters of the piece on it, trailing spaces and line breaks left out, centred half an
// x-height above the baseline and max(1, round(point size / 15)) thick, on whole or half
// pixels so it stays crisp.
void drawCritiqueStrikes(QPainter& painter, QPointF origin, const QTextLayout& layout, const std::vector<StrikePiece>& pieces);

// Both steps for one paragraph; draws nothing when the surface has no text system.
void drawCritiqueStrikes(QPainter& painter, QPointF origin, const QTextLayout& layout, const CritiqueTextSurface& surface, TextRange element);

} // namespace CritiqueLayoutFragment

} // namespace zav
