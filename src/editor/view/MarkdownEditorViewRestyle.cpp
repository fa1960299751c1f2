// The restyle pipeline: scroll anchoring, the restyle after an edit, the post-style pass that
// takes over the styler's previews, labels and decorations and lays out again only the
// paragraphs whose drawing changed, background catch-up and the overlay painters.
#include "editor/view/MarkdownEditorView.h"

#include "authorship/AuthorshipTracker.h"
#include "critique/CritiqueChecker.h"
#include "editor/text/styling/FlagScope.h"
#include "editor/text/styling/TextBeforeEdit.h"
#include "editor/view/EditorModeControllers.h"
#include "editor/view/LineNumberRulerView.h"
#include "editor/view/previews/PreviewRendererContext.h"
#include "platform/ui/Scheduler.h"
#include "shared/PerfSignposter.h"
#include "shared/SourceMap.h"

#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>

namespace zav::MarkdownEditorView {

namespace {

// Whether two previews draw the same (BlockDrawing::Preview::of of each equal), compared in
// place: a copy of a long table's cells for each comparison was most of the pass.
bool drawsSamePreview(const BlockPreview& a, const BlockPreview& b)
{
    return a.anchorRange.location - a.blockRange.location == b.anchorRange.location - b.blockRange.location
        && a.anchorRange.length == b.anchorRange.length && a.kind == b.kind;
}

// The range of the whole lines `range` touches, with the final line break.
TextRange paragraphRange(const QString& text, TextRange range)
{
    const qsizetype length = text.size();
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, length);
    const qsizetype start = from == 0 ? 0 : text.lastIndexOf(u'\n', from - 1) + 1;
    qsizetype end = to > from && text.at(to - 1) == u'\n' ? to : text.indexOf(u'\n', to);
    end = end < 0 ? length : (end == to && to > from && text.at(to - 1) == u'\n' ? to : end + 1);
    return {start, std::min(end, length) - start};
}

qsizetype lineFeeds(const QString& text, TextRange range)
{
    return QStringView(text).mid(range.location, range.length).count(u'\n');
}

bool fits(TextRange range, qsizetype length)
{
    return range.location >= 0 && range.length >= 0 && range.end() <= length;
}

// The ranges of the items a pass replaced: the old ones that went and the new ones that came.
template <typename T, typename Spans, typename RangeOf>
void appendChangedRanges(std::vector<TextRange>& changed, const std::vector<T>& old, const std::vector<T>& now,
    const Spans& spans, RangeOf rangeOf)
{
    for (qsizetype i = spans.prefix; i < spans.oldEnd; ++i)
        changed.push_back(rangeOf(old[i]));
    for (qsizetype i = spans.prefix; i < spans.newEnd; ++i)
        changed.push_back(rangeOf(now[i]));
}

// Makes `kept` equal to `source`, which differs from it only inside `spans`: the items outside
// draw the same and are moved over, refreshed with what differs (their ranges, when text was
// typed before them), so a keystroke does not copy every table and code block of the note.
template <typename T, typename Refresh>
void takeOver(std::vector<T>& kept, const std::vector<T>& source, const Coordinator::Spans& spans, Refresh refresh)
{
    std::vector<T> now;
    now.reserve(source.size());
    const auto keep = [&](qsizetype from, qsizetype to) {
        T item = std::move(kept[std::size_t(from)]);
        refresh(item, source[std::size_t(to)]);
        now.push_back(std::move(item));
    };
    for (qsizetype i = 0; i < spans.prefix; ++i)
        keep(i, i);
    for (qsizetype i = spans.prefix; i < spans.newEnd; ++i)
        now.push_back(source[std::size_t(i)]);
    for (qsizetype k = 0; spans.oldEnd + k < qsizetype(kept.size()); ++k)
        keep(spans.oldEnd + k, spans.newEnd + k);
    kept = std::move(now);
}

// Whether two code gutters number the same lines, wherever the block starts.
bool sameGutterShape(const MarkdownTextView::CodeGutter& a, const MarkdownTextView::CodeGutter& b)
{
    if (a.range.length != b.range.length || a.indent != b.indent || a.lineStarts.size() != b.lineStarts.size())
        return false;
    for (std::size_t i = 0; i < a.lineStarts.size(); ++i)
        if (a.lineStarts[i] - a.range.location != b.lineStarts[i] - b.range.location)
            return false;
    return true;
}

// An index over the items' ranges.
template <typename T, typename RangeOf>
RangeIndex rangeIndex(const std::vector<T>& items, RangeOf rangeOf)
{
    std::vector<TextRange> ranges;
    ranges.reserve(items.size());
    for (const T& item : items)
        ranges.push_back(rangeOf(item));
    return RangeIndex(ranges);
}

// An index over where each item starts (one unit from its first location).
template <typename T, typename RangeOf>
RangeIndex startIndex(const std::vector<T>& items, RangeOf rangeOf)
{
    return rangeIndex(items, [&](const T& item) { return TextRange{rangeOf(item).location, 1}; });
}

// What the styler's splices since a copy of one of its lists was taken say of the list now: its
// first `prefix` items are the copy's, its last `suffix` the copy's moved by `delta` in the text,
// and only the window between was styled again. Nothing when the log cannot tell (the list was
// replaced whole, or the copy is not of this list).
struct KnownChange {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
    qsizetype delta = 0;
};

std::optional<KnownChange> knownChange(const IncrementalStyling::SpliceLog& log,
    const Coordinator::TakenSplices& taken, qsizetype copySize, qsizetype listSize)
{
    if (taken.epoch == 0 || taken.epoch != log.epoch || taken.count > log.splices.size())
        return std::nullopt;
    if (taken.count == log.splices.size())
        return copySize == listSize ? std::optional(KnownChange{copySize, 0, 0}) : std::nullopt; // unchanged
    KnownChange known{copySize, copySize, 0};
    qsizetype size = copySize;
    for (std::size_t i = taken.count; i < log.splices.size(); ++i) {
        const IncrementalStyling::Splice& splice = log.splices[i];
        if (splice.at < 0 || splice.removed < 0 || splice.inserted < 0 || splice.at + splice.removed > size)
            return std::nullopt;
        known.prefix = std::min(known.prefix, splice.at);
        known.suffix = std::min(known.suffix, size - splice.at - splice.removed);
        size += splice.inserted - splice.removed;
        known.delta += splice.delta;
    }
    if (size != listSize)
        return std::nullopt;
    return known;
}

// Makes `kept` equal to `source` where it lies from what is known of their difference: the items
// before the window stay, the ones behind it move by the delta (`shift`, no copy), the window is
// copied. A keystroke then costs what it restyled plus a pass adding the delta.
template <typename T, typename Shift>
void takeOverKnown(std::vector<T>& kept, const std::vector<T>& source, const KnownChange& known, Shift shift)
{
    const auto prefix = std::ptrdiff_t(known.prefix);
    const auto oldWindowEnd = std::ptrdiff_t(kept.size()) - known.suffix;
    const auto newWindowEnd = std::ptrdiff_t(source.size()) - known.suffix;
    if (known.delta != 0)
        for (auto it = kept.begin() + oldWindowEnd; it != kept.end(); ++it)
            shift(*it, known.delta);
    const std::ptrdiff_t oldCount = oldWindowEnd - prefix;
    const std::ptrdiff_t newCount = newWindowEnd - prefix;
    const std::ptrdiff_t common = std::min(oldCount, newCount);
    std::copy(source.begin() + prefix, source.begin() + prefix + common, kept.begin() + prefix);
    if (oldCount > newCount)
        kept.erase(kept.begin() + prefix + newCount, kept.begin() + oldWindowEnd);
    else
        kept.insert(kept.begin() + prefix + common, source.begin() + prefix + common, source.begin() + newWindowEnd);
}

// Brings an index over `items` (just taken over with `known`, `oldSize` items before) up to date
// without building it again, unless its order does not allow it.
template <typename T, typename RangeOf>
void spliceIndex(RangeIndex& index, const std::vector<T>& items, const KnownChange& known, qsizetype oldSize,
    RangeOf rangeOf)
{
    const qsizetype newWindowEnd = qsizetype(items.size()) - known.suffix;
    std::vector<TextRange> fresh;
    fresh.reserve(std::size_t(newWindowEnd - known.prefix));
    for (qsizetype i = known.prefix; i < newWindowEnd; ++i)
        fresh.push_back(rangeOf(items[std::size_t(i)]));
    if (!index.splice(std::size_t(known.prefix), std::size_t(oldSize - known.suffix), fresh, known.delta))
        index = rangeIndex(items, rangeOf);
}

} // namespace

