/*
 * Colours text by author through foreground rendering attributes on the view's layout, leaving the
 * stored text untouched. schedule folds requests into one deferred paint; paint turns the runs
 * near the viewport into strokes, takes code blocks out, adds underpaint and dimming, and hands
 * the list to applyStrokes, which writes only the difference from onScreen_. Between paints
 * followEdit moves onScreen_ along with the text and grows dirty_, the stretch whose colours must
 * be checked again. Scheduling, painting and destruction belong on the main thread.
 */
#include "authorship/AuthorshipPainter.h"

#include "authorship/Author.h"
#include "authorship/AuthorMarksTarget.h"
#include "platform/MainActor.h"
#include "platform/TextParagraphs.h"
#include "platform/text/TextView.h"
#include "shared/PerfSignposter.h"
#include "shared/RangeFunctions.h"
#include "themes/MarkerColors.h"
#include "themes/SystemColors.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zav {

// A valid colour stored under this key is taken by appendStroke as the text's own colour; the
// alpha of the shown colour relative to it tells how far the text is faded.
const QString AuthorshipPainter::stashedColorKey = QStringLiteral("zavFocusStashedColor");

namespace {

// Ranges are half-open: touching ones such as 0..5 and 5..8 do not meet, and an empty range meets
// nothing.
bool meets(TextRange a, TextRange b) { return std::max(a.location, b.location) < std::min(a.end(), b.end()); }

// Sorted, merged union of ranges.
std::vector<TextRange> unionOf(std::vector<TextRange> ranges)
{
    std::erase_if(ranges, [](TextRange r) { return r.length <= 0; });
    std::sort(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    std::vector<TextRange> merged;
    for (TextRange r : ranges) {
        // Touching ranges join too: 0..5 and 5..8 become 0..8.
        if (!merged.empty() && r.location <= merged.back().end())
            merged.back().length = std::max(merged.back().end(), r.end()) - merged.back().location;
        else
            merged.push_back(r);
    }
    return merged;
}

// The maximal pieces of `range` outside a sorted, merged union.
std::vector<TextRange> minus(TextRange range, const std::vector<TextRange>& covered)
{
    // `at` is the start of what is still unhandled. Taking 3..7 out of 0..10 leaves 0..3 and
    // 7..10. The early break relies on the union being sorted.
    std::vector<TextRange> pieces;
    qsizetype at = range.location;
    for (TextRange c : covered) {
        if (c.end() <= at)
            continue;
        if (c.location >= range.end())
            break;
        if (c.location > at)
            pieces.push_back({at, c.location - at});
        at = std::max(at, c.end());
    }
    if (at < range.end())
        pieces.push_back({at, range.end() - at});
    return pieces;
}

// The maximal pieces of `range` inside a sorted, merged union.
std::vector<TextRange> within(TextRange range, const std::vector<TextRange>& covered)
{
    std::vector<TextRange> pieces;
    for (TextRange c : covered) {
        const TextRange part = intersection(range, c);
        if (part.length > 0)
            pieces.push_back(part);
    }
    return pieces;
}

void sortByLocation(std::vector<AuthorshipPainter::Stroke>& strokes)
{
    const auto before = [](const auto& a, const auto& b) { return a.range.location < b.range.location; };
    // Strokes mostly come in order already; checking is far cheaper than sorting again.
    if (!std::is_sorted(strokes.begin(), strokes.end(), before))
        std::stable_sort(strokes.begin(), strokes.end(), before);
}

// Whether a grapheme boundary certainly lies between two units: below U+0300 there are no
// combining, joining or prepended marks, so only CR LF holds together.
bool isPlainBoundary(QChar before, QChar after)
{
    return before.unicode() < 0x300 && after.unicode() < 0x300 && !(before == u'\r' && after == u'\n');
}

// Calls `visit` with each composed character sequence of `range` in order, the range's start
// counting as a boundary. Only the stretches between certain boundaries go through the boundary
// finder, which costs far more per unit than plain prose needs.
template <typename Visit>
void forEachSequence(QStringView text, TextRange range, Visit&& visit)
{
    qsizetype at = range.location;
    const qsizetype end = range.end();
    while (at < end) {
        // In "a", "e", U+0301, "b" the "a" is visited alone. The other three units form one
        // stretch, because a unit from U+0300 upwards makes the boundaries on both its sides
        // uncertain; the finder then splits the stretch into the accented "e" and "b". A `visit`
        // that returns false ends the whole walk.
        qsizetype stop = at + 1;
        while (stop < end && !isPlainBoundary(text[stop - 1], text[stop]))
            ++stop;
        if (stop - at == 1) {
            if (!visit(TextRange{at, 1}))
                return;
            at = stop;
            continue;
        }
        const QStringView part = text.sliced(at, stop - at);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part.data(), part.size());
        qsizetype start = 0;
        for (qsizetype next = finder.toNextBoundary(); next != -1 && next <= part.size(); next = finder.toNextBoundary()) {
            if (next > start && !visit(TextRange{at + start, next - start}))
                return;
            start = next;
        }
        at = stop;
    }
}

// With lineBreaksCount any white space is blank; without it only space and tab are, so chunksUpTo
// does not cut at other white space.
bool isAll(QStringView text, TextRange r, bool lineBreaksCount)
{
    for (qsizetype i = r.location; i < r.end(); ++i) {
        const QChar c = text[i];
        const bool blank = c == u' ' || c == u'\t' || (lineBreaksCount && c.isSpace());
        if (!blank)
            return false;
    }
    return true;
}

// Names are compared in composed form, so an accented letter typed as one character or as letter
// plus mark gives the same name. Two absent names are equal, while an absent and an empty one
// differ.
bool sameName(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->normalized(QString::NormalizationForm_C) == b->normalized(QString::NormalizationForm_C);
}

QColor colorOf(const QVariant& value)
{
    return value.canConvert<QColor>() ? value.value<QColor>() : QColor();
}

} // namespace

