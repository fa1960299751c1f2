#include "CoordinatorFixture.h"

#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "tables/TableLayout.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace zav;
using namespace zav::test;
using MarkdownEditorView::Coordinator;

namespace {

struct QueuedLayout {
    std::set<qsizetype> paragraphs; // starts of the paragraphs laid out again
    qint64 fragments = 0;          // "fragment" signposts meanwhile
};

// Lays the whole text out, runs the coordinator's queued work and lays the text out again:
// what was laid out the second time is what the queued work sent back to layout.
QueuedLayout runQueuedLayout(CoordinatorFixture& editor)
{
    editor.settle();
    const TextRange all{0, editor.view.string().size()};
    editor.view.layoutManager().ensureLayout(all);
    editor.fragmentLog.clear();
    const qint64 fragments = CoordinatorFixture::fragments();
    editor.scheduler.runAll();
    editor.view.layoutManager().ensureLayout(all);
    QueuedLayout result;
    for (const TextRange& paragraph : editor.fragmentLog)
        result.paragraphs.insert(paragraph.location);
    result.fragments = CoordinatorFixture::fragments() - fragments;
    return result;
}

qsizetype at(const QString& text, const char* needle)
{
    return text.indexOf(QString::fromUtf8(needle));
}

} // namespace

TEST(CoordinatorPostStylePass, MovedPreviewsAreNotLaidOutAgain)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("Intro\n\n![a](a.png)\n\n![b](b.png)\n\n![c](c.png)\n\nEnd\n");
    editor.load(text, 0);
    ASSERT_EQ(editor.coordinator.blockPreviews.size(), 3u);
    runQueuedLayout(editor);

    editor.view.insertText(QStringLiteral("A new paragraph.\n\n"), TextRange{0, 0});
    ASSERT_EQ(editor.coordinator.blockPreviews.size(), 3u);
    const QueuedLayout layout = runQueuedLayout(editor);
    EXPECT_TRUE(layout.paragraphs.empty());
    EXPECT_EQ(layout.fragments, 0);
    EXPECT_EQ(editor.coordinator.blockPreviews.front().anchorRange.location, at(editor.view.string(), "![a]"));
}

// A table whose delimiter row is broken is no table any more: its preview is retired and the row
// it was drawn at is laid out again, though another row was edited.
TEST(CoordinatorPostStylePass, ARemovedTableIsRetiredAndLaidOutAgain)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("Before\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter\n");
    editor.load(text, 0);
    ASSERT_EQ(editor.coordinator.blockPreviews.size(), 1u);
    runQueuedLayout(editor);

    editor.view.insertText(QStringLiteral("x"), TextRange{at(text, "|---"), 0});
    EXPECT_TRUE(editor.coordinator.blockPreviews.empty());
    EXPECT_FALSE(editor.coordinator.retiredPreviewAnchors.empty());
    const QueuedLayout layout = runQueuedLayout(editor);
    EXPECT_TRUE(editor.coordinator.retiredPreviewAnchors.empty());
    EXPECT_TRUE(layout.paragraphs.contains(at(editor.view.string(), "| 1")));
}

