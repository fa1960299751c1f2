#pragma once

#include "editor/tables/EditorPopover.h"
#include "editor/tables/TableGridView.h"
#include "editor/tables/TableWidgetView.h"
#include "platform/text/ObserverList.h"
#include "platform/text/TextAlignment.h"
#include "platform/text/TextView.h"
#include "tables/FormulaTable.h"
#include "tables/TableHighlightPalette.h"
#include "tables/TableLayout.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zav {

class Scheduler;
class TextLayoutFragment;

// Turns the table previews the editor's text view draws into live table editors: one
// `TableWidgetView` laid exactly over each table preview in or near the visible part of the
// view, reused while the user scrolls and kept as a hidden spare (at most four) when its table
// goes away. Every change made in a widget reaches the document only here: the table is read
// again from the text, transformed, recalculated, written back as Markdown through `onEdit`,
// and the tables that use it by name are recalculated in the same undo step.
//
// A table is known by its key: the UTF-16 location of its lines in the text. Keys move with every
// edit of the text at once, so what follows a write in the same turn finds its table where it is
// now. The owner sets the text view (`setTextView`), the colours and the callbacks, and calls
// `reconcile` after every restyle and scroll. Main thread only.
class TableWidgetHost : public QObject {
    Q_OBJECT
public:
    using Transform = std::function<FormulaTable(const FormulaTable&)>;
    using CellPosition = MarkdownTable::CellPosition;

    // Holds the host's observations of the text view; dropping it ends them.
    class Observers {
    public:
        std::vector<ObserverHandle> tokens;
    };

    struct Found {
        qint64 key = 0;
        TextRange range;
        CellPosition cell;
    };

    // Where one table preview met by `reconcile` lies (frame in the viewport's coordinates).
    struct Placement {
        qint64 key = 0;
        TextRange range;
        QRectF frame;
        TableLayout layout;
    };

    struct CachedMarks {
        QString source;
        TableGridView::FormulaMarks marks;
    };

    // Room left of the table for the row grips and above it for the hover toolbar.
    static constexpr double gripInset = TableGridView::gripWidth;
    static constexpr double toolbarInset = TableWidgetView::toolbarBand;
    // How far above and below the visible area tables get widgets.
    static constexpr double nearDistance = 300;
    static constexpr std::size_t maximumSpares = 4;

    explicit TableWidgetHost(double margin = 0, Scheduler* scheduler = nullptr);
    ~TableWidgetHost() override;

    // Widgets go into the view's viewport; on every character edit of the view's text the host
    // forgets cached table ranges and moves its keys (`followEdit`).
    void setTextView(TextView* view);
    // Moves the keys of widgets, marks, the find result and the pending reveal over an edit that
    // replaced the text before `edited.end() - changeInLength` with `edited`. A table whose start
    // the edit rewrote has no key any more: its widget serves no table until it is recycled.
    void followEdit(TextRange edited, qsizetype changeInLength);

    std::map<qint64, QPointer<TableWidgetView>> widgets;
    QPointer<TextView> textView;
    Observers observers;
    bool isReconciling = false;
    // Table ranges by the offset of the paragraph whose fragment draws the table.
    std::unordered_map<qsizetype, TextRange> ranges;
    std::map<qint64, CachedMarks> marks;
    qint64 rangeParses = 0;
    const double margin;
    QColor borderColor{Qt::lightGray};
    QColor headerBackground{240, 240, 240};
    TableHighlightPalette highlights = TableHighlightPalette::standard();
    std::unique_ptr<EditorPopover> highlightPopover;
    QColor accentColor{Qt::blue};
    QColor pageBackground{Qt::white};
    bool isEnabled = true;
    std::optional<TextRange> pendingReveal;
    std::optional<Found> found;
    // Replaces a range of the text; the flag is true for the minimal differing span of a table,
    // false for a whole-table replacement or a deletion. Expected to apply the edit at once.
    std::function<void(TextRange, const QString&, bool)> onEdit;
    // Shows a table (by key) as Markdown source instead of a widget.
    std::function<void(qint64)> onToggleSource;
    // Told when `hasUncommittedCell` may have changed: typing in a cell's editor, an edit's end.
    std::function<void()> onCellEditorChange;
    std::vector<QPointer<TableWidgetView>> spares;

    // Brings the widgets in line with the tables near the visible area. Without `layOutShown`
    // only paragraphs laid out already are read: a scroll step moves the widgets at once and
    // never changes the layout under the viewport; the pass after it finds the new tables.
    void reconcile(bool layOutShown = true);
    void recycle(TableWidgetView* widget);
    void removeAllWidgets();
    // The range of the table a fragment draws, or none.
    std::optional<TextRange> tableRange(const TextLayoutFragment& fragment);
    TableGridView::FormulaMarks formulaMarks(qint64 key, TextRange range);
    std::optional<FormulaTable> formulaTable(qint64 key) const;
    // Writes `transform` of the table at `key` and recalculates the tables that use it, in one
    // undo step. Writes nothing when the text would not change.
    void edit(qint64 key, bool narrow, const Transform& transform);
    // The smallest replacement that turns text[range] into `replacement`, widened to whole
    // user-perceived characters.
    static std::pair<TextRange, QString> narrowEdit(const QString& text, TextRange range, const QString& replacement);
    void showHighlightEditor(TableWidgetView* widget, QWidget* anchor, QRectF rect);
    void leaveTable(qint64 key, bool after);
    void deleteTable(qint64 key);
    void align(qint64 key, TextAlignment alignment);
    TableWidgetView* makeWidget();
    // Marks the cell of the current find match (or none) in its table's widget and asks the next
    // pass to scroll that table into view; a table without a widget yet gets the mark when it is
    // placed.
    void showFound(std::optional<Found> match);
    TableWidgetView* widget(qint64 key) const;
    // Each grid shows whether the text's selection holds its whole table.
    void showTextSelection();
    void showTextSelection(TableWidgetView& widget);
    // True while an open cell editor holds text its cell does not: a change the note lacks yet.
    bool hasUncommittedCell() const;
    // Writes what every open cell editor holds into the note; the cells stay selected.
    void commitEditingCells();
    // Closes every open cell editor without writing what it holds; the cells stay selected.
    void dropEditingCells();

    // The cells a grid holds selected, the key of their table, and whether a cell's editor is open.
    struct SelectedCells {
        qint64 key = 0;
        MarkdownTable::CellRange range;
        bool editing = false;
    };
    std::optional<SelectedCells> selectedCells() const;
    // Selects cells (kept inside the table) of the table whose lines hold `location`, its widget
    // placed first, and with `editing` opens the editor of the selected cell when the table still
    // has it; false when no table holds it or the table is not near the visible area.
    bool selectCells(qsizetype location, MarkdownTable::CellRange range, bool editing = false);

private:
    std::vector<Placement> placements(bool layOutShown);
    // A grid with a selection or an open cell editor.
    static bool holdsKeys(const TableWidgetView& widget);
    // Whether the paragraph that draws the table at `key` is laid out; false when not known.
    bool isLaidOut(qint64 key) const;
    void place(TableWidgetView& widget, const Placement& placement);
    bool reveal(const std::vector<Placement>& placements);
    // One replacement through `onEdit`, unless it would leave the text as it is.
    void write(const QString& text, TextRange range, const QString& replacement, bool narrow);

    Scheduler* scheduler_;
    QMetaObject::Connection selectionObserver_;
};

} // namespace zav
