/*
 * Builds the capsule that asks who wrote pasted text, and paints its background. The constructor
 * makes each button from a small table of title, emphasis and colour, asks `choice` once for the
 * author behind the title, and stores that answer in the click handler. A click then passes it to
 * the `choose_` callback; the view keeps no record of it. The title also serves as object name, so
 * `button` finds a child by the same string.
 */
#include "authorship/AuthorshipPastePillView.h"

#include "platform/MainActor.h"
#include "themes/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace zav {

namespace {

// Writes red, green and blue as 0 to 255 but alpha as a fraction, so opaque black becomes
// rgba(0,0,0,1).
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

// The match is exact and case-sensitive, and a title that is not recognised gives the same empty
// result as "Mine". Renaming a button without changing this comparison would therefore report its
// text as the owner's.
std::optional<Author> AuthorshipPastePillView::choice(const QString& title)
{
    if (title == QLatin1String("AI"))
        return Author{Author::Kind::ai, std::nullopt, std::nullopt};
    if (title == QLatin1String("Reference"))
        return Author{Author::Kind::reference, std::nullopt, std::nullopt};
    return std::nullopt;
}

AuthorshipPastePillView::AuthorshipPastePillView(const Theme& theme, Choose choose, QWidget* parent)
    : QWidget(parent)
    , choose_(std::move(choose))
{
    assertMainActor("AuthorshipPastePillView");
    setObjectName(QStringLiteral("paste.pill"));
    setAccessibleName(QStringLiteral("paste.pill"));
    // Leaves the corners outside the painted capsule unfilled.
    setAttribute(Qt::WA_TranslucentBackground);
    const QColor primary = palette().color(QPalette::WindowText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignVCenter);

    auto* caption = new QLabel(tr("Pasted:"), this);
    QFont small = font();
    small.setPointSizeF(11);
    caption->setFont(small);
    caption->setContentsMargins(6, 0, 2, 0);
    QPalette secondary = caption->palette();
    QColor secondaryText = primary;
    secondaryText.setAlphaF(0.55f);
    secondary.setColor(QPalette::WindowText, secondaryText);
    caption->setPalette(secondary);
    layout->addWidget(caption);

    const std::vector<QColor> aiColors = theme.aiColors();
    const QColor purple = SystemColors::purple().resolved(theme.drawingAppearance());
    // The titles stay untranslated because `choice` compares them literally; only the tooltips and
    // accessible names go through tr().
    struct ButtonSpec {
        QString title;
        bool emphasised;
        QColor color;
    } specs[] = {
        {QStringLiteral("Mine"), true, primary},
        {QStringLiteral("AI"), false, aiColors.empty() ? purple : aiColors.front()},
        {QStringLiteral("Reference"), false, theme.referenceColor()},
    };
    for (const ButtonSpec& spec : specs) {
        auto* button = new QToolButton(this);
        button->setObjectName(spec.title);
        button->setText(spec.title);
        button->setAutoRaise(true);
        // A click must not take keyboard focus from the editor, since the pill goes away when
        // focus leaves it.
        button->setFocusPolicy(Qt::NoFocus);
        QFont buttonFont = small;
        buttonFont.setWeight(spec.emphasised ? QFont::DemiBold : QFont::Medium);
        button->setFont(buttonFont);
        button->setToolTip(spec.emphasised ? tr("Keep it as your own writing") : tr("Mark the pasted text as %1").arg(spec.title));
        button->setAccessibleName(tr("Mark paste as %1").arg(spec.title));
        QColor fill = primary;
        fill.setAlphaF(spec.emphasised ? 0.08f : 0.0f);
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; padding: 3px 8px; border-radius: 9px; }")
                                  .arg(css(spec.color), css(fill)));
        const std::optional<Author> reported = choice(spec.title);
        // The author is captured by value, so the handler does not depend on the local table. The
        // test is needed because calling an empty std::function throws.
        connect(button, &QToolButton::clicked, this, [this, reported] {
            if (choose_)
                choose_(reported);
        });
        layout->addWidget(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QToolButton* AuthorshipPastePillView::button(const QString& title) const
{
    return findChild<QToolButton*>(title);
}

void AuthorshipPastePillView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the one-unit outline inside the widget: a 100 by 24 widget gives a
    // 99 by 23 rectangle with radius 11.5, which makes the ends half circles.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = bounds.height() / 2;
    painter.setBrush(palette().color(QPalette::Window));
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.09f);
    painter.setPen(QPen(outline, 1));
    painter.drawRoundedRect(bounds, radius, radius);
}

} // namespace zav
