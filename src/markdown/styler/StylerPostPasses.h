#pragma once

#include <array>

namespace zav {

class MarkdownStyler;

// One post-pass: runs after the visits over the styler's scope.
struct StylerPostPass {
    const char* name;
    void (MarkdownStyler::*run)(); // null until the pass is built; the slot keeps its place
};

// The ten post-passes in the one order every entry point runs them: highlights, footnotes,
// wiki links, math, escapes, super- and subscripts, table of contents, front matter, prose
// trimming, entities. Later passes rely on earlier ones (prose trimming cuts the math and
// wiki ranges out), so the order lives here and nowhere else.
const std::array<StylerPostPass, 10>& stylerPostPasses();

} // namespace zav
