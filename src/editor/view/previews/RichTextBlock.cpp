/*
 * Splits an attributed text into paragraphs, lays each one out in the constructor and stacks the
 * results from top to bottom; drawing then only shifts and paints the stored layouts. The
 * paragraphs stay in ascending order of their tops, which is what lets drawing stop at the first
 * one below the clip.
 */
#include "editor/view/previews/RichTextBlock.h"

#include "platform/TextParagraphs.h"

#include <QGuiApplication>
#include <QPainter>

namespace zav {

RichTextBlock::RichTextBlock(const AttributedString& text, double width)
{
    const QString& characters = text.string();
    const QFont font = QGuiApplication::font();
    qsizetype position = 0;
    while (position < characters.size()) {
        const TextRange paragraph = TextParagraphs::paragraphRange(characters, position);
        // An empty range would not move the position on, and the loop would never end.
        if (paragraph.length <= 0)
            break;
        const AttributedString content = text.substring(TextParagraphs::withoutBreak(characters, paragraph));
        TextLayoutContext context;
        context.text = &content;
        context.range = paragraph;
        context.width = width;
        context.defaultFont = font;
        auto layout = std::make_unique<TextLayoutFragment>();
        layout->layout(context);
        // The top is the height so far: paragraphs 20 and 30 points high start at 0 and 20 and
        // leave a height of 50.
        const double top = height_;
        height_ += layout->frame().height();
        paragraphs_.push_back({std::move(layout), top});
        position = paragraph.end();
    }
}

void RichTextBlock::draw(QPainter& painter, QPointF topLeft) const
{
    // A null rectangle stands for no clipping and switches both tests below off.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    for (const Paragraph& paragraph : paragraphs_) {
        const QRectF frame(topLeft + QPointF(0, paragraph.top), paragraph.layout->frame().size());
        if (!clip.isNull() && frame.top() > clip.bottom())
            break;
        if (!clip.isNull() && frame.bottom() < clip.top())
            continue;
        TextDrawContext context;
        context.origin = frame.topLeft();
        context.dirtyRect = clip;
        paragraph.layout->draw(painter, context);
    }
}

} // namespace zav
