/*
 * Builds the bar's picker and copy button and turns their signals into calls of the owner's
 * callbacks. Choosing an item leads to `picked`, pressing the button to `copy`, which also shows
 * the checkmark and schedules its removal. A press counter shared with the delayed call tells
 * whether a later press has taken over.
 */
#include "editor/commands/CodeFenceBar.h"

#include "editor/commands/BarIcons.h"
#include "platform/MainActor.h"
#include "platform/ui/Scheduler.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace zav {

namespace {

const QString copyText = QStringLiteral("Copy Code");
const QString copiedText = QStringLiteral("Copied");

} // namespace

// The scheduler is held by reference, so one passed in must outlive the bar; null selects the main
// one. The picker and button are child widgets, deleted with the bar.
CodeFenceBar::CodeFenceBar(QWidget* parent, Scheduler* scheduler)
    : QWidget(parent)
    , languagePicker(new QComboBox(this))
    , copyButton(new QToolButton(this))
    , scheduler_(scheduler ? *scheduler : Scheduler::main())
{
    assertMainActor("CodeFenceBar");
    setAttribute(Qt::WA_TranslucentBackground);
    // Without its own cursor the bar would take its parent's, such as a text view's I-beam.
    setCursor(Qt::ArrowCursor);

    QFont small = font();
    small.setPointSizeF(11);
    languagePicker->setFont(small);
    languagePicker->setFrame(false);
    languagePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    languagePicker->setAccessibleName(QStringLiteral("Language"));
    languagePicker->setObjectName(QStringLiteral("codefence.language"));
    // A click opens the list without taking the keys: once a language is picked the writer types
    // on in the code, where a letter in the picker would pick another language out of sight.
    languagePicker->setFocusPolicy(Qt::NoFocus);
    // `activated` is sent for the user's choices only, so filling the picker or setting its
    // current item from code does not call `onPickLanguage`.
    connect(languagePicker, &QComboBox::activated, this, &CodeFenceBar::picked);

    copyButton->setAutoRaise(true);
    copyButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    copyButton->setFixedWidth(20);
    copyButton->setToolTip(copyText);
    copyButton->setAccessibleName(copyText);
    copyButton->setObjectName(QStringLiteral("codefence.copy"));
    connect(copyButton, &QToolButton::clicked, this, &CodeFenceBar::copy);
    showCopyFace(false);

    // The picker keeps its natural width and sits right next to the button at the trailing end.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(2);
    layout->addStretch(1);
    layout->addWidget(languagePicker, 0, Qt::AlignVCenter);
    layout->addWidget(copyButton, 0, Qt::AlignVCenter);
}

CodeFenceBar::~CodeFenceBar() = default;

// An item is reported only if its data is exactly a QString; one without data is dropped instead
// of being passed on as an empty language.
void CodeFenceBar::picked(int index)
{
    if (index < 0)
        return;
    const QVariant data = languagePicker->itemData(index);
    if (data.metaType() != QMetaType::fromType<QString>())
        return;
    if (onPickLanguage)
        onPickLanguage(data.toString());
}

void CodeFenceBar::copy()
{
    if (onCopy)
        onCopy();
    showCopyFace(true);
    // Each delayed call remembers its press number. With presses at 0 s and 1 s, the call at 1.2 s
    // holds 1 while the counter is 2 and does nothing; the one at 2.2 s restores the face. The
    // QPointer covers a bar destroyed during the wait.
    const quint64 press = ++copiedReset_;
    scheduler_.after(confirmation, [bar = QPointer<CodeFenceBar>(this), press] {
        if (bar && bar->copiedReset_ == press)
            bar->showCopyFace(false);
    });
}

// The flag, icon and accessible description change together here, so `isConfirmingCopy` agrees
// with what the button shows.
void CodeFenceBar::showCopyFace(bool confirmed)
{
    confirming_ = confirmed;
    copyButton->setIcon(confirmed ? BarIcons::icon(BarIcons::Symbol::checkmark) : BarIcons::icon(BarIcons::Symbol::copy));
    copyButton->setAccessibleDescription(confirmed ? copiedText : copyText);
}

// Paints the rounded background behind the child widgets. `fill` is a plain field, so a new colour
// appears only at the next repaint.
void CodeFenceBar::paintEvent(QPaintEvent*)
{
    if (fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, fill);
}

} // namespace zav
