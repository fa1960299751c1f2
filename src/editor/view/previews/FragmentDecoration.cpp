/*
 * Orders decorations for painting back to front, so that a panel's fill cannot cover a bar or
 * bullet sorted with it.
 */
#include "editor/view/previews/FragmentDecoration.h"

#include <algorithm>

namespace zav {

bool FragmentDecoration::drawsBefore(const FragmentDecoration& a, const FragmentDecoration& b)
{
    return a.isPanel() && (!b.isPanel() || a.inset > b.inset);
}

void FragmentDecoration::sort(std::vector<FragmentDecoration>& decorations)
{
    std::stable_sort(decorations.begin(), decorations.end(), drawsBefore);
}

} // namespace zav
