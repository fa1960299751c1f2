#include "editor/view/LineNumberRulerView.h"

#include "editor/text/MarkdownTextView.h"
#include "platform/MainActor.h"
#include "themes/SystemColors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace zav {

QString LineNumberRulerView::accessibilityLabel()
{
    return QStringLiteral("Line numbers");
}

LineNumberRulerView::LineNumberRulerView(MarkdownTextView& view)
    : QWidget(&view)
    , textView(&view)
{
    assertMainActor("LineNumberRulerView");
    setAccessibleName(accessibilityLabel());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    view.installEventFilter(this);
    view.viewport()->installEventFilter(this);
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    layoutObserver_ = view.layoutManager().observeLayoutInvalidation([this](TextRange) { update(); });
    place();
}

LineNumberRulerView::~LineNumberRulerView() = default;

void LineNumberRulerView::setRuleThickness(double thickness)
{
    thickness_ = std::max(0.0, thickness);
    if (isVisible())
        claimMargin(true);
    place();
    update();
}

int LineNumberRulerView::lineNumber(qsizetype offset) const
{
    if (lineStartsUTF16.size() < 2)
        return 1;
    std::size_t lo = 0;
    std::size_t hi = lineStartsUTF16.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (offset < lineStartsUTF16[mid])
            hi = mid - 1;
        else
            lo = mid;
    }
    return static_cast<int>(lo) + 1;
}

double LineNumberRulerView::labelX(int number, double thickness, double digitWidth)
{
    return thickness - static_cast<double>(QString::number(number).size()) * digitWidth - 6;
}

QFont LineNumberRulerView::labelFont()
{
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setPointSizeF(10);
        f.setWeight(QFont::Normal);
        return f;
    }();
    return font;
}

double LineNumberRulerView::digitWidth()
{
    static const double width = QFontMetricsF(labelFont()).horizontalAdvance(QStringLiteral("0"));
    return width;
}

std::vector<LineNumberRulerView::Label> LineNumberRulerView::labels() const
{
    std::vector<Label> result;
    MarkdownTextView* view = textView.data();
    if (!view)
        return result;
    TextLayoutManager& layout = view->layoutManager();
    const QRectF visible = view->visibleRect();
    // Paragraphs above the laid-out viewport are not numbered; those inside it but above the
    // visible rectangle are (they are cheap and may peek in while scrolling).
    const qsizetype start = layout.viewportRange().location;
    const double digit = digitWidth();
    const QPoint viewportInRuler = view->viewport()->pos() - pos();
    layout.enumerateLayoutFragments(start, [&](TextLayoutFragment& fragment) {
        const QRectF frame = fragment.frame();
        if (frame.top() > visible.bottom())
            return false;
        // Hidden source (a table's lines behind its preview) is laid out a hair high: numbers
        // there would stack on one another beside nothing.
        constexpr double leastLineHeight = 1;
        const std::vector<TextLineFragment>& lines = fragment.lineFragments();
        if (lines.empty() || lines.front().typographicBounds.height() < leastLineHeight)
            return true;
        const int number = lineNumber(fragment.range().location);
        // Level with the text it numbers: a heading's or a list item's line sits lower in its
        // paragraph than a plain line does.
        const double baseline = view->textContainerOrigin().y() + frame.top() + lines.front().baseline;
        const double y = view->viewportPointFromView(QPointF(0, baseline)).y() + viewportInRuler.y();
        result.push_back({number, QPointF(labelX(number, thickness_, digit), y)});
        return true;
    });
    return result;
}

void LineNumberRulerView::paintEvent(QPaintEvent*)
{
    const std::vector<Label> shown = labels();
    if (shown.empty())
        return;
    QPainter painter(this);
    painter.setFont(labelFont());
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    painter.setPen(SystemColors::tertiaryLabel().resolved(dark ? DrawingAppearance::dark : DrawingAppearance::light));
    for (const Label& label : shown)
        painter.drawText(label.baselineStart, QString::number(label.number));
}

void LineNumberRulerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    claimMargin(true);
    place();
}

void LineNumberRulerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only a ruler hidden itself gives the room back, not one hidden with its window (or while
    // its view is torn down).
    if (isHidden())
        claimMargin(false);
}

bool LineNumberRulerView::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes matter; other events also arrive while the view is being torn down.
    if (event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void LineNumberRulerView::claimMargin(bool claim)
{
    if (!textView)
        return;
    QMargins margins = textView->viewportMargins();
    margins.setLeft(claim ? static_cast<int>(std::ceil(thickness_)) : 0);
    textView->setViewportMargins(margins);
}

void LineNumberRulerView::place()
{
    if (!textView)
        return;
    const QRect viewport = textView->viewport()->geometry();
    const int width = static_cast<int>(std::ceil(thickness_));
    setGeometry(viewport.left() - width, viewport.top(), width, viewport.height());
}

} // namespace zav
