/*
 * Keeps a text together with runs of attributes that cover it without holes, and edits both in
 * step. The runs sit in a gap buffer: those before the gap store their true text locations, those
 * after it store locations that still lack tailShift_, so an edit can move all later text by
 * changing one number. Attribute edits split runs at the range's ends, change the runs between and
 * merge equal neighbours again. Text edits first try to stretch a single run and otherwise rebuild
 * the few runs around the edit. Runs share reference-counted attribute records, which are copied
 * before a shared one is written.
 */
#include "platform/text/AttributedString.h"

#include "platform/text/AttributeChangeSweep.h"
#include "platform/text/GrowingString.h"

#include <QHashFunctions>

#include <algorithm>
#include <unordered_map>

namespace zav {

// Cuts a range to a text of the given length, and the editing methods below rely on the result
// being in bounds. With length 10, {8, 5} becomes {8, 2}, {-3, 5} becomes {0, 2} and {12, 3}
// becomes {10, 0}.
TextRange clampedRange(TextRange range, qsizetype length)
{
    // A range that was not found turns into an empty one at the end of the text, which the
    // attribute edits ignore.
    if (!range.isFound())
        return {length, 0};
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), start, length);
    return {start, end - start};
}

namespace {

// How many runs on each side of a batch's window offer their records to the batch's pieces.
constexpr std::size_t neighboursShared = 32;

// A hash of the values attribute records most often differ in; equal records hash alike.
std::size_t recordHash(const AttributedString::Attributes& a)
{
    // An absent colour and a fully transparent black both hash to 0. Such clashes are harmless,
    // since the users of the hash compare the records themselves as well.
    const auto colour = [](const std::optional<QColor>& c) { return c ? quint64(c->rgba64()) : quint64(0); };
    const auto paragraph = [](const std::optional<ParagraphStyle>& p) {
        return p ? qHashMulti(0, p->headIndent, p->firstLineHeadIndent, p->headerLevel) : std::size_t(0);
    };
    return qHashMulti(0, a.font ? qHash(*a.font) : std::size_t(0), colour(a.color), colour(a.backgroundColor),
        a.link ? qHash(*a.link) : std::size_t(0), a.underlineStyle.value_or(-1), a.strikethroughStyle.value_or(-1),
        paragraph(a.paragraphStyle), a.custom.size());
}

// An absent value becomes an invalid QVariant, the same sign that assign reads as a request to
// clear.
template <typename T>
QVariant variantOf(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Returns false and leaves the target as it was when the value's type cannot be converted; an
// invalid value clears the target and counts as success.
template <typename T>
bool assign(std::optional<T>& target, const QVariant& value)
{
    if (!value.isValid()) {
        target.reset();
        return true;
    }
    if (!value.canConvert<T>())
        return false;
    target = value.value<T>();
    return true;
}

// Only a value that is present is copied, so laying one record over another can set attributes but
// not clear them.
template <typename T>
void overlay(std::optional<T>& target, const std::optional<T>& value)
{
    if (value)
        target = value;
}

// In a CR LF pair only the line feed counts as the end, so that the pair is not split between two
// paragraphs. A carriage return on its own counts, also as the last character of the text.
bool isParagraphEnd(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c == u'\n' || c == QChar::ParagraphSeparator)
        return true;
    return c == u'\r' && !(i + 1 < text.size() && text.at(i + 1) == u'\n');
}

} // namespace

// ---- Attributes ---------------------------------------------------------------------------

bool AttributedString::Attributes::isEmpty() const
{
    // A new built-in attribute has to be added here as well as in value, setValue, add and names.
    // Left out here, a record holding nothing else would be taken for empty and dropped by the
    // SharedAttributes constructor.
    return !font && !color && !backgroundColor && !paragraphStyle && !link && !underlineStyle && !underlineColor
        && !strikethroughStyle && !strikethroughColor && !baselineOffset && !glyphInfo && !attachment && custom.empty();
}