// Keys typed into cells of a long table (its header's, an inner row's) restyle their rows alone,
// and the coordinator's preview and the preview laid out under the table show the new cells.
TEST(CoordinatorPostStylePass, KeysInALongTablesCellsShowInItsPreview)
{
    CoordinatorFixture editor;
    QString text = QStringLiteral("| id | name |\n|---|---|\n");
    for (int i = 1; i <= 1200; ++i)
        text += QStringLiteral("| %1 | item %2 |\n").arg(i).arg(i * 7);
    ASSERT_GE(text.size(), MarkdownSyntaxStyler::minimumTableEditLength);
    editor.load(text, 2);
    ASSERT_EQ(editor.coordinator.blockPreviews.size(), 1u);

    editor.type(QStringLiteral("x"));
    editor.caret(at(editor.view.string(), "| item 35 |") + 9);
    editor.type(QStringLiteral("y"));
    editor.scheduler.runAll();
    editor.settle();

    EXPECT_EQ(editor.coordinator.styler.tableCellEdits(), 2);
    ASSERT_EQ(editor.coordinator.blockPreviews.size(), 1u);
    const auto* data = std::get_if<TableData>(&editor.coordinator.blockPreviews.front().kind);
    ASSERT_TRUE(data && data->rows.size() == 1200u);
    EXPECT_EQ(data->header.front().string(), QStringLiteral("xid"));
    EXPECT_EQ(data->rows[4][1].string(), QStringLiteral("item 35y"));
    const qsizetype lastLine = editor.view.string().lastIndexOf(QStringLiteral("| 1200"));
    const auto* fragment = dynamic_cast<BlockPreviewLayoutFragment*>(editor.view.layoutManager().layoutFragmentForOffset(lastLine));
    ASSERT_TRUE(fragment && fragment->tableRendering());
    EXPECT_EQ(fragment->tableRendering()->layout->data(), *data);
}

// The styler's preview, the coordinator's and the layout under a long table hold one copy of each
// row, before and after a key in one of its cells: a copy per holder would multiply the table.
TEST(CoordinatorPostStylePass, ALongTablesRowsAreHeldOnce)
{
    CoordinatorFixture editor;
    QString text = QStringLiteral("| id | name |\n|---|---|\n");
    for (int i = 1; i <= 1200; ++i)
        text += QStringLiteral("| %1 | item %2 |\n").arg(i).arg(i * 7);
    editor.load(text, 2);
    const auto cellsOf = [](const std::vector<BlockPreview>& previews, qsizetype row) {
        const auto* data = previews.size() == 1 ? std::get_if<TableData>(&previews.front().kind) : nullptr;
        return data && row < data->rows.size() ? &std::as_const(data->rows[row]).front() : nullptr;
    };
    const auto layoutCells = [&](qsizetype row) -> const AttributedString* {
        const qsizetype lastLine = editor.view.string().lastIndexOf(QStringLiteral("| 1200"));
        editor.view.layoutManager().ensureLayout(TextRange{lastLine, 1});
        const auto* fragment
            = dynamic_cast<BlockPreviewLayoutFragment*>(editor.view.layoutManager().layoutFragmentForOffset(lastLine));
        if (!fragment || !fragment->tableRendering())
            return nullptr;
        return &std::as_const(fragment->tableRendering()->layout->data().rows[row]).front();
    };

    for (int keys = 0; keys <= 2; ++keys) {
        SCOPED_TRACE(keys);
        const AttributedString* styled = cellsOf(editor.coordinator.styler.blockPreviews(), 700);
        ASSERT_TRUE(styled);
        EXPECT_EQ(cellsOf(editor.coordinator.blockPreviews, 700), styled);
        EXPECT_EQ(layoutCells(700), styled);
        if (keys == 2)
            break;
        editor.caret(at(editor.view.string(), "| item 35 |") + 9);
        editor.type(QStringLiteral("y"));
        editor.scheduler.runAll();
        editor.settle();
    }
    EXPECT_EQ(editor.coordinator.styler.tableCellEdits(), 2);
}

TEST(CoordinatorPostStylePass, AQuoteIsLaidOutAgainOnlyWhenItAbsorbsLines)
{
    const QString text = QStringLiteral("Top\n\n> one\n> two\n> three\n\nnext\n\nafter\n");
    struct Row {
        const char* name;
        TextRange replaced;
        QString with;
        std::vector<const char*> droppedLines; // paragraphs laid out again by the queued work
    };
    const Row rows[] = {
        {"typing inside the quote", {at(text, "two") + 1, 0}, QStringLiteral("x"), {}},
        {"a line break inside the quote", {at(text, "two") + 3, 0}, QStringLiteral("\n> more"), {}},
        {"joining the next paragraph", {at(text, "next") - 1, 1}, QString(), {"> one", "> two", "> three", "next"}},
    };
    for (const Row& row : rows) {
        CoordinatorFixture editor;
        editor.load(text, 0);
        runQueuedLayout(editor);
        editor.view.setSelectedRange(row.replaced);
        editor.view.insertText(row.with, row.replaced);
        const QueuedLayout layout = runQueuedLayout(editor);
        std::set<qsizetype> expected;
        for (const char* line : row.droppedLines)
            expected.insert(at(editor.view.string(), line));
        for (qsizetype start : expected)
            EXPECT_TRUE(layout.paragraphs.contains(start)) << row.name << " at " << start;
        if (expected.empty()) {
            EXPECT_TRUE(layout.paragraphs.empty()) << row.name;
        }
    }
}