// ---- Scroll anchoring ----

void Coordinator::preservingScroll(const std::function<void()>& body)
{
    if (isPreservingScroll) {
        body();
        return;
    }
    const FlagScope preserving(isPreservingScroll, true);
    if (!textView) {
        body();
        return;
    }
    TextLayoutManager& layout = textView->layoutManager();
    QScrollBar* bar = textView->verticalScrollBar();
    const double viewportTop = textView->documentOffset().y();
    if (layout.paragraphCount() == 0 || textView->string().isEmpty()) {
        body();
        return;
    }
    const qsizetype topParagraph = layout.paragraphIndexAtY(std::max(0.0, viewportTop));
    const qsizetype anchor = layout.paragraphRange(topParagraph).location;
    const double top = layout.paragraphTop(topParagraph);
    const qint64 editsBefore = storageEdits;
    const TextRange viewport = layout.viewportRange();
    const qsizetype viewportEnd = viewport.length > 0 ? viewport.end() : 0;
    firstEditedLocation = std::numeric_limits<qsizetype>::max();

    body();

    if (!textView)
        return;
    if (storageObserver.isActive()
        && (storageEdits == editsBefore || (viewport.length > 0 && firstEditedLocation >= viewportEnd)))
        return;
    TextLayoutManager& after = textView->layoutManager();
    if (anchor > textView->string().size())
        return;
    after.ensureLayout(TextRange{anchor, 0});
    after.ensureLayout(QRectF(0, std::max(0.0, textView->documentOffset().y()), after.containerWidth(),
        textView->viewport()->height()));
    // Measured against the viewport, since the view may have moved it itself meanwhile.
    const double delta = (after.paragraphTop(after.paragraphIndexForOffset(anchor)) - textView->documentOffset().y())
        - (top - viewportTop);
    if (std::abs(delta) > 0.5)
        bar->setValue(std::max(0, bar->value() + int(std::lround(delta))));
}

// ---- Restyle ----

