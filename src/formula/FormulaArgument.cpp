/*
 * Reads an argument as one value, a flat list or a grid, whichever form it holds.
 */
#include "formula/FormulaArgument.h"

namespace zav {

FormulaValue FormulaArgument::scalar() const
{
    if (!isRange())
        return value();
    // This test comes before front(), which must not be called on an empty block.
    if (range().isSingleValue())
        return range().values.front().front();
    throw FormulaError(FormulaError::value);
}

std::vector<FormulaValue> FormulaArgument::values() const
{
    if (!isRange())
        return {value()};
    std::vector<FormulaValue> all;
    for (const auto& row : range().values)
        all.insert(all.end(), row.begin(), row.end());
    return all;
}

FormulaGrid FormulaArgument::grid() const
{
    if (isRange())
        return range();
    FormulaGrid g;
    g.values.push_back({value()});
    return g;
}

} // namespace zav
