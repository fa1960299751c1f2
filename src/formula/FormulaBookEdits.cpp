// Edits made to a book in place, and the graph of which formula reads which cell that lets an
// edit forget only the results it changes. The graph is filled as formulas are evaluated.
#include "formula/FormulaBook.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace zav {

namespace {

// A range of at most this many cells is registered cell by cell.
constexpr qint64 smallRangeCells = 64;
// Stands for the bottom row of a range without a last row. Comparing a row with it always passes,
// but adding 1 to it overflows, so code that counts rows has to rule out an open range first.
constexpr qint64 openEnd = std::numeric_limits<qint64>::max();

} // namespace

bool FormulaBook::isAnchor(const Key& key) const
{
    return key.sheet >= 0 && key.sheet < static_cast<qint64>(sheets.size())
        && sheets[static_cast<std::size_t>(key.sheet)].anchors.contains(CellPosition{key.row, key.column});
}

// Gives each sheet an empty set of readers. The vectors inside stay unallocated until a first
// reader arrives and are then sized from that sheet's row count and widest_, so they stop being
// valid when either one changes.
void FormulaBook::resetDependencies()
{
    dependencies_.sheets.assign(sheets.size(), SheetReaders{});
    dependencies_.listedOutside.clear();
}

namespace {

// Row-major index into a sheet's flat vectors, or nothing outside the frame. With 10 rows and a
// width of 5, row 2 column 3 gives 13. Column 5 has to be refused, since 2 * 5 + 5 = 15 is also
// the index of row 3 column 0.
std::optional<std::size_t> cellIndex(qint64 row, qint64 column, qint64 rows, qint64 width)
{
    if (row < 0 || column < 0 || row >= rows || column >= width)
        return std::nullopt;
    return static_cast<std::size_t>(row * width + column);
}

} // namespace

// Tells whether the formula's reads are already in the graph. The sheet in the key must be valid,
// as it is used as an index unchecked.
bool FormulaBook::isListed(const Key& formulaKey) const
{
    const auto s = static_cast<std::size_t>(formulaKey.sheet);
    const auto index = cellIndex(formulaKey.row, formulaKey.column, static_cast<qint64>(sheets[s].cells.size()), widest_[s]);
    if (!index)
        return dependencies_.listedOutside.contains(formulaKey);
    const auto& listed = dependencies_.sheets[s].listed;
    // The flags are allocated by the first formula listed in the sheet, so an empty vector means
    // that none is.
    return *index < listed.size() && listed[*index];
}

void FormulaBook::setListed(const Key& formulaKey, bool listed)
{
    const auto s = static_cast<std::size_t>(formulaKey.sheet);
    const auto index = cellIndex(formulaKey.row, formulaKey.column, static_cast<qint64>(sheets[s].cells.size()), widest_[s]);
    // A formula can sit outside the frame its sheet's cells span. It has no flat index, so a set
    // holds it instead.
    if (!index) {
        if (listed)
            dependencies_.listedOutside.insert(formulaKey);
        else
            dependencies_.listedOutside.erase(formulaKey);
        return;
    }
    auto& flags = dependencies_.sheets[s].listed;
    // Sized once for the whole frame. Later indexes fit only because a change of frame goes
    // through forgetAll, which throws the flags away.
    if (flags.empty())
        flags.resize(sheets[s].cells.size() * static_cast<std::size_t>(widest_[s]));
    flags[*index] = listed;
}

