/*
 * Passes the current font to the shared font panel and, when the font manager reports a change,
 * converts that font and hands the result to onChange.
 */
#include "app/FontPanelBridge.h"

#include "platform/MainActor.h"
#include "platform/ui/FontManager.h"

#include <QFontDatabase>

namespace zav {

FontPanelBridge::FontPanelBridge(QObject* parent)
    : QObject(parent)
    , font(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
{
    assertMainActor("FontPanelBridge");
}

void FontPanelBridge::orderFrontFontPanel()
{
    assertMainActor("FontPanelBridge::orderFrontFontPanel");
    FontManager::shared().orderFrontFontPanel(font, this);
}

void FontPanelBridge::changeFont(QObject* sender)
{
    assertMainActor("FontPanelBridge::changeFont");
    auto* manager = qobject_cast<FontManager*>(sender);
    if (manager == nullptr)
        return;
    // Read before font is replaced; otherwise the size would be compared with itself and
    // sizeChanged would always be false.
    const double previousSize = font.pointSizeF();
    font = manager->convertFont(font);
    if (onChange)
        onChange(font, font.pointSizeF() != previousSize);
}

unsigned FontPanelBridge::validModesForFontPanel(QObject*) const { return validModes; }

} // namespace zav
