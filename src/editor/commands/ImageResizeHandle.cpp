/*
 * Lets the user drag an image to a new width, showing a dashed outline as a preview and reporting
 * the result through a callback. A left press records the start and grabs the mouse and keyboard,
 * `track` turns each pointer position into a width and outline, and `endDrag` undoes the grabs
 * whichever way the drag stops. Only a left-button release reports a width; Escape, hiding, window
 * deactivation and a lost release abandon the drag. The image's frame, aspect and maximum width
 * are read from fields that the owner must set beforehand.
 */
#include "editor/commands/ImageResizeHandle.h"

#include "platform/MainActor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zav {

namespace {

QColor accentOf(const QWidget& widget)
{
    return widget.palette().color(QPalette::Highlight);
}

void installHandleAccessibility()
{
    // The static local installs the factory once, however many handles are made.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
            // The string has to match the class's qualified name in Qt's meta-object system, so
            // renaming the class or namespace means changing it here. Returning null for other
            // classes leaves them to other factories.
            if (className == QLatin1String("zav::ImageResizeHandle") && object && object->isWidgetType())
                return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grip,
                    ImageResizeHandle::accessibilityLabel());
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace

// ---- Outline --------------------------------------------------------------------------------

ImageResizeHandle::OutlineView::OutlineView(QWidget* parent)
    : QWidget(parent)
{
    // The outline lies over the image during a drag and must not catch mouse events itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont ImageResizeHandle::OutlineView::labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    return font;
}

// The plate sits in the lower right corner, 6 from the right edge and 8 from the bottom. For
// bounds ending at (200, 100) and a 40 by 13 label it starts at (146, 75) and measures 48 by 17,
// leaving 4 beside the text and 2 above and below.
QRectF ImageResizeHandle::OutlineView::plateRect(const QRectF& bounds, QSizeF labelSize)
{
    return QRectF(bounds.right() - labelSize.width() - 14, bounds.bottom() - labelSize.height() - 12,
        labelSize.width() + 8, labelSize.height() + 4);
}

void ImageResizeHandle::OutlineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentOf(*this);
    const QRectF bounds = rect();
    QColor wash = accent;
    wash.setAlphaF(0.08f);
    painter.fillRect(bounds, wash);

    QPen dashed(accent, 1);
    dashed.setDashPattern({4, 3});
    dashed.setDashOffset(0);
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));

    // A press clears the label, so no plate is drawn until the pointer first moves.
    if (label.isEmpty())
        return;
    const QFontMetricsF metrics(labelFont());
    const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
    const QRectF plate = plateRect(bounds, size);
    QPainterPath path;
    path.addRoundedRect(plate, 4, 4);
    painter.fillPath(path, accent);
    painter.setFont(labelFont());
    painter.setPen(Qt::white);
    // Drawing at a point places the text's baseline there, hence the added ascent.
    painter.drawText(QPointF(plate.left() + 4, plate.top() + 2 + metrics.ascent()), label);
}

// ---- Handle ---------------------------------------------------------------------------------

QString ImageResizeHandle::accessibilityLabel()
{
    return QStringLiteral("Resize image");
}

QString ImageResizeHandle::accessibilityIdentifier()
{
    return QStringLiteral("image.resize");
}

QString ImageResizeHandle::helpText()
{
    return QStringLiteral("Drag to resize. Double-click for the original size.");
}

QCursor ImageResizeHandle::resizeCursor()
{
    return QCursor(Qt::SizeFDiagCursor);
}

ImageResizeHandle::ImageResizeHandle(QWidget* parent)
    : QWidget(parent)
    , outline_(new OutlineView)
{
    assertMainActor("ImageResizeHandle");
    installHandleAccessibility();
    setToolTip(helpText());
    setAccessibleName(accessibilityLabel());
    setObjectName(accessibilityIdentifier());
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(resizeCursor());
}

ImageResizeHandle::~ImageResizeHandle()
{
    // The grabs and the override cursor reach beyond this widget, so a handle deleted in mid-drag
    // must undo them. The outline may already have been deleted with the parent it had during the
    // drag; its QPointer is null then.
    if (dragging_) {
        releaseMouse();
        releaseKeyboard();
        QGuiApplication::restoreOverrideCursor();
    }
    delete outline_.data();
}

// Rounds the wanted width and keeps it between the minimum and the whole part of `maxWidth`. With
// a minimum below these figures, 300 dragged by 40.4 gives 340, and dragged by 250 under a maximum
// of 500.7 gives 500. A maximum below the minimum yields the minimum.
int ImageResizeHandle::draggedWidth(double startWidth, double dx, double maxWidth)
{
    const double ceiling = std::max(std::floor(maxWidth), minimumWidth);
    const double dragged = std::max(std::round(startWidth + dx), minimumWidth);
    return static_cast<int>(std::min(ceiling, dragged));
}

