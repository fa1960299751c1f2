// Key commands and typing hooks: Return, Tab, Backspace and Escape on lists, quotes and code,
// bracket skipping and pairing, and the typing attributes on the empty last line.
#include "editor/view/MarkdownEditorView.h"

#include "authorship/AuthorshipPastePill.h"
#include "authorship/AuthorshipTracker.h"
#include "editor/text/editing/AutoPair.h"
#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/editing/TextLines.h"
#include "editor/text/editing/WikiCompletion.h"
#include "editor/text/styling/FlagScope.h"
#include "platform/MainActor.h"

#include <algorithm>

namespace zav::MarkdownEditorView {

namespace {

using MarkdownFormatting::Edit;

// Where the caret's line starts and, without its terminator, what it holds.
struct CaretLine {
    qsizetype start = 0;
    QStringView text;
};

CaretLine caretLine(const QString& text, qsizetype caret)
{
    const TextRange line = TextLines::lineRange(text, caret);
    const qsizetype end = TextLines::contentsEnd(text, line.location);
    return {line.location, QStringView(text).mid(line.location, end - line.location)};
}

// Tab on a list item: the whole item moves right by one level, wherever the caret is on its line.
std::optional<Edit> listIndent(const QString& text, qsizetype caret, int indentSize)
{
    if (caret > text.size() || indentSize <= 0)
        return std::nullopt;
    const CaretLine line = caretLine(text, caret);
    if (!MarkdownFormatting::listMarker(line.text))
        return std::nullopt;
    return Edit{QString(indentSize, u' '), {line.start, 0}, {caret + indentSize, 0}};
}

// Tab in code: spaces to the next tab stop; a caret on a stop gets a whole level.
std::optional<Edit> softTab(const QString& text, qsizetype caret, int indentSize)
{
    if (caret > text.size())
        return std::nullopt;
    const qsizetype size = std::max(indentSize, 1);
    const qsizetype column = caret - caretLine(text, caret).start;
    const qsizetype count = size - column % size;
    return Edit{QString(count, u' '), {caret, 0}, {caret + count, 0}};
}

// Shift-Tab in code: back to the previous stop over the line's leading blanks (a tab is one unit).
std::optional<Edit> codeOutdent(const QString& text, qsizetype caret, int indentSize)
{
    if (caret > text.size())
        return std::nullopt;
    const CaretLine line = caretLine(text, caret);
    const qsizetype blanks = TextLines::leadingSpacesAndTabs(line.text).size();
    if (blanks == 0)
        return std::nullopt;
    const qsizetype size = std::max(indentSize, 1);
    const qsizetype remove = blanks % size == 0 ? size : blanks % size;
    return Edit{QString(), {line.start, remove}, {std::max(line.start, caret - remove), 0}};
}

// The view as auto-pairing changes it; its markup insertions take their neighbours' author.
class ViewPairTarget : public AutoPairTarget {
public:
    explicit ViewPairTarget(TextView& view)
        : view_(view)
    {
    }
    QString string() const override { return view_.string(); }
    void insertText(const QString& text, TextRange replacementRange) override { view_.insertText(text, replacementRange); }
    void setSelectedRange(TextRange range) override { view_.setSelectedRange(range); }
    void insertInheritingAuthor(const std::function<void()>& insertion) override
    {
        auto* markdownView = qobject_cast<MarkdownTextView*>(&view_);
        const InheritingAttributionScope inherit(markdownView ? markdownView->authorshipTracker : nullptr);
        insertion();
    }

private:
    TextView& view_;
};

} // namespace

bool Coordinator::doCommandBySelector(const QString& command)
{
    assertMainActor("Coordinator::doCommandBySelector");
    if (!textView || textView->hasMarkedText())
        return false;
    TextView& view = *textView;
    const TextRange selection = view.selectedRange();

    // Escape; the complete key (Ctrl+Space) is the view's own and completes even with the pill up.
    if (command == u"cancelOperation") {
        if (pastePill && pastePill->range()) {
            pastePill->dismiss();
            return true;
        }
        if (selection.length == 0) {
            const QString text = currentText();
            if (EmojiCompletion::token(text, selection.location) || WikiCompletion::token(text, selection.location)) {
                view.complete();
                return true;
            }
        }
        return false;
    }

    if (moveCaretAroundTables(command))
        return true;

    const bool tab = command == u"insertTab";
    const bool backtab = command == u"insertBacktab";
    const bool inCode = isInCode(selection.location);
    if (selection.length > 0) {
        // Tab over lines of code shifts them all; the key is spent even when nothing moves.
        if (!(tab || backtab) || !inCode)
            return false;
        if (const auto edit = MarkdownFormatting::shiftLines(currentText(), selection, indentSize, backtab))
            applyInherited(*edit, view);
        return true;
    }

    const QString text = currentText();
    const qsizetype caret = selection.location;
    std::optional<Edit> edit;
    if (command == u"deleteBackward") {
        edit = inCode ? MarkdownFormatting::codeBackspace(text, caret, indentSize, autoPairEnabled)
                      : MarkdownFormatting::backspaceEmptyQuoteLine(text, caret);
    } else if (command == u"insertNewline") {
        edit = MarkdownFormatting::closeFenceOnReturn(text, caret);
        if (!edit && inCode) {
            edit = MarkdownFormatting::codeNewline(text, caret, indentSize);
        } else if (!edit) {
            // The innermost quote or alert around the caret, both of its ends included.
            std::optional<TextRange> quote;
            for (auto it = blockDecorations.rbegin(); it != blockDecorations.rend(); ++it) {
                const bool quoting = std::holds_alternative<BlockDecoration::Blockquote>(it->kind)
                    || std::holds_alternative<BlockDecoration::Alert>(it->kind);
                if (quoting && it->range.location <= caret && caret <= it->range.end()) {
                    quote = it->range;
                    break;
                }
            }
            edit = MarkdownFormatting::continueBlockOnReturn(text, caret, quote);
        }
    } else if (tab) {
        edit = inCode ? softTab(text, caret, indentSize) : listIndent(text, caret, indentSize);
    } else if (backtab) {
        edit = inCode ? codeOutdent(text, caret, indentSize) : MarkdownFormatting::indentListItem(text, caret, indentSize, true);
    } else {
        return false;
    }
    if (!edit)
        return false;
    applyInherited(*edit, view);
    return true;
}

bool Coordinator::shouldChangeTextInRange(TextRange range, const std::optional<QString>& replacement)
{
    assertMainActor("Coordinator::shouldChangeTextInRange");
    // The coordinator's own edit, or a command's, is on its way in: only typed text is paired.
    if (isPerformingAutoPair || (textView && textView->isInsertingOwnText()))
        return true;
    if (!textView || textView->hasMarkedText() || !replacement || replacement->isEmpty())
        return true;
    TextView& view = *textView;
    const QString text = currentText();
    const std::optional<MarkdownFormatting::CodeFence> fence = fenceWithCodeAt(range.location);

    if (fence && range.length == 0) {
        if (const auto edit = MarkdownFormatting::skipClosingBracket(text, range.location, *replacement, indentSize)) {
            const FlagScope pairing(isPerformingAutoPair, true);
            applyInherited(*edit, view);
            return false;
        }
    }
    if (!autoPairEnabled)
        return true;
    const AutoPairAction action = AutoPair::decide(text, range, *replacement, fence.has_value(),
        fence ? std::optional<QString>(fence->language) : std::nullopt);
    if (action.kind == AutoPairAction::Kind::none)
        return true;
    const FlagScope pairing(isPerformingAutoPair, true);
    const OwnEdit own(*this);
    ViewPairTarget target(view);
    return AutoPair::apply(action, target, range, *replacement);
}

TextAttributes Coordinator::shouldChangeTypingAttributes(const TextAttributes&, const TextAttributes& proposed)
{
    assertMainActor("Coordinator::shouldChangeTypingAttributes");
    if (!textView)
        return proposed;
    const TextRange selection = textView->selectedRange();
    const QString text = currentText();
    // Text typed on the empty last line starts plain, whatever the paragraph above it uses.
    if (selection.length == 0 && selection.location == text.size() && !text.isEmpty() && text.back() == u'\n'
        && !isInCode(selection.location))
        return styler.baseAttributes();
    return proposed;
}

void Coordinator::applyInherited(const MarkdownFormatting::Edit& edit, TextView& view)
{
    const OwnEdit own(*this);
    auto* markdownView = qobject_cast<MarkdownTextView*>(&view);
    const InheritingAttributionScope inherit(markdownView ? markdownView->authorshipTracker : nullptr);
    if (markdownView)
        markdownView->insertOwnText(edit.replacement, edit.range);
    else
        view.insertText(edit.replacement, edit.range);
    view.setSelectedRange(edit.selection);
}

} // namespace zav::MarkdownEditorView
