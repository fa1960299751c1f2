#pragma once

#include <QFont>
#include <QObject>

#include <functional>

namespace zav {

// Lets the settings pick the editor font with the shared font chooser.
class FontPanelBridge : public QObject {
    Q_OBJECT
public:
    // The face, size and collection parts of the font panel.
    static constexpr unsigned validModes = 1 | 2 | 4;

    explicit FontPanelBridge(QObject* parent = nullptr);

    QFont font;
    // The new font, and whether its point size differs from the one before.
    std::function<void(const QFont&, bool sizeChanged)> onChange;

    // Does nothing unless `sender` is the font manager.
    void changeFont(QObject* sender);
    unsigned validModesForFontPanel(QObject* panel) const;
};

} // namespace zav