// Tasks posted by schedule hold only a weak pointer to self_. It expires with the painter, so a
// paint that is still waiting then returns without touching the destroyed object.
AuthorshipPainter::AuthorshipPainter()
    : self_(std::make_shared<AuthorshipPainter*>(this))
{
}

AuthorshipPainter::~AuthorshipPainter()
{
    assertMainActor("AuthorshipPainter::~AuthorshipPainter");
}

// Resolves the theme's colours once per paint. The gradient is sampled at 48 positions, 0/47 to
// 47/47, which gradientStrokes indexes by step instead of mixing a colour for each stroke.
AuthorshipPainter::Palette AuthorshipPainter::palette(const Theme& theme)
{
    Palette p;
    p.ai = theme.aiColors();
    p.reference = theme.referenceColor();
    p.human = theme.humanColor();
    for (int step = 0; step <= 47; ++step)
        p.gradient.push_back(gradientColor(p.ai, step / 47.0));
    p.text = SystemColors::text().resolved(DrawingAppearance::light);
    const MarkerColors markers = MarkerColors::of(theme, theme.drawingAppearance());
    p.markers = {markers.hidden, markers.revealed};
    return p;
}

// Asks for one paint, posted for later. While it waits, further calls are dropped together with
// their sources; the source kept is called only when the paint runs, so it can deliver the runs as
// they are by then. A disabled painter that still has strokes on screen must paint once more to
// erase them, which is why hasPainted_ is part of the first check.
void AuthorshipPainter::schedule(TextView& view, RunSource source)
{
    assertMainActor("AuthorshipPainter::schedule");
    if (!isEnabled && !hasPainted_ && underpaint.empty() && dim.empty())
        return;
    if (isScheduled_)
        return;
    isScheduled_ = true;
    std::weak_ptr<AuthorshipPainter*> painter = self_;
    QPointer<TextView> weakView(&view);
    postToMainBehindPaints([painter, weakView, source = std::move(source)] {
        const auto alive = painter.lock();
        if (!alive)
            return;
        AuthorshipPainter& self = **alive;
        // Reset before the view is checked; otherwise a view destroyed in the meantime would block
        // later requests for good.
        self.isScheduled_ = false;
        if (!weakView)
            return;
        self.paint(*weakView, source ? source() : std::vector<AuthorRun>{});
    });
}

std::optional<TextRange> AuthorshipPainter::viewportRange(const TextView& view)
{
    TextLayoutManager& layout = view.layoutManager();
    if (layout.layoutCount() == 0)
        return std::nullopt;
    // The laid-out range holds whole paragraphs, and one paragraph may be the whole note: keep
    // the lines the view shows, so the paint window follows the screen.
    const TextRange laidOut = layout.viewportRange();
    const double top = std::max(0.0, view.documentOffset().y());
    const double bottom = top + std::max(0, view.viewport()->height());
    const qsizetype first = layout.characterIndexForPoint(QPointF(0, top));
    const qsizetype last = layout.characterIndexForPoint(QPointF(layout.containerWidth(), bottom));
    // The points may lie outside the laid-out text, so both ends are clamped to it. std::clamp
    // needs its upper bound not below the lower one, hence the inner max.
    const qsizetype start = std::clamp(first, laidOut.location, std::max(laidOut.location, laidOut.end()));
    const qsizetype end = std::clamp(last, start, std::max(start, laidOut.end()));
    return TextRange{start, end - start};
}

