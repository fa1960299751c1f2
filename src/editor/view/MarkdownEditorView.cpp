/*
 * Connects a text view to the coordinator that answers its hooks, and keeps track of what has
 * changed in the text. `install` sets the hooks and the destructor takes them back;
 * `observeStorage` starts the recording of edits. Each character edit raises `textRevision` and is
 * merged into the pending edits, so that the styler and the fence cache can catch up from one
 * changed range instead of reading the whole text. The lookups for fences, code and spelling rest
 * on caches checked against that revision or against the styler's code ranges. Delayed work holds
 * the coordinator weakly and is dropped once it is gone.
 */
#include "editor/view/MarkdownEditorView.h"

#include "authorship/AuthorshipPastePill.h"
#include "authorship/AuthorshipTracker.h"
#include "critique/CritiqueChecker.h"
#include "critique/TextViewCritiqueSurface.h"
#include "markdown/MarkdownSource.h"
#include "platform/MainActor.h"
#include "platform/ui/Scheduler.h"
#include "platform/text/ContinuousSpelling.h"

#include <QAction>
#include <QScrollBar>

namespace zav::MarkdownEditorView {

BlockDrawing::Preview BlockDrawing::Preview::of(const BlockPreview& preview)
{
    // The anchor is stored relative to its block, so a block that only moved compares equal:
    // anchor 104 in a block at 100 gives 4, and so does 114 in a block at 110.
    return {preview.kind, preview.anchorRange.location - preview.blockRange.location, preview.anchorRange.length};
}

BlockDrawing::Decoration BlockDrawing::Decoration::of(const BlockDecoration& decoration)
{
    Decoration drawing{decoration.kind, decoration.indent};
    // The content lines are the code gutters' to draw: a block that only moved, or gained a
    // line, draws the same.
    if (auto* chrome = std::get_if<CodeBlockChrome>(&drawing.kind))
        chrome->contentLineOffsets.clear();
    return drawing;
}

bool BlockDrawing::Decoration::same(const BlockDecoration& a, const BlockDecoration& b)
{
    // Different kinds are ruled out first, which is what lets `std::get` below read `b` without
    // throwing.
    if (a.indent != b.indent || a.kind.index() != b.kind.index())
        return false;
    if (const auto* chrome = std::get_if<CodeBlockChrome>(&a.kind)) {
        const auto& other = std::get<CodeBlockChrome>(b.kind);
        // `contentLineOffsets` is left out, in line with `of`, which clears it; a field added to
        // the chrome that affects the drawing must be compared here too.
        return chrome->gutterWidth == other.gutterWidth && chrome->sourceIndent == other.sourceIndent
            && chrome->language == other.language;
    }
    return a.kind == b.kind;
}

Coordinator::Coordinator(std::unique_ptr<LiveCodeColours> colours, QObject* parent)
    : QObject(parent)
    , styler(std::move(colours))
    , scheduler(&Scheduler::main())
{
}

Coordinator::~Coordinator()
{
    if (textView) {
        // Cleared only while it still points here, so a source set by someone else since is left
        // alone.
        if (textView->snapshotSource == this)
            textView->snapshotSource = nullptr;
        if (textView->authorshipTracker == authorshipTracker.get())
            textView->authorshipTracker = nullptr;
        // These hooks capture `this`, and the view can outlive the coordinator; one left in place
        // would call into a destroyed object.
        textView->doCommandHook = nullptr;
        textView->extendSelectionHook = nullptr;
        textView->shouldChangeHook = nullptr;
        textView->clickedOnLink = nullptr;
        textView->willDisplayToolTip = nullptr;
        textView->shouldChangeTypingAttributes = nullptr;
        textView->spelling().shouldSetSpellingState = nullptr;
        textView->critiqueMenuItems = nullptr;
        textView->layoutManager().setFragmentFactory(nullptr);
    }
}

void Coordinator::install(MarkdownTextView& view)
{
    textView = &view;
    view.snapshotSource = this;
    view.authorshipTracker = authorshipTracker.get();
    view.critiquePainter = &critiquePainter;
    critiqueSurface_ = std::make_shared<TextViewCritiqueSurface>(&view);
    view.doCommandHook = [this](const QString& command) { return doCommandBySelector(command); };
    view.shouldChangeHook = [this](const std::vector<TextRange>& ranges, const std::optional<QStringList>& replacements) {
        // Typing hooks judge one replacement; a multi-range change (or attributes only) passes.
        if (ranges.size() != 1)
            return true;
        // Missing or empty replacements are passed on as none, which is not the same as an empty
        // string, a deletion.
        return shouldChangeTextInRange(ranges.front(),
            replacements && !replacements->isEmpty() ? std::optional<QString>(replacements->front()) : std::nullopt);
    };
    view.clickedOnLink = [this](const QVariant& link, qsizetype index) { return clickedOnLink(link, index); };
    view.willDisplayToolTip = [this](const QString& tooltip, qsizetype index) { return willDisplayToolTip(tooltip, index); };
    view.shouldChangeTypingAttributes = [this](const TextAttributes& old, const TextAttributes& proposed) {
        return shouldChangeTypingAttributes(old, proposed);
    };
    view.spelling().shouldSetSpellingState = [this](int state, TextRange range) { return shouldSetSpellingState(state, range); };
    view.critiqueMenuItems = [this](QPointF viewPoint) {
        QList<QAction*> items;
        if (!textView)
            return items;
        const std::optional<qsizetype> at = textView->characterAt(viewPoint);
        if (!at)
            return items;
        for (const CritiqueFlag& flag : critiquePainter.flags()) {
            // The flag's range is half-open: a flag from 5 to 9 is hit at 5 and at 8, not at 9.
            if (flag.range.location > *at || *at >= flag.range.end())
                continue;
            // The actions carry a copy of the flag, so they do not depend on the painter's list
            // staying the same while the menu is open.
            const QVariant represented = QVariant::fromValue(flag);
            auto* meant = new QAction(tr("I Mean It"));
            connect(meant, &QAction::triggered, this, [this, represented] { meanIt(represented); });
            auto* never = new QAction(tr("Never Flag “%1”").arg(flag.phrase));
            connect(never, &QAction::triggered, this, [this, represented] { neverFlag(represented); });
            items << meant << never;
            // Only the first flag holding the character gets menu items, even if flags overlap.
            break;
        }
        return items;
    };
    view.layoutManager().setFragmentFactory([this](TextRange paragraph) { return textLayoutFragment(paragraph); });
    // Ranges changed far from the viewport wait until a scroll brings them near.
    scrollObserver = connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Each scroll step makes the timers before it stale. After three quick steps the
        // generation is 3, so the timers holding 1 and 2 do nothing and the work runs once, after
        // the last step has settled.
        const quint64 generation = ++scrollGeneration_;
        QPointer<Coordinator> self(this);
        Scheduler& target = scheduler ? *scheduler : Scheduler::main();
        target.after(scrollSettlePause, [self, generation] {
            if (self && self->scrollGeneration_ == generation) {
                self->drainOffscreenPreviewAnchors();
                // The critique is checked and struck around the viewport only: the text scrolled
                // into view gets its strikes.
                self->repaintOverlays();
            }
        });
    });
    connect(&view, &TextView::textChanged, this, &Coordinator::textDidChange);
    connect(&view, &TextView::selectionChanged, this, &Coordinator::textViewDidChangeSelection);
}