void Coordinator::restyle(bool afterEdit)
{
    const PerfInterval interval(QStringLiteral("restyle"));
    if (!textView || textView->hasMarkedText())
        return;
    const QString current = currentText();
    // After an edit the revision moves with the text; when it did not, the styler cannot tell
    // the text changed and must be forced.
    const bool force = afterEdit ? (styler.lastStyledRevision() && *styler.lastStyledRevision() == textRevision) : true;
    // One anchoring around the styler's pass and the post-style pass: the lines both restyle are
    // laid out once, after the decorations are current, not once after each.
    preservingScroll([&] {
        if (textView)
            styler.style(*textView, mode, force, current, textRevision);
        refreshFocus();
        updateRulerLineStarts(current);
        runPostStylePass(current, afterEdit, true);
    });
    if (textView)
        styler.settleCodeColours(*textView, textRevision);
    // Settled code colours arrive at full strength: they are dimmed again once they are in.
    refreshFocus();
}

void Coordinator::runPostStylePass(const QString& current, bool afterEdit, bool repaint)
{
    if (!textView)
        return;
    std::vector<TextRange> changed;

    // Block previews.
    {
        static const std::vector<BlockPreview> none;
        // Compared in place: most passes change nothing, and a copy of every table is dear.
        const std::vector<BlockPreview>& source = mode == EditorMode::preview ? styler.blockPreviews() : none;
        const IncrementalStyling::SpliceLog& log = styler.previewSplices();
        const std::optional<KnownChange> known = mode == EditorMode::preview
            ? knownChange(log, takenPreviewSplices, qsizetype(blockPreviews.size()), qsizetype(source.size()))
            : std::nullopt;
        if (known ? takenPreviewSplices.count < log.splices.size() : source != blockPreviews) {
            const Spans spans = changedSpans(
                blockPreviews, source, &drawsSamePreview, known ? known->prefix : 0, known ? known->suffix : 0);
            for (qsizetype i = spans.prefix; i < spans.oldEnd; ++i) {
                const TextRange anchor = blockPreviews[i].anchorRange;
                if (std::none_of(source.begin(), source.end(), [&](const BlockPreview& p) { return p.anchorRange == anchor; }))
                    retiredPreviewAnchors.push_back(anchor);
            }
            const auto anchorOf = [](const BlockPreview& preview) { return preview.anchorRange; };
            appendChangedRanges(changed, blockPreviews, source, spans, anchorOf);
            if (known) {
                const auto oldSize = qsizetype(blockPreviews.size());
                takeOverKnown(blockPreviews, source, *known, [](BlockPreview& item, qsizetype delta) {
                    item.blockRange.location += delta;
                    item.anchorRange.location += delta;
                });
                spliceIndex(previewIndex, blockPreviews, *known, oldSize,
                    [](const BlockPreview& preview) { return TextRange{preview.anchorRange.location, 1}; });
            } else {
                takeOver(blockPreviews, source, spans, [](BlockPreview& item, const BlockPreview& from) {
                    item.blockRange = from.blockRange;
                    item.anchorRange = from.anchorRange;
                    if (!(item.kind == from.kind))
                        item.kind = from.kind;
                });
                previewIndex = startIndex(blockPreviews, anchorOf);
            }
            diagramPreviewStarts = diagramStarts(blockPreviews);
        }
        takenPreviewSplices
            = mode == EditorMode::preview ? TakenSplices{log.epoch, log.splices.size()} : TakenSplices{};
    }

    // Heading labels.
    {
        std::vector<HeadingLabel> now;
        if (mode == EditorMode::preview && theme.numberHeadings)
            for (const MarkdownFormatting::HeadingNumber& number : MarkdownFormatting::headingNumbers(styler.headings()))
                now.push_back({number.range, number.label});
        if (now != headingLabels) {
            const Spans spans = changedSpans(headingLabels, now,
                [](const HeadingLabel& a, const HeadingLabel& b) { return a.label == b.label; });
            const auto rangeOf = [](const HeadingLabel& label) { return label.range; };
            appendChangedRanges(changed, headingLabels, now, spans, rangeOf);
            headingLabels = std::move(now);
            labelIndex = startIndex(headingLabels, rangeOf);
        }
    }

    updateCodeGutters();

    // Decorations.
    {
        static const std::vector<BlockDecoration> none;
        const std::vector<BlockDecoration>& source = mode == EditorMode::preview ? styler.blockDecorations() : none;
        const IncrementalStyling::SpliceLog& log = styler.decorationSplices();
        const std::optional<KnownChange> known = mode == EditorMode::preview
            ? knownChange(log, takenDecorationSplices, qsizetype(blockDecorations.size()), qsizetype(source.size()))
            : std::nullopt;
        if (known ? takenDecorationSplices.count < log.splices.size() : source != blockDecorations) {
            const Spans spans = changedSpans(blockDecorations, source, &BlockDrawing::Decoration::same,
                known ? known->prefix : 0, known ? known->suffix : 0);
            appendChangedRanges(changed, blockDecorations, source, spans, [](const BlockDecoration& d) { return d.range; });
            // With the storage observer every character edit since the last pass is known; no
            // edit then means the same text.
            const std::optional<PendingEdit> edit
                = publishedEdit ? publishedEdit : storageObserver.isActive() ? std::optional(PendingEdit{}) : std::nullopt;
            const EarlierText published = publishedEdit
                ? EarlierText(current, *publishedEdit, publishedReplaced ? std::optional<QStringView>(*publishedReplaced) : std::nullopt)
                : EarlierText(current, PendingEdit{current.size(), current.size(), current.size()},
                      storageObserver.isActive() ? std::optional<QStringView>(QStringView()) : std::nullopt);
            const std::vector<TextRange> resized = resizedDecorationRanges(blockDecorations, published, source,
                current, spans, edit, known ? known->prefix : 0, known ? known->suffix : 0);
            changed.insert(changed.end(), resized.begin(), resized.end());
            const auto rangeOf = [](const BlockDecoration& decoration) { return decoration.range; };
            if (known) {
                const auto oldSize = qsizetype(blockDecorations.size());
                takeOverKnown(blockDecorations, source, *known, [](BlockDecoration& item, qsizetype delta) {
                    IncrementalStyling::shiftDecorationInPlace(item, delta);
                });
                spliceIndex(decorationIndex, blockDecorations, *known, oldSize, rangeOf);
            } else {
                takeOver(blockDecorations, source, spans, [](BlockDecoration& item, const BlockDecoration& from) {
                    item.range = from.range;
                    item.indent = from.indent;
                    if (!(item.kind == from.kind))
                        item.kind = from.kind;
                });
                decorationIndex = rangeIndex(blockDecorations, rangeOf);
            }
        }
        takenDecorationSplices
            = mode == EditorMode::preview ? TakenSplices{log.epoch, log.splices.size()} : TakenSplices{};
    }

    publishedReplaced = QString();
    publishedEdit.reset();

    // The caret paragraph: the styler may have revealed or hidden markers there.
    if (afterEdit && previewsEnabled && !styler.lastApplyStayedInCode() && textView) {
        TextRange paragraph = paragraphRange(current, textView->selectedRange());
        if (paragraph.length == 0 && paragraph.location == current.size()) {
            if (!current.isEmpty()) {
                paragraph = paragraphRange(current, {current.size() - 1, 1});
                if (!isInCode(current.size()))
                    textView->setTypingAttributes(styler.baseAttributes());
            } else {
                paragraph = {0, 0};
            }
        }
        if (fits(paragraph, textView->textStorage().length())) {
            preservingScroll([&] {
                if (!textView)
                    return;
                TextStorage& storage = textView->textStorage();
                storage.beginEditing();
                storage.edited(EditedAttributes, paragraph, 0);
                storage.endEditing();
                textView->layoutManager().invalidateLayout(paragraph);
            });
        }
    }

    if (previewsEnabled && (!changed.empty() || !retiredPreviewAnchors.empty()))
        scheduleInvalidation(std::move(changed), !afterEdit);
    scheduleTableReconcile();
    if (repaint)
        repaintOverlays();
    scheduleCatchUp(afterEdit);
}