TextRange AuthorshipPainter::paintRange(std::optional<TextRange> viewport, qsizetype textLength)
{
    if (!viewport)
        return {0, textLength};
    // The margin is at least 2000 units on each side, or one viewport length if that is more. In a
    // text of 10000 units a viewport of 5000..5800 gives 3000..7800, so small scrolls find their
    // colours already painted.
    const qsizetype margin = std::max<qsizetype>(2000, viewport->length);
    const qsizetype start = std::clamp<qsizetype>(viewport->location - margin, 0, textLength);
    const qsizetype end = std::clamp<qsizetype>(viewport->end() + margin, start, textLength);
    return {start, end - start};
}

TextRange AuthorshipPainter::paintRange(const TextView& view, qsizetype textLength)
{
    return paintRange(viewportRange(view), textLength);
}

std::optional<TextRange> AuthorshipPainter::changedRange(const std::vector<Stroke>& oldStrokes,
                                                         const std::vector<Stroke>& newStrokes, TextRange viewport)
{
    if (oldStrokes == newStrokes)
        return std::nullopt;
    // Colours are compared by value; each stroke's key is computed once.
    using Key = std::tuple<qsizetype, qsizetype, quint64>;
    auto keys = [](const std::vector<Stroke>& strokes) {
        std::vector<Key> result;
        result.reserve(strokes.size());
        for (const Stroke& s : strokes)
            result.emplace_back(s.range.location, s.range.length, quint64(s.color.rgba64()) ^ (quint64(s.color.spec()) << 60));
        std::sort(result.begin(), result.end());
        // The set difference counts repeated keys, so a stroke listed twice on one side would
        // otherwise show up as a change.
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    };
    const std::vector<Key> a = keys(oldStrokes), b = keys(newStrokes);
    std::vector<Key> difference;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(difference));
    std::optional<TextRange> changed;
    for (const Key& k : difference) {
        const TextRange part = intersection({std::get<0>(k), std::get<1>(k)}, viewport);
        if (part.length <= 0)
            continue;
        if (!changed) {
            changed = part;
        } else {
            const qsizetype start = std::min(changed->location, part.location);
            changed = TextRange{start, std::max(changed->end(), part.end()) - start};
        }
    }
    return changed;
}

// Colours a range piece by piece, following the attribute runs of the stored text, because the
// text's own colour decides whether and how strongly a piece is drawn. Neighbouring pieces that
// end up with the same colour are joined, but only within one call.
void AuthorshipPainter::appendStroke(const TextStorage& storage, TextRange range, const QColor& color, const Palette& palette,
                                     std::vector<Stroke>& result)
{
    std::vector<Stroke> own;
    const QColor textColor = palette.text.isValid() ? palette.text : SystemColors::text().resolved(DrawingAppearance::light);
    qsizetype at = range.location;
    while (at < range.end()) {
        TextRange effective;
        const AttributedString::Attributes attributes = storage.attributes(at, &effective);
        const TextRange run = intersection(range, effective.length > 0 ? effective : TextRange{at, 1});
        // Should the storage report an empty or unsuitable range, a single unit is taken, so `at`
        // advances in each round and the loop ends.
        const TextRange piece = run.length > 0 && run.location == at ? run : TextRange{at, 1};
        at = piece.end();
        const QColor shown = attributes.color.value_or(textColor);
        const auto stashed = attributes.custom.find(stashedColorKey);
        const bool hasStash = stashed != attributes.custom.end() && colorOf(stashed->second).isValid();
        const QColor base = hasStash ? colorOf(stashed->second) : shown;
        // Text that is all but transparent by its own colour stays so; a stroke would make it
        // visible.
        if (base.alphaF() <= 0.01)
            continue;
        // Text in one of the two marker colours keeps that colour whoever wrote it.
        if (base == palette.markers[0] || base == palette.markers[1])
            continue;
        QColor stroke = color;
        if (hasStash && base.alphaF() > 0) {
            // Carries the fading over to the stroke: own alpha 1.0 shown at 0.3 gives a ratio of
            // 0.3, so an opaque author colour is drawn at alpha 0.3.
            const double ratio = shown.alphaF() / base.alphaF();
            if (ratio < 0.999)
                stroke.setAlphaF(float(stroke.alphaF() * ratio));
        }
        if (!own.empty() && own.back().range.end() == piece.location && own.back().color == stroke)
            own.back().range.length += piece.length;
        else
            own.push_back({piece, stroke});
    }
    result.insert(result.end(), own.begin(), own.end());
}

