#pragma once

#include "formula/CellPosition.h"
#include "formula/FormulaExpression.h"

#include <QString>

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zav {

// One table as an evaluation run sees it.
struct FormulaSheet {
    std::optional<QString> name;                                 // matched by "Name!A1", without regard to case
    std::vector<std::vector<QString>> cells;                     // stored cell texts, header row first
    std::unordered_map<CellPosition, FormulaExpression> formulas; // the formula of each formula cell
    std::unordered_set<CellPosition> anchors;                    // formula cells whose array result may spill
    std::unordered_map<CellPosition, CellPosition> spilled;      // anchor -> bottom-right of its last spill
};

} // namespace zav
