#pragma once

#include "editor/tables/EditorContextMenu.h"
#include "editor/tables/EditorPopover.h"
#include "editor/text/MarkdownTextView.h"
#include "tables/FormulaTable.h"
#include "tables/TableHighlightPalette.h"
#include "tables/TableLayout.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QAccessibleInterface;
class QLabel;
class QLineEdit;
class QMenu;

namespace zav {

class AccessibilityRow;
class Pasteboard;
class Scheduler;
class TextView;
class UndoManager;

// The spreadsheet-like editor of one pipe table, laid over the table's preview in the editor's
// text view. It draws the table with its selection, formula marks and drag indicators, keeps a
// selection and one in-place cell editor, and offers the table commands in a context menu. It
// never edits the document: every change leaves through a callback that its owner applies.
// The table is drawn `gripWidth` points right of the grid's left edge; the strip left of it
// holds the row grips. Main thread only.
class TableGridView : public QWidget, public PointerCursorProvider {
    Q_OBJECT
public:
    using CellPosition = MarkdownTable::CellPosition;
    using CellRange = MarkdownTable::CellRange;

    // Cells with formulas, stale results and spill ranges; the owner redraws on a change.
    struct FormulaMarks {
        std::set<CellPosition> formulas;
        std::set<CellPosition> stale;
        std::vector<CellRange> spills;
        friend bool operator==(const FormulaMarks&, const FormulaMarks&) = default;
    };

    // What the owner last published as pointer-cursor rectangles for the grid.
    struct CursorGeometry {
        QRectF frame; // the grid's bounds in the text view's coordinates
        std::vector<double> columns;
        std::vector<double> rows;
        friend bool operator==(const CursorGeometry&, const CursorGeometry&) = default;
    };

    struct ColumnDrag {
        qint64 edge = 0;
        double x = 0; // in grid coordinates
    };
    struct RowDrag {
        qint64 row = 0;
        qint64 target = 0;
    };

    static constexpr double gripWidth = 12;
    static constexpr double boundaryTolerance = 4;
    static constexpr double noteWidth = 280;
    static constexpr std::chrono::milliseconds noteLifetime{3000};

    explicit TableGridView(QWidget* parent = nullptr, Scheduler* scheduler = nullptr, Pasteboard* pasteboard = nullptr);
    ~TableGridView() override;

    // Geometry and drawing state, written by the owner (who asks for a redraw).
    std::optional<TableLayout> tableLayout;
    QColor borderColor;
    QColor headerBackground;
    TableHighlightPalette highlights = TableHighlightPalette::standard();
    QColor accentColor;
    QColor pageBackground;
    QColor findHighlightColor{255, 255, 0};
    std::optional<CellPosition> foundCell;
    // Set while the text's selection holds the whole table: the table is drawn under this colour,
    // so what a key would replace shows.
    std::optional<QColor> textSelection;
    FormulaMarks formulaMarks;
    std::optional<CursorGeometry> cursorGeometry;

    // Callbacks; one that is not set is skipped.
    std::function<void(const std::vector<double>&)> onResize;     // fractions summing to 1
    std::function<void(qint64, qint64)> onMoveRow;                // 0-based body rows
    std::function<std::optional<QString>(qint64, qint64)> cellSource;
    std::function<void(qint64, qint64, const QString&)> onCommitCell;
    std::function<void()> onAppendRow;
    std::function<void(bool)> onEditingChanged;
    std::function<std::optional<FormulaTable>()> tableSource;
    std::function<void(const std::function<FormulaTable(const FormulaTable&)>&)> onChange;
    std::function<void(bool)> onLeave; // true: after the table
    std::function<void(QRectF)> onHighlight;
    // Told when what the open cell editor holds may have come to differ from its cell, or stopped
    // to: after each change of the editor's text and at the end of an edit.
    std::function<void()> onEditorTextChange;

    // State, read by the owner and by tests.
    std::optional<qint64> hoveredEdge;
    std::optional<qint64> hoveredGrip;
    std::optional<ColumnDrag> drag;
    std::optional<RowDrag> rowDrag;
    std::optional<CellRange> selection;
    std::optional<qint64> tabRunColumn;
    bool isDraggingSelection = false;
    std::optional<CellPosition> editingCell;
    std::optional<CellPosition> pendingEdit;
    QLineEdit* field() const { return field_; }
    EditorPopover* note() const { return note_.get(); }
    EditorContextMenu* contextMenu() const { return contextMenu_.get(); }

    qint64 rowCount() const;
    qint64 columnCount() const;

    // Geometry (grid coordinates).
    std::optional<QRectF> rangeRect(const CellRange& range) const;
    QRectF cellRect(qint64 row, qint64 column) const;
    std::optional<qint64> boundary(QPointF point) const;
    std::optional<CellPosition> cell(QPointF point) const;
    std::optional<CellPosition> cellNearestTo(QPointF point) const;

    // Pointer cursors and hover.
    std::vector<std::pair<QRectF, QCursor>> cursorRects() const override;
    std::optional<QCursor> cursorAt(QPointF point) const override;
    void updateHover(QPointF point);