TEST(CoordinatorPostStylePass, TheCaretOnTheEmptyLastLineLaysItOutOnce)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("First\n\nLast line\n");
    editor.load(text, 0);
    runQueuedLayout(editor);
    const struct {
        qsizetype caret;
        bool laidOut;
    } moves[] = {{text.size(), true}, {text.size(), false}, {2, true}, {3, false}};
    for (const auto& move : moves) {
        editor.caret(move.caret);
        const QueuedLayout layout = runQueuedLayout(editor);
        EXPECT_EQ(layout.paragraphs.contains(at(text, "Last")), move.laidOut) << move.caret;
        // Each paragraph once.
        EXPECT_EQ(layout.fragments, qint64(layout.paragraphs.size())) << move.caret;
        EXPECT_EQ(layout.paragraphs.contains(at(text, "First")), false) << move.caret;
    }
}

TEST(CoordinatorPostStylePass, SwitchingToSourceLaysOutEveryDecoratedParagraph)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("> quote\n\n```\ncode\n```\n\nplain\n");
    editor.load(text, 0);
    ASSERT_FALSE(editor.coordinator.blockDecorations.empty());
    runQueuedLayout(editor);
    editor.coordinator.mode = EditorMode::source;
    editor.coordinator.restyle(false);
    EXPECT_TRUE(editor.coordinator.blockDecorations.empty());
    const QueuedLayout layout = runQueuedLayout(editor);
    EXPECT_TRUE(layout.paragraphs.contains(0));
    EXPECT_TRUE(layout.paragraphs.contains(at(text, "code")));
    EXPECT_FALSE(layout.paragraphs.contains(at(text, "plain")));
}

// Lines far from an edit are never read: the check counts line feeds inside the edit and the
// decorations that changed size, not across the whole text on every keystroke.
TEST(CoordinatorPostStylePass, TheResizedDecorationCheckReadsOnlyTheEditAndTheBlocks)
{
    const auto quote = [](TextRange range) { return BlockDecoration{range, BlockDecoration::Blockquote{}, 0}; };
    // A quote that absorbed "next" (one line feed removed before it), with text far below that
    // a whole-text count would read.
    const QString farOld = QStringLiteral("ab");
    const QString farNew = QStringLiteral("\n\n");
    const QString oldText = QStringLiteral("> a\n> b\n\nnext\n") + farOld;
    const QString newText = QStringLiteral("> a\n> b\nnext\n") + farNew;
    const std::vector<BlockDecoration> old{quote({0, 8})};
    const std::vector<BlockDecoration> now{quote({0, 13})};
    const Coordinator::Spans spans{1, 1, 1};
    const PendingEdit edit{8, 9, 8};
    const std::vector<TextRange> ranges = Coordinator::resizedDecorationRanges(old, oldText, now, newText, spans, edit);
    const std::vector<TextRange> expected{{0, 8}, {0, 13}, {13, 1}};
    EXPECT_EQ(ranges, expected);
    // Typing inside the quote: nothing beyond the edited paragraph.
    const QString typed = QStringLiteral("> ab\n> b\n\nnext\n") + farNew;
    EXPECT_TRUE(Coordinator::resizedDecorationRanges(old, oldText, {quote({0, 9})}, typed, spans, PendingEdit{3, 3, 4}).empty());
}