qsizetype Coordinator::EarlierText::lineFeeds(TextRange range) const
{
    qsizetype count = 0;
    TextBeforeEdit{now, edit, replaced}.forEachPiece(range, [&](QStringView piece) { count += piece.count(u'\n'); });
    return count;
}

std::vector<TextRange> Coordinator::resizedDecorationRanges(const std::vector<BlockDecoration>& old,
    const EarlierText& oldText, const std::vector<BlockDecoration>& now, const QString& newText, const Spans& spans,
    std::optional<PendingEdit> edit, qsizetype samePrefix, qsizetype sameSuffix)
{
    // The known pairs are skipped: the first `samePrefix` (the same index in both) and the last
    // `sameSuffix` (the same distance from the end); in lists of one length both kinds pair an
    // item with the one at its index, on either side of the changed spans.
    const auto oldCount = qsizetype(old.size());
    const bool aligned = old.size() == now.size();
    samePrefix = std::max<qsizetype>(samePrefix, 0);
    sameSuffix = std::max<qsizetype>(sameSuffix, 0);
    std::vector<std::pair<qsizetype, qsizetype>> pairs;
    const qsizetype prefixEnd = aligned ? std::min(spans.prefix, oldCount - sameSuffix) : spans.prefix;
    for (qsizetype i = samePrefix; i < prefixEnd; ++i)
        pairs.emplace_back(i, i);
    const qsizetype suffix = qsizetype(now.size()) - spans.newEnd;
    const qsizetype suffixEnd = aligned ? std::min(suffix, oldCount - samePrefix) : suffix;
    for (qsizetype k = sameSuffix; k < suffixEnd; ++k)
        pairs.emplace_back(oldCount - 1 - k, qsizetype(now.size()) - 1 - k);
    std::erase_if(pairs, [&](const auto& pair) { return old[pair.first].range.length == now[pair.second].range.length; });
    if (pairs.empty())
        return {};
    // How many lines the edit added: read from the edited stretch alone when it is known, so a
    // keystroke does not count the line feeds of the whole text twice.
    const bool editFits = edit && edit->start >= 0 && edit->oldEnd >= edit->start && edit->newEnd >= edit->start
        && edit->oldEnd <= oldText.size() && edit->newEnd <= newText.size()
        && oldText.size() - edit->oldEnd == newText.size() - edit->newEnd;
    const qsizetype delta = !oldText.known ? 0
        : editFits
        ? lineFeeds(newText, {edit->start, edit->newEnd - edit->start}) - oldText.lineFeeds({edit->start, edit->oldEnd - edit->start})
        : lineFeeds(newText, {0, newText.size()}) - oldText.lineFeeds({0, oldText.size()});
    std::vector<TextRange> ranges;
    for (const auto& [o, n] : pairs) {
        const TextRange oldRange = old[o].range;
        const TextRange newRange = now[n].range;
        if (!fits(oldRange, oldText.size()) || !fits(newRange, newText.size()))
            continue;
        // An edit made inside the block changes its lines exactly as it changes the text's.
        const bool typedInside = editFits && oldRange.location == newRange.location
            && oldRange.location <= edit->start && edit->oldEnd <= oldRange.end() && edit->newEnd <= newRange.end()
            && oldRange.end() - edit->oldEnd == newRange.end() - edit->newEnd;
        // Without the earlier text every block that changed size counts as resized.
        if (oldText.known && (typedInside || lineFeeds(newText, newRange) - oldText.lineFeeds(oldRange) == delta))
            continue;
        const qsizetype clampedStart = std::min(oldRange.location, newText.size());
        ranges.push_back({clampedStart, std::min(oldRange.length, newText.size() - clampedStart)});
        ranges.push_back(newRange);
        if (newRange.end() < newText.size())
            ranges.push_back(paragraphRange(newText, {newRange.end(), 0}));
    }
    return ranges;
}