// Calls onCell(sheet, index into that sheet's cells) for every cell the formula names inside a
// frame (directly or through a small range) and, with ranges, onRange(sheet, column, reader)
// through the same callable for every column of a larger range.
template <typename F>
void FormulaBook::forEachRead(const Key& formulaKey, const FormulaExpression& formula, F&& on, bool withRanges)
{
    // A cell outside the frame gets no reader. That loses nothing: writing there later reshapes
    // the sheet, and then every result is dropped anyway.
    const auto cell = [&](qint64 s, qint64 row, qint64 column) {
        const auto i = static_cast<std::size_t>(s);
        if (const auto index = cellIndex(row, column, static_cast<qint64>(sheets[i].cells.size()), widest_[i]))
            on(i, *index, nullptr);
    };
    formula.visit([&](const FormulaExpression& e) {
        switch (e.kind()) {
        case FormulaExpression::Kind::cell:
            if (const auto s = sheetIndexNamed(e.cellReference().sheet, formulaKey.sheet))
                cell(*s, e.cellReference().row, e.cellReference().column);
            break;
        case FormulaExpression::Kind::column:
            // A column reference reads the formula's own row: in a formula on row 7 it names row 7
            // of that column, on the sheet it refers to.
            if (const auto s = sheetIndexNamed(e.columnReference().sheet, formulaKey.sheet))
                cell(*s, formulaKey.row, e.columnReference().column);
            break;
        case FormulaExpression::Kind::range: {
            const auto& r = e.rangeReference();
            const auto s = sheetIndexNamed(r.sheet, formulaKey.sheet);
            if (!s)
                break;
            // A range with an open end covers every row: which ones depends on the row count.
            const bool open = !r.start.row || !r.end.row;
            // The corners may come in either order, so min and max sort them out. Columns are also
            // clipped to the sheet's width, while the rows stay as written.
            const qint64 top = open ? 0 : std::min(*r.start.row, *r.end.row);
            const qint64 bottom = open ? openEnd : std::max(*r.start.row, *r.end.row);
            const qint64 left = std::max<qint64>(std::min(r.start.column, r.end.column), 0);
            const qint64 right = std::min(std::max(r.start.column, r.end.column), widest_[static_cast<std::size_t>(*s)] - 1);
            if (right < left || bottom < 0)
                break;
            // Testing open first keeps openEnd out of the row count, where adding 1 would
            // overflow. Two columns by 32 rows make 64 cells and are registered singly; a 33rd row
            // makes 66 and turns the range into one entry per column.
            if (!open && (bottom - top + 1) * (right - left + 1) <= smallRangeCells) {
                for (qint64 row = std::max<qint64>(top, 0); row <= bottom; ++row)
                    for (qint64 column = left; column <= right; ++column)
                        cell(*s, row, column);
                break;
            }
            if (!withRanges)
                break;
            // The callable gets a pointer to this local, so it has to copy what it wants to keep.
            // A non-null pointer also tells it that the index is a column and not a cell.
            const RangeReader reader{top, bottom, left, right, formulaKey};
            for (qint64 column = left; column <= right; ++column)
                on(static_cast<std::size_t>(*s), static_cast<std::size_t>(column), &reader);
            break;
        }
        default:
            break;
        }
    });
}

// Enters the formula under each cell and column it reads, so that forget can go from a changed
// cell to its readers. The listed flag makes a repeated call harmless; without it each evaluation
// would add the same entries again.
void FormulaBook::addReader(const Key& formulaKey, const FormulaExpression& formula)
{
    if (isListed(formulaKey))
        return;
    setListed(formulaKey, true);
    forEachRead(
        formulaKey, formula,
        [&](std::size_t s, std::size_t index, const RangeReader* range) {
            SheetReaders& readers = dependencies_.sheets[s];
            if (range) {
                if (readers.columns.empty())
                    readers.columns.resize(static_cast<std::size_t>(widest_[s]));
                readers.columns[index].push_back(*range);
                return;
            }
            if (readers.cells.empty())
                readers.cells.resize(sheets[s].cells.size() * static_cast<std::size_t>(widest_[s]));
            readers.cells[index].push_back(formulaKey);
        },
        true);
}

// Takes the formula's entries out of the graph. It walks the expression stored in the sheet, so it
// must run before that expression is replaced or erased and while the frame is still the one it
// was listed with.
void FormulaBook::removeReader(const Key& formulaKey)
{
    if (!isListed(formulaKey))
        return;
    setListed(formulaKey, false);
    const auto& formulas = sheets[static_cast<std::size_t>(formulaKey.sheet)].formulas;
    const auto formula = formulas.find(CellPosition{formulaKey.row, formulaKey.column});
    if (formula == formulas.end())
        return;
    // The same walk over the formula as when it was listed finds every entry again.
    forEachRead(
        formulaKey, formula->second,
        [&](std::size_t s, std::size_t index, const RangeReader* range) {
            SheetReaders& readers = dependencies_.sheets[s];
            if (range) {
                if (index < readers.columns.size())
                    std::erase_if(readers.columns[index], [&](const RangeReader& r) { return r.reader == formulaKey; });
                return;
            }
            // Removes all entries of this formula at once. One that names the same cell twice was
            // entered there twice; the first visit clears both and the second finds nothing.
            if (index < readers.cells.size())
                std::erase(readers.cells[index], formulaKey);
        },
        true);
}

