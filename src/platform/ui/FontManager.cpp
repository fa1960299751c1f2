#include "platform/ui/FontManager.h"

#include "platform/MainActor.h"

#include <QCoreApplication>
#include <QFontDialog>

namespace zav {

namespace {

bool sameFace(const QFont& a, const QFont& b)
{
    return a.family() == b.family() && a.styleName() == b.styleName() && a.weight() == b.weight() && a.italic() == b.italic();
}

} // namespace

FontManager& FontManager::shared()
{
    static FontManager manager;
    return manager;
}

FontManager::~FontManager()
{
    // At process exit the application may already have taken its windows down.
    if (QCoreApplication::instance() != nullptr)
        delete panel_.data();
}

QFontDialog* FontManager::fontPanel()
{
    assertMainActor("FontManager::fontPanel");
    if (panel_.isNull()) {
        // Qt's own dialog on every platform: a native one reports no changes before it closes.
        panel_ = new QFontDialog();
        panel_->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::NoButtons);
        panel_->setWindowTitle(tr("Fonts"));
        updatingPanel_ = true;
        panel_->setCurrentFont(selected_);
        updatingPanel_ = false;
        shown_ = panel_->currentFont();
        connect(panel_, &QFontDialog::currentFontChanged, this, &FontManager::panelChose);
    }
    return panel_;
}

void FontManager::orderFrontFontPanel(const QFont& font, QObject* target)
{
    target_ = target;
    setSelectedFont(font);
    QFontDialog* panel = fontPanel();
    panel->show();
    panel->raise();
}

void FontManager::setSelectedFont(const QFont& font)
{
    selected_ = font;
    if (panel_.isNull())
        return;
    updatingPanel_ = true;
    panel_->setCurrentFont(font);
    updatingPanel_ = false;
    shown_ = panel_->currentFont();
}

void FontManager::panelChose(const QFont& picked)
{
    if (updatingPanel_)
        return;
    // The dialog reports its whole font; the change is only the part the user altered since its
    // last report (compared in the dialog's own terms: it names styles the given font may not).
    Change change;
    if (!sameFace(picked, shown_))
        change.face = picked;
    if (picked.pointSizeF() > 0 && picked.pointSizeF() != shown_.pointSizeF())
        change.pointSize = picked.pointSizeF();
    shown_ = picked;
    selected_ = picked;
    if (change.face || change.pointSize)
        sendChange(change);
}

void FontManager::sendChange(const Change& change)
{
    assertMainActor("FontManager::sendChange");
    last_ = change;
    if (auto* target = dynamic_cast<FontPanelTarget*>(target_.data())) {
        const unsigned modes = target->validModesForFontPanel(panel_.data());
        if (!(modes & faceMode))
            last_.face.reset();
        if (!(modes & sizeMode))
            last_.pointSize.reset();
        if (last_.face || last_.pointSize)
            target->changeFont(this);
    }
}

QFont FontManager::convertFont(const QFont& font) const
{
    QFont converted = font;
    if (last_.face) {
        converted.setFamily(last_.face->family());
        converted.setStyleName(last_.face->styleName());
        converted.setWeight(last_.face->weight());
        converted.setItalic(last_.face->italic());
    }
    if (last_.pointSize)
        converted.setPointSizeF(*last_.pointSize);
    return converted;
}

} // namespace zav