// ---- Invalidation ----

void Coordinator::scheduleInvalidation(std::vector<TextRange> ranges, bool nearViewportOnly)
{
    post([ranges = std::move(ranges), nearViewportOnly](Coordinator& self) {
        if (!nearViewportOnly) {
            self.invalidatePreviewLayout(ranges);
            return;
        }
        const std::optional<TextRange> near = self.nearViewportRange();
        std::vector<TextRange> now;
        for (const TextRange& range : ranges) {
            const bool close = !near
                || std::max(range.location, near->location) < std::min(range.end(), near->end())
                || (near->location <= range.location && range.location < near->end());
            if (close)
                now.push_back(range);
            else if (std::find(self.offscreenPreviewAnchors.begin(), self.offscreenPreviewAnchors.end(), range)
                == self.offscreenPreviewAnchors.end())
                self.offscreenPreviewAnchors.push_back(range);
        }
        if (!now.empty() || !self.retiredPreviewAnchors.empty())
            self.invalidatePreviewLayout(now);
    });
}

std::optional<TextRange> Coordinator::nearViewportRange()
{
    if (!textView)
        return std::nullopt;
    const TextRange viewport = textView->layoutManager().viewportRange();
    if (viewport.length <= 0)
        return std::nullopt;
    const qsizetype start = viewport.location;
    const qsizetype end = viewport.end();
    const qsizetype margin = std::max<qsizetype>(2000, end - start);
    const qsizetype from = std::max<qsizetype>(0, start - margin);
    return TextRange{from, end + margin - from};
}

void Coordinator::invalidatePreviewLayout(const std::optional<std::vector<TextRange>>& given)
{
    if (!textView)
        return;
    std::vector<TextRange> ranges;
    if (given) {
        ranges = *given;
    } else {
        for (const BlockPreview& preview : blockPreviews)
            ranges.push_back(preview.anchorRange);
        for (const BlockDecoration& decoration : blockDecorations)
            ranges.push_back(decoration.range);
        ranges.insert(ranges.end(), offscreenPreviewAnchors.begin(), offscreenPreviewAnchors.end());
        offscreenPreviewAnchors.clear();
    }
    ranges.insert(ranges.end(), retiredPreviewAnchors.begin(), retiredPreviewAnchors.end());
    retiredPreviewAnchors.clear();
    if (ranges.empty())
        return;
    preservingScroll([&] {
        if (!textView)
            return;
        TextStorage& storage = textView->textStorage();
        const qsizetype length = storage.length();
        storage.beginEditing();
        for (const TextRange& range : ranges)
            if (fits(range, length))
                storage.edited(EditedAttributes, range, 0);
        storage.endEditing();
    });
    scheduleTableReconcile();
    if (textView)
        textView->viewport()->update();
}

void Coordinator::invalidatePreviewLayoutFrom(qsizetype from)
{
    if (!textView)
        return;
    retiredPreviewAnchors.clear();
    const qsizetype length = textView->textStorage().length();
    const TextRange rest{std::min(from, length), length - std::min(from, length)};
    preservingScroll([&] {
        if (!textView)
            return;
        TextStorage& storage = textView->textStorage();
        storage.beginEditing();
        storage.edited(EditedAttributes, rest, 0);
        storage.endEditing();
        TextLayoutManager& layout = textView->layoutManager();
        layout.invalidateLayout(rest);
        layout.ensureLayout(QRectF(0, std::max(0.0, textView->documentOffset().y()), layout.containerWidth(),
            textView->viewport()->height()));
    });
    if (textView)
        textView->viewport()->update();
}

void Coordinator::drainOffscreenPreviewAnchors()
{
    if (offscreenPreviewAnchors.empty())
        return;
    const std::optional<TextRange> near = nearViewportRange();
    std::vector<TextRange> now;
    std::vector<TextRange> later;
    for (const TextRange& range : offscreenPreviewAnchors) {
        const bool close = !near || std::max(range.location, near->location) < std::min(range.end(), near->end())
            || (near->location <= range.location && range.location < near->end());
        (close ? now : later).push_back(range);
    }
    if (now.empty())
        return;
    offscreenPreviewAnchors = std::move(later);
    invalidatePreviewLayout(now);
}

