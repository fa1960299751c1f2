#pragma once

// Pretty-printing of the "json" code fences the caret has left. Pure functions of a text, its
// fences and the selection; the coordinator applies their answer as one undoable change.

#include "editor/text/editing/MarkdownFormatting.h"
#include "platform/TextRange.h"

#include <QString>

#include <optional>
#include <vector>

namespace zav::JSONFenceFormatting {

// `range` of the text before the change is replaced by `text`.
struct Replacement {
    TextRange range;
    QString text;
    friend bool operator==(const Replacement&, const Replacement&) = default;
};

// The replacements in ascending order, and the selection carried over to the changed text.
struct Reformatting {
    std::vector<Replacement> replacements;
    TextRange selection;
    friend bool operator==(const Reformatting&, const Reformatting&) = default;
};

// The fence's content re-indented by `indentSize`; none when it is no JSON object or array or
// already formatted. A line feed that ended the content ends it again, so the closing fence
// keeps its own line.
std::optional<Replacement> reformattedFence(const MarkdownFormatting::CodeFence& fence, const QString& text, int indentSize);

// A location of the text before `replacements` moved to the text after them; locations inside a
// replaced range stay where they are.
qsizetype mapLocation(qsizetype location, const std::vector<Replacement>& replacements);

// Whether a fence lies clear of the selection: a caret right before the opening fence touches
// it, a caret right after its range does not.
bool isAwayFrom(const MarkdownFormatting::CodeFence& fence, TextRange selection);

// Every "json" fence clear of the selection, reformatted; none when nothing changes.
std::optional<Reformatting> reformatAwayFrom(const QString& text, const std::vector<MarkdownFormatting::CodeFence>& fences,
                                             TextRange selection, int indentSize);

// The replacements applied to `text` (for checks and for callers without a text view).
QString applied(const QString& text, const std::vector<Replacement>& replacements);

} // namespace zav::JSONFenceFormatting
