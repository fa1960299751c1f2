#pragma once

#include "editor/text/styling/MarkdownSyntaxStyler.h"

namespace zav {

// Writable views of the styler's own state, for tests that need a shape no pass produces: a
// damaged side table for verification to find, or reveal state chosen by hand.
class MarkdownSyntaxStylerTestAccess {
public:
    static std::optional<Theme>& lastTheme(MarkdownSyntaxStyler& s) { return s.lastTheme_; }
    static std::vector<SyntaxElement>& syntaxElements(MarkdownSyntaxStyler& s)
    {
        s.longestElement_.reset(); // the list is about to be written by hand
        return s.syntaxElements_;
    }
    static qsizetype& lastCursorPosition(MarkdownSyntaxStyler& s) { return s.lastCursorPosition_; }
    static std::vector<TextRange>& unstyled(MarkdownSyntaxStyler& s) { return s.unstyled_; }
    static std::vector<TextRange>& codeRanges(MarkdownSyntaxStyler& s) { return s.codeRanges_; }
    static std::vector<TextRange>& paragraphRanges(MarkdownSyntaxStyler& s) { return s.paragraphRanges_; }
    static std::vector<OutlineItem>& headings(MarkdownSyntaxStyler& s) { return s.headings_; }
    static IncrementalStyling::Context& context(MarkdownSyntaxStyler& s) { return s.context_; }
};

} // namespace zav