namespace {

// The chunks of a paragraph up to the one that reaches `limit`: the ones after it are never
// needed by a paint, and a paragraph may be far longer than the window.
std::vector<TextRange> chunksUpTo(QStringView text, TextRange paragraph, qsizetype limit)
{
    // A chunk closes at the first space or tab that has at least 88 sequences before it in the
    // chunk, and includes that blank. With blanks at 40 and 90 the first chunk is 0..91 and
    // counting starts again at 91. Cutting begins at the paragraph's start and not at the
    // window's, so the chunks and their gradients stay put while the view scrolls.
    std::vector<TextRange> chunks;
    qsizetype chunkStart = paragraph.location;
    int count = 0;
    forEachSequence(text, paragraph, [&](TextRange sequence) {
        if (count >= 88 && isAll(text, sequence, false)) {
            chunks.push_back({chunkStart, sequence.end() - chunkStart});
            chunkStart = sequence.end();
            count = 0;
            return chunkStart < limit;
        }
        ++count;
        return true;
    });
    // The rest of the paragraph forms the last chunk, even if it is short. An empty paragraph
    // still yields one empty chunk, so the list is never empty.
    if ((chunkStart < paragraph.end() && chunkStart < limit) || chunks.empty())
        chunks.push_back({chunkStart, paragraph.end() - chunkStart});
    return chunks;
}

} // namespace

std::vector<TextRange> AuthorshipPainter::chunkRanges(QStringView text, TextRange paragraph)
{
    return chunksUpTo(text, paragraph, paragraph.end());
}