// Drops the results that an edit makes out of date and returns the keys among them that hold a
// formula. Roots are dropped themselves, while edited cells only start the walk to their readers.
// If B1 reads A1 and C1 reads B1, and both have been evaluated, editing the text of A1 drops B1,
// then C1, and returns those two.
std::vector<FormulaBook::Key> FormulaBook::forget(std::vector<Key> roots, const std::vector<Key>& editedCells)
{
    for (const Key& cell : editedCells) {
        plainResults_[static_cast<std::size_t>(cell.sheet)].erase(CellPosition{cell.row, cell.column});
        // A typed text or a formula placed in a spill's way can block or free it.
        for (const CellPosition& anchor : sheets[static_cast<std::size_t>(cell.sheet)].anchors) {
            // An anchor fills cells to the right of and below itself, so only one at or above and
            // at or left of the edited cell can reach it. An anchor on the edited cell itself
            // counts too.
            if (anchor.row <= cell.row && anchor.column <= cell.column)
                roots.push_back(Key{cell.sheet, anchor.row, anchor.column});
        }
    }

    std::vector<Key> forgotten;
    std::unordered_set<Key, KeyHash> seen;
    std::vector<Key> work;
    auto drop = [&](const Key& key) {
        // The seen set lets each key through once, which also ends the walk when formulas read
        // each other in a circle.
        if (!seen.insert(key).second)
            return;
        results.erase(key);
        spills.erase(key);
        if (sheets[static_cast<std::size_t>(key.sheet)].formulas.contains(CellPosition{key.row, key.column}))
            forgotten.push_back(key);
        work.push_back(key);
    };
    for (const Key& key : roots)
        drop(key);
    // This has to follow the roots. A key in both lists, as setFormula passes, must go through
    // drop to lose its result; marked as seen here first, it would be skipped there.
    for (const Key& key : editedCells) {
        if (seen.insert(key).second)
            work.push_back(key);
    }
    // The graph is only read during the walk. Dropping a result leaves its entries and listed flag
    // in place, so the references into the reader lists stay valid while drop is called.
    while (!work.empty()) {
        const Key key = work.back();
        work.pop_back();
        const auto s = static_cast<std::size_t>(key.sheet);
        const SheetReaders& graph = dependencies_.sheets[s];
        const auto rows = static_cast<qint64>(sheets[s].cells.size());
        const qint64 width = widest_[s];
        // The vector is empty until some formula reads a single cell of this sheet, hence the
        // second check on the index.
        if (const auto index = cellIndex(key.row, key.column, rows, width); index && *index < graph.cells.size()) {
            for (const Key& reader : graph.cells[*index])
                drop(reader);
        }
        if (key.column >= 0 && key.column < static_cast<qint64>(graph.columns.size())) {
            for (const RangeReader& range : graph.columns[static_cast<std::size_t>(key.column)]) {
                // Larger ranges are kept by column, so only the rows are left to test. A range
                // over rows 10 to 200 is dropped for a change in row 10 or 200, but not in row
                // 201.
                if (key.row >= range.top && key.row <= range.bottom)
                    drop(range.reader);
            }
        }
        if (isAnchor(key)) {
            // Its spill may now cover other cells: whoever reads right of or below it reads anew.
            if (!graph.cells.empty()) {
                // A vector that isn't empty covers the whole frame, so rows times width bounds
                // every index here. Starting at 0 guards against an anchor with a negative
                // position.
                for (qint64 row = std::max<qint64>(key.row, 0); row < rows; ++row)
                    for (qint64 column = std::max<qint64>(key.column, 0); column < width; ++column)
                        for (const Key& reader : graph.cells[static_cast<std::size_t>(row * width + column)])
                            drop(reader);
            }
            for (std::size_t column = static_cast<std::size_t>(std::max<qint64>(key.column, 0));
                 column < graph.columns.size(); ++column) {
                for (const RangeReader& range : graph.columns[column]) {
                    // The top of the range doesn't matter, because a spill can reach any row from
                    // the anchor down. Only a range that ends above the anchor is left alone.
                    if (range.bottom >= key.row)
                        drop(range.reader);
                }
            }
        }
    }
    forgetBlocksOver(editedCells, seen);
    return forgotten;
}

