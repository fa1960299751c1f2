#pragma once

#include "formula/CellPosition.h"
#include "formula/FormulaExpression.h"
#include "formula/IndexMap.h"
#include "tables/TableHighlight.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zav {

// The metadata comment that follows a table ("<!-- zav:table" ... "-->"): the table's name,
// the formulas of its formula cells, its spill areas, its highlight rules and every line the
// reader did not understand, kept as it stood. Positions are grid positions (row 0 = header).
struct FormulaBlock {
    using IndexMap = zav::IndexMap;

    std::optional<QString> name;
    std::map<CellPosition, FormulaExpression> formulas;
    std::map<CellPosition, CellPosition> spilled; // spill anchor -> bottom-right cell it covered
    std::vector<TableHighlight::Rule> highlights;
    std::vector<QString> kept; // escaped, as they stood

    // Reads a comment (its lines joined by "\n", line prefixes removed) of a table with
    // `bodyRowCount` rows below the header; nothing when the text is no table metadata comment.
    static std::optional<FormulaBlock> read(const QString& comment, qint64 bodyRowCount);

    // The comment text, starting "<!-- zav:table" and ending "-->" without a line break.
    QString comment(qint64 bodyRowCount) const;

    // No name, formulas, rules or kept lines (spills alone do not count).
    bool isEmpty() const;

    // The block after a structural edit: formulas, spills and rule areas follow the moved
    // cells; references to deleted cells become "#REF!", entries that lose their cells go.
    FormulaBlock remap(const IndexMap& rows, const IndexMap& columns) const;

    // Lower-cased names of the other tables the formulas and "when" rules refer to.
    std::set<QString> referencedTables() const;

    // Formula cells whose formula is a spilling call at its top, not part of a filled run.
    std::set<CellPosition> spillingFormulas() const;

    friend bool operator==(const FormulaBlock&, const FormulaBlock&) = default;
};

} // namespace zav
