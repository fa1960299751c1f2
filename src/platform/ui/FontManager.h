#pragma once

#include <QFont>
#include <QObject>

namespace zav {

// The shared font chooser's converter: the font panel (a QFontDialog in this layer) tells it the
// user's choice, and it converts a given font to that choice.
class FontManager : public QObject {
    Q_OBJECT
public:
    static FontManager& shared();

    // The face and size the user picked last.
    void setSelectedFont(const QFont& font) { selected_ = font; }
    QFont convertFont(const QFont& font) const
    {
        QFont converted = font;
        converted.setFamily(selected_.family());
        converted.setStyleName(selected_.styleName());
        converted.setWeight(selected_.weight());
        converted.setItalic(selected_.italic());
        converted.setPointSizeF(selected_.pointSizeF());
        return converted;
    }

private:
    QFont selected_;
};

inline FontManager& FontManager::shared()
{
    static FontManager manager;
    return manager;
}

} // namespace zav
