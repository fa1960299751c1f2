#include "markdown/styler/StylerPostPasses.h"

#include "markdown/styler/MarkdownStyler.h"

namespace zav {

const std::array<StylerPostPass, 10>& stylerPostPasses()
{
    static const std::array<StylerPostPass, 10> passes{{
        {"applyHighlights", &MarkdownStyler::applyHighlights},
        {"applyFootnotes", &MarkdownStyler::applyFootnotes},
        {"applyWikiLinks", &MarkdownStyler::applyWikiLinks},
        {"applyMath", &MarkdownStyler::applyMath},
        {"applyEscapes", &MarkdownStyler::applyEscapes},
        {"applySuperSubscripts", &MarkdownStyler::applySuperSubscripts},
        {"applyTableOfContents", &MarkdownStyler::applyTableOfContents},
        {"applyFrontMatter", &MarkdownStyler::applyFrontMatter},
        {"trimProseRanges", &MarkdownStyler::trimProseRanges},
        {"applyEntities", &MarkdownStyler::applyEntities},
    }};
    return passes;
}

} // namespace zav
