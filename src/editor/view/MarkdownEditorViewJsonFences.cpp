// JSON fences pretty-printed once the caret leaves them, and tables shown as Markdown source.
#include "editor/view/MarkdownEditorView.h"

namespace zav::MarkdownEditorView {

void Coordinator::scheduleJSONFenceCheck()
{
}

void Coordinator::updateSourceTables()
{
}

void Coordinator::showTableSource(qsizetype key)
{
    sourceTables.insert(key);
    styler.sourceTables.insert(key);
    restyle(false);
}

} // namespace zav::MarkdownEditorView
