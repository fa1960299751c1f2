#pragma once

#include "editor/tables/TableGridView.h"
#include "editor/tables/TableToolbarView.h"
#include "editor/text/MarkdownTextView.h"
#include "tables/TableHighlightPalette.h"
#include "tables/TableLayout.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace zav {

class Scheduler;

// The live editor of one table, laid over the table's preview in the editor's text view: the
// cell grid in a horizontal clip with soft fades where it is cut off, and a floating toolbar
// shown while the pointer is over the table or a cell is selected. The toolbar lives in a small
// scroll view beside the widget in the widget's parent, so that it stays inside the visible
// area while the table scrolls away under it. The top `toolbarBand` points stay free for the
// toolbar; clicks there reach the text. Main thread only.
class TableWidgetView : public QWidget, public PointerCursorProvider {
    Q_OBJECT
public:
    // The toolbar's viewport: tells its owner when the pointer enters or leaves it.
    class ToolbarViewport : public QScrollArea {
    public:
        explicit ToolbarViewport(QWidget* parent = nullptr);
        std::function<void()> onEnter;
        std::function<void()> onExit;

    protected:
        void enterEvent(QEnterEvent* event) override;
        void leaveEvent(QEvent* event) override;
    };

    // The soft edges drawn over the clip where the grid is cut off; never takes clicks.
    class FadeView : public QWidget {
    public:
        explicit FadeView(QWidget* parent = nullptr);
        QColor color;
        bool leading = false;
        bool trailing = false;

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    static constexpr double toolbarBand = 36;
    static constexpr double fadeWidth = 24;
    static constexpr std::chrono::milliseconds hideDelay{350};

    explicit TableWidgetView(QWidget* parent = nullptr, Scheduler* scheduler = nullptr);
    ~TableWidgetView() override;

    TableGridView* grid() const { return grid_; }
    TableToolbarView* toolbar() const { return toolbar_; }
    QScrollArea* scrollView() const { return scrollView_; }
    ToolbarViewport* toolbarScrollView() const { return toolbarScrollView_; }
    FadeView* fades() const { return fades_; }

    qint64 tableKey = 0;
    // Generation of toolbar show and hide requests; a pending hide runs only if it is still the last.
    qint64 hideToken = 0;
    // Number of configurations that changed something (the grid was redrawn).
    int configurations = 0;

    // Applies a layout and the appearance; returns at once when the layout is the same object
    // and the colours and palette are equal.
    void configure(const TableLayout& layout, const QColor& borderColor, const QColor& headerBackground,
        const TableHighlightPalette& highlights, const QColor& accentColor, const QColor& pageBackground);
    void placeToolbar();
    void showToolbar();
    void scheduleToolbarHide();
    void updateFades();

    // Only the grid's pointer shapes, in the widget's coordinates.
    std::vector<std::pair<QRectF, QCursor>> cursorRects() const override;
    std::optional<QCursor> cursorAt(QPointF point) const override;

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void syncViewportVisibility();
    MarkdownTextView* enclosingTextView() const;

    Scheduler* scheduler_;
    TableGridView* grid_;
    TableToolbarView* toolbar_;
    QScrollArea* scrollView_;
    FadeView* fades_;
    // Lives in the widget's parent; the parent may delete it first.
    QPointer<ToolbarViewport> toolbarScrollView_;
    std::optional<std::vector<QColor>> colors_;
    std::optional<TableHighlightPalette> highlights_;
};

} // namespace zav
