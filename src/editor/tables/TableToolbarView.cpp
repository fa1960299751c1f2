/*
 * Builds a row of flat icon buttons and turns their clicks into calls on callbacks the owner sets;
 * with a callback unset, the click changes nothing in the table. Each button's lambda leads to an
 * action method, and those hold no table logic. Table size takes a longer path: it opens a grid
 * picker in a popover, and the pick returns through the picker's callback before it reaches the
 * owner. Both objects stay until the next opening or destruction, and the popover goes first
 * because it points at the picker.
 */
#include "editor/tables/TableToolbarView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace zav {

namespace {

// The icon-theme name that stands for each symbol of the row.
QString themeName(const QString& symbol)
{
    if (symbol == QLatin1String("grid"))
        return QStringLiteral("insert-table");
    if (symbol == QLatin1String("alignLeft"))
        return QStringLiteral("format-justify-left");
    if (symbol == QLatin1String("alignCenter"))
        return QStringLiteral("format-justify-center");
    if (symbol == QLatin1String("alignRight"))
        return QStringLiteral("format-justify-right");
    if (symbol == QLatin1String("highlight"))
        return QStringLiteral("format-fill-color");
    if (symbol == QLatin1String("recalculate"))
        return QStringLiteral("view-refresh");
    if (symbol == QLatin1String("source"))
        return QStringLiteral("text-x-script");
    // Every other symbol, here "trash", gets the delete icon. drawnIcon falls through to its bin
    // the same way, so a new symbol needs a branch in both.
    return QStringLiteral("edit-delete");
}

// A plain line drawing of the symbol, for systems without an icon theme.
QIcon drawnIcon(const QString& symbol, const QColor& ink)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // 32 pixels at scale 2 give a 16 by 16 drawing space, which all coordinates below use.
    p.scale(2, 2);
    p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Each pair holds the start and end x of one stroke. Five strokes land at y 3.5, 6.5, 9.5,
    // 12.5 and 15.5, so a sixth would fall outside the icon.
    const auto lines = [&](const std::initializer_list<std::pair<double, double>>& spans) {
        double y = 3.5;
        for (const auto& [from, to] : spans) {
            p.drawLine(QPointF(from, y), QPointF(to, y));
            y += 3;
        }
    };
    if (symbol == QLatin1String("grid")) {
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
        for (const double at : {6.2, 9.8}) {
            p.drawLine(QPointF(at, 2.5), QPointF(at, 13.5));
            p.drawLine(QPointF(2.5, at), QPointF(13.5, at));
        }
    } else if (symbol == QLatin1String("alignLeft")) {
        lines({{2, 14}, {2, 10}, {2, 14}, {2, 9}, {2, 12}});
    } else if (symbol == QLatin1String("alignCenter")) {
        lines({{2, 14}, {4, 12}, {2, 14}, {5, 11}, {3, 13}});
    } else if (symbol == QLatin1String("alignRight")) {
        lines({{2, 14}, {6, 14}, {2, 14}, {7, 14}, {4, 14}});
    } else if (symbol == QLatin1String("highlight")) {
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
        p.fillRect(QRectF(2.5, 8, 11, 5.5), ink);
    } else if (symbol == QLatin1String("recalculate")) {
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock: the arc runs
        // from 60 to 360 degrees and leaves its gap at the upper right, by the arrow head.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(10.5, 1.5);
        head.lineTo(13.5, 4.5);
        head.lineTo(9.5, 5.5);
        head.closeSubpath();
        p.fillPath(head, ink);
    } else if (symbol == QLatin1String("source")) {
        p.drawPolyline(QPolygonF({QPointF(5, 4), QPointF(1.5, 8), QPointF(5, 12)}));
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(14.5, 8), QPointF(11, 12)}));
        p.drawLine(QPointF(9.5, 3), QPointF(6.5, 13));
    } else {
        p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
        p.drawLine(QPointF(6.5, 4), QPointF(6.5, 2.5));
        p.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
        p.drawLine(QPointF(9.5, 2.5), QPointF(9.5, 4));
        p.drawRoundedRect(QRectF(4, 4, 8, 10), 1, 1);
    }
    // The painter must let go of the pixmap before the icon copies it.
    p.end();
    return QIcon(pixmap);
}

} // namespace