    // Selection and editing.
    void select(CellPosition anchor, CellPosition head);
    // Scrolls the enclosing text view by the least amount that shows the selection's head cell
    // whole, as the text view does for its caret; true when it scrolled. A cell the layout does
    // not hold yet (a row just added) keeps `revealPending` until the owner's next layout.
    bool revealSelection();
    // Raised by every move of the selection until its head cell has been brought into view.
    bool revealPending = false;
    void clearSelection();
    void clampSelection();
    void beginEditing(qint64 row, qint64 column, bool replacing);
    bool endEditing(bool commit, bool clearSelection);
    void finishEditing(bool commit);
    void positionField();
    // Starts the edit asked for while the layout did not cover its cell, once it does; the
    // owner calls it after it applies a new layout.
    void startPendingEdit();
    // Forgets the edit waiting for its row and the text typed for it.
    void dropPendingEdit();
    void advance(qint64 by);
    void moveVertically(bool up);
    QFont editorFont() const;
    Qt::Alignment editorAlignment(qint64 column) const;
    // The document's undo history (the enclosing text view's), or null.
    UndoManager* undoManager() const;

    // Commands.
    void copy();
    void cut();
    void paste();
    void clearContents();
    void selectAll();
    void fillDown();
    void fillRight();
    void sortSelection(bool ascending);
    void insertRowAbove();
    void insertRowBelow();
    void insertColumnLeft();
    void insertColumnRight();
    void deleteRows();
    void deleteColumns();
    void align(TextAlignment alignment);
    // The table with the listed columns aligned; explicit column weights are kept, the colons
    // trading for dashes (never fewer than 3). Columns outside the table are skipped.
    static FormulaTable aligningColumns(
        const FormulaTable& table, const std::vector<qint64>& columns, TextAlignment alignment);
    void highlight();
    bool canDeleteColumns() const;
    bool canDeleteRows() const;
    bool canPaste() const;
    std::set<qint64> spilledRows() const;
    std::optional<CellRange> spillRange(CellPosition cell) const;

    // The context menu for a point (null without rows or columns); selects the cell nearest to
    // the point unless the selection holds it.
    std::unique_ptr<QMenu> makeContextMenu(QPointF point);
    void showContextMenu(QPointF point);
    void showNote(const QString& text, qint64 row, qint64 column);
    void dismissPopovers();

    static QString spillNoteText();
    static QString formulaNoteText();

    // What assistive technologies see: a table of rows of A1-named cells. The elements are made
    // on the first query, kept while the row and column counts hold, and read the grid's
    // current state on every question.
    std::vector<QAccessibleInterface*> rowElements();
    std::vector<QAccessibleInterface*> headerCellElements();
    std::vector<QAccessibleInterface*> selectedCellElements();
    QAccessibleInterface* cellElement(qint64 column, qint64 row);
    // A cell, or a whole row, in screen coordinates; empty outside the layout or without a window.
    QRect screenFrame(qint64 row, qint64 column, bool wholeRow) const;
    // "B3", or "C2 to E4" for a range; a single cell's source text follows its name.
    QString selectionAnnouncement() const;
    void announceSelection();
    // The last announcement, which assistive technologies read as the grid's description.
    QString accessibilityAnnouncement;
    static QString cellName(qint64 row, qint64 column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draw(QPainter& painter, const QRectF& dirty) const;
    void updateRange(const CellRange& range);
    void makeField();
    bool handleFieldKey(QKeyEvent* event);
    bool isTypingKey(const QKeyEvent* event) const;
    void moveByArrow(int key, Qt::KeyboardModifiers modifiers);
    void startColumnResize(qint64 edge);
    void startRowDrag(qint64 row);
    void updateDrag(QPointF point);
    void endDrag(bool completed);
    void takeFocus();
    void applyChange(const std::function<FormulaTable(const FormulaTable&)>& transform);
    TextView* enclosingTextView() const;
    struct Bounds {
        qint64 top, bottom, left, right;
    };
    Bounds bounds() const;

    Scheduler* scheduler_;
    Pasteboard* pasteboard_;
    QLineEdit* field_ = nullptr;
    // Raised while the grid moves the focus itself, so the move ends no edit and keeps the selection.
    bool isSwitchingCells_ = false;
    // Text typed while the edit waited for its row.
    QString pendingTyped_;
    std::optional<std::pair<double, double>> resizeLimits_;
    // Where the left button went down on a grip or a border, while the press is still a click.
    std::optional<QPointF> pressPoint_;
    bool cursorPushed_ = false;
    std::unique_ptr<QLabel> noteLabel_;
    std::unique_ptr<EditorPopover> note_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<EditorContextMenu> contextMenu_;
    std::vector<AccessibilityRow*> accessibilityRowElements_;
    void releaseAccessibilityElements();
};

// Makes assistive technologies see every grid as a table; the grid's constructor calls it.
void installTableGridAccessibility();

} // namespace zav
