#pragma once

#include "editor/tables/EditorPopover.h"
#include "editor/tables/TableGridPicker.h"
#include "platform/text/TextAlignment.h"

#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QToolButton;

namespace zav {

// The small floating row of icon buttons above a live table: size, alignment, highlight rules,
// recalculation, Markdown source and deletion. It keeps only the table's size and whether it
// has formulas; each button calls a callback that the table's owner turns into an edit. Hidden
// buttons take no room in the row. Main thread only.
class TableToolbarView : public QWidget {
    Q_OBJECT
public:
    struct TableSize {
        qint64 rows = 0; // body rows, without the header
        qint64 columns = 0;
    };

    static constexpr int height = 30;

    explicit TableToolbarView(QWidget* parent = nullptr);
    ~TableToolbarView() override;

    std::function<void(qint64, qint64)> onPickSize; // body rows, columns
    std::function<void(TextAlignment)> onAlign;
    std::function<void()> onToggleSource;
    std::function<void()> onDelete;
    std::function<void()> onRecalculate;
    std::function<void(QWidget*)> onHighlight; // anchored at the given button

    bool hasFormulas = false;
    TableSize tableSize;

    // Shown by the owner exactly while the table has formulas.
    QToolButton* recalculate() const { return recalculate_; }
    QToolButton* button(const QString& title) const;
    EditorPopover* popover() const { return popover_.get(); }
    TableGridPicker* picker() const { return picker_.get(); }

    // The row's width at the toolbar's fixed height.
    QSize fittingSize() const;
    QSize sizeHint() const override;

    // Button actions.
    void showPicker(QWidget* sender);
    void alignLeft();
    void alignCenter();
    void alignRight();
    void highlightCells(QWidget* sender);
    void recalculateFormulas();
    void toggleSource();
    void deleteTable();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* makeButton(const QString& symbol, const QString& title, const std::function<void(QWidget*)>& action);
    void addSeparator();

    QHBoxLayout* stack_ = nullptr;
    QToolButton* recalculate_ = nullptr;
    // The popover shows the picker without owning it; the popover goes first.
    std::unique_ptr<TableGridPicker> picker_;
    std::unique_ptr<EditorPopover> popover_;
};

} // namespace zav