QColor AuthorshipPainter::gradientColor(const std::vector<QColor>& colors, double position)
{
    if (colors.empty())
        return SystemColors::text().resolved(DrawingAppearance::light);
    if (colors.size() == 1)
        return colors.front();
    // The colours are spread evenly over 0..1. With three of them, position 0.75 gives p = 1.5, k
    // = 1 and t = 0.5, halfway between the second and the third. At position 1 the min keeps k + 1
    // inside the list and t becomes 1, which gives the last colour.
    const double p = std::clamp(position, 0.0, 1.0) * double(colors.size() - 1);
    const std::size_t k = std::min(colors.size() - 2, std::size_t(std::floor(p)));
    const double t = p - double(k);
    if (!colors[k].isValid() || !colors[k + 1].isValid())
        return colors[k];
    const QColor a = colors[k].toRgb();
    const QColor b = colors[k + 1].toRgb();
    auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// Spreads the 48 steps over one piece, from its first sequence to its last non-blank one. With n =
// 3 the steps are 0, 24 and 47; with n = 95 about two sequences share a step and become one
// stroke. Each shown sequence keeps its index in the whole piece, so its colour does not depend on
// where the window begins.
void AuthorshipPainter::gradientStrokes(const TextStorage& storage, TextRange piece, TextRange window, const Palette& palette,
                                        std::vector<Stroke>& result)
{
    const QString& text = storage.string();
    // The steps are counted over the whole piece, trailing blanks left out; only the sequences
    // inside the window are gathered.
    std::size_t count = 0, blankTail = 0;
    std::vector<std::pair<std::size_t, TextRange>> shown;
    forEachSequence(text, piece, [&](TextRange sequence) {
        blankTail = isAll(text, sequence, true) ? blankTail + 1 : 0;
        if (meets(sequence, window))
            shown.emplace_back(count, sequence);
        ++count;
        return true;
    });
    const std::size_t n = count - blankTail;
    // Trailing blanks lie beyond the last step: their index would give a step above 47, outside
    // the gradient, so they are dropped.
    while (!shown.empty() && shown.back().first >= n)
        shown.pop_back();
    if (n == 0 || shown.empty())
        return;
    const double d = std::max<double>(1, double(n) - 1);
    auto stepOf = [&](std::size_t i) { return long(std::round(47.0 * double(i) / d)); };
    std::size_t i = 0;
    while (i < shown.size()) {
        const long step = stepOf(shown[i].first);
        TextRange joined = shown[i].second;
        std::size_t j = i + 1;
        while (j < shown.size() && stepOf(shown[j].first) == step) {
            joined.length = shown[j].second.end() - joined.location;
            ++j;
        }
        const TextRange visible = intersection(joined, window);
        if (visible.length > 0)
            appendStroke(storage, visible,
                         palette.gradient.size() == 48 ? palette.gradient[step] : gradientColor(palette.ai, double(step) / 47.0),
                         palette, result);
        i = j;
    }
}

// Turns the runs that reach into the window into strokes. Human runs without a name, or with the
// local user's name, stay uncoloured; if the local user has no name, all named human runs are
// coloured. The binary search and the break both rely on the runs being sorted and not
// overlapping.
std::vector<AuthorshipPainter::Stroke> AuthorshipPainter::runStrokes(const std::vector<AuthorRun>& runs,
                                                                     const TextStorage& storage, TextRange window,
                                                                     const Palette& palette, const Author& me)
{
    std::vector<Stroke> strokes;
    const QString& text = storage.string();
    const qsizetype length = text.size();
    // Runs are sorted: skip those wholly before the window by binary search.
    auto it = std::partition_point(runs.begin(), runs.end(),
                                   [&](const AuthorRun& r) { return r.range.end() <= window.location; });
    for (; it != runs.end(); ++it) {
        const AuthorRun& run = *it;
        const TextRange range{qsizetype(run.range.location), qsizetype(run.range.length)};
        if (range.end() <= window.location)
            continue;
        if (range.location >= window.end())
            break;
        if (run.author.kind == Author::Kind::human) {
            if (!run.author.name || (me.name && sameName(me.name, run.author.name)))
                continue;
        }
        // A run that does not fit the current text is skipped whole, not clipped.
        if (range.location < 0 || range.end() > length)
            continue;
        // Several colours make a gradient and none leaves the run unpainted. A single colour takes
        // the plain path below, like the other kinds.
        if (run.author.kind == Author::Kind::ai && palette.ai.size() != 1) {
            if (palette.ai.empty())
                continue;
            qsizetype at = range.location;
            while (at < range.end()) {
                const TextRange paragraph = TextParagraphs::paragraphRange(text, at);
                const TextRange part = intersection(paragraph, range);
                if (part.length <= 0)
                    break;
                if (meets(part, window)) {
                    // A piece outside the window paints nothing: it is not segmented at all.
                    for (TextRange chunk : chunksUpTo(text, paragraph, window.end())) {
                        // The gradient spans the part of the chunk that the run covers: a run on
                        // 20..50 of a chunk 0..91 goes through all its colours within 20..50.
                        const TextRange piece = intersection(chunk, part);
                        if (piece.length > 0 && meets(piece, window))
                            gradientStrokes(storage, piece, window, palette, strokes);
                    }
                }
                at = paragraph.end();
            }
            continue;
        }
        const QColor color = run.author.kind == Author::Kind::ai ? palette.ai.front()
                           : run.author.kind == Author::Kind::reference ? palette.reference
                                                                       : palette.human;
        const TextRange slice = intersection(range, window);
        if (slice.length > 0)
            appendStroke(storage, slice, color, palette, strokes);
    }
    return strokes;
}

// Cuts the blocks out of the strokes: a stroke crossing a block is split in two, and one wholly
// inside disappears.
std::vector<AuthorshipPainter::Stroke> AuthorshipPainter::removingCode(const std::vector<Stroke>& strokes,
                                                                       const std::vector<TextRange>& blocks)
{
    const std::vector<TextRange> covered = unionOf(blocks);
    std::vector<Stroke> result;
    for (const Stroke& s : strokes)
        for (TextRange piece : minus(s.range, covered))
            result.push_back({piece, s.color});
    return result;
}

// Adds the extra strokes only where no given stroke lies, so authorship colours win. A stroke on
// 5..10 and an extra on 0..20 give the extra's colour on 0..5 and 10..20. Extras are cut at the
// end of the text.
std::vector<AuthorshipPainter::Stroke> AuthorshipPainter::underlay(std::vector<Stroke> strokes, const std::vector<Stroke>& extra,
                                                                   qsizetype textLength)
{
    std::vector<TextRange> ranges;
    for (const Stroke& s : strokes)
        ranges.push_back(s.range);
    const std::vector<TextRange> covered = unionOf(std::move(ranges));
    for (const Stroke& e : extra) {
        const TextRange clipped{e.range.location, std::min(e.range.end(), textLength) - e.range.location};
        if (clipped.length <= 0)
            continue;
        for (TextRange piece : minus(clipped, covered))
            strokes.push_back({piece, e.color});
    }
    sortByLocation(strokes);
    return strokes;
}

// Halves the alpha of strokes inside the dimmed ranges, then uses underlay to give the dim colour
// to dimmed text that has no stroke. A stroke on 0..10 with dimming on 6..12 stays full on 0..6,
// is half as strong on 6..10, and 10..12 takes the dim colour.
std::vector<AuthorshipPainter::Stroke> AuthorshipPainter::applyingDim(const std::vector<Stroke>& strokes,
                                                                      const std::vector<Stroke>& dimStrokes, qsizetype textLength)
{
    std::vector<TextRange> ranges;
    for (const Stroke& d : dimStrokes)
        ranges.push_back({d.range.location, std::min(d.range.end(), textLength) - d.range.location});
    const std::vector<TextRange> dimmed = unionOf(std::move(ranges));
    std::vector<Stroke> result;
    for (const Stroke& s : strokes) {
        const std::vector<TextRange> inside = within(s.range, dimmed);
        if (inside.empty()) {
            result.push_back(s);
            continue;
        }
        QColor half = s.color;
        half.setAlphaF(float(s.color.alphaF() * 0.5));
        for (TextRange piece : inside)
            result.push_back({piece, half});
        for (TextRange piece : minus(s.range, dimmed))
            result.push_back({piece, s.color});
    }
    return underlay(std::move(result), dimStrokes, textLength);
}

// Moves the strokes on screen along with an edit. `range` is the edited stretch after the edit.
// Replacing 2 units at 10 by 5 comes as range 10..15 with a change of 3, so oldEnd is 12 and
// newEnd 15; a stroke on 8..20 becomes 8..10 and 15..23. The new text gets no stroke and is added
// to dirty_ instead.
void AuthorshipPainter::followEdit(TextRange range, qsizetype changeInLength)
{
    const qsizetype location = range.location;
    const qsizetype oldEnd = location + range.length - changeInLength;
    const qsizetype newEnd = range.end();
    // These carry the ends of an earlier dirty range over to the new positions. An end inside the
    // replaced text snaps outwards, a start to `location` and an end to newEnd, so the merged
    // range covers both edits.
    auto mapStart = [&](qsizetype x) { return x < location ? x : x >= oldEnd ? x + changeInLength : location; };
    auto mapEnd = [&](qsizetype x) { return x <= location ? x : x >= oldEnd ? x + changeInLength : newEnd; };
    std::vector<Stroke> moved;
    moved.reserve(onScreen_.size() + 1);
    for (const Stroke& s : onScreen_) {
        if (s.range.location < location)
            moved.push_back({{s.range.location, std::min(s.range.end(), location) - s.range.location}, s.color});
        if (s.range.end() > oldEnd) {
            const qsizetype from = std::max(s.range.location, oldEnd);
            moved.push_back({{from + changeInLength, s.range.end() - from}, s.color});
        }
    }
    onScreen_ = std::move(moved);
    TextRange touched{location, newEnd - location};
    if (dirty_) {
        const qsizetype start = std::min(mapStart(dirty_->location), location);
        touched = {start, std::max(mapEnd(dirty_->end()), newEnd) - start};
    }
    dirty_ = touched;
}

void AuthorshipPainter::clearAll(TextView& view)
{
    // Only this painter writes foreground rendering colours: find the span where they lie and
    // clear just that, never the whole document.
    TextLayoutManager& layout = view.layoutManager();
    const qsizetype length = view.textStorage().length();
    qsizetype first = -1, last = -1;
    // The first pass stops at the first coloured run; the second starts from the last unit and
    // takes the first one it meets as the end. Without a coloured run nothing is removed.
    layout.enumerateRenderingAttributes(0, [&](const AttributedString::Attributes& a, TextRange r) {
        if (!a.color)
            return true;
        first = r.location;
        return false;
    });
    if (first < 0)
        return;
    layout.enumerateRenderingAttributes(std::max<qsizetype>(0, length - 1), [&](const AttributedString::Attributes& a, TextRange r) {
        if (!a.color)
            return true;
        last = r.end();
        return false;
    }, true);
    if (last > first)
        layout.removeRenderingAttribute({first, last - first}, AttributeName::foregroundColor);
}

// Brings the view's colours from onScreen_ to `strokes` and returns the merged ranges it
// recoloured. The order matters: a change of view resets the state, then the edited stretch is
// taken out of onScreen_, and only then are old and new strokes compared. Afterwards onScreen_
// must describe what was really written, because the next call trusts it.
std::vector<TextRange> AuthorshipPainter::applyStrokes(TextView& view, const std::vector<Stroke>& strokes)
{
    std::vector<TextRange> changed;
    auto touch = [&](TextRange r) { changed.push_back(r); };
    // The overlay writes are collected and made in one pass: a screenful holds thousands of
    // strokes, and one write each would shift the overlay's runs thousands of times.
    // The strokes use a few colours: each gets one record that all its writes share.
    std::vector<AttributedString::AttributeChange> writes;
    writes.reserve(onScreen_.size() + strokes.size() + 1);
    std::unordered_map<quint64, AttributedString::SharedAttributes> records;
    auto uncolour = [&](TextRange r) { writes.push_back({r, {}, {AttributeName::foregroundColor}}); };
    auto colour = [&](TextRange r, const QColor& c) {
        AttributedString::SharedAttributes& record = records[c.rgba64()];
        if (record->color != c) {
            AttributedString::Attributes coloured;
            coloured.color = c;
            record = std::move(coloured);
        }
        writes.push_back({r, record, {}});
    };
    TextLayoutManager& layout = view.layoutManager();
    const TextStorage& storage = view.textStorage();
    const bool known = paintedView_ == &view;
    if (!known) {
        // What is known about the screen belongs to the previous view. Its colours are removed if
        // it still exists, and the new view starts with no strokes and no dirty range.
        if (paintedView_)
            clearAll(*paintedView_);
        if (!strokes.empty() || hasPainted_)
            touch({0, view.textStorage().length()});
        paintedView_ = &view;
        onScreen_.clear();
        dirty_.reset();
        storageObserver_ = view.textStorage().observeEdits([this](const TextStorageEdit& edit) {
            // Edits that change only attributes move no text, so the stroke positions stay valid.
            if (edit.mask & EditedCharacters)
                followEdit(edit.range, edit.changeInLength);
        });
    }
    if (dirty_) {
        // What the edits touched may hold colours the moved strokes do not describe. Only what
        // of it still holds a colour is cleared and drawn again: typed text has none, and a
        // stretch whose colours do not change keeps its layout.
        const TextRange touched{dirty_->location, std::min(dirty_->end(), storage.length()) - dirty_->location};
        if (touched.length > 0)
            layout.enumerateRenderingAttributes(touched.location, [&](const AttributedString::Attributes& a, TextRange r) {
                if (r.location >= touched.end())
                    return false;
                const TextRange part = intersection(r, touched);
                if (a.color && part.length > 0) {
                    uncolour(part);
                    touch(part);
                }
                return true;
            });
        // The strokes lose their part in the dirty stretch. One that reached into it no longer
        // equals its new form, so the comparison below writes the new stroke again in full,
        // including the part just cleared.
        std::vector<Stroke> outside;
        for (const Stroke& s : onScreen_)
            for (TextRange piece : minus(s.range, {*dirty_}))
                outside.push_back({piece, s.color});
        onScreen_ = std::move(outside);
        dirty_.reset();
    }
    // Needs a list sorted by location: the search finds the first stroke with the same start, and
    // the loop tries all that share it.
    auto contains = [](const std::vector<Stroke>& sorted, const Stroke& s) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), s, [](const Stroke& a, const Stroke& b) {
            return a.range.location < b.range.location;
        });
        for (; it != sorted.end() && it->range.location == s.range.location; ++it)
            if (*it == s)
                return true;
        return false;
    };
    std::vector<Stroke> sortedNew = strokes;
    sortByLocation(sortedNew);
    sortByLocation(onScreen_);
    // A repaint that changes no stroke (a scroll within the window, a caret move) writes only
    // what edits touched.
    if (sortedNew == onScreen_) {
        layout.applyRenderingChanges(writes);
        return unionOf(std::move(changed));
    }
    // Old strokes are cleared before new ones are coloured, as both may cover the same text. If a
    // stroke 0..5 becomes 0..8, 0..5 is cleared first and then 0..8 is coloured; in the other
    // order the start would lose its colour.
    for (const Stroke& s : onScreen_)
        if (!contains(sortedNew, s)) {
            uncolour(s.range);
            touch(s.range);
        }
    for (const Stroke& s : sortedNew) {
        if (contains(onScreen_, s))
            continue;
        if (const std::optional<TextRange> range = storage.textRange(s.range.location, s.range.length)) {
            colour(*range, s.color);
            touch(*range);
        }
    }
    layout.applyRenderingChanges(writes);
    // Only strokes that fit the text were written. Recording the others too would make the next
    // comparison take them for painted.
    onScreen_.clear();
    for (const Stroke& s : sortedNew)
        if (storage.textRange(s.range.location, s.range.length))
            onScreen_.push_back(s);
    return unionOf(std::move(changed));
}

