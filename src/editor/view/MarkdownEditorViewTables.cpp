// The coordinator's side of the live table widgets: it gives the host the view, applies the
// host's edits like typing, shows a table as source on request and reconciles the widgets after
// every restyle and scroll.

#include "authorship/AuthorshipTracker.h"
#include "editor/tables/TableWidgetHost.h"
#include "editor/text/styling/FlagScope.h"
#include "editor/view/MarkdownEditorView.h"
#include "platform/ui/Scheduler.h"
#include "tables/FormulaTable.h"
#include "tables/MarkdownTable.h"
#include "tables/TableHighlightPalette.h"
#include "themes/SystemColors.h"
#include "themes/ThemeColor.h"

#include <QScrollBar>

#include <set>

namespace zav::MarkdownEditorView {

void Coordinator::installTableWidgets(TableWidgetHost& host)
{
    tableWidgets = &host;
    host.setTextView(textView.data());
    const QPointer<Coordinator> self(this);
    host.onEdit = [self](TextRange range, const QString& replacement, bool) {
        if (self)
            self->applyTableEdit(range, replacement);
    };
    host.onToggleSource = [self](qint64 key) {
        if (self)
            self->showTableSource(key);
    };
    if (textView) {
        // The find bar reports each match it selects; one inside a table is shown in its grid.
        textView->onFindMatch = [self, previous = std::move(textView->onFindMatch)](TextRange match) {
            if (previous)
                previous(match);
            // The selection a table edit puts back is not a new match.
            if (self && self->ownEditDepth == 0)
                self->revealFindMatch(match);
        };
    }
    if (textView)
        textView->onPreviewClick = [self, previous = std::move(textView->onPreviewClick)](qsizetype index, QPointF point) {
            if (self && self->clickInTableBlock(index, point))
                return true;
            return previous && previous(index, point);
        };
    if (textView)
        textView->onPreviewContextClick = [self, previous = std::move(textView->onPreviewContextClick)](qsizetype index, QPointF point) {
            if (self && self->contextClickInTableBlock(index, point))
                return true;
            return previous && previous(index, point);
        };
    if (textView)
        textView->extendSelectionHook = [self](qsizetype anchor, qsizetype head, bool forward) {
            return self ? self->extendSelectionAroundTables(anchor, head, forward) : std::make_pair(anchor, head);
        };
    QObject::disconnect(tableScrollObserver);
    if (textView)
        tableScrollObserver = connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            // The widgets move with the text at once; tables scrolled into view are found once
            // the view has laid them out.
            if (tableWidgets)
                tableWidgets->reconcile(false);
            scheduleTableReconcile();
        });
    scheduleTableReconcile();
}

void Coordinator::applyTableEdit(TextRange range, const QString& replacement)
{
    if (!textView || range.end() > textView->string().size())
        return;
    // Applied at once like typing, so the host reads the new text right after; never paired,
    // never merged with the typing before or after it, attributed like the text around it.
    const OwnEdit own(*this);
    const FlagScope passing(isPerformingAutoPair, true);
    const InheritingAttributionScope inherit(textView->authorshipTracker);
    // The caret and the scroll position stay where the user left them: a cell edit neither
    // moves the caret into the table's text nor scrolls to it.
    const TextRange selection = textView->selectedRange();
    const int scroll = textView->verticalScrollBar()->value();
    textView->breakUndoCoalescing();
    textView->insertText(replacement, range);
    textView->breakUndoCoalescing();
    if (!textView)
        return;
    const qsizetype growth = replacement.size() - range.length;
    TextRange kept = selection;
    if (selection.location >= range.end())
        kept.location += growth;
    else if (selection.end() > range.location)
        kept = TextRange{range.location + replacement.size(), 0};
    textView->setSelectedRange(kept);
    // Put back as a scroll by hand, or the view would bring the caret (which may be far from
    // the table) back into view when it next lays out.
    QScrollBar* bar = textView->verticalScrollBar();
    bar->setSliderPosition(scroll);
    bar->triggerAction(QAbstractSlider::SliderMove);
    // Showing the caret laid out the edit's place, and the last rectangle laid out is what the
    // styler takes for the shown stretch: the next edit of the same commit (a dependant far
    // below) would otherwise be styled as if the view stood there, and drop the previews of what
    // is really shown, the table under the viewport among them.
    if (!textView)
        return;
    TextLayoutManager& layout = textView->layoutManager();
    layout.ensureLayout(QRectF(0, std::max(0.0, textView->documentOffset().y()), layout.containerWidth(),
        textView->viewport()->height()));
}

