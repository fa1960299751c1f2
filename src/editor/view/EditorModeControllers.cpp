/*
 * Drives two editor modes from the caret's position: one dims the text outside the caret's line,
 * the other scrolls that line to the middle of the viewport. Dimming lives in the storage's
 * attributes, where each dimmed run carries its own colour beside the faded one. A full pass sets
 * this up and starts an observer that collects edited ranges; later updates revisit just those
 * ranges, the line lit before and the line to light now. Clearing stops the observer and puts the
 * colours back. The scrolling half keeps no state here and measures the laid-out lines on each
 * call.
 */
#include "editor/view/EditorModeControllers.h"

#include "editor/text/MarkdownTextView.h"
#include "platform/MainActor.h"
#include "platform/text/TextView.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zav {

// StyledDiff compares dimmed runs by the same literal under its own constant. If the two strings
// differed, restyling would see dimmed runs as changed and overwrite them.
const QString FocusModeController::stashedColorKey = QStringLiteral("zavFocusStashedColor");

namespace {

using Changes = std::vector<AttributedString::AttributeChange>;

std::optional<QColor> stashedColour(const TextAttributes& attributes)
{
    const auto found = attributes.custom.find(FocusModeController::stashedColorKey);
    if (found == attributes.custom.end() || found->second.metaType() != QMetaType::fromType<QColor>())
        return std::nullopt;
    return found->second.value<QColor>();
}

bool isStashed(const TextAttributes& attributes)
{
    return attributes.custom.contains(FocusModeController::stashedColorKey);
}

// The alpha is set, not multiplied, so a colour that was already translucent ends at the same
// alpha as an opaque one. The old alpha survives only in the stash.
QColor dimmed(QColor colour)
{
    colour.setAlphaF(static_cast<float>(FocusModeController::dimmedAlpha));
    return colour;
}

// Puts the stashed colour back on every stashed run of `range`.
void addRestores(const AttributedString& text, TextRange range, Changes& changes)
{
    if (range.length <= 0)
        return;
    // Changes are gathered here and written by the caller afterwards, because a write would alter
    // the runs being walked.
    text.enumerateAttributes(range, [&](const TextAttributes& attributes, TextRange run) {
        if (const std::optional<QColor> own = stashedColour(attributes)) {
            TextAttributes added;
            added.color = *own;
            changes.push_back({run, std::move(added), {FocusModeController::stashedColorKey}});
        }
        return true;
    });
}

// Dims every run of `range` that is not dimmed yet, stashing its own colour (or the view's text
// colour when it has none).
void addDims(const AttributedString& text, TextRange range, const QColor& textColour, Changes& changes)
{
    if (range.length <= 0)
        return;
    text.enumerateAttributes(range, [&](const TextAttributes& attributes, TextRange run) {
        // Dimming such a run again would stash the faded colour as its own, and the real one would
        // be lost.
        if (isStashed(attributes))
            return true;
        const QColor own = attributes.color.value_or(textColour);
        TextAttributes added;
        added.color = dimmed(own);
        added.custom[FocusModeController::stashedColorKey] = own;
        changes.push_back({run, std::move(added), {}});
        return true;
    });
}

// A batch rebuilds the storage's whole run list in one pass: the way for many changes, while a
// few (a line or two) cost less as edits of their own runs.
constexpr std::size_t fewChanges = 64;

// Callers hold the storage's editing bracket open around this, so the separate edits below still
// close as one batch. Up to 64 changes are written singly; the 65th switches to the batch.
void write(TextStorage& storage, const Changes& changes)
{
    if (changes.size() > fewChanges) {
        storage.applyAttributeChanges(changes);
        return;
    }
    for (const AttributedString::AttributeChange& change : changes) {
        if (!change.added->isEmpty())
            storage.addAttributes(change.range, *change.added);
        for (const QString& name : change.removed)
            storage.removeAttribute(change.range, name);
    }
}

// Cuts a range to [0, length]. With length 100, {90, 20} becomes {90, 10}, and {120, 5} becomes
// the empty {100, 0}.
TextRange clamped(TextRange range, qsizetype length)
{
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype to = std::clamp<qsizetype>(range.end(), from, length);
    return {from, to - from};
}

// Sorted, with overlapping and touching ranges joined.
std::vector<TextRange> merged(std::vector<TextRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::vector<TextRange> result;
    for (const TextRange& range : ranges) {
        // The larger end is kept because a range may lie inside the one before it: {0, 10} and {2,
        // 3} stay {0, 10}, while {0, 5} and {5, 3} become {0, 8}.
        if (!result.empty() && range.location <= result.back().end())
            result.back().length = std::max(result.back().end(), range.end()) - result.back().location;
        else
            result.push_back(range);
    }
    return result;
}

// Where a range of the old text lies after an edit that replaced old [location, oldEnd) with new
// [location, newEnd): behind it it moves, across it it grows to cover the new text.
TextRange shifted(TextRange range, qsizetype location, qsizetype oldEnd, qsizetype newEnd)
{
    // Text inserted exactly at the range's end does not extend it; noteEdit records the inserted
    // stretch as a range of its own.
    if (range.end() <= location)
        return range;
    const qsizetype delta = newEnd - oldEnd;
    if (range.location >= oldEnd)
        return {range.location + delta, range.length};
    const qsizetype from = std::min(range.location, location);
    // For {10, 10}, replacing [12, 14) with [12, 19) gives an end of 20 + 5 = 25. Replacing [15,
    // 25) with [15, 18) removes the range's old end, so it ends with the new text at 18.
    const qsizetype to = std::max(range.end() >= oldEnd ? range.end() + delta : 0, newEnd);
    return {from, std::max<qsizetype>(0, to - from)};
}

// Past this many ranges noteEdit folds them into one span, which bounds the shifting done per
// edit. The price is that the next update also walks the text between them.
constexpr std::size_t touchedLimit = 64;

} // namespace

