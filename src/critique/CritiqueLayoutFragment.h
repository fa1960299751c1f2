#pragma once

#include "critique/CritiqueTextSurface.h"
#include "platform/text/TextLayoutFragment.h"

#include <QColor>
#include <QPointF>

#include <vector>

class QPainter;
class QTextLayout;

namespace zav {

class TextLayoutManager;

// A paragraph fragment that draws the critique's strike lines over its text. The editor's
// fragment factory makes one per paragraph laid out as text; the block-preview fragment calls
// drawCritiqueStrikes after drawing itself. It keeps the layout manager it reads the strike
// attribute from (our fragments do not know their manager).
class CritiqueLayoutFragment : public TextLayoutFragment {
public:
    struct StrikePiece {
        TextRange range; // relative to the paragraph's start
        QColor colour;
        friend bool operator==(const StrikePiece&, const StrikePiece&) = default;
    };

    explicit CritiqueLayoutFragment(const TextLayoutManager* layoutManager) : layoutManager_(layoutManager) {}

    void draw(QPainter& painter, const TextDrawContext& context) const override;

    // The strike pieces over a paragraph (document range `element`) from the "ZavCritiqueStrike"
    // rendering attribute; runs without a colour value are left out.
    static std::vector<StrikePiece> strikePieces(const TextLayoutManager& layoutManager, TextRange element);
    static std::vector<StrikePiece> strikePieces(const CritiqueTextSurface& surface, TextRange element);

    // Draws `pieces` through `layout` (laid out, drawn at `origin`): per line, a line through the
    // characters of the piece on it, trailing spaces and line breaks left out, centred half an
    // x-height above the baseline and max(1, round(point size / 15)) thick, on whole or half
    // pixels so it stays crisp.
    static void drawCritiqueStrikes(QPainter& painter, QPointF origin, const QTextLayout& layout, const std::vector<StrikePiece>& pieces);
    // Both steps for one fragment; draws nothing without a layout manager.
    static void drawCritiqueStrikes(const TextLayoutFragment& fragment, const TextLayoutManager* layoutManager, QPainter& painter, QPointF origin);
    static void drawCritiqueStrikes(QPainter& painter, QPointF origin, const QTextLayout& layout, const CritiqueTextSurface& surface, TextRange element);

private:
    const TextLayoutManager* layoutManager_;
};

} // namespace zav