void AuthorshipPainter::paint(TextView& view, const std::vector<AuthorRun>& runs)
{
    assertMainActor("AuthorshipPainter::paint");
    PerfInterval interval(QStringLiteral("AuthorshipPainter.paint"));
    TextLayoutManager& layout = view.layoutManager();
    const TextStorage& storage = view.textStorage();
    const qsizetype length = storage.length();
    // Kept aside because painted_ and paintedLength_ are overwritten before the end of this method
    // compares against them.
    const std::vector<Stroke> oldStrokes = painted_;
    const qsizetype oldLength = paintedLength_;
    const TextRange window = paintRange(view, length);

    std::vector<Stroke> strokes;
    const Palette colors = palette(theme);
    const Author me = Author::current();
    // With painting disabled the list stays empty here, and applyStrokes then removes the
    // authorship colours still on screen. Underpaint and dimming are added below in either case.
    if (isEnabled && !runs.empty() && length >= 1)
        strokes = runStrokes(runs, storage, window, colors, me);

    // Marks and the strokes they replace lie in the window: only the code there is read (a long
    // note holds thousands of code spans, and each paint follows a key).
    std::vector<TextRange> blocks;
    for (TextRange r : code) {
        if (r.location < 0 || r.length < 0 || r.end() > length || intersection(r, window).length <= 0)
            continue;
        const QStringView content = QStringView(storage.string()).sliced(r.location, r.length);
        // Only code that spans a line break counts as a block; inline code keeps its authorship
        // strokes.
        if (std::any_of(content.begin(), content.end(), TextParagraphs::isLineTerminator))
            blocks.push_back(r);
    }
    std::vector<Stroke> marks;
    if (isEnabled && !blocks.empty()) {
        // The same choice as in runStrokes: unnamed human text and the local user's own text get
        // no mark.
        const auto meFilter = [&](const AuthorRun& run) {
            if (run.author.kind != Author::Kind::human)
                return true;
            return run.author.name && !(me.name && sameName(me.name, run.author.name));
        };
        for (const AuthorRun& run : runs) {
            if (!meFilter(run))
                continue;
            const TextRange slice = intersection({qsizetype(run.range.location), qsizetype(run.range.length)}, window);
            if (slice.length <= 0)
                continue;
            // Marks have one flat colour, so for ai only the first of its colours is used, even
            // when its text is painted as a gradient.
            QColor color;
            if (run.author.kind == Author::Kind::ai) {
                if (colors.ai.empty())
                    continue;
                color = colors.ai.front();
            } else {
                color = run.author.kind == Author::Kind::reference ? colors.reference : colors.human;
            }
            for (TextRange block : blocks) {
                const TextRange part = intersection(slice, block);
                if (part.length > 0)
                    marks.push_back({part, color});
            }
        }
        sortByLocation(marks);
        strokes = removingCode(strokes, blocks);
    }
    // Only a view that draws marks itself gets them; it is redrawn when they changed.
    marks_ = std::move(marks);
    if (auto* target = dynamic_cast<AuthorMarksTarget*>(&view); target && target->authorMarks != marks_) {
        target->authorMarks = marks_;
        view.viewport()->update();
    }

    // Underpaint and dim strokes are limited to the window like the authorship strokes, so one
    // paint never touches more than the text around the screen.
    auto clippedToWindow = [&](const std::vector<Stroke>& list) {
        std::vector<Stroke> clipped;
        for (const Stroke& s : list) {
            const TextRange part = intersection(s.range, window);
            if (part.length > 0)
                clipped.push_back({part, s.color});
        }
        return clipped;
    };
    if (!underpaint.empty())
        strokes = underlay(std::move(strokes), clippedToWindow(underpaint), length);
    // Dimming comes after the underpaint, so underpainted text in a dimmed range is faded as well.
    if (!dim.empty())
        strokes = applyingDim(strokes, clippedToWindow(dim), length);

    const std::vector<TextRange> recoloured = applyStrokes(view, strokes);
    // Once an empty list has been applied nothing is left to erase, and schedule can skip further
    // paints while the painter is disabled.
    hasPainted_ = !strokes.empty();
    painted_ = std::move(strokes);
    paintedLength_ = length;

    const std::optional<TextRange> viewport = viewportRange(view);
    if (!viewport)
        return;
    // The view repaints the lines whose layout was invalidated, and only those: a keystroke must
    // not redraw the whole window.
    if (length == oldLength) {
        // With an unchanged length the old and new strokes are compared at the same positions, and
        // one span covers what differs within the viewport.
        if (const std::optional<TextRange> changed = changedRange(oldStrokes, painted_, *viewport))
            layout.invalidateLayout(*changed);
        return;
    }
    // After a length-changing edit the old strokes sit at other positions: the visible ranges
    // whose colours this paint changed are laid out and drawn again.
    for (TextRange range : recoloured) {
        const TextRange part = intersection(range, *viewport);
        if (part.length > 0)
            layout.invalidateLayout(part);
    }
}

} // namespace zav