// ---- Storage edits ----

PendingEdit Coordinator::merged(const PendingEdit& first, const PendingEdit& second)
{
    // The union of both in the middle text, mapped back through the first and on through the second.
    const qsizetype start = std::min(first.start, second.start);
    // Inserting 3 characters at 5 is {5, 5, 8}; deleting 2 at 10 afterwards is {10, 12, 10}. The
    // union ends at 12 in the middle text, which is 9 in the first text and 10 in the last, giving
    // {5, 9, 10}.
    const qsizetype end = std::max(first.newEnd, second.oldEnd);
    return {start, end - (first.newEnd - first.oldEnd), end + (second.newEnd - second.oldEnd)};
}

// Does in one call what the two observers set up by `observeStorage` do between them.
void Coordinator::recordStorageEdit(const TextStorageEdit& edit)
{
    ++storageEdits;
    firstEditedLocation = std::min(firstEditedLocation, edit.range.location);
    recordCharacterEdit(edit);
}

void Coordinator::recordCharacterEdit(const TextStorageEdit& edit)
{
    // Attribute changes leave the text as it is, so they must not raise the revision and outdate
    // the caches.
    if (!(edit.mask & EditedCharacters))
        return;
    // The edit's range is in the new text, and taking off the change in length gives the old end:
    // 2 characters at 10 replaced by 5 come as range 10 to 15 with a change of 3, so {10, 12, 15}.
    const PendingEdit change{edit.range.location, edit.range.end() - edit.changeInLength, edit.range.end()};
    // Taken before the revision goes up: `base` names the text this edit started from, which
    // `fenceIndex` compares with its cache.
    fenceEdit = FenceEdit{textRevision, change};
    ++textRevision;
    styler.pendingEdit = styler.pendingEdit ? merged(*styler.pendingEdit, change) : change;
    styler.pendingRevision = textRevision;
    // Must run before `publishedEdit` takes in this change, because it needs the published edit as
    // it stood before.
    followPublishedReplaced(change);
    publishedEdit = publishedEdit ? merged(*publishedEdit, change) : change;
}

