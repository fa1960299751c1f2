#pragma once

#include "platform/text/TextLayoutFragment.h"

namespace zav {

class AttributedString;

// The layout of one paragraph of the Markdown view. A paragraph whose characters are all hidden
// syntax (a table's source, the syntax of an image alone on its line, front matter) would be a
// hair high, so a caret or a selection there could not be seen and the block could be deleted
// unseen. Until an inline preview stands in for it, the first paragraph of such a run of hidden
// paragraphs is one line high; the selection is drawn over that line like over any other.
// Made by the view's fragment factory; main thread only.
class HiddenLineLayoutFragment : public TextLayoutFragment {
public:
    void layout(const TextLayoutContext& context) override;

    // Whether every character of `range` (separators aside) is drawn in the hidden-syntax font;
    // false for a range without such characters.
    static bool isHidden(const AttributedString& text, TextRange range);
};

} // namespace zav