// The line includes its line feed, and only a line feed ends a line here. In "ab\ncd", caret 2
// gives {0, 3} and caret 4 gives {3, 2}; after a final line feed the range is empty.
TextRange FocusModeController::caretLine(const QString& text, qsizetype caret)
{
    caret = std::clamp<qsizetype>(caret, 0, text.size());
    // Caret 0 needs its own case: lastIndexOf takes a start of -1 as the last character and would
    // search the whole text.
    const qsizetype start = caret == 0 ? 0 : text.lastIndexOf(u'\n', caret - 1) + 1;
    const qsizetype terminator = text.indexOf(u'\n', caret);
    const qsizetype end = terminator < 0 ? text.size() : terminator + 1;
    return {start, end - start};
}

void FocusModeController::apply(TextView& view)
{
    assertMainActor("FocusModeController::apply");
    watch(view);
    TextStorage& storage = view.textStorage();
    const qsizetype length = storage.length();
    const TextRange line = caretLine(storage.string(), std::min(view.selectedRange().location, length));
    lit_ = line;
    // The pass below covers the whole text, so ranges noted earlier have nothing left to add.
    touched_.clear();
    if (length < 1)
        return;
    const QColor textColour = view.palette().color(QPalette::Text);
    // Stays set until after endEditing, since observers hear of the edits when the batch closes;
    // without it the controller would note its own writes as ranges to revisit.
    writing_ = true;
    storage.beginEditing();
    Changes restores;
    addRestores(storage.attributedString(), {0, length}, restores);
    write(storage, restores);
    // Must be gathered after the restores are written. Before that, runs from an earlier pass
    // still carry the stash, so addDims would skip them and the restores would then leave them
    // lit.
    Changes dims;
    addDims(storage.attributedString(), {0, line.location}, textColour, dims);
    addDims(storage.attributedString(), {line.end(), length - line.end()}, textColour, dims);
    write(storage, dims);
    storage.endEditing();
    writing_ = false;
}

void FocusModeController::clear(TextView& view)
{
    assertMainActor("FocusModeController::clear");
    // Comes before the restores so that they are not noted as edits. It also forgets the lit line,
    // which sends a later update through the full pass.
    stopWatching();
    TextStorage& storage = view.textStorage();
    if (storage.length() < 1)
        return;
    storage.beginEditing();
    Changes restores;
    addRestores(storage.attributedString(), {0, storage.length()}, restores);
    write(storage, restores);
    storage.endEditing();
}

void FocusModeController::update(TextView& view)
{
    assertMainActor("FocusModeController::update");
    if (watched_ != &view || !lit_) {
        apply(view);
        return;
    }
    TextStorage& storage = view.textStorage();
    const qsizetype length = storage.length();
    const TextRange line = caretLine(storage.string(), std::min(view.selectedRange().location, length));
    std::vector<TextRange> regions = std::move(touched_);
    touched_.clear();
    // The line lit before may need dimming and the new one lighting. When the caret stayed on its
    // line the two merge into one region.
    regions.push_back(*lit_);
    regions.push_back(line);
    lit_ = line;
    for (TextRange& region : regions)
        region = clamped(region, length);

    // One batch per region: a storage reports each batch as one edited span, and the layout
    // redoes every paragraph in it, so one batch over two far lines would cost all between.
    const QColor textColour = view.palette().color(QPalette::Text);
    writing_ = true;
    for (const TextRange& region : merged(std::move(regions))) {
        const AttributedString& text = storage.attributedString();
        // Splits the region around the caret's line. Region {0, 50} with line {20, 10} dims [0,
        // 20), restores [20, 30) and dims [30, 50). A part that does not exist gets a zero or
        // negative length, which addDims and addRestores ignore.
        const qsizetype beforeEnd = std::min(region.end(), line.location);
        const qsizetype afterStart = std::max(region.location, line.end());
        const qsizetype insideStart = std::max(region.location, line.location);
        const qsizetype insideEnd = std::min(region.end(), line.end());
        Changes changes;
        addDims(text, {region.location, beforeEnd - region.location}, textColour, changes);
        addRestores(text, {insideStart, insideEnd - insideStart}, changes);
        addDims(text, {afterStart, region.end() - afterStart}, textColour, changes);
        // A region already in the right state opens no batch, so it causes no storage edit.
        if (changes.empty())
            continue;
        storage.beginEditing();
        write(storage, changes);
        storage.endEditing();
    }
    writing_ = false;
}