void Coordinator::followPublishedReplaced(const PendingEdit& change)
{
    if (!publishedReplaced || !textView) {
        publishedReplaced.reset();
        return;
    }
    // Carries the replaced text through the new edit; the storage is needed for that, so without a
    // view it is dropped above.
    publishedReplaced = replacedThroughEdit(textView->textStorage(), change, publishedEdit, *publishedReplaced);
}

void Coordinator::observeStorage()
{
    if (!textView)
        return;
    // Characters are read before the storage fixes attributes over whole paragraphs, which
    // widens the edited range; the count and the lowest location include those fixes.
    TextStorage& storage = textView->textStorage();
    storageObserver = storage.observeWillProcessEditing([this](const TextStorageEdit& edit) { recordCharacterEdit(edit); });
    processedEditsObserver_ = storage.observeEdits([this](const TextStorageEdit& edit) {
        ++storageEdits;
        firstEditedLocation = std::min(firstEditedLocation, edit.range.location);
    });
}

// ---- Text caches ----

QString Coordinator::currentText()
{
    return textView ? textView->string() : QString();
}

CodeFenceIndex& Coordinator::fenceIndex()
{
    if (fenceCache && fenceCache->revision == textRevision)
        return fenceCache->fences;
    const QString current = currentText();
    // Only the latest edit is kept, so the cache can be updated in place when it is exactly one
    // edit behind. If it is two behind, or `update` returns false, the index is built anew from
    // the whole text. The returned reference should not be held across an edit.
    if (fenceCache && fenceEdit && fenceEdit->base == fenceCache->revision
        && fenceCache->fences.update(fenceEdit->edit.start, fenceEdit->edit.oldEnd, fenceEdit->edit.newEnd, current)) {
        fenceCache->revision = textRevision;
        return fenceCache->fences;
    }
    fenceCache = FenceCache{textRevision, CodeFenceIndex(current)};
    return fenceCache->fences;
}

const std::vector<MarkdownFormatting::CodeFence>& Coordinator::codeFences()
{
    return fenceIndex().fences();
}

std::optional<MarkdownFormatting::CodeFence> Coordinator::codeFenceAt(qsizetype location)
{
    return fenceIndex().fenceAt(location, currentText().size());
}

std::optional<MarkdownFormatting::CodeFence> Coordinator::fenceWithCodeAt(qsizetype location)
{
    return fenceIndex().fenceWithCodeAt(location);
}

bool Coordinator::isInCode(qsizetype location)
{
    return fenceWithCodeAt(location).has_value();
}