std::optional<std::pair<qsizetype, TextRange>> Coordinator::hiddenTableSource(qsizetype location) const
{
    if (!textView || !previewsEnabled || mode != EditorMode::preview)
        return std::nullopt;
    const QString& text = textView->string();
    for (const BlockPreview& preview : blockPreviews) {
        if (!std::holds_alternative<TableData>(preview.kind) || sourceTables.count(preview.blockRange.location) > 0)
            continue;
        const TextRange lines = preview.blockRange;
        if (location < lines.location)
            break;
        // Only a table with a metadata comment after it hides more than its own lines.
        if (location > lines.end() && !FormulaTable::markerFollows(text, lines.end()))
            continue;
        const std::optional<FormulaTable> table = FormulaTable::read(text, TextRange{lines.location, 0});
        const TextRange hidden = table ? table->range : lines;
        if (location <= hidden.end())
            return std::make_pair(table ? table->table.range.location : lines.location, hidden);
    }
    return std::nullopt;
}

std::pair<qsizetype, qsizetype> Coordinator::extendSelectionAroundTables(qsizetype anchor, qsizetype head, bool forward) const
{
    if (!tableWidgets || !textView)
        return {anchor, head};
    const QString& text = textView->string();
    // Inside: past the first character of the table's lines; an end at the line start takes nothing.
    const auto hiddenAround = [&](qsizetype location) -> std::optional<TextRange> {
        const auto hidden = hiddenTableSource(location);
        if (!hidden || location <= hidden->second.location)
            return std::nullopt;
        return hidden->second;
    };
    const auto pastEnd = [&](TextRange source) {
        const qsizetype end = source.end();
        return end < text.size() && text[end] == u'\n' ? end + 1 : end;
    };
    if (const std::optional<TextRange> source = hiddenAround(head))
        head = forward ? pastEnd(*source) : source->location;
    if (const std::optional<TextRange> source = hiddenAround(anchor))
        anchor = head > anchor ? source->location : pastEnd(*source);
    return {anchor, head};
}

bool Coordinator::moveCaretAroundTables(const QString& command)
{
    static const std::set<QString> steps{QStringLiteral("moveLeft"), QStringLiteral("moveRight"),
        QStringLiteral("moveWordLeft"), QStringLiteral("moveWordRight"), QStringLiteral("pageUp"), QStringLiteral("pageDown")};
    const bool vertical = command == u"moveDown" || command == u"moveUp";
    if ((!vertical && steps.count(command) == 0) || isMovingCaret || !textView || !tableWidgets || !previewsEnabled
        || mode != EditorMode::preview)
        return false;
    TextView& view = *textView;
    const TextRange before = view.selectedRange();
    const QRectF caret = view.caretRectInView();
    {
        // The view moves the caret as it always does; what it lands on is looked at after.
        const FlagScope moving(isMovingCaret, true);
        view.doCommand(command);
    }
    if (!textView)
        return true;
    const TextRange after = view.selectedRange();
    // A page from a caret in a table's hidden source can land in the same table, even at the same
    // place or above it: the key says which way to go, not where the caret landed.
    const bool paging = command == u"pageDown" || command == u"pageUp";
    const std::optional<std::pair<qsizetype, TextRange>> hidden
        = after.length == 0 && (after.location != before.location || paging) ? hiddenTableSource(after.location) : std::nullopt;
    if (!hidden)
        return true;
    const auto [key, source] = *hidden;
    const bool forward = vertical || paging ? command == u"moveDown" || command == u"pageDown" : after.location > before.location;

    TableWidgetView* widget = nullptr;
    if (vertical) {
        widget = tableWidgets->widget(key);
        if (!widget) {
            // The move scrolled the table near; its widget is placed now rather than a turn later.
            reconcileTableWidgets();
            widget = tableWidgets->widget(key);
        }
    }
    TableGridView* grid = widget ? widget->grid() : nullptr;
    if (grid && grid->rowCount() > 0 && grid->columnCount() > 0) {
        // The caret stays out of the hidden text; the grid takes the keys from here.
        view.setSelectedRange(before);
        const qint64 row = forward ? 0 : grid->rowCount() - 1;
        const QPointF point = grid->mapFrom(view.viewport(), caret.center());
        const std::optional<TableGridView::CellPosition> cell
            = grid->cellNearestTo(QPointF(point.x(), grid->cellRect(row, 0).center().y()));
        const TableGridView::CellPosition position{row, cell ? cell->column : 0};
        grid->select(position, position);
        tableWidgets->pendingReveal = source;
        reconcileTableWidgets();
        return true;
    }
    // No grid to enter, or a move along the text: one press steps over the whole table.
    const QString& text = view.string();
    qsizetype target = 0;
    if (forward) {
        target = source.end();
        if (target < text.size() && text[target] == u'\n')
            ++target;
    } else {
        target = std::max<qsizetype>(source.location - 1, 0);
    }
    view.setSelectedRange(TextRange{target, 0});
    view.scrollRangeToVisible(TextRange{target, 0});
    return true;
}

