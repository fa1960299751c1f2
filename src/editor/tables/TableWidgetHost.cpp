#include "editor/tables/TableWidgetHost.h"

#include "editor/tables/TableHighlightEditor.h"
#include "editor/tables/TableHighlightEditorForm.h"
#include "editor/text/editing/Graphemes.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "platform/MainActor.h"
#include "platform/text/TextLayoutManager.h"
#include "platform/text/UndoManager.h"
#include "platform/ui/Scheduler.h"
#include "shared/PerfSignposter.h"
#include "tables/TableHighlight.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zav {

namespace {

// Opens one undo group on the view for as long as it lives.
class UndoGroupScope {
public:
    explicit UndoGroupScope(TextView* view) : manager_(view ? &view->undoManager() : nullptr)
    {
        if (manager_)
            manager_->beginUndoGrouping();
    }
    ~UndoGroupScope()
    {
        if (manager_)
            manager_->endUndoGrouping();
    }
    UndoGroupScope(const UndoGroupScope&) = delete;
    UndoGroupScope& operator=(const UndoGroupScope&) = delete;

private:
    UndoManager* manager_;
};

// The widget's frame in whole pixels: the edges round the same way the preview's do.
QRect pixelFrame(const QRectF& frame)
{
    const int left = static_cast<int>(std::round(frame.left()));
    const int top = static_cast<int>(std::round(frame.top()));
    const int right = static_cast<int>(std::round(frame.right()));
    const int bottom = static_cast<int>(std::round(frame.bottom()));
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

} // namespace

TableWidgetHost::TableWidgetHost(double margin, Scheduler* scheduler)
    : margin(margin)
    , scheduler_(scheduler ? scheduler : &Scheduler::main())
{
}

TableWidgetHost::~TableWidgetHost()
{
    if (highlightPopover)
        highlightPopover->dismiss();
    // A cell committed as its widget goes edits the text, which moves the keys of `widgets`.
    for (auto& [key, widget] : std::exchange(widgets, {}))
        delete widget.data();
    for (QPointer<TableWidgetView>& widget : std::exchange(spares, {}))
        delete widget.data();
}

void TableWidgetHost::setTextView(TextView* view)
{
    observers.tokens.clear();
    QObject::disconnect(selectionObserver_);
    ranges.clear();
    textView = view;
    if (!view)
        return;
    selectionObserver_ = connect(view, &TextView::selectionChanged, this, [this] { showTextSelection(); });
    // A cached range belongs to the text it was read from: after any character edit the same
    // paragraph offset may hold another table, or this table with other bounds.
    observers.tokens.push_back(view->textStorage().observeWillProcessEditing([this](const TextStorageEdit& edit) {
        if (!(edit.mask & EditedCharacters))
            return;
        ranges.clear();
        followEdit(edit.range, edit.changeInLength);
    }));
}

void TableWidgetHost::followEdit(TextRange edited, qsizetype changeInLength)
{
    const qsizetype replacedEnd = edited.end() - changeInLength;
    const auto moved = [&](qint64 key) -> std::optional<qint64> {
        if (key <= edited.location)
            return key;
        if (key >= replacedEnd)
            return key + changeInLength;
        return std::nullopt;
    };
    // Widgets that lost their table get keys no table has, below every other key, so that the
    // next reconcile recycles them.
    qint64 lost = std::min<qint64>(widgets.empty() ? 0 : widgets.begin()->first, 0);
    std::map<qint64, QPointer<TableWidgetView>> kept;
    for (auto& [key, widget] : widgets) {
        const std::optional<qint64> shifted = moved(key);
        const qint64 now = shifted ? *shifted : --lost;
        if (widget)
            widget->tableKey = now;
        kept[now] = widget;
    }
    widgets = std::move(kept);

    std::map<qint64, CachedMarks> keptMarks;
    for (auto& [key, cached] : marks)
        if (const std::optional<qint64> now = moved(key))
            keptMarks[*now] = std::move(cached);
    marks = std::move(keptMarks);

    if (found) {
        found->key = moved(found->key).value_or(found->key);
        found->range.location = moved(found->range.location).value_or(found->range.location);
    }
    if (pendingReveal)
        if (const std::optional<qint64> location = moved(pendingReveal->location))
            pendingReveal->location = *location;
}

// ---- Reconcile --------------------------------------------------------------------------------

void TableWidgetHost::reconcile(bool layOutShown)
{
    assertMainActor("TableWidgetHost::reconcile");
    const PerfInterval interval(QStringLiteral("TableWidgetHost.reconcile"));
    if (isReconciling)
        return;
    isReconciling = true;
    if (!isEnabled || !textView || !textView->window() || !textView->isVisible()) {
        removeAllWidgets();
        isReconciling = false;
        return;
    }

    const std::vector<Placement> placed = placements(layOutShown);

    std::map<qint64, QPointer<TableWidgetView>> leftover = widgets;
    for (const Placement& placement : placed)
        leftover.erase(placement.key);
    std::map<qint64, QPointer<TableWidgetView>> live;
    // A scroll step sees only what is laid out. A table whose grid holds the keys and that is not
    // laid out right now (a new width or a relayout dropped its layout) may well be in view: its
    // widget stays as it is, and the full pass that follows the step decides.
    if (!layOutShown)
        for (auto it = leftover.begin(); it != leftover.end();) {
            const TableWidgetView* widget = it->second;
            if (widget && it->first >= 0 && holdsKeys(*widget) && !isLaidOut(it->first)) {
                live.insert(*it);
                it = leftover.erase(it);
            } else {
                ++it;
            }
        }

    for (const Placement& placement : placed) {
        TableWidgetView* widget = nullptr;
        if (auto it = widgets.find(placement.key); it != widgets.end() && it->second)
            widget = it->second;
        const bool arrived = !widget;
        while (!widget && !spares.empty()) {
            widget = spares.back();
            spares.pop_back();
            if (widget)
                widget->show();
        }
        if (!widget)
            widget = makeWidget();
        widget->tableKey = placement.key;
        live[placement.key] = widget;
        place(*widget, placement);
        // A find match in a table that had no widget yet is marked once the table has one.
        if (arrived && found && found->key == placement.key) {
            widget->grid()->foundCell = found->cell;
            widget->grid()->update();
        }
    }

    for (auto& [key, widget] : leftover)
        if (widget)
            recycle(widget);
    widgets = std::move(live);

    bool scrolled = reveal(placed);
    // A selected cell in a row laid out only now (a row just added) is brought into view.
    for (const auto& [key, widget] : widgets)
        if (!scrolled && widget && widget->grid()->revealPending)
            scrolled = widget->grid()->revealSelection();
    isReconciling = false;
    // The reveal scrolled while this pass ran; the widgets follow the new position.
    if (scrolled)
        reconcile(layOutShown);
}

std::vector<TableWidgetHost::Placement> TableWidgetHost::placements(bool layOutShown)
{
    std::vector<Placement> result;
    TextLayoutManager& layout = textView->layoutManager();
    if (layout.paragraphCount() == 0)
        return result;
    const QPointF offset = textView->documentOffset(); // view + offset = container
    const QSizeF visible = textView->viewport()->size();
    const double top = offset.y() - nearDistance;
    const double bottom = offset.y() + visible.height() + nearDistance;
    // What is shown is laid out as the view would lay it out to paint it; around it only what is
    // laid out already counts, so that finding tables never moves the text under the viewport.
    if (layOutShown)
        layout.ensureLayout(QRectF(0, std::max(offset.y(), 0.0), layout.containerWidth(), visible.height()));
    const qsizetype first = layout.paragraphIndexAtY(std::max(top, 0.0));
    const qsizetype count = layout.paragraphCount();
    for (qsizetype i = first; i < count; ++i) {
        if (bottom < layout.paragraphTop(i))
            break;
        if (!layout.isLaidOut(i))
            continue;
        TextLayoutFragment* fragment = layout.layoutFragment(i);
        const auto* preview = dynamic_cast<const BlockPreviewLayoutFragment*>(fragment);
        if (!preview)
            continue;
        const std::optional<BlockPreviewLayoutFragment::TableRendering> table = preview->tableRendering();
        if (!table || !table->layout)
            continue;
        const std::optional<TextRange> range = tableRange(*fragment);
        if (!range)
            continue;
        const TableLayout& tableLayout = *table->layout;
        const QPointF origin
            = fragment->frame().topLeft() + table->rect.topLeft() - offset + QPointF(-gripInset, -toolbarInset);
        const QSizeF size(std::min(tableLayout.size.width(), tableLayout.availableWidth) + gripInset,
            tableLayout.size.height() + toolbarInset);
        result.push_back(Placement{range->location, *range, QRectF(origin, size), tableLayout});
    }
    return result;
}

bool TableWidgetHost::holdsKeys(const TableWidgetView& widget)
{
    const TableGridView& grid = *widget.grid();
    return grid.selection || grid.editingCell;
}

bool TableWidgetHost::isLaidOut(qint64 key) const
{
    TextLayoutManager& layout = textView->layoutManager();
    for (const auto& [paragraph, range] : ranges)
        if (range.location == key)
            return layout.isLaidOut(layout.paragraphIndexForOffset(paragraph));
    return false;
}

void TableWidgetHost::place(TableWidgetView& widget, const Placement& placement)
{
    const QRect frame = pixelFrame(placement.frame);
    if (widget.geometry() != frame)
        widget.setGeometry(frame);
    widget.configure(placement.layout, borderColor, headerBackground, highlights, accentColor, pageBackground);

    TableGridView& grid = *widget.grid();
    const TableGridView::FormulaMarks now = formulaMarks(placement.key, placement.range);
    if (grid.formulaMarks != now) {
        grid.formulaMarks = now;
        grid.update();
    }

    TableToolbarView& toolbar = *widget.toolbar();
    const bool hasFormulas = !now.formulas.empty();
    if (toolbar.hasFormulas != hasFormulas) {
        toolbar.hasFormulas = hasFormulas;
        toolbar.recalculate()->setVisible(hasFormulas);
        toolbar.resize(toolbar.fittingSize().width(), TableToolbarView::height);
        widget.updateGeometry();
    }
    widget.placeToolbar();
    showTextSelection(widget);
}

bool TableWidgetHost::reveal(const std::vector<Placement>& placements)
{
    if (!pendingReveal)
        return false;
    const TextRange wanted = *pendingReveal;
    const auto placement = std::find_if(placements.begin(), placements.end(), [&](const Placement& p) {
        return std::min(p.range.end(), wanted.end()) - std::max(p.range.location, wanted.location) > 0;
    });
    if (placement == placements.end())
        return false;
    pendingReveal.reset();
    // Minimal scroll that brings the whole table (with its toolbar band) into view.
    QScrollBar* bar = textView->verticalScrollBar();
    const double height = textView->viewport()->height();
    const QRectF frame = placement->frame;
    int value = bar->value();
    if (frame.bottom() > height)
        value += static_cast<int>(std::ceil(frame.bottom() - height));
    if (frame.top() < 0 || frame.height() > height)
        value = bar->value() + static_cast<int>(std::floor(frame.top()));
    if (value > bar->maximum() && !textView->string().isEmpty()) {
        // The scroll range may not know the table's height yet, nor that of the text below it:
        // the rest is laid out, and showing the last character brings the range up to date (the
        // position is set right after, within this turn).
        const qsizetype end = textView->string().size();
        textView->layoutManager().ensureLayout(TextRange{placement->range.location, end - placement->range.location});
        textView->scrollRangeToVisible(TextRange{end - 1, 1});
    }
    value = std::clamp(value, bar->minimum(), bar->maximum());
    if (value == bar->value())
        return false;
    bar->setValue(value);
    // Showing a table taller than the view from its top must not hide its selected cell: the
    // pass that follows this scroll brings that cell into view.
    if (TableWidgetView* shown = widget(placement->key); shown && shown->grid()->selection)
        shown->grid()->revealPending = true;
    return true;
}

// ---- Recycling --------------------------------------------------------------------------------

void TableWidgetHost::recycle(TableWidgetView* widget)
{
    if (!widget)
        return;
    TableGridView& grid = *widget->grid();
    grid.dismissPopovers();
    if (EditorPopover* picker = widget->toolbar()->popover(); picker && picker->isShown())
        picker->dismiss();
    if (grid.foundCell) {
        grid.foundCell.reset();
        grid.update();
    }
    if (found && found->key == widget->tableKey)
        found.reset();
    // An edit still waiting for its row belongs to this table; the next table must not open it.
    grid.dropPendingEdit();
    // The keys go back to the text, not to whatever the focus chain holds next, and an open cell
    // is written as its editor loses them.
    if (textView && widget->isAncestorOf(widget->window()->focusWidget()))
        textView->setFocus(Qt::OtherFocusReason);
    if (!grid.editingCell)
        grid.clearSelection();
    if (spares.size() < maximumSpares && !grid.selection && !grid.editingCell) {
        widget->hide();
        if (highlightPopover)
            highlightPopover->reposition();
        spares.emplace_back(widget);
        return;
    }
    widget->hide();
    widget->setParent(nullptr);
    if (highlightPopover)
        highlightPopover->reposition();
    // It may be reporting through one of its own callbacks right now.
    widget->deleteLater();
}

void TableWidgetHost::removeAllWidgets()
{
    if (highlightPopover)
        highlightPopover->dismiss();
    const auto remove = [](TableWidgetView* widget) {
        if (!widget)
            return;
        // Closing the context menu tells assistive technologies it went.
        widget->grid()->dismissPopovers();
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    // Taken out first: a cell committed as its widget hides edits the text, which moves the keys.
    for (auto& [key, widget] : std::exchange(widgets, {}))
        remove(widget);
    for (QPointer<TableWidgetView>& widget : std::exchange(spares, {}))
        remove(widget);
}

// ---- Ranges and marks -------------------------------------------------------------------------

std::optional<TextRange> TableWidgetHost::tableRange(const TextLayoutFragment& fragment)
{
    if (!textView)
        return std::nullopt;
    const qsizetype a = fragment.range().location;
    if (const auto it = ranges.find(a); it != ranges.end())
        return it->second;
    ++rangeParses;
    const QString& text = textView->string();
    const qsizetype at = std::min(a, std::max<qsizetype>(text.size() - 1, 0));
    const std::optional<MarkdownTable> table = MarkdownTable::parse(text, at);
    if (!table)
        return std::nullopt;
    ranges[a] = table->range;
    return table->range;
}

TableGridView::FormulaMarks TableWidgetHost::formulaMarks(qint64 key, TextRange range)
{
    if (!textView)
        return {};
    const QString& text = textView->string();
    if (!FormulaTable::markerFollows(text, range.end()))
        return {};
    // Unchanged text up to the end of a closed comment reads as the same table: no parse needed.
    if (const auto it = marks.find(key); it != marks.end() && it->second.source.endsWith(QLatin1String("-->"))
        && QStringView(text).mid(key, it->second.source.size()) == it->second.source)
        return it->second.marks;
    const std::optional<FormulaTable> table = formulaTable(key);
    if (!table)
        return {};
    const QString source = text.mid(table->range.location, table->range.length);
    const std::set<QString> references = table->block.referencedTables();
    if (references.empty())
        if (const auto it = marks.find(key); it != marks.end() && it->second.source == source)
            return it->second.marks;
    const std::vector<FormulaSheet> sheets = FormulaTable::sheets(text, references);
    TableGridView::FormulaMarks result;
    for (const auto& [position, formula] : table->block.formulas)
        result.formulas.insert(position);
    result.stale = table->staleCells(sheets);
    result.spills = table->spillRanges(sheets);
    // Marks of a table that reads others go stale when those change, so they are never kept.
    if (references.empty())
        marks[key] = CachedMarks{source, result};
    return result;
}

std::optional<FormulaTable> TableWidgetHost::formulaTable(qint64 key) const
{
    if (!textView || key < 0)
        return std::nullopt;
    const QString& text = textView->string();
    if (key >= text.size())
        return std::nullopt;
    return FormulaTable::read(text, TextRange{key, 0});
}

// ---- Edits ------------------------------------------------------------------------------------

void TableWidgetHost::edit(qint64 key, bool narrow, const Transform& transform)
{
    const std::optional<FormulaTable> current = formulaTable(key);
    if (!current)
        return;
    const QString text = textView->string();
    const FormulaTable changed = transform(*current);
    const FormulaTable result = changed.recalculated(FormulaTable::sheets(text, changed.block.referencedTables()));
    if (result == *current)
        return;

    // The table and the tables that use it are one step for undo.
    const UndoGroupScope group(onEdit ? textView.data() : nullptr);
    write(text, current->range, result.markdown(), narrow);

    const QString after = textView ? textView->string() : text;
    const std::vector<FormulaTable::Replacement> dependants
        = FormulaTable::recalculateDependents(result.block.name, after, result.referenceEdits);
    for (const FormulaTable::Replacement& replacement : dependants)
        write(textView ? textView->string() : after, replacement.range, replacement.text, narrow);
}

void TableWidgetHost::write(const QString& text, TextRange range, const QString& replacement, bool narrow)
{
    if (!onEdit)
        return;
    // An edit that leaves the text as it is would still make an undo step and a restyle.
    if (narrow) {
        const auto [span, inserted] = narrowEdit(text, range, replacement);
        if (span.length > 0 || !inserted.isEmpty())
            onEdit(span, inserted, true);
    } else if (QStringView(text).mid(range.location, range.length) != replacement) {
        onEdit(range, replacement, false);
    }
}

std::pair<TextRange, QString> TableWidgetHost::narrowEdit(const QString& text, TextRange range, const QString& replacement)
{
    const qsizetype n = range.length;
    const qsizetype a = replacement.size();
    const QStringView old = QStringView(text).mid(range.location, n);
    qsizetype i = 0;
    const qsizetype prefixLimit = std::min(n, a);
    while (i < prefixLimit && old[i] == replacement[i])
        ++i;
    qsizetype j = 0;
    const qsizetype suffixLimit = std::min(n - i, a - i);
    while (j < suffixLimit && old[n - 1 - j] == replacement[a - 1 - j])
        ++j;
    qsizetype b = a - i - j;
    if (b > 0 || i < a) {
        // Whole user-perceived characters: never half a surrogate pair or a joined sequence.
        qsizetype start = i;
        qsizetype end = i + b;
        qsizetype boundary = 0;
        for (const QStringView cluster : Graphemes::split(replacement)) {
            const qsizetype next = boundary + cluster.size();
            if (boundary < i && i < next)
                start = boundary;
            if (boundary < end && end < next)
                end = next;
            boundary = next;
        }
        i = start;
        b = end - start;
    }
    return {TextRange{range.location + i, n + b - a}, replacement.mid(i, b)};
}

// ---- Actions ----------------------------------------------------------------------------------

void TableWidgetHost::showHighlightEditor(TableWidgetView* widget, QWidget* anchor, QRectF rect)
{
    if (!widget || !anchor)
        return;
    const std::optional<FormulaTable> table = formulaTable(widget->tableKey);
    if (!table)
        return;
    const TableGridView& grid = *widget->grid();
    std::optional<std::pair<CellPosition, CellPosition>> selection;
    if (grid.selection)
        selection = std::make_pair(grid.selection->anchor, grid.selection->head);
    const TableHighlight::Area area
        = TableHighlight::Area::forSelection(selection, table->bodyRowCount() + 1, table->columnCount());
    const QPointer<TableWidgetHost> host(this);
    const QPointer<TableWidgetView> owner(widget);
    TableHighlightEditor editor(table->block.highlights, area, highlights,
        [host, owner](const std::vector<TableHighlight::Rule>& rules) {
            if (!host || !owner)
                return;
            host->edit(owner->tableKey, false, [rules](const FormulaTable& t) {
                FormulaTable result = t;
                result.block.highlights = rules;
                return result;
            });
        });
    if (highlightPopover)
        highlightPopover->dismiss();
    highlightPopover = std::make_unique<EditorPopover>();
    auto* form = new TableHighlightEditorForm(std::move(editor));
    // The popover hands its content back when it closes; nobody else keeps the form.
    QObject::connect(highlightPopover.get(), &QObject::destroyed, form, [form] { form->deleteLater(); });
    highlightPopover->content = form;
    highlightPopover->show(anchor, rect);
}

void TableWidgetHost::leaveTable(qint64 key, bool after)
{
    const std::optional<FormulaTable> table = formulaTable(key);
    if (!table)
        return;
    const QString& text = textView->string();
    qsizetype position = 0;
    if (after) {
        position = table->range.end();
        if (position < text.size() && text[position] == QLatin1Char('\n'))
            ++position;
    } else {
        position = std::max<qsizetype>(table->range.location - 1, 0);
    }
    textView->setFocus(Qt::OtherFocusReason);
    const TextRange caret{std::min<qsizetype>(position, text.size()), 0};
    textView->setSelectedRange(caret);
    // The grid may have scrolled the view down a long table: the caret shows where it lands.
    textView->scrollRangeToVisible(caret);
}

void TableWidgetHost::deleteTable(qint64 key)
{
    const std::optional<FormulaTable> table = formulaTable(key);
    if (!table || !onEdit)
        return;
    const QString& text = textView->string();
    TextRange range = table->range;
    if (range.end() < text.size() && text[range.end()] == QLatin1Char('\n'))
        ++range.length;
    onEdit(range, QString(), false);
}

void TableWidgetHost::align(qint64 key, TextAlignment alignment)
{
    std::vector<qint64> columns;
    bool narrow = true;
    const auto it = widgets.find(key);
    const TableGridView* grid = it != widgets.end() && it->second ? it->second->grid() : nullptr;
    if (grid && grid->editingCell) {
        columns.push_back(grid->editingCell->column);
    } else if (grid && grid->selection) {
        const auto [low, high] = std::minmax(grid->selection->anchor.column, grid->selection->head.column);
        for (qint64 c = low; c <= high; ++c)
            columns.push_back(c);
    } else {
        narrow = false;
        if (const std::optional<FormulaTable> table = formulaTable(key))
            for (qint64 c = 0; c < table->columnCount(); ++c)
                columns.push_back(c);
    }
    edit(key, narrow, [columns, alignment](const FormulaTable& table) {
        return TableGridView::aligningColumns(table, columns, alignment);
    });
}

// ---- Find matches -----------------------------------------------------------------------------

void TableWidgetHost::showFound(std::optional<Found> match)
{
    if (found)
        if (TableWidgetView* old = widget(found->key); old && old->grid()->foundCell) {
            old->grid()->foundCell.reset();
            old->grid()->update();
        }
    found = match;
    if (!found) {
        pendingReveal.reset();
        return;
    }
    pendingReveal = found->range;
    if (TableWidgetView* shown = widget(found->key)) {
        shown->grid()->foundCell = found->cell;
        shown->grid()->update();
    }
}

TableWidgetView* TableWidgetHost::widget(qint64 key) const
{
    const auto it = widgets.find(key);
    return it == widgets.end() ? nullptr : it->second.data();
}

// ---- The text's selection ---------------------------------------------------------------------

void TableWidgetHost::showTextSelection()
{
    for (const auto& [key, widget] : widgets)
        if (widget)
            showTextSelection(*widget);
}

void TableWidgetHost::showTextSelection(TableWidgetView& widget)
{
    TableGridView& grid = *widget.grid();
    std::optional<QColor> shown;
    if (textView) {
        const TextRange selected = textView->selectedRange();
        const qint64 key = widget.tableKey;
        // Read only for a selection that starts at or before the table and reaches into it.
        if (selected.location <= key && selected.end() > key) {
            const std::optional<MarkdownTable> table = MarkdownTable::parse(textView->string(), key);
            if (table && table->range.location == key && selected.end() >= table->range.end())
                shown = textView->palette().color(QPalette::Active, QPalette::Highlight);
        }
    }
    if (grid.textSelection != shown) {
        grid.textSelection = shown;
        grid.update();
    }
}

// ---- Open cell editors -------------------------------------------------------------------------

bool TableWidgetHost::hasUncommittedCell() const
{
    for (const auto& [key, widget] : widgets) {
        const TableGridView* grid = widget ? widget->grid() : nullptr;
        if (!grid || !grid->editingCell || !grid->field())
            continue;
        const std::optional<FormulaTable> table = formulaTable(widget->tableKey);
        const std::optional<QString> source = table ? table->editingText(*grid->editingCell) : std::nullopt;
        if (grid->field()->text() != source.value_or(QString()))
            return true;
    }
    return false;
}

void TableWidgetHost::commitEditingCells()
{
    // Each commit edits the text, which moves the keys of `widgets`: the widgets are taken first.
    std::vector<QPointer<TableWidgetView>> editing;
    for (const auto& [key, widget] : widgets)
        if (widget && widget->grid()->editingCell)
            editing.push_back(widget);
    for (const QPointer<TableWidgetView>& widget : editing)
        if (widget)
            widget->grid()->finishEditing(true);
}

void TableWidgetHost::dropEditingCells()
{
    for (const auto& [key, widget] : widgets)
        if (widget && widget->grid()->editingCell)
            widget->grid()->finishEditing(false);
}

// ---- Widgets ----------------------------------------------------------------------------------

TableWidgetView* TableWidgetHost::makeWidget()
{
    auto* widget = new TableWidgetView(nullptr, scheduler_);
    const QPointer<TableWidgetHost> host(this);
    const QPointer<TableWidgetView> self(widget);
    // Each callback reads the widget's key when it runs: the widget may serve another table by then.
    const auto withBoth = [host, self](auto body) {
        return [host, self, body](auto&&... arguments) {
            if (host && self)
                return body(*host, *self, std::forward<decltype(arguments)>(arguments)...);
            using Result = decltype(body(*host, *self, std::forward<decltype(arguments)>(arguments)...));
            return Result();
        };
    };
    TableGridView& grid = *widget->grid();
    grid.onResize = withBoth([](TableWidgetHost& h, TableWidgetView& w, const std::vector<double>& fractions) {
        h.edit(w.tableKey, false, [fractions](const FormulaTable& t) {
            FormulaTable result = t;
            result.table = t.table.scaledWidths(fractions);
            return result;
        });
    });
    grid.onMoveRow = withBoth([](TableWidgetHost& h, TableWidgetView& w, qint64 from, qint64 to) {
        h.edit(w.tableKey, false, [from, to](const FormulaTable& t) { return t.moveRow(from, to); });
    });
    grid.cellSource = withBoth([](TableWidgetHost& h, TableWidgetView& w, qint64 row, qint64 column) {
        const std::optional<FormulaTable> table = h.formulaTable(w.tableKey);
        return table ? table->editingText(CellPosition{row, column}) : std::optional<QString>();
    });
    grid.onCommitCell = withBoth([](TableWidgetHost& h, TableWidgetView& w, qint64 row, qint64 column, const QString& text) {
        h.edit(w.tableKey, true, [row, column, text](const FormulaTable& t) { return t.commit(CellPosition{row, column}, text); });
    });
    grid.onAppendRow = withBoth([](TableWidgetHost& h, TableWidgetView& w) {
        h.edit(w.tableKey, true, [](const FormulaTable& t) { return t.insertRow(t.bodyRowCount()); });
    });
    grid.tableSource = withBoth([](TableWidgetHost& h, TableWidgetView& w) { return h.formulaTable(w.tableKey); });
    grid.onChange = withBoth([](TableWidgetHost& h, TableWidgetView& w, const Transform& transform) {
        h.edit(w.tableKey, true, transform);
    });
    grid.onLeave = withBoth([](TableWidgetHost& h, TableWidgetView& w, bool after) { h.leaveTable(w.tableKey, after); });
    grid.onEditorTextChange = withBoth([](TableWidgetHost& h, TableWidgetView&) {
        if (h.onCellEditorChange)
            h.onCellEditorChange();
    });
    grid.onHighlight = withBoth([](TableWidgetHost& h, TableWidgetView& w, QRectF rect) {
        h.showHighlightEditor(&w, w.grid(), rect);
    });

    TableToolbarView& toolbar = *widget->toolbar();
    toolbar.onPickSize = withBoth([](TableWidgetHost& h, TableWidgetView& w, qint64 rows, qint64 columns) {
        h.edit(w.tableKey, false, [rows, columns](const FormulaTable& t) { return t.resize(rows, columns); });
    });
    toolbar.onAlign = withBoth([](TableWidgetHost& h, TableWidgetView& w, TextAlignment alignment) {
        h.align(w.tableKey, alignment);
    });
    toolbar.onToggleSource = withBoth([](TableWidgetHost& h, TableWidgetView& w) {
        if (h.onToggleSource)
            h.onToggleSource(w.tableKey);
    });
    toolbar.onRecalculate = withBoth([](TableWidgetHost& h, TableWidgetView& w) {
        // Only recalculation can change the table.
        h.edit(w.tableKey, false, [](const FormulaTable& t) { return t; });
    });
    toolbar.onHighlight = withBoth([](TableWidgetHost& h, TableWidgetView& w, QWidget* view) {
        if (view)
            h.showHighlightEditor(&w, view, QRectF(view->rect()));
    });
    toolbar.onDelete = withBoth([](TableWidgetHost& h, TableWidgetView& w) { h.deleteTable(w.tableKey); });

    if (textView)
        widget->setParent(textView->viewport());
    widget->show();
    return widget;
}

// ---- Selected cells ----------------------------------------------------------------------------

std::optional<TableWidgetHost::SelectedCells> TableWidgetHost::selectedCells() const
{
    for (const auto& [key, widget] : widgets)
        if (widget && widget->isVisible() && widget->grid()->selection)
            return SelectedCells{widget->tableKey, *widget->grid()->selection, widget->grid()->editingCell.has_value()};
    return std::nullopt;
}

bool TableWidgetHost::selectCells(qsizetype location, MarkdownTable::CellRange range, bool editing)
{
    if (!textView || location < 0 || location >= textView->string().size())
        return false;
    const std::optional<MarkdownTable> table = MarkdownTable::parse(textView->string(), location);
    if (!table || table->columnCount() == 0)
        return false;
    reconcile();
    TableWidgetView* shown = widget(table->range.location);
    if (!shown || !shown->isVisible())
        return false;
    const auto inside = [&](MarkdownTable::CellPosition cell) {
        return MarkdownTable::CellPosition{
            std::clamp<qint64>(cell.row, 0, table->bodyRowCount()), std::clamp<qint64>(cell.column, 0, table->columnCount() - 1)};
    };
    TableGridView& grid = *shown->grid();
    grid.select(inside(range.anchor), inside(range.head));
    // A cell the table no longer has gets no editor: its neighbour's would take what was meant for it.
    if (editing && inside(range.head) == range.head)
        grid.beginEditing(range.head.row, range.head.column, false);
    return true;
}

} // namespace zav
