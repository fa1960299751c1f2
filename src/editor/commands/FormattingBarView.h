#pragma once

// The row of the floating formatting bar: twelve controls that format the editor's selection
// (strong, emphasis, strike, code, highlight, link, a divider, the heading menu, quote and the
// three lists). Each shows whether its format applies at the selection, from the format its
// owner sets, and runs a command through the owner's callbacks; without commands every control
// is off and does nothing (the heading menu still opens). Every control wears the same compact
// face (`BarButtonStyle::Face`). Main thread only.

#include "editor/commands/BarIcons.h"
#include "editor/commands/SelectionFormat.h"
#include "editor/text/editing/MarkdownFormatting.h"

#include <QColor>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace zav {

class TextView;
struct Theme;

struct BarButtonStyle {
    bool isOn = false;
    QColor accent;

    // One control's face: 28 × 24 pt, its symbol in the accent colour when on, else in the
    // primary colour, over a rounded fill chosen first-match: pressed, on, hovered, clear.
    class Face;
};

class BarButtonStyle::Face : public QToolButton {
public:
    explicit Face(BarIcons::Symbol symbol, QWidget* parent = nullptr);

    BarButtonStyle style;
    bool hovering = false;

    static QColor fillColour(bool pressed, bool isOn, bool hovering, const QColor& accent, const QColor& primary);
    QSize sizeHint() const override { return {28, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    BarIcons::Symbol symbol_;
};

class FormattingBarView : public QWidget {
    Q_OBJECT
public:
    // What applies at the selection.
    using Format = SelectionFormat;

    // The editor's commands the controls run.
    struct Commands {
        std::function<void(const QString& marker)> toggleInline;
        std::function<void(const QString& prefix, const QString& suffix, const QString& placeholder, int selectionOffset,
            int selectionLength)>
            wrap;
        std::function<void(int level)> setHeadingLevel;
        std::function<void(const MarkdownFormatting::Edit& edit)> apply;
        std::function<TextView*()> textView; // the editor's text view, when it still exists
    };

    static QString accessibilityIdentifier(); // "formatting.bar"
    // The theme's accent colour, else the system blue.
    static QColor accentColour(const Theme& theme);

    explicit FormattingBarView(const QColor& accent, QWidget* parent = nullptr);
    ~FormattingBarView() override;

    void setCommands(std::optional<Commands> commands);
    void setFormat(const Format& format);
    const Format& format() const { return format_; }

    // The control whose help text is `help` ("Strong", ..., "Heading"); null for another text.
    BarButtonStyle::Face* control(const QString& help) const;
    QMenu* headingMenu() const { return headingMenu_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Control {
        BarButtonStyle::Face* face = nullptr;
        std::function<bool(const Format&)> isOn;
    };

    BarButtonStyle::Face* addButton(BarIcons::Symbol symbol, const QString& help, std::function<bool(const Format&)> isOn,
        std::function<void(const Commands&)> action);
    void addDivider();
    void addHeadingMenu();
    void toggleLinePrefix(const QString& prefix);
    void refresh();

    QColor accent_;
    std::optional<Commands> commands_;
    Format format_;
    std::vector<Control> controls_;
    QMenu* headingMenu_ = nullptr;
};

} // namespace zav