bool Coordinator::clickInTableBlock(qsizetype index, QPointF viewPoint)
{
    if (!tableWidgets || !textView)
        return false;
    const std::optional<std::pair<qsizetype, TextRange>> hidden = hiddenTableSource(index);
    if (!hidden)
        return false;
    const auto [key, source] = *hidden;
    MarkdownTextView& view = *textView;
    const QPointF point = view.viewportPointFromView(viewPoint);
    TableWidgetView* widget = tableWidgets->widget(key);
    TableGridView* grid = widget && widget->isVisible() ? widget->grid() : nullptr;
    bool before = false;
    if (grid && grid->rowCount() > 0 && grid->columnCount() > 0) {
        const QPointF inGrid = grid->mapFrom(view.viewport(), point);
        const double top = grid->cellRect(0, 0).top();
        const double bottom = grid->cellRect(grid->rowCount() - 1, 0).bottom();
        before = inGrid.y() < top;
        // Above a table that opens the note no line holds a caret before it: the header takes the click.
        const bool aboveFirst = before && source.location == 0;
        if ((inGrid.y() >= top && inGrid.y() <= bottom) || aboveFirst) {
            if (const std::optional<TableGridView::CellPosition> cell = grid->cellNearestTo(inGrid)) {
                grid->select(*cell, *cell);
                return true;
            }
        }
    } else {
        // No grid to take the click: the half of the table's block it fell in decides.
        TextLayoutManager& layout = view.layoutManager();
        const qsizetype paragraph = layout.paragraphIndexForOffset(index);
        const double middle = layout.paragraphTop(paragraph) + layout.paragraphHeight(paragraph) / 2;
        before = point.y() + view.documentOffset().y() < middle;
    }
    // Before a table that starts the text is still inside its first line.
    tableWidgets->leaveTable(key, !before || source.location == 0);
    return true;
}

bool Coordinator::contextClickInTableBlock(qsizetype index, QPointF viewPoint)
{
    const std::optional<std::pair<qsizetype, TextRange>> hidden = tableWidgets ? hiddenTableSource(index) : std::nullopt;
    if (!hidden || !clickInTableBlock(index, viewPoint) || !textView || !tableWidgets)
        return false;
    TableWidgetView* widget = tableWidgets->widget(hidden->first);
    TableGridView* grid = widget && widget->isVisible() ? widget->grid() : nullptr;
    if (!grid || !grid->selection)
        return false;
    // The menu points at the selected cell, even for a click beside the grid.
    const QRectF cell = grid->cellRect(grid->selection->anchor.row, grid->selection->anchor.column).adjusted(1, 1, -1, -1);
    const QPointF point = grid->mapFrom(textView->viewport(), textView->viewportPointFromView(viewPoint));
    grid->showContextMenu(QPointF(std::clamp(point.x(), cell.left(), std::max(cell.left(), cell.right())),
        std::clamp(point.y(), cell.top(), std::max(cell.top(), cell.bottom()))));
    return true;
}

