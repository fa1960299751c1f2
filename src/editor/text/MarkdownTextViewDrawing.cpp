#include "editor/text/MarkdownTextView.h"

#include <QPainter>

namespace zav {

std::optional<std::pair<int, double>> MarkdownTextView::gutterLine(qsizetype) const
{
    return std::nullopt;
}

bool MarkdownTextView::isInCodeContinuation(qsizetype) const
{
    return false;
}

std::vector<std::pair<QRectF, QColor>> MarkdownTextView::strokeRects()
{
    return {};
}

void MarkdownTextView::drawViewBackground(QPainter& painter, const QRectF& rect)
{
    TextView::drawViewBackground(painter, rect);
}

void MarkdownTextView::drawCodeLineNumber(QPainter&, TextLayoutFragment&, QPointF) {}
void MarkdownTextView::drawWrapMarks(QPainter&, TextLayoutFragment&, QPointF) {}
void MarkdownTextView::drawAuthorshipStrokes(QPainter&, const QRectF&) {}

} // namespace zav
