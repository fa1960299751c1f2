#pragma once

namespace zav {

// What the selection is formatted as: the controller publishes it, the formatting bar shows it.
struct SelectionFormat {
    bool strong = false;
    bool emphasis = false;
    bool strike = false;
    bool code = false;
    bool highlight = false;
    bool quote = false;
    bool bulletList = false;
    bool orderedList = false;
    bool taskList = false;
    int headingLevel = 0;
    friend bool operator==(const SelectionFormat&, const SelectionFormat&) = default;
};

} // namespace zav