QVariant AttributedString::Attributes::value(const QString& name) const
{
    if (name == AttributeName::font)
        return variantOf(font);
    if (name == AttributeName::foregroundColor)
        return variantOf(color);
    if (name == AttributeName::backgroundColor)
        return variantOf(backgroundColor);
    if (name == AttributeName::paragraphStyle)
        return variantOf(paragraphStyle);
    if (name == AttributeName::link)
        return variantOf(link);
    if (name == AttributeName::underlineStyle)
        return variantOf(underlineStyle);
    if (name == AttributeName::underlineColor)
        return variantOf(underlineColor);
    if (name == AttributeName::strikethroughStyle)
        return variantOf(strikethroughStyle);
    if (name == AttributeName::strikethroughColor)
        return variantOf(strikethroughColor);
    if (name == AttributeName::baselineOffset)
        return variantOf(baselineOffset);
    if (name == AttributeName::glyphInfo)
        return variantOf(glyphInfo);
    if (name == AttributeName::attachment)
        return variantOf(attachment);
    const auto found = custom.find(name);
    return found == custom.end() ? QVariant() : found->second;
}

// A name that is not built in goes to the custom values, which accept any valid QVariant. The
// result is false only when a built-in attribute refuses the type.
bool AttributedString::Attributes::setValue(const QString& name, const QVariant& value)
{
    if (name == AttributeName::font)
        return assign(font, value);
    if (name == AttributeName::foregroundColor)
        return assign(color, value);
    if (name == AttributeName::backgroundColor)
        return assign(backgroundColor, value);
    if (name == AttributeName::paragraphStyle)
        return assign(paragraphStyle, value);
    if (name == AttributeName::link)
        return assign(link, value);
    if (name == AttributeName::underlineStyle)
        return assign(underlineStyle, value);
    if (name == AttributeName::underlineColor)
        return assign(underlineColor, value);
    if (name == AttributeName::strikethroughStyle)
        return assign(strikethroughStyle, value);
    if (name == AttributeName::strikethroughColor)
        return assign(strikethroughColor, value);
    if (name == AttributeName::baselineOffset)
        return assign(baselineOffset, value);
    if (name == AttributeName::glyphInfo)
        return assign(glyphInfo, value);
    if (name == AttributeName::attachment)
        return assign(attachment, value);
    if (value.isValid())
        custom[name] = value;
    else
        custom.erase(name);
    return true;
}

// Relies on an invalid value clearing a built-in attribute and erasing a custom one; removing an
// absent name changes nothing.
void AttributedString::Attributes::remove(const QString& name)
{
    setValue(name, QVariant());
}

// Where both records hold an attribute, the one from `other` wins; whatever `other` lacks stays as
// it is.
void AttributedString::Attributes::add(const Attributes& other)
{
    overlay(font, other.font);
    overlay(color, other.color);
    overlay(backgroundColor, other.backgroundColor);
    overlay(paragraphStyle, other.paragraphStyle);
    overlay(link, other.link);
    overlay(underlineStyle, other.underlineStyle);
    overlay(underlineColor, other.underlineColor);
    overlay(strikethroughStyle, other.strikethroughStyle);
    overlay(strikethroughColor, other.strikethroughColor);
    overlay(baselineOffset, other.baselineOffset);
    overlay(glyphInfo, other.glyphInfo);
    overlay(attachment, other.attachment);
    for (const auto& [name, value] : other.custom)
        custom[name] = value;
}

std::vector<QString> AttributedString::Attributes::names() const
{
    static const QString builtIn[] = {AttributeName::font, AttributeName::foregroundColor,
        AttributeName::backgroundColor, AttributeName::paragraphStyle, AttributeName::link,
        AttributeName::underlineStyle, AttributeName::underlineColor, AttributeName::strikethroughStyle,
        AttributeName::strikethroughColor, AttributeName::baselineOffset, AttributeName::glyphInfo,
        AttributeName::attachment};
    std::vector<QString> result;
    // Built-in names come first, in the fixed order of the table, and only if set. Custom entries
    // need no such test here, as setValue erases a custom name that is given an invalid value.
    for (const QString& name : builtIn)
        if (value(name).isValid())
            result.push_back(name);
    for (const auto& entry : custom)
        result.push_back(entry.first);
    return result;
}

// ---- SharedAttributes ---------------------------------------------------------------------

AttributedString::SharedAttributes::SharedAttributes(Attributes attributes)
{
    // Text without attributes costs no record. A new record starts with a count of 1, which stands
    // for this handle.
    if (!attributes.isEmpty())
        record_ = new Record{1, std::move(attributes)};
}

const AttributedString::Attributes& AttributedString::SharedAttributes::empty() noexcept
{
    static const Attributes none;
    return none;
}