void Coordinator::takeKeysFromTableGrids()
{
    if (!tableWidgets || !textView)
        return;
    QPointer<TableWidgetView> holder;
    for (const auto& [key, widget] : tableWidgets->widgets)
        if (widget && (widget->grid()->editingCell || widget->grid()->selection))
            holder = widget;
    if (!holder)
        return;
    TableGridView& grid = *holder->grid();
    const TableGridView::CellPosition cell = grid.editingCell ? *grid.editingCell : grid.selection->head;
    // The commit edits the text, which moves the widget's key with its table.
    grid.finishEditing(true);
    if (!holder || !textView)
        return;
    const QString& text = textView->string();
    const std::optional<MarkdownTable> table = MarkdownTable::parse(text, holder->tableKey);
    std::optional<qsizetype> caret;
    if (table && table->range.location == holder->tableKey) {
        if (const std::optional<MarkdownTable::Cell> source = table->cellText(cell.row, cell.column)) {
            caret = source->range.end();
        } else if (cell.row >= 0 && cell.row <= table->bodyRowCount()) {
            // A cell its row lacks: the end of the row's line, where that cell would be written.
            const auto& row = cell.row == 0 ? table->header : table->rows[static_cast<std::size_t>(cell.row - 1)];
            if (!row.empty()) {
                const qsizetype last = row.back().range.end();
                qsizetype end = last;
                while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
                    ++end;
                while (end > last && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
                    --end;
                caret = end;
            }
        }
    }
    holder->grid()->clearSelection();
    if (!textView)
        return;
    if (caret)
        textView->setSelectedRange(TextRange{*caret, 0});
    textView->setFocus(Qt::OtherFocusReason);
}

void Coordinator::moveCaretOutOfHiddenTables()
{
    if (!textView || !tableWidgets)
        return;
    const TextRange selection = textView->selectedRange();
    // A caret anywhere in the source is hidden; a selection only where one of its ends falls
    // inside, as one that takes the table whole shows on its grid. Such a selection becomes a
    // caret at its start.
    if (selection.length > 0) {
        const auto inside = [&](qsizetype at) {
            const std::optional<std::pair<qsizetype, TextRange>> hidden = hiddenTableSource(at);
            return hidden && at > hidden->second.location && at < hidden->second.end();
        };
        if (!inside(selection.location) && !inside(selection.end()))
            return;
        textView->setSelectedRange(TextRange{selection.location, 0});
        if (!textView || !tableWidgets)
            return;
    }
    const qsizetype caret = selection.location;
    const std::optional<std::pair<qsizetype, TextRange>> hidden = hiddenTableSource(caret);
    if (!hidden)
        return;
    const auto [key, source] = *hidden;
    const QString& text = textView->string();
    const std::optional<MarkdownTable> table = MarkdownTable::parse(text, key);
    if (table && table->range.location == key)
        if (const std::optional<MarkdownTable::CellPosition> cell = table->cellPosition(caret, text)) {
            // The grid takes the keys; the text's caret waits beside the table, where it shows
            // when the keys go back to the text (a click on the scroll bar), before the table, or
            // after one that starts the text.
            qsizetype outside = source.location - 1;
            if (source.location == 0) {
                outside = source.end();
                if (outside < text.size() && text[outside] == u'\n')
                    ++outside;
            }
            textView->setSelectedRange(TextRange{std::clamp<qsizetype>(outside, 0, text.size()), 0});
            // The widgets come back with preview mode: the grid is placed before it is asked.
            reconcileTableWidgets();
            if (tableWidgets && tableWidgets->selectCells(key, {*cell, *cell}))
                return;
        }
    if (!tableWidgets)
        return;
    tableWidgets->leaveTable(key, source.location == 0);
}

void Coordinator::reconcileTableWidgets()
{
    if (!tableWidgets)
        return;
    TableWidgetHost& host = *tableWidgets;
    host.isEnabled = previewsEnabled && mode == EditorMode::preview && textView;
    if (textView) {
        // The widgets draw over the previews, so they take the previews' colours.
        const DrawingAppearance appearance = textView->palette().color(QPalette::Base).lightness() < 128
            ? DrawingAppearance::dark
            : DrawingAppearance::light;
        host.borderColor = themeColor(theme.colors.tableBorder, SystemColors::separator(), appearance);
        host.headerBackground = themeColor(theme.colors.tableHeaderBackground,
            DynamicColor(withAlpha(SystemColors::quaternaryLabel().light, 0.18),
                withAlpha(SystemColors::quaternaryLabel().dark, 0.18)),
            appearance);
        host.highlights = TableHighlightPalette::forTheme(theme);
        host.accentColor = themeColor(theme.colors.accent, SystemColors::blue(), appearance);
        host.pageBackground = themeColor(theme.colors.background, SystemColors::textBackground(), appearance);
    }
    host.reconcile();
}

void Coordinator::revealFindMatch(TextRange match)
{
    if (!tableWidgets || !textView)
        return;
    std::optional<TableWidgetHost::Found> found;
    if (previewsEnabled && mode == EditorMode::preview) {
        const QString& text = textView->string();
        const std::optional<MarkdownTable> table = MarkdownTable::parse(text, match.location);
        if (table && match.location < table->range.end())
            if (const std::optional<MarkdownTable::CellPosition> cell = table->cellPosition(match.location, text))
                found = TableWidgetHost::Found{table->range.location, match, *cell};
    }
    tableWidgets->showFound(found);
    if (found)
        scheduleTableReconcile();
}

void Coordinator::scheduleTableReconcile()
{
    // After the fragments of this pass are laid out: one more turn of the event loop.
    if (!tableWidgets || tableReconcileScheduled)
        return;
    tableReconcileScheduled = true;
    post([](Coordinator& self) {
        self.tableReconcileScheduled = false;
        self.reconcileTableWidgets();
    });
}

} // namespace zav::MarkdownEditorView