// ---- Catch-up ----

void Coordinator::scheduleCatchUp(bool afterEdit)
{
    if (afterEdit)
        ++editGeneration_;
    if (styler.unstyled().empty() || catchUpScheduled)
        return;
    catchUpScheduled = true;
    postCatchUp(afterEdit ? typingPause : std::chrono::milliseconds(0));
}

void Coordinator::postCatchUp(std::chrono::milliseconds delay)
{
    QPointer<Coordinator> self(this);
    const quint64 generation = editGeneration_;
    Scheduler& target = scheduler ? *scheduler : Scheduler::main();
    target.after(delay, [self, generation] {
        if (!self)
            return;
        // Typed on since the turn was queued: wait for the next pause.
        if (self->editGeneration_ != generation) {
            self->postCatchUp(typingPause);
            return;
        }
        self->catchUpScheduled = false;
        self->catchUpTurn();
    });
}

void Coordinator::catchUpTurn()
{
    if (!textView || styler.unstyled().empty() || textView->hasMarkedText())
        return;
    bool styled = false;
    preservingScroll([&] {
        if (textView)
            styled = styler.catchUp(*textView, mode, textRevision, std::chrono::milliseconds(8));
        refreshFocus();
    });
    // A turn that styled nothing ends the chain until the next restyle.
    if (styled)
        runPostStylePass(currentText(), false, styler.unstyled().empty());
}

// ---- Code gutters and the ruler ----

namespace {

// The gutters and continuation marks of the decorations [from, to), with the decoration each
// came from.
struct CodeMarks {
    std::vector<MarkdownTextView::CodeGutter> gutters;
    std::vector<qsizetype> gutterSources;
    std::vector<TextRange> continuations;
    std::vector<qsizetype> continuationSources;
};

CodeMarks codeMarks(const std::vector<BlockDecoration>& decorations, qsizetype from, qsizetype to, bool continuing)
{
    CodeMarks marks;
    for (qsizetype i = from; i < to; ++i) {
        const BlockDecoration& decoration = decorations[std::size_t(i)];
        const auto* chrome = std::get_if<CodeBlockChrome>(&decoration.kind);
        if (!chrome)
            continue;
        if (chrome->gutterWidth > 0) {
            std::vector<qsizetype> starts;
            starts.reserve(chrome->contentLineOffsets.size());
            for (const qsizetype offset : chrome->contentLineOffsets)
                starts.push_back(decoration.range.location + offset);
            marks.gutters.push_back({decoration.range, std::move(starts), chrome->sourceIndent});
            marks.gutterSources.push_back(i);
        }
        if (continuing) {
            marks.continuations.push_back(decoration.range);
            marks.continuationSources.push_back(i);
        }
    }
    return marks;
}

// Replaces the marks that came from the decorations [known.prefix, end of the old window) by
// `fresh`, moving the ones behind by the delta; gives the replaced ones' index span.
template <typename T, typename Shift>
std::pair<std::size_t, std::size_t> spliceMarks(std::vector<T>& marks, std::vector<qsizetype>& sources,
    std::vector<T>&& fresh, std::vector<qsizetype>&& freshSources, const KnownChange& known, qsizetype oldCount,
    qsizetype newCount, Shift shift, std::vector<T>* replaced)
{
    const auto a = std::size_t(std::lower_bound(sources.begin(), sources.end(), known.prefix) - sources.begin());
    const auto b = std::size_t(
        std::lower_bound(sources.begin(), sources.end(), oldCount - known.suffix) - sources.begin());
    for (std::size_t i = b; i < marks.size(); ++i) {
        if (known.delta != 0)
            shift(marks[i], known.delta);
        sources[i] += newCount - oldCount;
    }
    if (replaced)
        replaced->assign(std::make_move_iterator(marks.begin() + std::ptrdiff_t(a)),
            std::make_move_iterator(marks.begin() + std::ptrdiff_t(b)));
    marks.erase(marks.begin() + std::ptrdiff_t(a), marks.begin() + std::ptrdiff_t(b));
    marks.insert(marks.begin() + std::ptrdiff_t(a), std::make_move_iterator(fresh.begin()),
        std::make_move_iterator(fresh.end()));
    sources.erase(sources.begin() + std::ptrdiff_t(a), sources.begin() + std::ptrdiff_t(b));
    sources.insert(sources.begin() + std::ptrdiff_t(a), freshSources.begin(), freshSources.end());
    return {a, b};
}

// The stretch of text covered by the marks that differ between two runs of marks (the marks
// both share at their starts and ends left out); none when they agree.
template <typename Iterator, typename Same, typename RangeOf>
std::optional<TextRange> differingSpan(Iterator a, Iterator aEnd, Iterator b, Iterator bEnd, Same same, RangeOf rangeOf)
{
    std::tie(a, b) = std::mismatch(a, aEnd, b, bEnd, same);
    if (a == aEnd && b == bEnd)
        return std::nullopt;
    const auto [ra, rb] = std::mismatch(std::make_reverse_iterator(aEnd), std::make_reverse_iterator(a),
        std::make_reverse_iterator(bEnd), std::make_reverse_iterator(b), same);
    qsizetype from = std::numeric_limits<qsizetype>::max();
    qsizetype to = std::numeric_limits<qsizetype>::min();
    const auto cover = [&](Iterator first, Iterator last) {
        for (; first != last; ++first) {
            const TextRange range = rangeOf(*first);
            from = std::min(from, range.location);
            to = std::max(to, range.end());
        }
    };
    cover(a, ra.base());
    cover(b, rb.base());
    return TextRange{from, std::max(to, from) - from};
}

} // namespace

