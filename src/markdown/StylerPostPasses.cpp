/*
 * Hands out one table of ten named passes, built on the first call and shared by reference
 * afterwards. Callers see the entries in the order written here, and the table stays constant.
 */
#include "markdown/StylerPostPasses.h"

#include "markdown/MarkdownStyler.h"

namespace zav {

const std::array<StylerPostPass, 10>& stylerPostPasses()
{
    static const std::array<StylerPostPass, 10> passes{{
        {"applyHighlights", nullptr},
        {"applyFootnotes", nullptr},
        {"applyWikiLinks", nullptr},
        {"applyMath", nullptr},
        {"applyEscapes", nullptr},
        {"applySuperSubscripts", nullptr},
        {"applyTableOfContents", nullptr},
        {"applyFrontMatter", nullptr},
        {"trimProseRanges", nullptr},
        {"applyEntities", nullptr},
    }};
    return passes;
}

} // namespace zav
