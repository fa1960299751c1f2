// The state under the caret: what `refresh` publishes after every edit and caret move.

#include "editor/commands/EditorController.h"

#include "editor/text/MarkdownTextView.h"
#include "editor/text/editing/TextLines.h"
#include "platform/MainActor.h"

#include <algorithm>

namespace zav {

// Sets what `refresh` would find with nothing under the caret. A value added to `refresh` needs a
// line here too, or it would keep its last state once the view is gone.
void EditorController::clearState()
{
    linkUnderCursor.set(std::nullopt);
    fenceUnderCursor.set(std::nullopt);
    tableUnderCursor.set(std::nullopt);
    tablePositionUnderCursor.set(std::nullopt);
    wikiLinkUnderCursor.set(std::nullopt);
    selectionFormat.set(SelectionFormat{});
    hasSelection.set(false);
}

// Takes the text and caret once and derives the link, fence, table and wiki link from that pair,
// so their offsets all refer to the same text.
void EditorController::refresh()
{
    assertMainActor("EditorController::refresh");
    TextView* view = textView.data();
    if (!view) {
        clearState();
        return;
    }
    hasSelection.set(view->selectedRange().length > 0);
    // The coordinator's copies of the text and its fences, cached per revision, spare a copy of
    // the document and a fence scan on every keystroke.
    auto* markdownView = qobject_cast<MarkdownTextView*>(view);
    TextSnapshotSource* snapshot = markdownView ? markdownView->snapshotSource : nullptr;
    const QString text = snapshot ? snapshot->currentText() : view->string();
    const qsizetype caret = view->selectedRange().location;

    linkUnderCursor.set(MarkdownFormatting::link(text, caret));
    // Without a snapshot source the whole text is scanned for fences on each call. The text's size
    // goes along because `fenceAt` treats a caret at the very end differently.
    fenceUnderCursor.set(snapshot ? snapshot->codeFenceAt(caret)
                                  : fenceAt(MarkdownFormatting::codeFences(text), caret, text.size()));

    // A read-only view offers no table editing.
    std::optional<FormulaTable> table;
    // A caret equal to the text's size is valid, being the place after the last character. When
    // the test fails the table stays empty, and publishing it clears the earlier one.
    if (view->isEditable() && caret >= 0 && caret <= text.size())
        table = FormulaTable::read(text, {caret, 0});
    // A position is set only from a table that was found, and stays empty when the caret lies in
    // none of its cells. It has to be worked out before `table` is moved into its observed value
    // below.
    std::optional<TablePosition> position;
    if (table)
        if (const auto cell = table->table.cellPosition(caret, text))
            position = TablePosition{cell->row, cell->column};
    tableUnderCursor.set(std::move(table));
    tablePositionUnderCursor.set(position);

    wikiLinkUnderCursor.set(wikiLinkAt(text, caret));
    selectionFormat.set(format(text, view->selectedRange()));
}

// Tests the selection for each marker separately, so several can hold at once, except for two
// pairs. "**" contains "*", so emphasis is reported only when strong is not; "- [ ] " begins with
// "- ", so a task list is not reported as a bullet list too.
EditorController::SelectionFormat EditorController::format(const QString& text, TextRange selection)
{
    using MarkdownFormatting::hasLinePrefix;
    using MarkdownFormatting::isWrapped;
    SelectionFormat f;
    f.strong = isWrapped(text, selection, QStringLiteral("**"));
    f.emphasis = !f.strong && isWrapped(text, selection, QStringLiteral("*"));
    f.strike = isWrapped(text, selection, QStringLiteral("~~"));
    f.code = isWrapped(text, selection, QStringLiteral("`"));
    f.highlight = isWrapped(text, selection, QStringLiteral("=="));
    f.quote = hasLinePrefix(text, selection, QStringLiteral("> "));
    f.taskList = hasLinePrefix(text, selection, QStringLiteral("- [ ] "));
    f.bulletList = !f.taskList && hasLinePrefix(text, selection, QStringLiteral("- "));
    f.orderedList = hasLinePrefix(text, selection, QStringLiteral("1. "));
    // The location is clamped to the text, so a stale selection at 12 in a text of 10 units reads
    // the level at 10.
    f.headingLevel = MarkdownFormatting::headingLevel(text, std::clamp<qsizetype>(selection.location, 0, text.size()));
    return f;
}

std::optional<WikiLink> EditorController::wikiLinkAt(const QString& text, qsizetype location)
{
    // Empty text is turned away here because the last index, size - 1, would be -1 in the line
    // lookup below.
    if (location < 0 || location > text.size() || text.isEmpty())
        return std::nullopt;
    // A caret at the very end of the text reads the last line.
    const TextRange line = TextLines::lineRange(text, std::min(text.size() - 1, location));
    const QStringView lineText = TextLines::trimNewlines(QStringView(text).sliced(line.location, line.length));
    if (lineText.isEmpty())
        return std::nullopt;
    // The scan sees only this line, so the caret is converted to a column: with the line starting
    // at 20, a caret at 25 is column 5.
    const qsizetype column = location - line.location;
    for (WikiLink link : WikiLink::scan(lineText)) {
        const qsizetype start = link.range.location, end = link.range.end();
        // The end counts as inside, so a caret just behind a link still finds it. Where one link
        // ends and the next begins, the one scanned first wins.
        if (!((start <= column && column < end) || column == end))
            continue;
        // Moves the ranges from line to document offsets: in a line starting at 20, {2, 6} becomes
        // {22, 6}. The label and syntax ranges must shift by the same amount, or they would point
        // into another part of the text.
        link.range.location += line.location;
        link.labelRange.location += line.location;
        for (TextRange& syntax : link.syntaxRanges)
            syntax.location += line.location;
        return link;
    }
    return std::nullopt;
}

// Ranges are half-open except at the text's end. A fence {0, 10} in a text of 30 units holds a
// caret at 9 but not at 10; if the text is 10 units long, a caret at 10 belongs to it as well,
// since no later character follows.
std::optional<MarkdownFormatting::CodeFence> EditorController::fenceAt(
    const std::vector<MarkdownFormatting::CodeFence>& fences, qsizetype location, qsizetype textLength)
{
    if (location < 0 || location > textLength)
        return std::nullopt;
    for (const MarkdownFormatting::CodeFence& fence : fences) {
        const TextRange range = fence.range;
        if ((range.location <= location && location < range.end()) || (location == textLength && range.end() == location))
            return fence;
    }
    return std::nullopt;
}

} // namespace zav
