/*
 * Cuts a block of values into rows or columns and puts such lines back together, with the number
 * styles travelling alongside. Lines taken out with one direction flag go back in with the same
 * flag. Blocks may be ragged, so the column paths fill a short row's missing places with a default
 * value.
 */
#include "formula/FormulaGrid.h"

namespace zav {

FormulaNumber::Style FormulaGrid::styleAt(std::size_t row, std::size_t column) const
{
    if (row < styles.size() && column < styles[row].size())
        return styles[row][column];
    return {};
}

// Each row line ends at its own length or at the first row's width, whichever is shorter. Column
// lines are padded instead, so they have one entry for each row.
std::vector<FormulaGrid::Line> FormulaGrid::lines(bool byColumn) const
{
    std::vector<Line> result;
    const std::size_t w = width();
    if (!byColumn) {
        for (std::size_t r = 0; r < values.size(); ++r) {
            Line line;
            for (std::size_t c = 0; c < w && c < values[r].size(); ++c) {
                line.values.push_back(values[r][c]);
                line.styles.push_back(styleAt(r, c));
            }
            result.push_back(std::move(line));
        }
        return result;
    }
    if (values.empty())
        return result;
    for (std::size_t c = 0; c < w; ++c) {
        Line line;
        for (std::size_t r = 0; r < values.size(); ++r) {
            line.values.push_back(c < values[r].size() ? values[r][c] : FormulaValue());
            line.styles.push_back(styleAt(r, c));
        }
        result.push_back(std::move(line));
    }
    return result;
}

FormulaGrid FormulaGrid::fromLines(const std::vector<Line>& lines, bool byColumn)
{
    FormulaGrid grid;
    if (!byColumn) {
        for (const auto& line : lines) {
            grid.values.push_back(line.values);
            grid.styles.push_back(line.styles);
        }
        return grid;
    }
    if (lines.empty())
        return grid;
    // The first line sets the row count: three column lines of two values become two rows of
    // three, and a longer line loses its tail.
    const std::size_t rows = lines.front().values.size();
    grid.values.assign(rows, {});
    grid.styles.assign(rows, {});
    for (std::size_t r = 0; r < rows; ++r) {
        for (const auto& line : lines) {
            grid.values[r].push_back(r < line.values.size() ? line.values[r] : FormulaValue());
            grid.styles[r].push_back(r < line.styles.size() ? line.styles[r] : FormulaNumber::Style());
        }
    }
    return grid;
}

std::vector<FormulaValue> FormulaGrid::column(std::size_t c) const
{
    std::vector<FormulaValue> result;
    for (const auto& row : values)
        result.push_back(c < row.size() ? row[c] : FormulaValue());
    return result;
}

std::optional<std::vector<FormulaValue>> FormulaGrid::vector() const
{
    // A 1x1 block is a list of one. The column test looks at the first row alone, and an empty
    // grid gives nothing.
    if (values.size() == 1)
        return values.front();
    if (values.size() > 1 && values.front().size() == 1)
        return column(0);
    return std::nullopt;
}

} // namespace zav