// Throws out the cached range blocks that contain a changed cell, together with what is stored
// under their grids. Here the dropped formulas count as changed along with the edited cells, since
// a block may hold their old results.
void FormulaBook::forgetBlocksOver(const std::vector<Key>& editedCells, const std::unordered_set<Key, KeyHash>& dropped)
{
    if (rangeCache_.empty())
        return;
    std::vector<Key> changed(editedCells.begin(), editedCells.end());
    changed.insert(changed.end(), dropped.begin(), dropped.end());
    // Past this many comparisons it is cheaper to read every block again.
    constexpr std::size_t mostComparisons = 1 << 20;
    // Each changed cell may be tested against each block. The limit is 1048576 tests: 2048 cells
    // against 512 blocks are still compared, against 513 blocks everything is cleared.
    if (changed.size() * rangeCache_.size() > mostComparisons) {
        clearBlockCaches();
        return;
    }
    // A changed anchor may spill anywhere right of and below it.
    const auto covers = [&](const RangeKey& block, const Key& cell) {
        if (cell.sheet != block.sheet)
            return false;
        if (isAnchor(cell))
            return block.bottom >= cell.row && block.right >= cell.column;
        return cell.row >= block.top && cell.row <= block.bottom && cell.column >= block.left && cell.column <= block.right;
    };
    std::unordered_set<const FormulaGrid*> stale;
    for (auto it = rangeCache_.begin(); it != rangeCache_.end();) {
        if (std::any_of(changed.begin(), changed.end(), [&](const Key& cell) { return covers(it->first, cell); })) {
            // Only the address is noted. Erasing the entry may free the grid, so the pointers in
            // this set are compared and never followed.
            stale.insert(it->second.grid.get());
            it = rangeCache_.erase(it);
        } else {
            ++it;
        }
    }
    if (stale.empty())
        return;
    for (const FormulaGrid* grid : stale)
        cachedGrids_.erase(grid);
    // Lookup lines are keyed by grid address. One left behind could be taken for the line of a new
    // grid that happens to get the same address.
    std::erase_if(lookupLines_, [&](const auto& entry) { return stale.contains(entry.first.grid); });
}

// Used when a sheet's frame changes, as the flat indexes in the graph then no longer point to the
// same cells. The graph can go with the results because evaluating the formulas again fills it.
void FormulaBook::forgetAll()
{
    results.clear();
    spills.clear();
    clearBlockCaches();
    for (auto& plain : plainResults_)
        plain.clear();
    resetDependencies();
}

// Stores the text and forgets what depended on the cell. The list comes back empty for an invalid
// position, but also after a reshape, when every result is gone; a caller can't read it as nothing
// having changed.
std::vector<FormulaBook::Key> FormulaBook::setCellText(qint64 sheet, CellPosition position, const QString& text)
{
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()) || position.row < 0 || position.column < 0)
        return {};
    const auto s = static_cast<std::size_t>(sheet);
    auto& cells = sheetList_[s].cells;
    // Has to be worked out before the resizing below, which would hide that the cell was outside
    // the frame.
    const bool reshaped = position.row >= static_cast<qint64>(cells.size()) || position.column >= widest_[s];
    if (position.row >= static_cast<qint64>(cells.size()))
        cells.resize(static_cast<std::size_t>(position.row) + 1);
    auto& row = cells[static_cast<std::size_t>(position.row)];
    // Rows may be shorter than the widest one. In a sheet 5 wide, writing column 3 of a row with 2
    // cells grows that row to 4 and leaves the frame as it was.
    if (position.column >= static_cast<qint64>(row.size()))
        row.resize(static_cast<std::size_t>(position.column) + 1);
    row[static_cast<std::size_t>(position.column)] = text;
    if (reshaped) {
        refreshShape(sheet);
        forgetAll();
        return {};
    }
    return forget({}, {Key{sheet, position.row, position.column}});
}