void AttributedString::SharedAttributes::release(Record* record) noexcept
{
    // Strings may be handed between threads, so the last holder must see every earlier write.
    if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete record;
}

// Gives a record that this handle alone holds, so that writing to it cannot change other runs or
// other strings that shared it.
AttributedString::Attributes& AttributedString::SharedAttributes::detach()
{
    if (!record_) {
        record_ = new Record{1, Attributes{}};
    } else if (record_->references.load(std::memory_order_acquire) != 1) {
        // The copy is made before the old record is let go, because reset may drop the last
        // reference if the other holders have released theirs in the meantime.
        Record* copy = new Record{1, record_->attributes};
        reset();
        record_ = copy;
    }
    return record_->attributes;
}

// ---- AttributedString ---------------------------------------------------------------------

AttributedString::AttributedString(QString text, Attributes attributes)
    : text_(std::move(text))
{
    // An empty text has no run at all, so attributes given with it are not kept.
    if (!text_.isEmpty())
        slots_.push_back({{0, text_.size()}, SharedAttributes(std::move(attributes))});
    closeGapAtEnd();
}

// Binary search over the run starts. With runs starting at 0, 4 and 9, position 6 ends the search
// at low = 2 and gives run 1. A position outside the text gives runCount(), which callers must
// test before they use the index.
std::size_t AttributedString::runIndex(qsizetype position) const
{
    if (position < 0 || position >= text_.size())
        return runCount();
    // The first run starting after the position, less one (the first run starts at 0).
    std::size_t low = 0;
    std::size_t high = runCount();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (rangeOf(middle).location <= position)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

AttributedString::Attributes AttributedString::attributes(qsizetype position, TextRange* effectiveRange,
    std::optional<TextRange> limit) const
{
    const std::size_t i = runIndex(position);
    if (i == runCount()) {
        if (effectiveRange)
            *effectiveRange = {position, 0};
        return {};
    }
    // Neighbouring runs differ in some attribute, so one run is already the longest stretch with
    // this exact set.
    if (effectiveRange)
        *effectiveRange = limit ? intersection(rangeOf(i), *limit) : rangeOf(i);
    return *run(i).attributes;
}

// Unlike attributes(), the effective range here may span several runs: two runs {0, 4} and {4, 6}
// that differ only in colour give {0, 10} when asked for the font.
QVariant AttributedString::attribute(const QString& name, qsizetype position, TextRange* effectiveRange,
    std::optional<TextRange> limit) const
{
    const std::size_t i = runIndex(position);
    if (i == runCount()) {
        if (effectiveRange)
            *effectiveRange = {position, 0};
        return {};
    }
    const QVariant value = run(i).attributes->value(name);
    if (effectiveRange) {
        const qsizetype lower = limit ? limit->location : 0;
        const qsizetype upper = limit ? limit->end() : text_.size();
        std::size_t first = i;
        // The walk stops as soon as it reaches the limit, so a tight limit also bounds the number
        // of runs compared. The intersection below trims what the last run sticks out.
        while (first > 0 && rangeOf(first).location > lower && run(first - 1).attributes->value(name) == value)
            --first;
        std::size_t last = i;
        while (last + 1 < runCount() && rangeOf(last).end() < upper && run(last + 1).attributes->value(name) == value)
            ++last;
        const TextRange whole{rangeOf(first).location, rangeOf(last).end() - rangeOf(first).location};
        *effectiveRange = limit ? intersection(whole, *limit) : whole;
    }
    return value;
}

// Makes a run start at `position` and returns its index; runs from there on move up by one if a
// split was needed. Splitting the run {4, 6} at 7 gives {4, 3} and {7, 3}, both sharing one
// record. The halves are equal neighbours, so the caller has to finish with a merge.
std::size_t AttributedString::splitAt(qsizetype position)
{
    if (position >= text_.size())
        return runCount();
    const std::size_t i = runIndex(position);
    const TextRange range = rangeOf(i);
    if (range.location == position)
        return i;
    // With the gap directly behind run i, the second half can be written into the gap's first slot
    // without moving other runs. The reference to the head is taken only after reserveGap, which
    // may reallocate the slots.
    moveGapTo(i + 1);
    reserveGap(1);
    StoredRun& head = slots_[i]; // before the gap: it holds its text range
    head.range.length = position - range.location;
    slots_[gapStart_++] = {{position, range.end() - position}, head.attributes};
    return i + 1;
}

// Restores the rule that neighbouring runs differ, looking at runs [first, last] and one more on
// each side. Lengths 3, 4 and 2 with attributes A, B, B become 3 and 6.
void AttributedString::mergeAround(std::size_t first, std::size_t last)
{
    if (runCount() == 0)
        return;
    const std::size_t high = std::min(last + 1, runCount() - 1);
    const std::size_t low = std::min(first > 0 ? first - 1 : 0, high);
    // With the gap after them, runs [low, high] sit in slots [low, high] with their text ranges.
    moveGapTo(high + 1);
    // Compacts in place: `write` never passes `read`, so no run is overwritten before it has been
    // looked at. Adding lengths is enough for a merge because the runs are contiguous.
    std::size_t write = low;
    for (std::size_t read = low; read <= high; ++read) {
        if (slots_[read].range.length <= 0)
            continue;
        if (write > low && slots_[write - 1].attributes == slots_[read].attributes) {
            slots_[write - 1].range.length += slots_[read].range.length;
            continue;
        }
        if (write != read)
            slots_[write] = std::move(slots_[read]);
        ++write;
    }
    // The slots left behind join the gap, letting go of their records.
    for (std::size_t i = write; i <= high; ++i)
        slots_[i].attributes = SharedAttributes();
    gapStart_ = write;
}

// The common path of the edits that alter attributes but keep the rest. For {3, 4} in a single run
// {0, 10}, the splits leave {0, 3}, {3, 4} and {7, 3}, and only the middle one is changed.
template <typename Change>
void AttributedString::modify(TextRange range, Change change)
{
    range = clampedRange(range, text_.size());
    if (range.length == 0)
        return;
    const std::size_t first = splitAt(range.location);
    // This split has to come second. It adds its run behind `first`, whereas splitting at the
    // start afterwards would push the end index out by one.
    const std::size_t end = splitAt(range.end());
    for (std::size_t i = first; i < end; ++i)
        run(i).attributes.update(change);
    // The change may have made the outer runs equal to their neighbours, or runs within the range
    // equal to each other.
    mergeAround(first, end == 0 ? 0 : end - 1);
}

// Replaces the whole attribute set of the range, so attributes that are not in the new set are
// lost, unlike with addAttributes.
void AttributedString::setAttributes(TextRange range, const Attributes& attributes)
{
    range = clampedRange(range, text_.size());
    if (range.length == 0)
        return;
    const std::size_t first = splitAt(range.location);
    const std::size_t end = splitAt(range.end());
    // Dropping the old runs leaves the gap starting at `first`, so the slot written next becomes
    // run `first`.
    replaceRuns(first, end, {});
    reserveGap(1);
    slots_[gapStart_++] = {range, SharedAttributes(attributes)};
    mergeAround(first, first);
}

void AttributedString::addAttributes(TextRange range, const Attributes& attributes)
{
    modify(range, [&](Attributes& target) { target.add(attributes); });
}

void AttributedString::addAttribute(TextRange range, const QString& name, const QVariant& value)
{
    modify(range, [&](Attributes& target) { target.setValue(name, value); });
}

void AttributedString::removeAttribute(TextRange range, const QString& name)
{
    modify(range, [&](Attributes& target) { target.remove(name); });
}

void AttributedString::setFont(TextRange range, const QFont& font)
{
    modify(range, [&](Attributes& target) { target.font = font; });
}

void AttributedString::setColor(TextRange range, const QColor& color)
{
    modify(range, [&](Attributes& target) { target.color = color; });
}

void AttributedString::setParagraphStyle(TextRange range, const ParagraphStyle& style)
{
    modify(range, [&](Attributes& target) { target.paragraphStyle = style; });
}

// Applies a batch in one pass over the affected runs. The edges of the changes cut those runs into
// pieces, within each of which the set of covering changes is constant, and the rebuilt pieces
// then replace the window in a single splice.
void AttributedString::applyChanges(const std::vector<AttributeChange>& changes)
{
    AttributeChangeSweep sweep(changes, text_.size());
    if (sweep.isEmpty())
        return;
    std::vector<qsizetype> cuts = sweep.edges();
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Only the runs the changes touch, and one untouched run on each side (a changed piece may
    // merge with it), are rebuilt; the runs outside that window stay where they are, so a batch
    // over a short stretch of a long text costs what the stretch holds.
    const std::size_t firstTouched = runIndex(cuts.front());
    // The last cut is an exclusive end, so the last touched character is the one before it.
    const std::size_t lastTouched = runIndex(cuts.back() - 1);
    const std::size_t windowStart = firstTouched > 0 ? firstTouched - 1 : 0;
    const std::size_t windowEnd = std::min(runCount(), lastTouched + 2); // exclusive

    std::vector<StoredRun> result;
    // Each cut adds at most one piece to the runs of the window, so this bound avoids
    // reallocation.
    result.reserve(windowEnd - windowStart + cuts.size());
    // Two untouched runs that were neighbours stay different (runs are maximal): only pieces
    // a change touched need comparing with the run before them.
    bool lastUntouched = false;
    const auto push = [&](TextRange range, SharedAttributes&& attributes, bool untouched) {
        if (!result.empty() && !(untouched && lastUntouched) && result.back().attributes == attributes)
            result.back().range.length += range.length;
        else
            result.push_back({range, std::move(attributes)});
        lastUntouched = untouched;
    };
    // The pieces the batch gives equal attributes share one record: a styled stretch writes the
    // same few attribute sets over and over, and a record for each of its runs was most of a
    // long note's memory.
    std::unordered_map<std::size_t, std::vector<SharedAttributes>> made;
    // Records from outside the touched runs are only offered for sharing; those runs themselves
    // are not changed.
    const auto remember = [&](const SharedAttributes& attributes) {
        std::vector<SharedAttributes>& alike = made[recordHash(*attributes)];
        if (std::none_of(alike.begin(), alike.end(), [&](const SharedAttributes& known) { return known.sharesRecordWith(attributes); }))
            alike.push_back(attributes);
    };
    const auto shareMade = [&](SharedAttributes& attributes) {
        std::vector<SharedAttributes>& alike = made[recordHash(*attributes)];
        for (const SharedAttributes& known : alike) {
            // The hash only narrows the candidates, and full equality decides. On a match the
            // handle switches to the known record and lets go of the one just made.
            if (known == attributes) {
                attributes = known;
                return;
            }
        }
        alike.push_back(attributes);
    };
    // They share with the runs around the window too: a long text is styled in many batches
    // side by side, and each would otherwise make the same records afresh.
    for (std::size_t index = firstTouched > neighboursShared ? firstTouched - neighboursShared : 0; index < firstTouched; ++index)
        remember(run(index).attributes);
    for (std::size_t index = lastTouched + 1; index < std::min(runCount(), lastTouched + 1 + neighboursShared); ++index)
        remember(run(index).attributes);
    std::size_t cut = 0; // into cuts
    for (std::size_t index = windowStart; index < windowEnd; ++index) {
        StoredRun& kept = run(index);
        const TextRange runRange = rangeOf(index);
        qsizetype position = runRange.location;
        const qsizetype runEnd = runRange.end();
        while (position < runEnd) {
            // The runs are walked front to back, so the positions only grow, as the sweep
            // requires.
            sweep.moveTo(position);
            while (cut < cuts.size() && cuts[cut] <= position)
                ++cut;
            // A piece ends at the next cut or at the end of the run, whichever is first. In the
            // run {0, 10} with cuts at 3 and 7, the pieces are {0, 3}, {3, 4} and {7, 3}.
            const qsizetype pieceEnd = cut < cuts.size() ? std::min(cuts[cut], runEnd) : runEnd;
            const TextRange piece{position, pieceEnd - position};
            const bool wholeRun = piece == runRange;
            // The run's last piece takes its handle over; earlier pieces share the record.
            SharedAttributes attributes = pieceEnd == runEnd ? std::move(kept.attributes) : kept.attributes;
            if (sweep.coversPosition()) {
                sweep.applyTo(attributes);
                shareMade(attributes);
            }
            // An uncovered piece counts as untouched only if it is a complete run, since the
            // maximal-run rule says nothing about parts of runs.
            push(piece, std::move(attributes), !sweep.coversPosition() && wholeRun);
            position = pieceEnd;
        }
    }
    // The text keeps its length, so the runs behind the window do not shift. The handles in the
    // window have been moved from, and this call replaces them all.
    spliceRuns(windowStart, windowEnd, std::move(result), 0);
}

// Makes the gap begin right before run i without changing what any run means: a run that crosses
// the gap has its stored location converted. With a tail shift of 5, a run at 10 is stored as 5
// behind the gap and as 10 again in front of it.
void AttributedString::moveGapTo(std::size_t i)
{
    const std::size_t gap = gapEnd_ - gapStart_;
    if (i < gapStart_) {
        // Runs [i, gapStart_) go behind the gap, counted from the tail's shift from now on;
        // walked backwards, as the slots may overlap.
        for (std::size_t k = gapStart_; k-- > i;) {
            StoredRun& from = slots_[k];
            StoredRun& to = slots_[k + gap];
            to.range = {from.range.location - tailShift_, from.range.length};
            // With an empty gap, source and target are the same slot, so only the location is
            // converted and the handle is not moved onto itself.
            if (gap != 0)
                to.attributes = std::move(from.attributes);
        }
    } else if (i > gapStart_) {
        for (std::size_t k = gapStart_; k < i; ++k) {
            StoredRun& from = slots_[k + gap];
            StoredRun& to = slots_[k];
            to.range = {from.range.location + tailShift_, from.range.length};
            if (gap != 0)
                to.attributes = std::move(from.attributes);
        }
    }
    gapStart_ = i;
    gapEnd_ = i + gap;
}

// Moves runs `first` and later by `delta`. Putting the gap in front of them makes them exactly the
// tail, so one addition shifts them all.
void AttributedString::shiftRunsFrom(std::size_t first, qsizetype delta)
{
    if (delta == 0)
        return;
    moveGapTo(first);
    tailShift_ += delta;
}

void AttributedString::replaceRuns(std::size_t first, std::size_t end, std::vector<StoredRun>&& pieces)
{
    moveGapTo(end);
    // The gap now follows these runs, so they occupy the slots with their own indexes. Clearing
    // the handles keeps the gap from holding on to records.
    for (std::size_t i = first; i < end; ++i)
        slots_[i].attributes = SharedAttributes();
    gapStart_ = first;
    // The freed slots count towards the space needed: replacing three runs by two needs no growth.
    reserveGap(pieces.size());
    for (StoredRun& piece : pieces)
        slots_[gapStart_++] = std::move(piece);
}

// Ensures that the gap has at least `count` slots. It may reallocate, so references into slots_ do
// not survive it.
void AttributedString::reserveGap(std::size_t count)
{
    if (gapEnd_ - gapStart_ >= count)
        return;
    // A larger gap, in proportion to the list so that growing it stays rare.
    const std::size_t gap = count + slots_.size() / 8 + 16;
    const std::size_t tail = slots_.size() - gapEnd_;
    std::vector<StoredRun> grown(gapStart_ + gap + tail);
    std::move(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(gapStart_), grown.begin());
    std::move(slots_.begin() + static_cast<std::ptrdiff_t>(gapEnd_), slots_.end(),
        grown.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gap));
    slots_ = std::move(grown);
    gapEnd_ = gapStart_ + gap;
}

void AttributedString::spliceRuns(std::size_t first, std::size_t end, std::vector<StoredRun>&& pieces, qsizetype delta)
{
    // The gap goes to the end of the runs replaced, so the runs after them move by the tail's
    // shift alone, and the pieces take the replaced runs' slots in text ranges.
    moveGapTo(end);
    // The shift may change only once the gap is in place; earlier, runs crossing the gap would be
    // converted with the wrong amount.
    tailShift_ += delta;
    replaceRuns(first, end, std::move(pieces));
}

// The cheap path for typing and small deletions: the text changes and one run stretches or
// shrinks, with no run added or removed. Returns false, with nothing changed, when no single run
// can take the edit. A null `attributes` means plain text.
bool AttributedString::replaceInsideOneRun(TextRange range, QStringView text, const SharedAttributes* attributes)
{
    const qsizetype delta = text.size() - range.length;
    const auto takesTheEdit = [&](std::size_t i) {
        if (i >= runCount())
            return false;
        // The run must hold the whole range and keep at least one character. Replacing {12, 3} by
        // four characters in the run {10, 5} leaves it with length 6, while deleting all of {10,
        // 5} would leave 0 and is refused.
        const TextRange held = rangeOf(i);
        return held.location <= range.location && range.end() <= held.end() && held.length + delta > 0
            && (!attributes || run(i).attributes == *attributes);
    };
    // Plain text takes the attributes of the character before the range (else of the one at its
    // start), so only that run can take it; attributed text may also fall inside the run after.
    std::size_t i = runIndex(range.location > 0 ? range.location - 1 : 0);
    if (!takesTheEdit(i)) {
        if (!attributes || range.location == 0)
            return false;
        i = runIndex(range.location);
        if (!takesTheEdit(i))
            return false;
    }
    replaceGrowing(text_, range, text);
    // A length is stored alike on both sides of the gap, so it can be changed before the gap
    // moves.
    run(i).range.length += delta;
    shiftRunsFrom(i + 1, delta);
    return true;
}

void AttributedString::replaceCharacters(TextRange range, const QString& text)
{
    range = clampedRange(range, text_.size());
    if (range.length == 0 && text.isEmpty())
        return;
    if (replaceInsideOneRun(range, text, nullptr))
        return;
    // The attributes are looked up while the old text is still in place. At the start of the text
    // there is no character before, so those of the first character are used, or none if the text
    // is empty.
    const qsizetype source = range.location > 0 ? range.location - 1 : range.location;
    replaceCharacters(range, AttributedString(text, attributes(source)));
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& text)
{
    range = clampedRange(range, text_.size());
    if (range.length == 0 && text.isEmpty())
        return;
    if (text.runCount() == 1 && replaceInsideOneRun(range, text.text_, &text.run(0).attributes))
        return;
    // The runs the range touches, with the run before it and the run after it (the new text may
    // merge with either), are rebuilt: what they keep before the range, the new runs, what they
    // keep after it, merged where equal.
    const qsizetype length = text_.size();
    // Example: in runs {0, 4} and {4, 6}, replacing {3, 2} by three characters gives a delta of 1.
    // The pieces are {0, 3} kept, {3, 3} new and {5, 5} moved to {6, 5}, which add up to the new
    // length of 11.
    const qsizetype delta = text.length() - range.length;
    const std::size_t first = range.location > 0 ? runIndex(range.location - 1) : 0;
    const std::size_t end = range.end() < length ? runIndex(range.end()) + 1 : runCount();
    std::vector<StoredRun> pieces;
    pieces.reserve(end - first + text.runCount());
    const auto push = [&](TextRange piece, const SharedAttributes& attributes) {
        if (piece.length <= 0)
            return;
        if (!pieces.empty() && pieces.back().attributes == attributes)
            pieces.back().range.length += piece.length;
        else
            pieces.push_back({piece, attributes});
    };
    for (std::size_t i = first; i < end; ++i)
        push(intersection(rangeOf(i), {0, range.location}), run(i).attributes);
    for (std::size_t i = 0; i < text.runCount(); ++i) {
        const TextRange inserted = text.rangeOf(i);
        push({inserted.location + range.location, inserted.length}, text.run(i).attributes);
    }
    for (std::size_t i = first; i < end; ++i) {
        const TextRange tail = intersection(rangeOf(i), {range.end(), length - range.end()});
        push({tail.location + delta, tail.length}, run(i).attributes);
    }
    // The pieces are complete by now, so the old text and runs are no longer needed. Text and runs
    // must change together, since the lookups use the text's size and the runs' locations side by
    // side.
    replaceGrowing(text_, range, text.text_);
    spliceRuns(first, end, std::move(pieces), delta);
}

// Equal strings have equally many runs because neighbouring equal runs are merged. Comparing the
// counts first also keeps the three-iterator std::equal within bounds.
bool operator==(const AttributedString& a, const AttributedString& b)
{
    if (a.text_ != b.text_ || a.runCount() != b.runCount())
        return false;
    const AttributedString::Runs ours = a.runs();
    const AttributedString::Runs theirs = b.runs();
    return std::equal(ours.begin(), ours.end(), theirs.begin());
}

void AttributedString::append(const AttributedString& other)
{
    replaceCharacters({text_.size(), 0}, other);
}

AttributedString AttributedString::substring(TextRange range) const
{
    range = clampedRange(range, text_.size());
    AttributedString result;
    result.text_ = text_.mid(range.location, range.length);
    if (range.length == 0)
        return result;
    // Only the runs that overlap the range are visited. They share their records with this string,
    // and their locations are counted from the range's start: for the range {5, 4}, a part {7, 2}
    // becomes {2, 2}.
    const std::size_t first = runIndex(range.location);
    const std::size_t last = runIndex(range.end() - 1);
    result.slots_.reserve(last - first + 1);
    for (std::size_t i = first; i <= last; ++i) {
        const TextRange part = intersection(rangeOf(i), range);
        result.slots_.push_back({{part.location - range.location, part.length}, run(i).attributes});
    }
    // The slots were filled directly, so the gap's bounds are set afterwards to lie behind the
    // last run.
    result.closeGapAtEnd();
    return result;
}

// Visits the runs with their ranges cut to the requested one, until `visit` returns false. The run
// indexes are fixed at the start, so `visit` must not edit this string.
void AttributedString::enumerateAttributes(TextRange range,
    const std::function<bool(const Attributes&, TextRange)>& visit, bool reverse) const
{
    range = clampedRange(range, text_.size());
    if (range.length == 0)
        return;
    const std::size_t first = runIndex(range.location);
    const std::size_t last = runIndex(range.end() - 1);
    for (std::size_t k = 0; k <= last - first; ++k) {
        const std::size_t i = reverse ? last - k : first + k;
        if (!visit(*run(i).attributes, intersection(rangeOf(i), range)))
            return;
    }
}

void AttributedString::enumerateAttribute(const QString& name, TextRange range,
    const std::function<bool(const QVariant&, TextRange)>& visit, bool reverse) const
{
    std::vector<std::pair<QVariant, TextRange>> pieces;
    // The pieces are always collected forwards, even for a reverse visit, so that a merge only has
    // to extend the last length. Runs that differ in other attributes become one piece, and
    // stretches without the attribute are reported with an invalid value.
    enumerateAttributes(range, [&](const Attributes& attributes, TextRange part) {
        QVariant value = attributes.value(name);
        if (!pieces.empty() && pieces.back().first == value)
            pieces.back().second.length += part.length;
        else
            pieces.emplace_back(std::move(value), part);
        return true;
    });
    if (reverse)
        std::reverse(pieces.begin(), pieces.end());
    for (const auto& [value, part] : pieces)
        if (!visit(value, part))
            return;
}

// Widens a range to whole paragraphs, with the closing separator included. For the text
// "ab\r\ncd", the range {1, 1} gives {0, 4} and the empty range {4, 0} gives {4, 2}.
TextRange AttributedString::paragraphRange(const QString& text, TextRange range)
{
    range = clampedRange(range, text.size());
    qsizetype start = range.location;
    while (start > 0 && !isParagraphEnd(text, start - 1))
        --start;
    qsizetype end = range.end();
    // A range ending just after a separator already ends at a paragraph boundary, unless empty.
    if (range.length == 0 || !isParagraphEnd(text, end - 1)) {
        while (end < text.size() && !isParagraphEnd(text, end))
            ++end;
        if (end < text.size())
            end += (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n') ? 2 : 1;
    }
    return {start, end - start};
}

// Lists the paragraphs whose characters disagree on the paragraph style, each with the first style
// found in it. A paragraph with no style at all, or with one style throughout, is left out.
std::vector<std::pair<TextRange, ParagraphStyle>> AttributedString::paragraphStyleFixes(TextRange range) const
{
    std::vector<std::pair<TextRange, ParagraphStyle>> fixes;
    const TextRange whole = paragraphRange(text_, range);
    qsizetype start = whole.location;
    while (start < whole.end()) {
        const TextRange paragraph = paragraphRange(text_, {start, 0});
        std::optional<ParagraphStyle> first;
        bool uniform = true;
        enumerateAttributes(paragraph, [&](const Attributes& attributes, TextRange) {
            if (!first) {
                if (attributes.paragraphStyle)
                    first = attributes.paragraphStyle;
                else
                    uniform = false; // characters before the first style must receive it
                return true;
            }
            if (attributes.paragraphStyle != first)
                uniform = false;
            return true;
        });
        if (first && !uniform)
            fixes.emplace_back(paragraph, *first);
        // Moves on by at least one character, so the loop ends even if a paragraph came back
        // empty.
        start = paragraph.end() > start ? paragraph.end() : start + 1;
    }
    return fixes;
}

void AttributedString::fixAttributes(TextRange range)
{
    // The list is complete before the first style is set, and setting styles moves no characters,
    // so its ranges stay valid throughout.
    for (const auto& [paragraph, style] : paragraphStyleFixes(range))
        setParagraphStyle(paragraph, style);
}

} // namespace zav