// Decorations that only moved draw the same; any other difference is a change.
TEST(CoordinatorPostStylePass, DecorationsCompareByWhatTheyDraw)
{
    using Drawing = MarkdownEditorView::BlockDrawing::Decoration;
    const CodeBlockChrome chrome{{10, 20, 30}, 24, 0, QStringLiteral("c")};
    CodeBlockChrome moved = chrome;
    moved.contentLineOffsets = {10, 20, 30, 40};
    CodeBlockChrome otherLanguage = chrome;
    otherLanguage.language = QStringLiteral("js");
    const BlockDecoration code{{0, 40}, chrome, 0};
    const struct {
        BlockDecoration other;
        bool same;
    } rows[] = {
        {{{100, 50}, moved, 0}, true},
        {{{0, 40}, otherLanguage, 0}, false},
        {{{0, 40}, chrome, 4}, false},
        {{{0, 40}, BlockDecoration::Blockquote{}, 0}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Drawing::same(code, row.other), row.same);
        EXPECT_EQ(Drawing::of(code) == Drawing::of(row.other), row.same);
    }
}

namespace {

// What the post-style pass leaves behind, to compare the pass that takes over only the styler's
// splices with the one that compares the whole lists.
struct PostStyleOutcome {
    std::vector<BlockDecoration> decorations;
    std::vector<BlockPreview> previews;
    std::vector<std::vector<std::int64_t>> indexes;
    std::vector<qsizetype> diagramStarts;
    std::vector<TextRange> retired;
    std::vector<MarkdownTextView::CodeGutter> gutters;
    std::vector<TextRange> continuations;
    QueuedLayout layout;
};

PostStyleOutcome postStyleOutcome(CoordinatorFixture& editor)
{
    PostStyleOutcome outcome;
    const Coordinator& c = editor.coordinator;
    outcome.decorations = c.blockDecorations;
    outcome.previews = c.blockPreviews;
    outcome.diagramStarts = c.diagramPreviewStarts;
    outcome.retired = c.retiredPreviewAnchors;
    outcome.gutters = editor.view.codeGutters;
    outcome.continuations = editor.view.codeContinuations;
    for (const RangeIndex* index : {&c.decorationIndex, &c.previewIndex})
        outcome.indexes.insert(
            outcome.indexes.end(), {index->starts(), index->ends(), index->positions(), index->reach()});
    outcome.layout = runQueuedLayout(editor);
    return outcome;
}

// Makes the next post-style pass compare the whole lists, as it did before splices were taken.
void forgetSplices(Coordinator& coordinator)
{
    coordinator.takenDecorationSplices = {};
    coordinator.takenPreviewSplices = {};
    coordinator.gutterSources = {};
}

} // namespace