std::vector<std::pair<QRectF, QCursor>> ImageResizeHandle::cursorRects() const
{
    return {{QRectF(rect()), resizeCursor()}};
}

std::optional<QCursor> ImageResizeHandle::cursorAt(QPointF) const
{
    return resizeCursor();
}

void ImageResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(accentOf(*this));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

void ImageResizeHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    // A drag still open is dropped without a report, so the owner hears only of the reset.
    if (dragging_)
        endDrag(false);
    if (onReset)
        onReset();
}

void ImageResizeHandle::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || dragging_ || !parentWidget())
        return;
    dragging_ = true;
    QGuiApplication::setOverrideCursor(resizeCursor());
    // Measured in the parent's coordinates, not the handle's, so the distance stays right even if
    // the handle itself moves.
    startX_ = parentWidget()->mapFrom(window(), event->scenePosition()).x();
    startWidth_ = imageFrame.width();
    width_ = static_cast<int>(std::round(startWidth_));
    outline_->label.clear();
    // As a sibling of the handle, the outline can use `imageFrame` directly. Changing parent hides
    // it, so it is shown again; the handle is raised last to stay on top.
    outline_->setParent(parentWidget());
    outline_->setGeometry(imageFrame.toRect());
    outline_->show();
    outline_->raise();
    raise();
    // Moves with the button up must arrive too: they end a drag whose release went elsewhere.
    setMouseTracking(true);
    grabMouse();
    // The handle takes no focus, so without this grab Escape would not reach it.
    grabKeyboard();
}

void ImageResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!dragging_)
        return;
    // The release went elsewhere (another window, a lost grab): the drag is over, unreported.
    if (!(event->buttons() & Qt::LeftButton)) {
        endDrag(false);
        return;
    }
    track(event->scenePosition());
}

void ImageResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    // The release may come at a point no move event reported, so it is tracked before the width is
    // read.
    track(event->scenePosition());
    endDrag(true);
}

void ImageResizeHandle::keyPressEvent(QKeyEvent* event)
{
    if (dragging_ && event->key() == Qt::Key_Escape) {
        event->accept();
        endDrag(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageResizeHandle::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    rebuildTextViewCursorRects();
}

void ImageResizeHandle::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden handle must not keep the mouse and keyboard grabbed.
    if (dragging_)
        endDrag(false);
    rebuildTextViewCursorRects();
}

bool ImageResizeHandle::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate && dragging_)
        endDrag(false);
    return QWidget::event(event);
}

void ImageResizeHandle::track(QPointF windowPoint)
{
    if (!parentWidget())
        return;
    const double x = parentWidget()->mapFrom(window(), windowPoint).x();
    // Computed from the start width and the whole distance each time, so rounding does not build
    // up and a drag past a limit comes back in step with the pointer.
    width_ = draggedWidth(startWidth_, x - startX_, maxWidth);
    // The aspect is width over height: 300 at 1.5 gives 200. The floor of 0.01 guards against
    // division by zero.
    const double height = std::round(width_ / std::max(aspect, 0.01));
    outline_->setGeometry(QRectF(imageFrame.left(), imageFrame.top(), width_, height).toRect());
    outline_->label = QString::number(width_) + QStringLiteral(" pt");
    outline_->update();
}

// Clears the flag first, so events set off by the steps below do not end the drag twice. The
// outline loses its parent and is owned by the handle again. The width is compared with the
// rounded start: from 300.4, a release at 300 reports nothing.
void ImageResizeHandle::endDrag(bool released)
{
    dragging_ = false;
    setMouseTracking(false);
    releaseMouse();
    releaseKeyboard();
    outline_->hide();
    outline_->setParent(nullptr);
    QGuiApplication::restoreOverrideCursor();
    // Last: the owner may hide or delete the handle when it hears of the new size.
    if (released && width_ != static_cast<int>(std::round(startWidth_)) && onResize)
        onResize(width_);
}

// Asks the nearest enclosing text view to rebuild its cursor areas whenever the handle appears or
// disappears; without such an ancestor nothing happens.
void ImageResizeHandle::rebuildTextViewCursorRects()
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* view = qobject_cast<MarkdownTextView*>(ancestor)) {
            view->resetCursorRects();
            return;
        }
    }
}

} // namespace zav
