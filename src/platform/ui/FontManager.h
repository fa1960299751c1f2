#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>

#include <optional>

class QFontDialog;
class QWidget;

namespace zav {

// What receives the font panel's "change font" message: a view or controller whose font the
// panel edits. The sender is the font manager, which converts fonts to the user's choice.
class FontPanelTarget {
public:
    virtual ~FontPanelTarget() = default;
    virtual void changeFont(QObject* sender) = 0;
    // Which parts of the panel apply: face 1, size 2, collection 4.
    virtual unsigned validModesForFontPanel(QObject* panel) const = 0;
};

// The shared font chooser. The font panel is a QFontDialog; each change the user makes there
// reaches the target as "change font", and converting a font applies only what that change
// altered: picking a face keeps the size of the converted font, picking a size keeps its face.
// Main thread only.
class FontManager : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned faceMode = 1;
    static constexpr unsigned sizeMode = 2;
    static constexpr unsigned collectionMode = 4;

    // One change made in the panel: the face (family, style, weight, slant), the size, or both.
    struct Change {
        std::optional<QFont> face;
        std::optional<double> pointSize;
    };

    static FontManager& shared();
    ~FontManager() override;

    // Shows the panel with `font` selected and sends its changes to `target` until another
    // target takes the panel or the target goes away.
    void orderFrontFontPanel(const QFont& font, QObject* target);
    // The panel, made on first use.
    QFontDialog* fontPanel();
    // Sets what the panel shows without sending a change.
    void setSelectedFont(const QFont& font);
    QFont selectedFont() const { return selected_; }

    // The font changed as the user's last change says; unchanged parts are kept.
    QFont convertFont(const QFont& font) const;
    // Records a change and sends it to the target, as the panel does.
    void sendChange(const Change& change);

private:
    void panelChose(const QFont& picked);

    QPointer<QFontDialog> panel_;
    QPointer<QObject> target_;
    QFont selected_;
    QFont shown_; // the font the panel reported last
    Change last_;
    bool updatingPanel_ = false;
};

} // namespace zav
