#pragma once

#include "platform/text/AttributedString.h"
#include "platform/text/TextLayoutFragment.h"

#include <QPointF>

#include <memory>
#include <vector>

class QPainter;

namespace zav {

// A rich text (an embedded note's body) laid out once at one width, paragraph by paragraph as
// the editor lays out its own text: each paragraph with its own style and spacing, its images
// drawn in place. Drawing it again costs no layout. Immutable once made; main thread only.
class RichTextBlock {
public:
    RichTextBlock(const AttributedString& text, double width);

    double height() const { return height_; }
    // Draws the text from `topLeft`; paragraphs outside the painter's clip are skipped.
    void draw(QPainter& painter, QPointF topLeft) const;

private:
    struct Paragraph {
        std::unique_ptr<TextLayoutFragment> layout;
        double top = 0;
    };
    std::vector<Paragraph> paragraphs_;
    double height_ = 0;
};

} // namespace zav