bool Coordinator::isInCodeOrCodeSpan(qsizetype location)
{
    if (isInCode(location))
        return true;
    const std::vector<TextRange>& code = styler.codeRanges();
    // Finds the last code range starting at or before the location, which needs the ranges in
    // ascending order. Both bounds are strict because a caret at either edge is outside the span:
    // for 5 to 10, carets 6 to 9 are inside.
    auto after = std::upper_bound(code.begin(), code.end(), location, [](qsizetype at, TextRange r) { return at < r.location; });
    if (after != code.begin() && std::prev(after)->location < location && location < std::prev(after)->end())
        return true;
    // A span still being typed is no code span for the styler until its closing backticks come.
    return MarkdownSource::isInOpenCodeSpan(currentText(), location);
}

// ---- Tooltips, spelling and the critique menu ----

std::optional<QString> Coordinator::willDisplayToolTip(const QString& tooltip, qsizetype)
{
    // Wiki and footnote link values are internal addresses, not something to show.
    if (tooltip.startsWith(u"zav-"))
        return std::nullopt;
    return tooltip;
}

int Coordinator::shouldSetSpellingState(int state, TextRange range)
{
    if (state == 0)
        return 0;
    // The index is rebuilt only when the styler's ranges differ from the copy it was built from,
    // so a run of spelling results over unchanged code shares one index.
    if (codeIndex.ranges != styler.codeRanges()) {
        codeIndex.ranges = styler.codeRanges();
        codeIndex.index = RangeIndex(codeIndex.ranges);
    }
    // A range that meets code anywhere gets state 0 as a whole, even if part of it is prose.
    return codeIndex.index.intersects(range.location, range.length) ? 0 : state;
}

void Coordinator::meanIt(const QVariant& representedObject)
{
    if (representedObject.metaType() != QMetaType::fromType<CritiqueFlag>())
        return;
    if (!textView)
        return;
    const CritiqueFlag flag = representedObject.value<CritiqueFlag>();
    const QString current = currentText();
    // The flag was copied when the menu was built and the text may have become shorter since, so
    // its range is checked before the paragraph is looked up.
    if (critiqueChecker && flag.range.location >= 0 && flag.range.end() <= current.size()) {
        const TextRange paragraph = CritiqueChecker::paragraphRange(current, flag.range.location);
        // The position is kept relative to the paragraph: a flag at 120 in a paragraph starting at
        // 100 is stored as 20, so text added in earlier paragraphs does not change it.
        critiqueChecker->overrule(CritiqueChecker::Overrule{CritiqueChecker::paragraphKey(paragraph, {}, current),
            flag.range.location - paragraph.location, flag.phrase});
    }
    repaintOverlays();
}

void Coordinator::neverFlag(const QVariant& representedObject)
{
    if (representedObject.metaType() != QMetaType::fromType<CritiqueFlag>())
        return;
    const CritiqueFlag flag = representedObject.value<CritiqueFlag>();
    // The phrase is added once, and the checker gets the new setup only when the list changed;
    // `onNeverFlag` below is called either way.
    if (!critiqueSetup.ignored.contains(flag.phrase)) {
        critiqueSetup.ignored.append(flag.phrase);
        if (critiqueChecker)
            critiqueChecker->setSetup(critiqueSetup);
    }
    if (onNeverFlag)
        onNeverFlag(flag.phrase);
    repaintOverlays();
}

// ---- Deferred work ----

void Coordinator::post(std::function<void(Coordinator&)> work)
{
    QPointer<Coordinator> self(this);
    Scheduler& target = scheduler ? *scheduler : Scheduler::main();
    // Even with no delay the work is handed to the scheduler instead of being called here. It
    // receives the coordinator as an argument, so callers need not capture `this`, and it is
    // skipped if the coordinator is destroyed first.
    target.after(std::chrono::milliseconds(0), [self, work = std::move(work)] {
        if (self)
            work(*self);
    });
}

} // namespace zav::MarkdownEditorView