// Keystrokes take over only the decorations and previews the styler spliced, moving the rest in
// place; everything the pass leaves (the lists, their indexes, what is laid out again) must be
// what comparing the whole lists gives.
TEST(CoordinatorPostStylePass, TakingOverSplicesMatchesComparingWholeLists)
{
    const QString text = QStringLiteral(
        "Intro line\n\n> quoted\n> more\n\n- one\n- two\n  - nested\n\n```c\nint a;\nint b;\n```\n\n"
        "![img](a.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [ ] task\n\nParagraph\n\n---\n\nEnd\n");
    struct SpliceEdit {
        const char* after; // the edit starts where this is found (the text's end when null)
        qsizetype offset;  // from there
        qsizetype replaced;
        const char* with;
    };
    struct SpliceRow {
        const char* name;
        std::vector<SpliceEdit> edits;
    };
    const SpliceRow rows[] = {
        {"typing before every decoration", {{"Intro", 0, 0, "x"}, {"Intro", 0, 0, "y"}}},
        {"typing inside a quote", {{"quoted", 3, 0, "z"}}},
        {"a line break inside the quote", {{"more", 4, 0, "\n> again"}}},
        {"typing in a list item", {{"two", 3, 0, "s"}}},
        {"a new bullet", {{"two", 3, 0, "\n- three"}}},
        {"typing in code", {{"int b", 5, 0, "c"}}},
        {"a line in code", {{"int b", 6, 0, "\nint c;"}}},
        {"typing behind every decoration", {{nullptr, 0, 0, "tail"}}},
        {"deleting the quote", {{"> quoted", 0, 16, ""}}},
        {"joining a paragraph to the list", {{"- one", -1, 1, ""}}},
        {"joining the list to the code", {{"```c", -1, 1, ""}}},
        {"breaking the table", {{"|---", 1, 0, "x"}}},
        {"turning a paragraph into a rule", {{"Paragraph", 0, 9, "***"}}},
        {"ticking the task", {{"[ ]", 1, 1, "x"}}},
        {"typing, then deleting it", {{"Paragraph", 4, 0, "abc"}, {"Paraabc", 4, 3, ""}}},
    };
    // Line numbers give code blocks gutters as well as continuation marks.
    int splicedRows = 0;
    for (const bool lineNumbers : {false, true}) {
        for (const SpliceRow& row : rows) {
            CoordinatorFixture spliced;
            CoordinatorFixture whole;
            bool tookSplices = false;
            for (CoordinatorFixture* editor : {&spliced, &whole}) {
                editor->coordinator.styler.codeOptions.lineNumbers = lineNumbers;
                editor->load(text, 0);
                runQueuedLayout(*editor);
            }
            for (const SpliceEdit& edit : row.edits) {
                for (CoordinatorFixture* editor : {&spliced, &whole}) {
                    const QString now = editor->view.string();
                    const qsizetype start
                        = (edit.after ? now.indexOf(QString::fromUtf8(edit.after)) : now.size()) + edit.offset;
                    ASSERT_GE(start, 0) << row.name;
                    const TextRange replaced{start, edit.replaced};
                    if (editor == &whole)
                        forgetSplices(editor->coordinator);
                    const Coordinator::TakenSplices before = editor->coordinator.takenDecorationSplices;
                    editor->caret(replaced.location, replaced.length);
                    editor->view.insertText(QString::fromUtf8(edit.with), replaced);
                    const Coordinator::TakenSplices after = editor->coordinator.takenDecorationSplices;
                    if (editor == &spliced && before.epoch == after.epoch && after.count > before.count)
                        tookSplices = true;
                }
                // A second pass with nothing spliced since the first leaves everything as it was.
                spliced.coordinator.runPostStylePass(spliced.view.string(), false, false);
                forgetSplices(whole.coordinator);
                ASSERT_EQ(spliced.view.string(), whole.view.string()) << row.name;
                const PostStyleOutcome a = postStyleOutcome(spliced);
                const PostStyleOutcome b = postStyleOutcome(whole);
                EXPECT_EQ(a.decorations, spliced.coordinator.styler.blockDecorations()) << row.name;
                EXPECT_EQ(a.previews, spliced.coordinator.styler.blockPreviews()) << row.name;
                EXPECT_EQ(a.decorations, b.decorations) << row.name;
                EXPECT_EQ(a.previews, b.previews) << row.name;
                EXPECT_EQ(a.indexes, b.indexes) << row.name;
                EXPECT_EQ(a.diagramStarts, b.diagramStarts) << row.name;
                EXPECT_EQ(a.retired, b.retired) << row.name;
                EXPECT_EQ(a.gutters, b.gutters) << row.name;
                EXPECT_EQ(a.continuations, b.continuations) << row.name;
                EXPECT_EQ(a.gutters.empty(), !lineNumbers) << row.name;
                EXPECT_EQ(a.layout.paragraphs, b.layout.paragraphs) << row.name;
                EXPECT_EQ(a.layout.fragments, b.layout.fragments) << row.name;
            }
            splicedRows += tookSplices ? 1 : 0;
        }
    }
    // Most edits are restyled alone and take the splices (a few need a full pass).
    EXPECT_GE(splicedRows, 20);
}
