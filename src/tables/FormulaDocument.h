#pragma once

#include "formula/FormulaBook.h"
#include "tables/FormulaTable.h"

#include <QString>

#include <memory>
#include <set>
#include <vector>

namespace zav {

// The formula tables of one document with one engine book over all of them, kept from edit to
// edit: a committed table updates the book in place, so only the formulas that read a change
// are evaluated again and no other table is read anew. Lives as long as the editor keeps the
// document unchanged behind its back; bound to the main thread.
class FormulaDocument {
public:
    explicit FormulaDocument(QString text);

    const QString& text() const { return text_; }
    // The tables as the text now holds them; a written table's inner cell positions are not
    // kept (as after any edit), its range is.
    const std::vector<FormulaTable>& tables() const { return tables_; }

    // `edited` is one of the document's tables (found by its range) after an edit operation.
    // Recalculates it and every table that reads it, directly or through others, writes them
    // back and gives the replacements made to the text, each in the text left by those before.
    std::vector<FormulaTable::Replacement> commit(const FormulaTable& edited);

private:
    FormulaTable recalculate(std::size_t index, const FormulaTable& table);
    void replace(std::size_t index, FormulaTable table, std::vector<FormulaTable::Replacement>& replacements);
    void reload();

    QString text_;
    std::vector<FormulaTable> tables_;
    std::vector<std::set<QString>> references_; // each table's referenced tables, lower-cased
    std::unique_ptr<FormulaBook> book_;
    // With two tables of one name a reference reaches the table being recalculated first, which
    // one shared book cannot give; such documents take the path that builds a book per table.
    bool namesUnique_ = true;
};

} // namespace zav
