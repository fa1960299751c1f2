#pragma once

#include "editor/tables/TableHighlightEditor.h"

#include <QAbstractButton>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zav {

// The panel in which the user manages one table's highlight rules: the rules touching the
// selection (or all of them) with move and delete buttons, and a form that adds a rule or
// updates the one being edited. All state lives in its `TableHighlightEditor`. Main thread only.
class TableHighlightEditorForm : public QWidget {
    Q_OBJECT
public:
    // An on/off switch drawn as a track with a knob.
    class Switch : public QAbstractButton {
    public:
        explicit Switch(QWidget* parent = nullptr);
        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    // One listed rule; a click anywhere on it loads the rule into the form.
    class RuleRow : public QFrame {
    public:
        RuleRow(TableHighlightEditorForm* form, std::size_t index);
        const std::size_t index;
        QLabel* text = nullptr;
        QToolButton* earlier = nullptr;
        QToolButton* later = nullptr;
        QToolButton* remove = nullptr;
        bool isEdited = false;

    protected:
        void mousePressEvent(QMouseEvent* event) override;
        void paintEvent(QPaintEvent* event) override;

    private:
        TableHighlightEditorForm* form_;
    };

    static constexpr int width = 360;

    explicit TableHighlightEditorForm(TableHighlightEditor editor, QWidget* parent = nullptr);

    const TableHighlightEditor& editor() const { return editor_; }

    // The form's parts, for the owner and tests.
    QLabel* title = nullptr;
    Switch* showAll = nullptr;
    QLabel* emptyList = nullptr;
    std::vector<RuleRow*> rows;
    QLabel* formTitle = nullptr;
    QLineEdit* area = nullptr;
    QComboBox* test = nullptr;
    QLabel* valueLabel = nullptr;
    QLineEdit* first = nullptr;
    QLabel* andLabel = nullptr;
    QLineEdit* second = nullptr;
    QLabel* colorLabel = nullptr;
    QComboBox* color = nullptr;
    QComboBox* low = nullptr;
    QComboBox* middle = nullptr;
    QComboBox* high = nullptr;
    QPushButton* newRule = nullptr;
    QPushButton* commit = nullptr;

    // A 14 x 10 swatch of a palette colour for the colour menus.
    static QPixmap swatchImage(
        TableHighlight::Color color, const TableHighlightPalette& palette, const QPalette& colors);
    // The 22 x 14 swatch of a listed rule: its colour, or the scale's colours as a gradient.
    static QPixmap ruleSwatch(
        const TableHighlight::Rule& rule, const TableHighlightPalette& palette, const QPalette& colors);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    template <typename Operation>
    void change(Operation operation);
    void refresh();
    void rebuildRules();
    void loadDraft();
    QComboBox* makeColorMenu(bool withNone);

    TableHighlightEditor editor_;
    QVBoxLayout* list_ = nullptr;
    QWidget* valueRow_ = nullptr;
    QWidget* scaleRow_ = nullptr;
};

} // namespace zav
