/*
 * Turns a sorted list of flags into coloured runs: strikes written to the surface as a rendering
 * attribute, tints for long sentences and half-faded colours for the struck text. A scheduled
 * main-queue turn asks the source for flags and passes them to the paint step, which works out the
 * wanted strikes, compares them with those the surface holds now and writes the differences. The
 * flags, strikes and text length of one paint are kept, because the next one compares against them
 * to decide which callbacks to call and which layout to invalidate.
 */
#include "critique/CritiquePainter.h"

#include "platform/MainActor.h"
#include "shared/PerfSignposter.h"
#include "shared/RangeFunctions.h"
#include "themes/MarkerColors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include <algorithm>

namespace zav {

namespace {

QColor systemTextColour()
{
    return QGuiApplication::palette().color(QPalette::Text);
}

// The clamp keeps a computed alpha within the 0 to 1 that QColor accepts.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

// The colour a flag's stretch is drawn in: the critique colour, faded as much as focus mode
// faded the text under it.
struct RunColours {
    // The foreground as stored now, which focus mode may have faded.
    QColor text;
    // The colour before fading; equal to `text` when nothing was stashed.
    QColor base;
    bool stashed = false;
};

RunColours coloursOf(const CritiqueTextSurface::ColourRun& run)
{
    const QColor text = run.foreground.value_or(systemTextColour());
    return {text, run.stashed.value_or(text), run.stashed.has_value()};
}

QColor runColour(const QColor& critique, const RunColours& colours)
{
    // The callers have already checked that the base alpha is above 0.01, so the division cannot
    // be by zero. Example: text at alpha 0.3 over a base of 1.0 gives a ratio of 0.3, and a
    // critique colour of alpha 0.8 is drawn at 0.24. From 0.999 up the colour is returned
    // untouched.
    if (colours.stashed) {
        const double ratio = colours.text.alphaF() / colours.base.alphaF();
        if (ratio < 0.999)
            return withAlpha(critique, critique.alphaF() * ratio);
    }
    return critique;
}


// Whether `piece` lies inside one of the sorted strikes, drawn in `colour`.
bool insideStrikeOfColour(const std::vector<AuthorshipPainter::Stroke>& strikes, TextRange piece, const QColor& colour)
{
    // Containment is enough, not equality: a piece shorter than its strike may stay, and the
    // coverage test then decides whether the strike must be written again.
    return std::any_of(strikes.begin(), strikes.end(), [&](const AuthorshipPainter::Stroke& strike) {
        return strike.color == colour && strike.range.location <= piece.location && piece.end() <= strike.range.end();
    });
}

// Whether the sorted pieces of strike colour cover all of `range` in `colour`.
bool coveredInColour(const std::vector<std::pair<TextRange, QVariant>>& pieces, TextRange range, const QColor& colour)
{
    // `at` is the first offset not yet known to be covered. For the range 10 to 20, pieces 10 to
    // 14 and 14 to 20 of the right colour succeed, while a second piece starting at 15 leaves a
    // gap and fails.
    qsizetype at = range.location;
    for (const auto& [piece, value] : pieces) {
        if (at >= range.end())
            break;
        if (piece.end() <= at)
            continue;
        if (piece.location > at || value.value<QColor>() != colour)
            return false;
        at = piece.end();
    }
    return at >= range.end();
}

} // namespace

const QString& CritiquePainter::strikeKey()
{
    static const QString key = QStringLiteral("ZavCritiqueStrike");
    return key;
}

CritiquePainter::CritiquePainter(QObject* parent)
    : QObject(parent)
{
}

// Finds the part of the viewport whose strikes changed, without counting strikes that merely moved
// with an edit. Example: after three characters are typed ahead of a strike at 50, the old strike
// is shifted to 53 and then equals the new one.
std::optional<TextRange> CritiquePainter::dirtyRange(const std::vector<Stroke>& oldRuns, qsizetype oldLength, const std::vector<Stroke>& newRuns, qsizetype newLength, TextRange viewport)
{
    const qsizetype delta = newLength - oldLength;
    std::size_t prefix = 0;
    while (prefix < oldRuns.size() && prefix < newRuns.size() && oldRuns[prefix] == newRuns[prefix])
        ++prefix;
    if (delta == 0)
        return AuthorshipPainter::changedRange(oldRuns, newRuns, viewport);

    std::vector<Stroke> shifted(oldRuns.begin(), oldRuns.begin() + static_cast<std::ptrdiff_t>(prefix));
    for (std::size_t i = prefix; i < oldRuns.size(); ++i) {
        Stroke moved = oldRuns[i];
        moved.range.location += delta;
        // A deletion can shift a strike to before the start of the text; it then has no
        // counterpart among the new runs.
        if (moved.range.location >= 0)
            shifted.push_back(moved);
    }
    std::vector<TextRange> pieces;
    if (const auto changed = AuthorshipPainter::changedRange(shifted, newRuns, viewport))
        pieces.push_back(*changed);
    // The first strike past the common prefix is also checked at its old offsets. If it is found
    // neither there nor at its shifted place, its old stretch inside the viewport is added,
    // because the shifted comparison no longer refers to those offsets.
    if (prefix < oldRuns.size()) {
        const Stroke& old = oldRuns[prefix];
        Stroke moved = old;
        moved.range.location += delta;
        const bool kept = std::find(newRuns.begin(), newRuns.end(), old) != newRuns.end() || std::find(newRuns.begin(), newRuns.end(), moved) != newRuns.end();
        if (!kept) {
            const TextRange inside = intersection(old.range, viewport);
            if (inside.length > 0)
                pieces.push_back(inside);
        }
    }
    if (pieces.empty())
        return std::nullopt;
    // The pieces are merged into one enclosing range, so 10 to 15 and 40 to 45 become 10 to 45,
    // including the unchanged text between them.
    qsizetype start = pieces.front().location;
    qsizetype end = pieces.front().end();
    for (const TextRange& piece : pieces) {
        start = std::min(start, piece.location);
        end = std::max(end, piece.end());
    }
    return TextRange{start, end - start};
}

// While a paint is pending, further calls return without replacing its surface or source. The
// source runs when the paint does, so it can deliver flags newer than the request.
void CritiquePainter::schedule(std::weak_ptr<CritiqueTextSurface> surface, Source source)
{
    assertMainActor("CritiquePainter::schedule");
    // A disabled painter still has to run while anything from earlier paints remains, since that
    // run clears it.
    if (!isEnabled && !hasPainted_ && tint_.empty() && dim_.empty() && flags_.empty())
        return;
    if (isScheduled_)
        return;
    isScheduled_ = true;
    // The painter or the surface may be gone by the time the posted turn runs, so neither is kept
    // alive by it and both are checked there.
    QPointer<CritiquePainter> painter(this);
    postToMainBehindPaints([painter, surface = std::move(surface), source = std::move(source)] {
        assertMainActor("CritiquePainter scheduled paint");
        if (!painter)
            return;
        // Cleared before any later return and before painting, so a vanished surface does not
        // block new requests and a callback may schedule again.
        painter->isScheduled_ = false;
        const auto view = surface.lock();
        if (!view)
            return;
        // No value means the flags are not ready and the marks stay; an empty list means there is
        // nothing to mark and the old marks go.
        std::optional<std::vector<CritiqueFlag>> flags;
        if (painter->isEnabled)
            flags = source ? source() : std::nullopt;
        else
            flags = std::vector<CritiqueFlag>{};
        painter->paint(*view, flags);
    });
}

void CritiquePainter::paint(CritiqueTextSurface& surface, const std::optional<std::vector<CritiqueFlag>>& given)
{
    assertMainActor("CritiquePainter::paint");
    PerfInterval interval(QStringLiteral("CritiquePainter.paint"));
    if (!surface.hasTextSystem())
        return;
    // Returns before any member changes, so flags that are not ready leave both the marks and the
    // state for the next comparison intact.
    if (isEnabled && !given)
        return;
    std::vector<CritiqueFlag> next = isEnabled ? *given : std::vector<CritiqueFlag>{};
    // The loops below stop at the first flag that starts past the painted range, so an unsorted
    // list would lose flags.
    Q_ASSERT_X(std::is_sorted(next.begin(), next.end(), [](const CritiqueFlag& a, const CritiqueFlag& b) { return a.range.location < b.range.location; }),
               "CritiquePainter::paint", "flags must arrive sorted by location");
    const bool flagsChanged = next != flags_;
    flags_ = std::move(next);
    // Copied now because the dirty range at the end needs the old strikes and length after the
    // members have been overwritten.
    const std::vector<Stroke> oldPainted = painted_;
    const qsizetype oldLength = paintedLength_;
    const qsizetype length = surface.textLength();

    // Where the strikes lie now: they moved with every edit since the last paint. Only the ones
    // that change are written below: each write lays out and repaints its lines, and a removal
    // from the whole text would repaint the whole window on every keystroke.
    const std::vector<std::pair<TextRange, QVariant>> current
        = hasPainted_ ? surface.renderingAttributeRuns(strikeKey(), {0, length}) : std::vector<std::pair<TextRange, QVariant>>{};
    hasPainted_ = false;

    std::vector<Stroke> strikes;
    std::vector<Stroke> tints;
    std::vector<Stroke> dims;
    const std::optional<TextRange> viewport = surface.viewportRange();
    if (!flags_.empty() && length > 0) {
        const TextRange range = AuthorshipPainter::paintRange(viewport, length);
        const QColor critique = theme.critiqueColor();
        std::vector<const CritiqueFlag*> longSentences;
        for (const CritiqueFlag& flag : flags_) {
            // Long sentences are tinted rather than struck, so they are set aside for a second
            // pass and keep their sorted order.
            if (flag.category == CritiqueCategory::longSentence) {
                longSentences.push_back(&flag);
                continue;
            }
            if (flag.range.end() <= range.location)
                continue;
            if (flag.range.location >= range.end())
                break;
            const TextRange inside = intersection(flag.range, range);
            if (inside.length <= 0 || inside.end() > length)
                continue;
            // One strike grows across neighbouring runs of equal colour. With visible text at 0 to
            // 4, hidden markup at 4 to 6 and visible text of the same colour at 6 to 10, the
            // result is a single strike from 0 to 10. Hidden markup never starts a strike, and a
            // change of colour closes the open one.
            std::optional<Stroke> open;
            for (const auto& run : surface.colourRuns(inside)) {
                const RunColours colours = coloursOf(run);
                if (colours.text.alphaF() > 0.01 && colours.base.alphaF() > 0.01) {
                    const QColor colour = runColour(critique, colours);
                    if (open && open->color == colour) {
                        open->range.length = run.range.end() - open->range.location;
                    } else {
                        if (open)
                            strikes.push_back(*open);
                        open = Stroke{run.range, colour};
                    }
                } else if (open) {
                    // Hidden markup under a flag keeps the line unbroken.
                    open->range.length = run.range.end() - open->range.location;
                }
            }
            if (open)
                strikes.push_back(*open);
        }
        if (!longSentences.empty()) {
            const MarkerColors markers = MarkerColors::of(theme, theme.drawingAppearance());
            for (const CritiqueFlag* flag : longSentences) {
                if (flag->range.end() <= range.location)
                    continue;
                if (flag->range.location >= range.end())
                    break;
                const TextRange inside = intersection(flag->range, range);
                if (inside.length <= 0 || inside.end() > length)
                    continue;
                for (const auto& run : surface.colourRuns(inside)) {
                    const RunColours colours = coloursOf(run);
                    // Markup is recognised by its base colour, since the stored foreground may be
                    // faded by focus mode and would no longer equal the marker colours.
                    if (colours.base.alphaF() <= 0.01 || colours.base == markers.hidden || colours.base == markers.revealed)
                        continue;
                    const QColor colour = runColour(critique, colours);
                    // Only touching runs are merged, so skipped markup splits a tint where it
                    // would not split a strike.
                    if (!tints.empty() && tints.back().range.end() == run.range.location && tints.back().color == colour)
                        tints.back().range.length += run.range.length;
                    else
                        tints.push_back({run.range, colour});
                }
            }
        }
    }
    // Outdated pieces are removed before new strikes are added; in the reverse order a removal
    // could wipe out part of a strike just written.
    std::vector<std::pair<TextRange, QVariant>> kept;
    for (const auto& [piece, value] : current) {
        if (insideStrikeOfColour(strikes, piece, value.value<QColor>()))
            kept.emplace_back(piece, value);
        else
            surface.removeRenderingAttribute(piece, strikeKey());
    }
    // A strike that is only partly covered is written over its whole range.
    for (const Stroke& strike : strikes)
        if (!coveredInColour(kept, strike.range, strike.color))
            surface.addRenderingAttribute(strike.range, strikeKey(), strike.color);
    // Tells the next paint whether there are strikes to read back from the surface.
    hasPainted_ = !strikes.empty();
    painted_ = strikes;
    paintedLength_ = length;

    // The dimmed colour halves the alpha stored now, so text already faded to 0.6 goes to 0.3.
    // Nearly transparent runs are left out.
    for (const Stroke& strike : strikes) {
        if (strike.range.end() > length)
            continue;
        for (const auto& run : surface.colourRuns(strike.range)) {
            const QColor colour = run.foreground.value_or(systemTextColour());
            if (colour.alphaF() > 0.01)
                dims.push_back({run.range, withAlpha(colour, colour.alphaF() / 2)});
        }
    }
    // The members are set before the callback, so a reader called from it sees the new runs.
    if (tints != tint_ || dims != dim_) {
        tint_ = std::move(tints);
        dim_ = std::move(dims);
        if (onTint)
            onTint();
    }
    if (viewport) {
        if (const auto dirty = dirtyRange(oldPainted, oldLength, painted_, length, *viewport))
            surface.invalidateLayout(*dirty);
    }
    // Called last, when strikes, tints and dimmed colours already match the new flags.
    if (flagsChanged && onFlags)
        onFlags();
}

std::vector<TextRange> critiqueRanges(const std::vector<TextRange>& ranges, const std::vector<AuthorRun>& runs)
{
    // Collects the stretches to take away; with no reference author the list stays empty.
    std::vector<TextRange> references;
    for (const AuthorRun& run : runs) {
        if (run.author.kind == Author::Kind::reference)
            references.push_back({static_cast<qsizetype>(run.range.location), static_cast<qsizetype>(run.range.length)});
    }
    return subtractRanges(references, ranges);
}

} // namespace zav