void Coordinator::updateCodeGutters()
{
    if (!textView)
        return;
    const std::vector<BlockDecoration>& decorations = styler.blockDecorations();
    const IncrementalStyling::SpliceLog& log = styler.decorationSplices();
    const bool continuing = mode == EditorMode::preview && !styler.codeOptions.wrap;
    GutterSources& sources = gutterSources;
    const bool sameMarks = sources.view == textView.data() && sources.continuations == continuing
        && sources.gutters.size() == textView->codeGutters.size()
        && sources.continuationMarks.size() == textView->codeContinuations.size();
    const std::optional<KnownChange> known = sameMarks
        ? knownChange(log, sources.taken, sources.decorationCount, qsizetype(decorations.size()))
        : std::nullopt;
    // Marks that only moved with an edit before them draw as before where they now are; the view
    // repaints the lines that moved by itself, so they ask for no repaint of the whole window.
    // Marks that changed far from the window (catch-up reaching code further down) draw when they
    // are scrolled to: only a change near the window repaints it.
    const std::optional<TextRange> near = nearViewportRange();
    const auto nearWindow = [&](std::optional<TextRange> span) {
        return span && (!near || (span->location <= near->end() && near->location <= span->end()));
    };
    const auto gutterRange = [](const MarkdownTextView::CodeGutter& gutter) { return gutter.range; };
    const auto markRange = [](TextRange range) { return range; };
    const auto sameLength = [](TextRange a, TextRange b) { return a.length == b.length; };
    bool changed = false;
    if (known) {
        // Only the marks of the decorations the styler spliced are built again; the others move.
        const qsizetype oldCount = sources.decorationCount;
        const auto newCount = qsizetype(decorations.size());
        CodeMarks fresh = codeMarks(decorations, known->prefix, newCount - known->suffix, continuing);
        const std::size_t freshGutters = fresh.gutters.size();
        std::vector<MarkdownTextView::CodeGutter> replacedGutters;
        const std::size_t g = spliceMarks(textView->codeGutters, sources.gutters, std::move(fresh.gutters),
            std::move(fresh.gutterSources), *known, oldCount, newCount,
            [](MarkdownTextView::CodeGutter& gutter, qsizetype delta) {
                gutter.range.location += delta;
                for (qsizetype& start : gutter.lineStarts)
                    start += delta;
            },
            &replacedGutters).first;
        const auto gutters = textView->codeGutters.begin() + std::ptrdiff_t(g);
        changed = nearWindow(differingSpan(replacedGutters.cbegin(), replacedGutters.cend(),
            std::vector<MarkdownTextView::CodeGutter>::const_iterator(gutters),
            std::vector<MarkdownTextView::CodeGutter>::const_iterator(gutters + std::ptrdiff_t(freshGutters)),
            sameGutterShape, gutterRange));

        const std::size_t freshMarks = fresh.continuations.size();
        std::vector<TextRange> replacedMarks;
        const std::size_t c = spliceMarks(textView->codeContinuations, sources.continuationMarks,
            std::move(fresh.continuations), std::move(fresh.continuationSources), *known, oldCount, newCount,
            [](TextRange& range, qsizetype delta) { range.location += delta; }, &replacedMarks).first;
        const auto marks = textView->codeContinuations.begin() + std::ptrdiff_t(c);
        const auto marksEnd = marks + std::ptrdiff_t(freshMarks);
        const bool differs = !std::equal(replacedMarks.begin(), replacedMarks.end(), marks, marksEnd)
            || (known->delta != 0 && marksEnd != textView->codeContinuations.end());
        if (differs
            && nearWindow(differingSpan(replacedMarks.cbegin(), replacedMarks.cend(),
                std::vector<TextRange>::const_iterator(marks), std::vector<TextRange>::const_iterator(marksEnd),
                sameLength, markRange)))
            textView->viewport()->update();
    } else {
        CodeMarks marks = codeMarks(decorations, 0, qsizetype(decorations.size()), continuing);
        changed = nearWindow(differingSpan(marks.gutters.cbegin(), marks.gutters.cend(),
            textView->codeGutters.cbegin(), textView->codeGutters.cend(), sameGutterShape, gutterRange));
        textView->codeGutters = std::move(marks.gutters);
        if (marks.continuations != textView->codeContinuations) {
            const bool redraw = nearWindow(differingSpan(marks.continuations.cbegin(), marks.continuations.cend(),
                textView->codeContinuations.cbegin(), textView->codeContinuations.cend(), sameLength, markRange));
            textView->codeContinuations = std::move(marks.continuations);
            if (redraw)
                textView->viewport()->update();
        }
        sources.gutters = std::move(marks.gutterSources);
        sources.continuationMarks = std::move(marks.continuationSources);
    }
    sources.view = textView.data();
    sources.continuations = continuing;
    sources.decorationCount = qsizetype(decorations.size());
    sources.taken = TakenSplices{log.epoch, log.splices.size()};
    const double size = std::max(8.0, theme.baseFontSize - 3);
    std::optional<QFont> font;
    if (theme.codeFontFamily)
        font = Theme::font(*theme.codeFontFamily, size, false);
    if (!font) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font->setPointSizeF(size);
    }
    QColor colour = Theme::color(theme.colors.marker).value_or(textView->palette().color(QPalette::PlaceholderText));
    colour.setAlphaF(0.5);
    textView->codeNumberStyle = MarkdownTextView::CodeNumberStyle{*font, colour, 10};
    if (changed)
        textView->viewport()->update();
}