void FocusModeController::watch(TextView& view)
{
    if (watched_ == &view && editObserver_.isActive())
        return;
    watched_ = &view;
    editObserver_ = view.textStorage().observeEdits([this](const TextStorageEdit& edit) {
        // Attribute edits are noted as well as typing, because a restyle can give a dimmed run a
        // new colour and drop its stash.
        if (!writing_)
            noteEdit(edit.range.location, edit.range.length, edit.changeInLength, edit.mask & EditedCharacters);
    });
}

void FocusModeController::stopWatching()
{
    editObserver_.reset();
    watched_ = nullptr;
    lit_.reset();
    touched_.clear();
}

void FocusModeController::noteEdit(qsizetype location, qsizetype length, qsizetype changeInLength, bool characters)
{
    if (characters) {
        const qsizetype newEnd = location + length;
        // The edit reports its new extent, so the old end is worked back: five characters replaced
        // by two at 10 report length 2 and change -3, giving newEnd 12 and oldEnd 15.
        const qsizetype oldEnd = newEnd - changeInLength;
        for (TextRange& range : touched_)
            range = shifted(range, location, oldEnd, newEnd);
        if (lit_)
            lit_ = shifted(*lit_, location, oldEnd, newEnd);
    }
    // Added after the shifting, because this range is already in the new text's positions.
    touched_.push_back({location, length});
    if (touched_.size() > touchedLimit) {
        const std::vector<TextRange> all = merged(std::move(touched_));
        touched_ = {{all.front().location, all.back().end() - all.front().location}};
    }
}

// ---- Typewriter -----------------------------------------------------------------------------

std::optional<double> TypewriterController::caretLineMidY(TextView& view)
{
    // The result is in the layout's coordinates, without the container's origin, which
    // centerCaretLine adds. It is absent when neither the caret's offset nor the one before it has
    // a fragment, as in an empty text.
    TextLayoutManager& layout = view.layoutManager();
    const QString& text = view.string();
    const qsizetype length = text.size();
    const qsizetype caret = view.selectedRange().location;
    // A location past the last character holds no fragment; the one before it may.
    const auto fragmentAt = [&](qsizetype location) -> TextLayoutFragment* {
        if (location < 0 || location >= length)
            return nullptr;
        return layout.layoutFragmentForOffset(location);
    };
    TextLayoutFragment* fragment = fragmentAt(caret);
    if (!fragment)
        fragment = fragmentAt(caret - 1);
    if (!fragment)
        return std::nullopt;

    const QRectF frame = fragment->frame();
    std::vector<const TextLineFragment*> lines;
    for (const TextLineFragment& line : fragment->lineFragments())
        if (line.typographicBounds.height() > 0)
            lines.push_back(&line);

    if (caret > 0 && caret == length && text.at(caret - 1) == u'\n') {
        // The empty line after a final line feed: half a line below the fragment.
        const double lineHeight = lines.empty() ? frame.height() : lines.back()->typographicBounds.height();
        return frame.bottom() + lineHeight * 0.5;
    }
    if (lines.empty())
        return frame.top() + frame.height() * 0.5;
    // The last line stands in when no line's range contains the caret, as can happen at the end of
    // a text without a final line feed.
    const TextLineFragment* holding = lines.back();
    for (const TextLineFragment* line : lines) {
        if (line->characterRange.contains(caret)) {
            holding = line;
            break;
        }
    }
    // Line bounds are relative to their fragment, hence the frame's top.
    return frame.top() + holding->typographicBounds.center().y();
}

void TypewriterController::centerCaretLine(MarkdownTextView& view)
{
    assertMainActor("TypewriterController::centerCaretLine");
    // Comes before the measuring, because the scroll limit below depends on the view's height.
    view.growToFit();
    const std::optional<double> y = caretLineMidY(view);
    if (!y)
        return;
    const double visible = view.viewport()->height();
    const double target = *y + view.textContainerOrigin().y();
    const auto number = [](double value) { return std::isnan(value) ? 0.0 : value; };
    // With a frame 1000 high and 400 visible the limit is 600. A line at 500 scrolls to 300, one
    // at 900 wants 700 and stops at 600, and one at 100 stays at 0, so lines near either end are
    // not centred.
    const double limit = std::max(0.0, number(view.frameSize().height() - visible));
    const double wanted = std::max(0.0, number(target - visible * 0.5));
    view.verticalScrollBar()->setValue(static_cast<int>(std::lround(std::min(limit, wanted))));
}

} // namespace zav
