#pragma once

#include "editor/text/styling/MarkdownSyntaxStyler.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/text/TextView.h"

#include <QString>

#include <vector>

namespace zav::test {

// What differs between the styler's state and a fresh full pass of the view's text, with the
// caret where the view has it.
inline std::vector<QString> disagreementsWithAFullPass(const MarkdownSyntaxStyler& styler, const TextView& view, EditorMode mode)
{
    MarkdownStyler::Settings settings;
    settings.mode = mode;
    settings.cursorPosition = view.selectedRange().location;
    settings.baseFontSize = styler.theme.baseFontSize;
    settings.theme = styler.theme;
    settings.sourceTables = styler.sourceTables;
    settings.wikiTargets = styler.wikiTargets;
    settings.codeOptions = styler.codeOptions;
    return styler.disagreementsWith(MarkdownParser::styleDocument(view.string(), settings), view);
}

} // namespace zav::test
