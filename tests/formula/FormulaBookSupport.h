#pragma once

#include "FormulaTestSupport.h"

#include "formula/FormulaBook.h"
#include "formula/FormulaFunctions.h"
#include "formula/FormulaParser.h"

#include <optional>
#include <vector>

namespace zav::test {

using Cells = std::vector<std::vector<QString>>;

// A sheet from cell texts: a text starting with "=" is a formula; formulas calling a spilling
// function may spill.
inline FormulaSheet makeSheet(const Cells& cells, std::optional<QString> name = std::nullopt)
{
    FormulaSheet sheet;
    sheet.name = std::move(name);
    sheet.cells = cells;
    for (std::size_t r = 0; r < cells.size(); ++r) {
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            if (!cells[r][c].startsWith(u'='))
                continue;
            const CellPosition position{static_cast<qint64>(r), static_cast<qint64>(c)};
            const auto formula = FormulaParser::parse(cells[r][c]);
            sheet.formulas[position] = formula;
            if (formula.kind() == FormulaExpression::Kind::call && FormulaFunctions::isSpillingName(formula.textValue()))
                sheet.anchors.insert(position);
        }
    }
    return sheet;
}

// What a cell shows: numbers in their style, texts as they are, errors by their text.
inline QString shown(const FormulaResult& result)
{
    const auto& v = result.value;
    switch (v.kind()) {
    case FormulaValue::Kind::number: return FormulaNumber::format(v.numberValue(), result.style);
    case FormulaValue::Kind::text: return v.textValue();
    case FormulaValue::Kind::boolean: return v.boolValue() ? "TRUE" : "FALSE";
    case FormulaValue::Kind::error: return v.errorValue().text();
    case FormulaValue::Kind::empty: return "";
    }
    return {};
}

} // namespace zav::test