void Coordinator::updateRulerLineStarts(const QString& text)
{
    // A hidden ruler draws nothing; showing it refreshes it again.
    if (!ruler || ruler->isHidden())
        return;
    const std::vector<std::int64_t> starts = SourceMap::utf16LineStarts(text);
    ruler->lineStartsUTF16.assign(starts.begin(), starts.end());
    ruler->update();
}

// ---- Writing modes ----

void Coordinator::refreshFocus()
{
    // Only what the last restyle or caret move touched is dimmed or lit again: a whole-text pass
    // on every keystroke would cost the document's length.
    if (focusEnabled && focus && textView)
        focus->update(*textView);
}

void Coordinator::centerCaretLineIfTypewriter()
{
    if (typewriterEnabled && typewriter && textView)
        TypewriterController::centerCaretLine(*textView);
}

void Coordinator::setFocusEnabled(bool on)
{
    const bool was = focusEnabled;
    focusEnabled = on;
    if (!focus || !textView || was == on)
        return;
    if (on)
        focus->apply(*textView);
    else
        focus->clear(*textView);
}

void Coordinator::setTypewriterEnabled(bool on)
{
    const bool was = typewriterEnabled;
    typewriterEnabled = on;
    if (typewriter)
        typewriter->isEnabled = on;
    if (on && !was)
        centerCaretLineIfTypewriter();
}

// ---- Overlays ----

void Coordinator::repaintOverlays()
{
    if (!textView)
        return;
    if (styler.lastStyledRevision() && *styler.lastStyledRevision() == textRevision)
        authorshipPainter.code = styler.codeRanges();
    QPointer<Coordinator> self(this);
    authorshipPainter.schedule(*textView, [self] {
        return self && self->authorshipTracker ? self->authorshipTracker->authorship().runs() : std::vector<AuthorRun>{};
    });
    if (critiqueSurface_)
        critiquePainter.schedule(critiqueSurface_, [self]() -> std::optional<std::vector<CritiqueFlag>> {
            if (!self || !self->textView)
                return std::vector<CritiqueFlag>{};
            return self->critiqueFlags();
        });
}

std::optional<std::vector<CritiqueFlag>> Coordinator::critiqueFlags()
{
    if (!critiqueChecker || !styler.lastStyledRevision() || *styler.lastStyledRevision() != textRevision)
        return std::nullopt;
    const QString current = currentText();
    // The painter strikes only what lies around the viewport; checking the whole note on every
    // keystroke would cost its length. The paragraphs checked reach a window's length beyond the
    // painted window, so prose joined across a paragraph edge reads as in a whole-note check.
    const TextRange painted
        = AuthorshipPainter::paintRange(critiqueSurface_ ? critiqueSurface_->viewportRange() : std::nullopt, current.size());
    const qsizetype reach = painted.length;
    const TextRange wanted{std::max<qsizetype>(0, painted.location - reach),
        std::min(current.size(), painted.end() + reach) - std::max<qsizetype>(0, painted.location - reach)};
    const auto touches = [](TextRange range, TextRange window) {
        return (range.location < window.end() && window.location < range.end())
            || (range.length == 0 && window.location <= range.location && range.location <= window.end());
    };
    std::vector<TextRange> paragraphs;
    qsizetype from = wanted.location;
    qsizetype to = wanted.end();
    for (const TextRange& paragraph : styler.paragraphRanges())
        if (touches(paragraph, wanted)) {
            paragraphs.push_back(paragraph);
            from = std::min(from, paragraph.location);
            to = std::max(to, paragraph.end());
        }
    const TextRange checked{from, to - from};
    std::vector<TextRange> prose;
    for (const TextRange& range : styler.proseRanges())
        if (touches(range, checked))
            prose.push_back(range);
    std::vector<AuthorRun> runs;
    if (authorshipTracker)
        for (const AuthorRun& run : authorshipTracker->authorship().runs())
            if (touches({qsizetype(run.range.location), qsizetype(run.range.length)}, checked))
                runs.push_back(run);
    return critiqueChecker->check(current, critiqueRanges(prose, runs), paragraphs);
}

// ---- Caret-driven styling ----

void Coordinator::updateStylerForSelection()
{
    if (!textView || textView->hasMarkedText())
        return;
    styler.selectionDidChange(*textView, mode, textRevision);
    refreshFocus();
}

void Coordinator::noteCaretOnLastLine()
{
    if (!textView)
        return;
    const QString current = currentText();
    const TextRange selection = textView->selectedRange();
    const bool onLast = selection.length == 0 && !current.isEmpty() && selection.location == current.size()
        && current.back() == u'\n';
    if (onLast != caretWasOnLastLine && !current.isEmpty())
        scheduleInvalidation({paragraphRange(current, {current.size() - 1, 1})}, false);
    caretWasOnLastLine = onLast;
}

} // namespace zav::MarkdownEditorView
