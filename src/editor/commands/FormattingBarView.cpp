/*
 * Lays out and paints a row of small buttons that reflect a text format and turn clicks into calls
 * on callbacks. `setFormat` and `setCommands` store what the owner gives and call `refresh`, which
 * asks each control's predicate whether it is on and repaints those that changed. Clicks look up
 * the stored callbacks at that moment, so the owner can swap them without any rewiring. The accent
 * is fixed at construction, so another accent needs a new row.
 */
#include "editor/commands/FormattingBarView.h"

#include "platform/MainActor.h"
#include "platform/text/TextView.h"
#include "themes/SystemColors.h"
#include "themes/Theme.h"

#include <QActionGroup>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace zav {

namespace {

QColor primaryOf(const QWidget& widget)
{
    return widget.palette().color(QPalette::WindowText);
}

// Replaces the colour's own alpha rather than scaling it; the argument is a copy, so the caller's
// colour is untouched.
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// The 1 pt rule between the inline controls and the line controls, with 4 pt either side.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(9, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(4, 0, 1, 16), withOpacity(primaryOf(*this), 0.12));
    }
};

} // namespace

// ---- Face -----------------------------------------------------------------------------------

BarButtonStyle::Face::Face(BarIcons::Symbol symbol, QWidget* parent)
    : QToolButton(parent)
    , symbol_(symbol)
{
    setFixedSize(28, 24);
    setAutoRaise(true);
    // A click must not take keyboard focus from the text whose selection the button formats.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

QColor BarButtonStyle::Face::fillColour(bool pressed, bool isOn, bool hovering, const QColor& accent, const QColor& primary)
{
    if (pressed)
        return withOpacity(primary, 0.16);
    if (isOn)
        return withOpacity(accent, 0.16);
    if (hovering)
        return withOpacity(primary, 0.07);
    return Qt::transparent;
}

void BarButtonStyle::Face::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryOf(*this);
    const QColor fill = fillColour(isDown(), style.isOn, hovering, style.accent, primary);
    // The idle state is fully transparent, so no path is built for it.
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, fill);
    }
    const QIcon symbol = BarIcons::icon(symbol_, style.isOn ? style.accent : primary);
    // Centres the 16 by 16 symbol in the 28 by 24 face, which puts its corner at (6, 4).
    const QRect box(QPoint((width() - 16) / 2, (height() - 16) / 2), QSize(16, 16));
    symbol.paint(&painter, box, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

void BarButtonStyle::Face::enterEvent(QEnterEvent* event)
{
    // Painting here bypasses the widget style, so the hover state is recorded by hand and needs
    // its own repaint.
    hovering = true;
    update();
    QToolButton::enterEvent(event);
}

void BarButtonStyle::Face::leaveEvent(QEvent* event)
{
    hovering = false;
    update();
    QToolButton::leaveEvent(event);
}

// ---- Row ------------------------------------------------------------------------------------

QString FormattingBarView::accessibilityIdentifier()
{
    return QStringLiteral("formatting.bar");
}

QColor FormattingBarView::accentColour(const Theme& theme)
{
    if (const std::optional<QColor> accent = Theme::color(theme.colors.accent))
        return *accent;
    // The system blue is resolved for the theme's appearance, which the application's own need not
    // match.
    return SystemColors::blue().resolved(theme.drawingAppearance());
}

FormattingBarView::FormattingBarView(const QColor& accent, QWidget* parent)
    : QWidget(parent)
    , accent_(accent)
{
    assertMainActor("FormattingBarView");
    setObjectName(accessibilityIdentifier());
    setAccessibleName(accessibilityIdentifier());
    setAttribute(Qt::WA_TranslucentBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(1);
    row->setAlignment(Qt::AlignVCenter);

    using Symbol = BarIcons::Symbol;
    // Yields an action that carries its marker and does nothing when the owner left `toggleInline`
    // unset.
    const auto inlineMarker = [](const QString& marker) {
        return [marker](const Commands& c) {
            if (c.toggleInline)
                c.toggleInline(marker);
        };
    };
    addButton(Symbol::bold, QStringLiteral("Strong"), &Format::strong, inlineMarker(QStringLiteral("**")));
    addButton(Symbol::italic, QStringLiteral("Emphasis"), &Format::emphasis, inlineMarker(QStringLiteral("*")));
    addButton(Symbol::strikethrough, QStringLiteral("Strike"), &Format::strike, inlineMarker(QStringLiteral("~~")));
    addButton(Symbol::code, QStringLiteral("Code"), &Format::code, inlineMarker(QStringLiteral("`")));
    addButton(Symbol::highlight, QStringLiteral("Highlight"), &Format::highlight, inlineMarker(QStringLiteral("==")));
    // No format is tracked for links, so this control never shows as on. Counted from the start of
    // the suffix `](url)`, offset 2 and length 3 cover `url`.
    addButton(Symbol::link, QStringLiteral("Link"), [](const Format&) { return false; }, [](const Commands& c) {
        if (c.wrap)
            c.wrap(QStringLiteral("["), QStringLiteral("](url)"), QStringLiteral("link text"), 2, 3);
    });
    addDivider();
    addHeadingMenu();
    // The passed commands are ignored because `toggleLinePrefix` reads the stored ones; it is
    // reached only through a click handler that has checked they exist.
    const auto linePrefix = [this](const QString& prefix) {
        return [this, prefix](const Commands&) { toggleLinePrefix(prefix); };
    };
    addButton(Symbol::quote, QStringLiteral("Quote"), &Format::quote, linePrefix(QStringLiteral("> ")));
    addButton(Symbol::bulletList, QStringLiteral("Bulleted List"), &Format::bulletList, linePrefix(QStringLiteral("- ")));
    addButton(Symbol::numberedList, QStringLiteral("Numbered List"), &Format::orderedList, linePrefix(QStringLiteral("1. ")));
    addButton(Symbol::taskList, QStringLiteral("Task List"), &Format::taskList, linePrefix(QStringLiteral("- [ ] ")));
    refresh();
}

FormattingBarView::~FormattingBarView() = default;

// The help text does three jobs: tooltip, accessible name and the key that `control` searches by.
// Changing a word therefore also breaks lookups by it, such as the controller's search for
// `Strong`. The face belongs to the row through Qt's parent ownership, so `controls_` holds plain
// pointers.
BarButtonStyle::Face* FormattingBarView::addButton(BarIcons::Symbol symbol, const QString& help,
    std::function<bool(const Format&)> isOn, std::function<void(const Commands&)> action)
{
    auto* face = new BarButtonStyle::Face(symbol, this);
    // Help texts are the system's own words, never translated.
    face->setToolTip(help);
    face->setAccessibleName(help);
    face->style.accent = accent_;
    connect(face, &QToolButton::clicked, this, [this, action = std::move(action)] {
        if (commands_)
            action(*commands_);
    });
    layout()->addWidget(face);
    controls_.push_back({face, std::move(isOn)});
    return face;
}

void FormattingBarView::addDivider()
{
    layout()->addWidget(new Divider(this));
}

void FormattingBarView::addHeadingMenu()
{
    auto* face = new BarButtonStyle::Face(BarIcons::Symbol::heading, this);
    face->setToolTip(tr("Heading"));
    face->setAccessibleName(tr("Heading"));
    face->style.accent = accent_;
    // A click opens the menu at once, so this face gets no click action; its commands hang on the
    // menu items.
    face->setPopupMode(QToolButton::InstantPopup);
    headingMenu_ = new QMenu(face);
    for (int level = 1; level <= 6; ++level) {
        QAction* item = headingMenu_->addAction(tr("Heading %1").arg(level));
        item->setCheckable(true);
        item->setData(level);
        // Qt flips a checkable item before it emits `triggered`. Choosing level 2 on plain text
        // arrives checked and sends 2; choosing it again on a level 2 heading arrives unchecked
        // and sends 0, which is what Paragraph sends too.
        connect(item, &QAction::triggered, this, [this, level](bool checked) {
            if (commands_ && commands_->setHeadingLevel)
                commands_->setHeadingLevel(checked ? level : 0);
        });
    }
    headingMenu_->addSeparator();
    connect(headingMenu_->addAction(tr("Paragraph")), &QAction::triggered, this, [this] {
        if (commands_ && commands_->setHeadingLevel)
            commands_->setHeadingLevel(0);
    });
    // The toggles show the current level each time the menu opens.
    connect(headingMenu_, &QMenu::aboutToShow, this, [this] {
        // The separator and Paragraph are not checkable and are passed over. Setting the marks
        // here also undoes the flip left by the last click when the format did not follow it.
        for (QAction* item : headingMenu_->actions())
            if (item->isCheckable())
                item->setChecked(commands_ && item->data().toInt() == format_.headingLevel);
    });
    face->setMenu(headingMenu_);
    layout()->addWidget(face);
    controls_.push_back({face, [](const Format& f) { return f.headingLevel > 0; }});
}

// Requires `commands_` to be set, as it is dereferenced unchecked. The edit is computed from the
// view's current text and selection and handed to `apply`; nothing is changed here directly.
void FormattingBarView::toggleLinePrefix(const QString& prefix)
{
    if (!commands_->textView || !commands_->apply)
        return;
    TextView* view = commands_->textView();
    if (!view)
        return;
    commands_->apply(MarkdownFormatting::toggleLinePrefix(view->string(), view->selectedRange(), prefix));
}

void FormattingBarView::setCommands(std::optional<Commands> commands)
{
    // Callbacks cannot be compared, so this refreshes each time; gaining or losing them can switch
    // every control.
    commands_ = std::move(commands);
    refresh();
}

void FormattingBarView::setFormat(const Format& format)
{
    // An equal format costs no pass over the controls.
    if (format == format_)
        return;
    format_ = format;
    refresh();
}

BarButtonStyle::Face* FormattingBarView::control(const QString& help) const
{
    for (const Control& c : controls_)
        if (c.face->accessibleName() == help)
            return c.face;
    return nullptr;
}

void FormattingBarView::refresh()
{
    for (const Control& c : controls_) {
        // Without commands a control is off even if the stored format applies.
        const bool on = commands_ && c.isOn(format_);
        if (c.face->style.isOn != on) {
            c.face->style.isOn = on;
            c.face->update();
        }
    }
}

void FormattingBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath background;
    background.addRoundedRect(bounds, 10, 10);
    // The part left see-through shows what lies behind only because the row and its panel have
    // translucent backgrounds.
    painter.fillPath(background, withOpacity(palette().color(QPalette::Window), 0.92));
    QPainterPath edge;
    // Inset by half a point so that the 1 pt stroke lies wholly inside the widget: centred on 0.5,
    // it covers 0 to 1 instead of being cut in half at the edge.
    edge.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.setPen(QPen(withOpacity(primaryOf(*this), 0.09), 1));
    painter.drawPath(edge);
}

} // namespace zav
