#pragma once

#include "platform/ui/FontManager.h"

#include <QFont>
#include <QObject>

#include <functional>

class QWidget;

namespace zav {

// Lets the settings pick the editor font with the shared font panel: the bridge opens the panel
// on its font and takes the panel's changes. Main thread only.
class FontPanelBridge : public QObject, public FontPanelTarget {
    Q_OBJECT
public:
    // The face, size and collection parts of the font panel.
    static constexpr unsigned validModes = FontManager::faceMode | FontManager::sizeMode | FontManager::collectionMode;

    explicit FontPanelBridge(QObject* parent = nullptr);

    QFont font;
    // The new font, and whether its point size differs from the one before.
    std::function<void(const QFont&, bool sizeChanged)> onChange;

    // Shows the shared font panel with `font` selected; its changes come back through changeFont.
    void orderFrontFontPanel();

    // Does nothing unless `sender` is the font manager.
    void changeFont(QObject* sender) override;
    unsigned validModesForFontPanel(QObject* panel) const override;
};

} // namespace zav
