#pragma once

#include "platform/text/AttributedString.h"

#include <QPointF>
#include <QRectF>
#include <QTextLayout>

#include <limits>
#include <vector>

class QPainter;

namespace zav {

class TextLayoutManager;

// Which side of a line break the caret belongs to when an offset is both the end of one line and
// the start of the next: upstream shows it at the end of the earlier line.
enum class SelectionAffinity { upstream, downstream };

// One laid-out line of a paragraph. Ranges are document UTF-16 offsets; bounds are in the
// coordinates of the fragment (its top-left corner is 0,0).
struct TextLineFragment {
    TextRange characterRange;
    QRectF typographicBounds;
    double baseline = 0; // from the fragment top
};

// What a fragment needs to lay itself out.
struct TextLayoutContext {
    const AttributedString* text = nullptr; // the paragraph's characters and attributes, separator excluded
    TextRange range;                        // the paragraph in the document, separator included
    double width = 0;                       // of the text container line, after insets
    QFont defaultFont;
    // A paragraph lays out with the paragraph style of its first character; an empty one has
    // none, and takes its line break's (none for the empty last paragraph).
    const AttributedString::Attributes* separatorAttributes = nullptr;
    // A long paragraph may be laid out only in part: its lines down to `neededHeight` (from the
    // fragment's top) and through the one holding the document offset `neededOffset`; the rest
    // is given an estimated height. Left as they are, every line is laid out.
    double neededHeight = std::numeric_limits<double>::infinity();
    qsizetype neededOffset = std::numeric_limits<qsizetype>::max();
};

// What a fragment needs to draw itself.
struct TextDrawContext {
    QPointF origin;                                     // where the fragment's top-left goes
    QRectF dirtyRect;                                   // in painter coordinates
    std::vector<QTextLayout::FormatRange> overlays;     // rendering attributes and selection, paragraph-relative
    QColor defaultForeground = Qt::black;
};

// The layout of one paragraph: one QTextLayout and its lines. Subclasses (made by the layout
// manager's fragment factory) may add height (previews under a paragraph) and drawing.
class TextLayoutFragment {
public:
    TextLayoutFragment() = default;
    TextLayoutFragment(const TextLayoutFragment&) = delete;
    TextLayoutFragment& operator=(const TextLayoutFragment&) = delete;
    virtual ~TextLayoutFragment() = default;

    // Lays the paragraph out; the base wraps the text at the context width with the paragraph
    // style at its start and sets the frame size.
    virtual void layout(const TextLayoutContext& context);
    // Draws the text (with the overlays laid over the stored attributes).
    virtual void draw(QPainter& painter, const TextDrawContext& context) const;

    // The paragraph's document range (separator included) and frame in the container; kept
    // current by the layout manager whenever it hands the fragment out.
    TextRange range() const { return range_; }
    QRectF frame() const { return QRectF(origin_, size_); }
    // The laid-out lines: all of them, or those of the laid-out start of a paragraph laid out in part.
    const std::vector<TextLineFragment>& lineFragments() const { return lines_; }
    // Whether only the start of the paragraph is laid out (see TextLayoutContext): its lines end
    // at laidOutEnd() and laidOutHeight(); the frame's height below them is an estimate.
    bool isLaidOutInPart() const { return laidOutInPart_; }
    qsizetype laidOutEnd() const { return laidOutInPart_ ? range_.location + laidOutLength_ : range_.end(); }
    double laidOutHeight() const { return laidOutInPart_ ? laidOutHeight_ : size_.height(); }
    const QTextLayout& textLayout() const { return layout_; }
    // The layout manager that made this fragment (its rendering attributes, its storage); set
    // before the first layout.
    TextLayoutManager* layoutManager() const { return manager_; }

    // The point (fragment coordinates, on the baseline's line top) of a document offset inside
    // the paragraph; the line holding it is written to `lineIndex` when given.
    QPointF locationForCharacter(qsizetype offset, int* lineIndex = nullptr,
        SelectionAffinity affinity = SelectionAffinity::downstream) const;
    // The document offset nearest to a point in fragment coordinates.
    qsizetype characterIndexForPoint(QPointF point) const;
    // The document offset nearest to `x` (fragment coordinates) on one of the lines.
    qsizetype characterIndexOnLine(int lineIndex, double x) const;
    // The bounds (fragment coordinates) of the part of `range` on each line it touches.
    std::vector<QRectF> rectsForRange(TextRange range) const;

protected:
    void setSize(QSizeF size) { size_ = size; }
    QTextLayout& mutableTextLayout() { return layout_; }
    // Where the text starts inside the fragment (subclasses with content above the text move it).
    double textTop() const { return textTop_; }
    void setTextTop(double top) { textTop_ = top; }

private:
    friend class TextLayoutManager;

    // Puts the fragment at its paragraph's current range. An edit above moves a paragraph without
    // laying it out again: its lines keep their layout and move with it.
    void moveTo(TextRange range);

    // Lays out `laidOut` (the paragraph's text or its start) into the text layout and the lines.
    void layOutLines(const AttributedString& text, const QString& laidOut, const QFont& font, const ParagraphStyle& style,
        const TextLayoutContext& context);

    QTextLayout layout_;
    std::vector<TextLineFragment> lines_;
    TextLayoutManager* manager_ = nullptr;
    TextRange range_;
    QPointF origin_;
    QSizeF size_;
    double textTop_ = 0;
    bool laidOutInPart_ = false;
    qsizetype laidOutLength_ = 0; // from the paragraph's start, when laid out in part
    double laidOutHeight_ = 0;
};

// Converts stored attributes into the character format QTextLayout draws with.
QTextCharFormat textCharFormat(const AttributedString::Attributes& attributes);

} // namespace zav
