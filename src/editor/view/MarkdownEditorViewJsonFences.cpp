// JSON fences pretty-printed once the caret leaves them, and tables shown as Markdown source.
#include "editor/view/MarkdownEditorView.h"

#include "authorship/AuthorshipTracker.h"
#include "editor/tables/TableWidgetHost.h"
#include "editor/text/styling/FlagScope.h"
#include "editor/view/JSONFenceFormatting.h"
#include "platform/MainActor.h"
#include "tables/MarkdownTable.h"

#include <QStringList>

#include <algorithm>

namespace zav::MarkdownEditorView {

namespace {

bool mayFormatJSON(const Coordinator& coordinator)
{
    const MarkdownTextView* view = coordinator.textView;
    return coordinator.styler.codeOptions.formatJSON && !coordinator.isFormattingJSON && view && view->isEditable()
        && !view->hasMarkedText();
}

// Every "json" fence away from the selection reformatted as one undo step of its own, the
// selection kept on the same text.
void formatJSONFences(Coordinator& coordinator)
{
    if (!mayFormatJSON(coordinator) || coordinator.isUpdatingFromCode)
        return;
    MarkdownTextView& view = *coordinator.textView;
    const TextRange selection = view.selectedRange();
    const auto reformatting = JSONFenceFormatting::reformatAwayFrom(coordinator.currentText(), coordinator.codeFences(),
        selection, coordinator.indentSize);
    if (!reformatting)
        return;
    const FlagScope formatting(coordinator.isFormattingJSON, true);
    const std::vector<JSONFenceFormatting::Replacement>& replacements = reformatting->replacements;

    std::vector<TextRange> ranges;
    QStringList texts;
    for (const JSONFenceFormatting::Replacement& replacement : replacements) {
        ranges.push_back(replacement.range);
        texts << replacement.text;
    }
    view.breakUndoCoalescing();
    {
        // The typing hooks have nothing to add to the coordinator's own change.
        const FlagScope own(coordinator.isPerformingAutoPair, true);
        if (!view.shouldChangeTextInRanges(ranges, texts)) {
            view.breakUndoCoalescing();
            return;
        }
    }
    {
        const Coordinator::OwnEdit own(coordinator);
        const InheritingAttributionScope inherit(view.authorshipTracker);
        UndoManager& undo = view.undoManager();
        TextStorage& storage = view.textStorage();
        undo.beginUndoGrouping();
        storage.beginEditing();
        // From the last to the first, so the ranges still to replace stay where they were.
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
            view.undoRecorder().willReplace(it->range, it->text.size(), TextUndoRecorder::Kind::other,
                QObject::tr("Format JSON"));
            storage.replaceCharacters(it->range, it->text);
        }
        storage.endEditing();
        undo.endUndoGrouping();
        view.setSelectedRange(reformatting->selection);
        view.didChangeText();
    }
    view.breakUndoCoalescing();
}

} // namespace

void Coordinator::scheduleJSONFenceCheck()
{
    if (!mayFormatJSON(*this))
        return;
    // A change undo or redo made stays as it is: formatting it again would undo the undo.
    const UndoManager& undo = textView->undoManager();
    if (undo.isUndoing() || undo.isRedoing())
        return;
    post([](Coordinator& coordinator) { formatJSONFences(coordinator); });
}

void Coordinator::updateSourceTables()
{
    if (sourceTables.empty())
        return;
    const qsizetype caret = textView ? textView->selectedRange().location : 0;
    const QString text = textView ? textView->string() : QString();
    std::set<qsizetype> kept;
    for (const qsizetype key : sourceTables) {
        const auto table = MarkdownTable::parse(text, key);
        if (table && table->range.location == key && key <= caret && caret <= table->range.end())
            kept.insert(key);
    }
    if (kept == sourceTables)
        return;
    std::set<qsizetype> changed;
    std::set_symmetric_difference(sourceTables.begin(), sourceTables.end(), kept.begin(), kept.end(),
        std::inserter(changed, changed.end()));
    sourceTables = kept;
    styler.sourceTables = kept;
    preservingScroll([this, from = *changed.begin()] {
        restyle(false);
        invalidatePreviewLayoutFrom(from);
    });
}

void Coordinator::showTableSource(qsizetype key)
{
    if (!textView)
        return;
    // The table's grid goes: the keys go to the text, at the selected cell's text. Writing an open
    // cell moves the key with its table.
    if (tableWidgets) {
        const QPointer<TableWidgetView> widget = tableWidgets->widget(key);
        takeKeysFromTableGrids();
        if (widget)
            key = widget->tableKey;
    }
    if (!textView)
        return;
    textView->setFocus(Qt::OtherFocusReason);
    const auto table = MarkdownTable::parse(textView->string(), key);
    if (!table || table->range.location != key)
        return;
    sourceTables.insert(key);
    styler.sourceTables.insert(key);
    // The caret goes into the table first, so the selection's check keeps the table as source.
    const TextRange selection = textView->selectedRange();
    if (selection.location < key || selection.location > table->range.end())
        textView->setSelectedRange({key, 0});
    preservingScroll([this, key] {
        restyle(false);
        invalidatePreviewLayoutFrom(key);
    });
}

} // namespace zav::MarkdownEditorView