// Stores a formula, or removes the one there when none is given. As in setCellText, an edit
// outside the frame forgets everything and returns an empty list.
std::vector<FormulaBook::Key> FormulaBook::setFormula(qint64 sheet, CellPosition position,
                                                      std::optional<FormulaExpression> formula, bool anchor)
{
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()) || position.row < 0 || position.column < 0)
        return {};
    const auto s = static_cast<std::size_t>(sheet);
    FormulaSheet& target = sheetList_[s];
    const Key key{sheet, position.row, position.column};
    const bool reshaped = position.row >= static_cast<qint64>(target.cells.size()) || position.column >= widest_[s];
    // Comes before the map is changed, because the old expression is needed to find its entries.
    // After a reshape the whole graph is reset, so there is nothing to take out.
    if (!reshaped)
        removeReader(key);
    if (formula)
        target.formulas.insert_or_assign(position, *formula);
    else
        target.formulas.erase(position);
    if (formula && anchor)
        target.anchors.insert(position);
    else
        target.anchors.erase(position);
    if (reshaped) {
        // The width the book reads a sheet with comes from its cells; the cell is made to exist.
        if (position.row >= static_cast<qint64>(target.cells.size()))
            target.cells.resize(static_cast<std::size_t>(position.row) + 1);
        auto& row = target.cells[static_cast<std::size_t>(position.row)];
        if (position.column >= static_cast<qint64>(row.size()))
            row.resize(static_cast<std::size_t>(position.column) + 1);
        refreshShape(sheet);
        forgetAll();
        return {};
    }
    // For each column, the sorted rows that hold a formula. The binary search depends on that
    // order, and inserting at its result keeps it: row 5 goes into 2, 7 ahead of the 7. A row
    // already present isn't added twice.
    auto& rows = formulaRows_[s];
    if (position.column >= static_cast<qint64>(rows.size()))
        rows.resize(static_cast<std::size_t>(position.column) + 1);
    auto& column = rows[static_cast<std::size_t>(position.column)];
    const auto at = std::lower_bound(column.begin(), column.end(), position.row);
    const bool listed = at != column.end() && *at == position.row;
    if (formula && !listed)
        column.insert(at, position.row);
    else if (!formula && listed)
        column.erase(at);
    // The key is a root so that its own old result goes, and an edited cell so that its plain
    // result goes and the anchors that could spill over it are tried again.
    return forget({key}, {key});
}

// Swaps in a new version of a sheet. If name, row count, width, anchors and spilled cells all
// agree, it becomes a series of small edits that keep unrelated results; otherwise the sheet is
// replaced whole and everything is forgotten.
std::vector<FormulaBook::Key> FormulaBook::replaceSheet(qint64 sheet, FormulaSheet replacement)
{
    if (sheet < 0 || sheet >= static_cast<qint64>(sheets.size()))
        return {};
    const auto s = static_cast<std::size_t>(sheet);
    const FormulaSheet& old = sheets[s];
    const bool sameFrame = old.name == replacement.name && old.cells.size() == replacement.cells.size()
        && widestRowCount(replacement.cells) == widest_[s] && old.anchors == replacement.anchors
        && old.spilled == replacement.spilled;
    if (!sameFrame) {
        sheetList_[s] = std::move(replacement);
        refreshShape(sheet);
        forgetAll();
        return {};
    }
    // Same frame: only the cells whose text or formula differ are edited.
    std::vector<Key> forgotten;
    auto append = [&](std::vector<Key> keys) { forgotten.insert(forgotten.end(), keys.begin(), keys.end()); };
    for (std::size_t r = 0; r < replacement.cells.size(); ++r) {
        const auto& newRow = replacement.cells[r];
        // Both sheets have the same number of rows here, as checked above, so r is valid in each.
        const auto& oldRow = sheets[s].cells[r];
        if (newRow == oldRow)
            continue;
        std::vector<Key> changedCells;
        const std::size_t width = std::max(newRow.size(), oldRow.size());
        for (std::size_t c = 0; c < width; ++c) {
            // A cell that only one of the two rows has counts as changed, even if its text is
            // empty.
            if (c >= newRow.size() || c >= oldRow.size() || newRow[c] != oldRow[c])
                changedCells.push_back(Key{sheet, static_cast<qint64>(r), static_cast<qint64>(c)});
        }
        sheetList_[s].cells[r] = newRow;
        append(forget({}, changedCells));
    }
    // Positions are collected first because setFormula inserts into and erases from the very map
    // these loops walk.
    std::vector<CellPosition> changedFormulas;
    for (const auto& [position, formula] : sheets[s].formulas) {
        const auto found = replacement.formulas.find(position);
        if (found == replacement.formulas.end() || !(found->second == formula))
            changedFormulas.push_back(position);
    }
    for (const auto& [position, formula] : replacement.formulas) {
        if (!sheets[s].formulas.contains(position))
            changedFormulas.push_back(position);
    }
    for (const CellPosition& position : changedFormulas) {
        const auto found = replacement.formulas.find(position);
        append(setFormula(sheet, position,
                          found == replacement.formulas.end() ? std::nullopt : std::optional(found->second),
                          replacement.anchors.contains(position)));
    }
    // Several of the edits can forget the same formula. Sorting puts equal keys side by side,
    // which unique needs to remove them.
    std::sort(forgotten.begin(), forgotten.end(), [](const Key& a, const Key& b) {
        return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
    });
    forgotten.erase(std::unique(forgotten.begin(), forgotten.end()), forgotten.end());
    return forgotten;
}

} // namespace zav
