#pragma once

#include "authorship/AuthorshipPainter.h"

#include <vector>

namespace zav {

// A text view that draws authorship marks itself, beside the text of code blocks that the
// authorship painter leaves uncoloured. The painter finds this side of the view it paints and
// sets `authorMarks`; assigning the list does not redraw the view, the painter asks for that
// when the list changed.
class AuthorMarksTarget {
public:
    virtual ~AuthorMarksTarget() = default;

    std::vector<AuthorshipPainter::Stroke> authorMarks;
};

} // namespace zav
