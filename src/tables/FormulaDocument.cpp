/*
 * Writes an edited table back into the document text and recalculates the tables that read it.
 * tables_, references_ and the sheets of book_ share one index, and reload builds them together
 * from text_. The short path of commit evaluates in that shared book through recalculate, then has
 * replace splice the result into the text and shift the later tables. Its other path changes the
 * text first and calls reload afterwards.
 */
#include "tables/FormulaDocument.h"

#include <set>

namespace zav {

FormulaDocument::FormulaDocument(QString text)
    : text_(std::move(text))
{
    reload();
}

// Sheets are added in table order, so table i is sheet i of the book, which recalculate relies on.
// Names are compared lower-cased, so "Sales" and "sales" clash; tables without a name never do.
void FormulaDocument::reload()
{
    tables_ = FormulaTable::all(text_);
    references_.clear();
    for (const FormulaTable& table : tables_)
        references_.push_back(table.block.referencedTables());
    std::vector<FormulaSheet> sheets;
    sheets.reserve(tables_.size());
    std::set<QString> names;
    namesUnique_ = true;
    for (const FormulaTable& table : tables_) {
        sheets.push_back(table.sheet());
        if (table.block.name && !names.insert(table.block.name->toLower()).second)
            namesUnique_ = false;
    }
    book_ = std::make_unique<FormulaBook>(std::move(sheets));
}

// Changes the book but neither text_ nor tables_; the caller hands the result to replace for that.
FormulaTable FormulaDocument::recalculate(std::size_t index, const FormulaTable& table)
{
    const auto sheet = static_cast<qint64>(index);
    // The evaluator puts the table it is handed into the book before evaluating, so the results
    // belong to that state of the table and not to the one last stored.
    FormulaTable fresh = table.recalculatedWith([&](const FormulaTable& current) {
        book_->replaceSheet(sheet, current.sheet());
        FormulaTable::Evaluation evaluation;
        for (auto& [position, result] : book_->evaluateSheet(sheet))
            evaluation.results.insert_or_assign(position, std::move(result));
        for (auto& [anchor, grid] : book_->spillGrids(sheet))
            evaluation.grids.insert_or_assign(anchor, std::move(grid));
        return evaluation;
    });
    // The book holds what the document will hold: the written texts and spill areas.
    book_->replaceSheet(sheet, fresh.sheet());
    return fresh;
}

// Adds no replacement when the new Markdown equals the text already there; commit compares the
// list's size to learn whether the table changed.
void FormulaDocument::replace(std::size_t index, FormulaTable table, std::vector<FormulaTable::Replacement>& replacements)
{
    const QString markdown = table.markdown();
    const TextRange range = tables_[index].range;
    if (markdown == QStringView(text_).mid(range.location, range.length))
        return;
    replacements.push_back({range, markdown});
    text_.replace(range.location, range.length, markdown);
    // If 40 units become 43, the shift is 3 and a later table at 100 moves to 103. The parsed
    // table inside each entry has a range of its own, so both are moved.
    const qsizetype shift = markdown.size() - range.length;
    for (std::size_t i = index + 1; i < tables_.size(); ++i) {
        tables_[i].range.location += shift;
        tables_[i].table.range.location += shift;
    }
    // Kept as a fresh read of the new text would give it: its range, no edits of its own, and
    // the comment as now written.
    const QString comment = table.original && table.original->block == table.block
        ? table.original->text
        : table.block.comment(table.bodyRowCount());
    table.original = FormulaTable::Original{table.block, comment};
    table.range = {range.location, markdown.size()};
    table.referenceEdits.clear();
    // Read before the next line moves the table away.
    references_[index] = table.block.referencedTables();
    tables_[index] = std::move(table);
}

std::vector<FormulaTable::Replacement> FormulaDocument::commit(const FormulaTable& edited)
{
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < tables_.size() && !index; ++i) {
        // Matched by start alone, so `edited` must still carry the location it has in the current
        // text, whatever its new size.
        if (tables_[i].range.location == edited.range.location)
            index = i;
    }
    std::vector<FormulaTable::Replacement> replacements;
    // The comparison is exact, so a change of letter case alone also counts as a rename.
    const bool renamed = index && tables_[*index].block.name != edited.block.name;
    if (!index || !namesUnique_ || !edited.referenceEdits.empty() || renamed) {
        // Structural edits move references in other tables; a rename or a new table changes
        // which sheet a name reaches. The per-table path handles these; the book is then read
        // anew from the result.
        const FormulaTable fresh = edited.recalculated(FormulaTable::sheets(text_, edited.block.referencedTables()));
        const QString markdown = fresh.markdown();
        replacements.push_back({edited.range, markdown});
        text_.replace(edited.range.location, edited.range.length, markdown);
        // The dependents are worked out from text that already holds the edited table. Each range
        // counts in the text left by the replacement before it, so they must be applied in the
        // order given.
        for (FormulaTable::Replacement& r : FormulaTable::recalculateDependents(fresh.block.name, text_, fresh.referenceEdits)) {
            text_.replace(r.range.location, r.range.length, r.text);
            replacements.push_back(std::move(r));
        }
        reload();
        return replacements;
    }

    replace(*index, recalculate(*index, edited), replacements);
    // References reach tables by name, so no other table can read one without a name.
    if (!edited.block.name)
        return replacements;

    // The tables that read a changed table, each recalculated at most once, in document order.
    std::set<QString> triggers{edited.block.name->toLower()};
    std::set<std::size_t> done{*index};
    // Each round takes the first table not yet done that reads a trigger, then starts again from
    // the top, since a later table can affect an earlier one. With tables A, B, C where A reads C
    // and C reads B, an edit of B picks C first and, if C's text changed, A next. `done` grows
    // each round, so circular references end too.
    for (;;) {
        std::optional<std::size_t> next;
        for (std::size_t i = 0; i < tables_.size() && !next; ++i) {
            if (done.count(i))
                continue;
            for (const QString& name : references_[i]) {
                if (triggers.count(name)) {
                    next = i;
                    break;
                }
            }
        }
        if (!next)
            return replacements;
        done.insert(*next);
        const std::size_t before = replacements.size();
        replace(*next, recalculate(*next, tables_[*next]), replacements);
        // A table whose text came out the same does not pass the recalculation on to its readers.
        if (replacements.size() != before && tables_[*next].block.name)
            triggers.insert(tables_[*next].block.name->toLower());
    }
}

} // namespace zav
