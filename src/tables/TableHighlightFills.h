#pragma once

#include "formula/FormulaSheet.h"
#include "formula/FormulaValue.h"
#include "tables/TableHighlight.h"

#include <map>
#include <set>

namespace zav {

class FormulaBook;

// Which cells of one table the highlight rules colour, judged by the stored cell texts.
namespace TableHighlight {

// The fill of every highlighted cell of a table from its rules (later rules win a cell).
// `cells` are the stored texts (header first, "\|" escapes kept); the anchors, spill ends and
// other sheets are those of the table's own sheet and of the tables its rules refer to.
std::map<CellPosition, Fill> fills(const std::vector<Rule>& rules, const std::optional<QString>& tableName,
    const std::vector<std::vector<QString>>& cells, const std::set<CellPosition>& anchors,
    const std::map<CellPosition, CellPosition>& spilled, const std::vector<FormulaSheet>& otherSheets);

// The fills of the table that starts at `tableStart` in a document, from the rules of its
// metadata comment, evaluated with its own sheet and the sheets of the tables the rules name;
// empty when the table has no readable comment or no rules. Renderers that never edit (the HTML
// page, rich text) colour tables with it. Main thread.
std::map<CellPosition, Fill> documentTableFills(const QString& text, qsizetype tableStart);

// The value an operand stands for: a quoted text, else the literal value of the text.
FormulaValue ruleValue(QStringView operand);

// The positions (of `positions`, in order) whose values meet the condition. `book` holds the
// table as sheet 0 and evaluates "when" formulas.
std::vector<CellPosition> matches(const Condition& condition, const std::vector<CellPosition>& positions,
    const std::vector<FormulaValue>& values, qint64 firstColumn, qint64 firstRow, FormulaBook& book);

// The key under which a value counts for duplicates and unique, or nothing.
std::optional<QString> duplicateKey(const FormulaValue& value);

} // namespace TableHighlight

} // namespace zav