TableToolbarView::TableToolbarView(QWidget* parent)
    : QWidget(parent)
{
    // Qt 6.4 has no identifier attribute; bridges read the object name in its place.
    setObjectName(QStringLiteral("table.toolbar"));
    // paintEvent fills only a rounded shape; the corners outside it show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    stack_ = new QHBoxLayout(this);
    stack_->setContentsMargins(5, 0, 5, 0);
    stack_->setSpacing(1);
    stack_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    makeButton(QStringLiteral("grid"), tr("Table size"), [this](QWidget* sender) { showPicker(sender); });
    addSeparator();
    makeButton(QStringLiteral("alignLeft"), tr("Align left"), [this](QWidget*) { alignLeft(); });
    makeButton(QStringLiteral("alignCenter"), tr("Align center"), [this](QWidget*) { alignCenter(); });
    makeButton(QStringLiteral("alignRight"), tr("Align right"), [this](QWidget*) { alignRight(); });
    addSeparator();
    makeButton(
        QStringLiteral("highlight"), tr("Highlight cells…"), [this](QWidget* sender) { highlightCells(sender); });
    recalculate_ = makeButton(
        QStringLiteral("recalculate"), tr("Recalculate formulas"), [this](QWidget*) { recalculateFormulas(); });
    recalculate_->setObjectName(QStringLiteral("table.recalculate"));
    // Matches the initial hasFormulas of false. The host changes visibility only when that flag
    // flips, so the two must start out in step.
    recalculate_->setVisible(false);
    addSeparator();
    makeButton(QStringLiteral("source"), tr("Show markdown source"), [this](QWidget*) { toggleSource(); });
    makeButton(QStringLiteral("trash"), tr("Delete table"), [this](QWidget*) { deleteTable(); });
    // Comes last because the width depends on the buttons already in the layout. Whoever shows or
    // hides the recalculate button must resize again.
    resize(fittingSize());
}

TableToolbarView::~TableToolbarView()
{
    // The popover hands the picker back while both still exist.
    popover_.reset();
}

QToolButton* TableToolbarView::makeButton(
    const QString& symbol, const QString& title, const std::function<void(QWidget*)>& action)
{
    auto* button = new QToolButton(this);
    button->setIcon(QIcon::fromTheme(themeName(symbol), drawnIcon(symbol, palette().color(QPalette::WindowText))));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolTip(title);
    button->setAccessibleName(title);
    // A click must leave the keyboard focus alone: alignment looks for an open cell editor, and a
    // cell is committed when its editor loses focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(26, 22);
    connect(button, &QToolButton::clicked, this, [button, action] { action(button); });
    stack_->addWidget(button);
    return button;
}

void TableToolbarView::addSeparator()
{
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedSize(1, 14);
    stack_->addWidget(line);
}

QToolButton* TableToolbarView::button(const QString& title) const
{
    // The tooltip holds the translated title, so callers must pass the text as displayed. Hidden
    // buttons are found too.
    for (QToolButton* b : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (b->toolTip() == title)
            return b;
    return nullptr;
}

QSize TableToolbarView::fittingSize() const
{
    return {stack_->sizeHint().width(), height};
}

QSize TableToolbarView::sizeHint() const
{
    return fittingSize();
}

void TableToolbarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::Mid);
    border.setAlphaF(0.5f);
    QPainterPath backdrop;
    // A 1-pixel pen is centred on its path, so half a pixel of inset keeps the whole border
    // inside: at height 30 the path runs from 0.5 to 29.5.
    backdrop.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(backdrop, palette().color(QPalette::Window));
    painter.setPen(QPen(border, 1));
    painter.drawPath(backdrop);
}

void TableToolbarView::showPicker(QWidget* sender)
{
    // The old popover still points at the old picker, which the next line destroys.
    popover_.reset();
    picker_ = std::make_unique<TableGridPicker>();
    // The picker counts the header row; the toolbar's size does not.
    picker_->selection = {std::max<qint64>(tableSize.rows + 1, 1), std::max<qint64>(tableSize.columns, 1)};
    picker_->update();
    const QPointer<TableToolbarView> self(this);
    picker_->onPick = [self](qint64 rows, qint64 columns) {
        if (!self)
            return;
        // Dismissed rather than reset, since this runs inside the picker's own callback; the next
        // showPicker replaces both.
        if (self->popover_)
            self->popover_->dismiss();
        // Takes the header row out again: picking 4 rows reports 3 body rows, and picking 1
        // reports 0.
        if (self->onPickSize)
            self->onPickSize(std::max<qint64>(rows - 1, 0), columns);
    };
    popover_ = std::make_unique<EditorPopover>();
    popover_->content = picker_.get();
    popover_->contentSize = QSizeF(picker_->size());
    // Without a sender the picker and popover are prepared but not shown.
    if (sender)
        popover_->show(sender, QRectF(sender->rect()));
}

// The host decides which columns this reaches: that of the cell being edited, else the selected
// ones, else the whole table.
void TableToolbarView::alignLeft()
{
    if (onAlign)
        onAlign(TextAlignment::left);
}

void TableToolbarView::alignCenter()
{
    if (onAlign)
        onAlign(TextAlignment::center);
}

void TableToolbarView::alignRight()
{
    if (onAlign)
        onAlign(TextAlignment::right);
}

void TableToolbarView::highlightCells(QWidget* sender)
{
    if (onHighlight)
        onHighlight(sender);
}

void TableToolbarView::recalculateFormulas()
{
    if (onRecalculate)
        onRecalculate();
}

void TableToolbarView::toggleSource()
{
    if (onToggleSource)
        onToggleSource();
}

// The owner may recycle this toolbar's widget in response, so nothing touches the view after the
// callback.
void TableToolbarView::deleteTable()
{
    if (onDelete)
        onDelete();
}

} // namespace zav
