/*
 * Cuts the storage's text into paragraphs and turns offsets and points into laid-out fragments on
 * demand. Queries find a paragraph through two cached prefix sums, starts from lengths and tops
 * from heights, which are extended only as far as a lookup needs. Layout requests then pass
 * through layOut, which makes or extends a fragment and swaps the paragraph's estimated height for
 * the measured one. Edits arrive from the storage observer, re-split the touched region, cut the
 * caches back to it and shift the rendering overlay. Code that changes a length or a height must
 * therefore also correct the total height and the valid part of the caches.
 */
#include "platform/text/TextLayoutManager.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zav {

namespace {

// Paragraph separators: "\n", "\r" (alone or before "\n") and U+2029.
qsizetype separatorLength(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c == u'\n' || c == QChar::ParagraphSeparator)
        return 1;
    // The bound check lets a "\r" that ends the text count as one character instead of reading
    // past the end.
    if (c == u'\r')
        return i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
    // Zero means that no separator starts here; split and layOut both test for it.
    return 0;
}

// Laying out this much above and below a rectangle keeps small scrolls from laying out anew.
constexpr double overscan = 200;

// A long paragraph laid out in part goes this far past what is asked (a screen and more, a few
// lines of text), so typing and small moves near its end do not lay it out again.
constexpr double partialHeightReserve = 1500;
constexpr qsizetype partialOffsetReserve = 2048;

} // namespace

// The font is measured before the paragraphs are built, because their estimated heights divide by
// the character width and multiply by the line height that setDefaultFont works out.
TextLayoutManager::TextLayoutManager(TextStorage& storage)
    : storage_(storage)
    , font_(QGuiApplication::font())
{
    setDefaultFont(font_);
    storageObserver_ = storage_.observeEdits([this](const TextStorageEdit& edit) { storageEdited(edit); });
    rebuildParagraphs();
}

void TextLayoutManager::setDefaultFont(const QFont& font)
{
    font_ = font;
    const QFontMetricsF metrics(font_);
    // Estimates use the height a real one-line paragraph gets, so plain paragraphs keep their
    // estimated height when laid out and nothing below them moves.
    QTextLayout sample(QStringLiteral("x"), font_);
    QTextOption option;
    option.setUseDesignMetrics(true);
    sample.setTextOption(option);
    sample.beginLayout();
    QTextLine line = sample.createLine();
    // The width only has to be ample for one "x", so that the sample is a single unwrapped line.
    line.setLineWidth(1000);
    sample.endLayout();
    // Both measures are kept at 1 or more: estimatedHeight divides by the character width, and a
    // positive line height gives each estimated paragraph some height.
    lineHeight_ = std::max(1.0, std::ceil(line.height()));
    averageCharWidth_ = std::max(1.0, metrics.averageCharWidth());
    dropAllLayouts();
}

void TextLayoutManager::setContainerWidth(double width)
{
    // The clamp comes before the comparison, so widths of 0 and 1 count as the same and do not
    // drop the layouts twice.
    width = std::max(1.0, width);
    if (width == width_)
        return;
    width_ = width;
    dropAllLayouts();
}

// Fragments already made came from the previous factory, so they are dropped and made again by the
// new one when next asked for.
void TextLayoutManager::setFragmentFactory(FragmentFactory factory)
{
    factory_ = std::move(factory);
    dropAllLayouts();
}

void TextLayoutManager::dropAllLayouts()
{
    // The paragraphs stay; every layout goes and every height becomes an estimate again.
    totalHeight_ = 0;
    // Lengths do not change here, so the cached starts stay valid; only the tops, which are sums
    // of heights, have to be computed again.
    for (Paragraph& p : paragraphs_) {
        p.fragment.reset();
        p.height = estimatedHeight(p.length);
        totalHeight_ += p.height;
    }
    validTops_ = 0;
    viewportRange_ = {};
    invalidated_.notify(TextRange{0, storage_.length()});
}

double TextLayoutManager::estimatedHeight(qsizetype length) const
{
    // With a width of 600 and an average character of 7, a line takes floor(85.7) = 85 characters;
    // a length of 200 then gives ceil(2.35) = 3 lines. An empty paragraph still counts as one
    // line.
    const double perLine = std::max(1.0, std::floor(width_ / averageCharWidth_));
    return lineHeight_ * std::max(1.0, std::ceil(static_cast<double>(length) / perLine));
}

// Each length includes its separator, so the lengths add up to the length of the range. "a\r\nb"
// gives 3 and 1; "a\n" gives 2 and, when the range holds the last paragraph, a final 0. Empty text
// also gives one paragraph of length 0 that way, so there is a last paragraph to return for any
// offset.
std::vector<TextLayoutManager::Paragraph> TextLayoutManager::split(TextRange range, bool holdsLastParagraph) const
{
    const QString& text = storage_.string();
    std::vector<Paragraph> result;
    qsizetype start = range.location;
    const qsizetype end = range.end();
    for (qsizetype i = start; i < end;) {
        const qsizetype separator = separatorLength(text, i);
        if (separator == 0) {
            ++i;
            continue;
        }
        i += separator;
        result.push_back({i - start, estimatedHeight(i - start), nullptr});
        start = i;
    }
    if (start < end || (holdsLastParagraph && end == text.size()))
        result.push_back({end - start, estimatedHeight(end - start), nullptr});
    return result;
}

void TextLayoutManager::rebuildParagraphs()
{
    paragraphs_ = split({0, storage_.length()}, true);
    // The overlay starts without attributes but with the length of the text; storageEdited keeps
    // the two lengths in step from then on.
    overlay_ = RenderingOverlay(storage_.length());
    starts_.assign(paragraphs_.size(), 0);
    tops_.assign(paragraphs_.size(), 0);
    validStarts_ = validTops_ = 0;
    totalHeight_ = 0;
    for (const Paragraph& p : paragraphs_)
        totalHeight_ += p.height;
    viewportRange_ = {};
    invalidated_.notify(TextRange{0, storage_.length()});
}

void TextLayoutManager::invalidateFrom(qsizetype index) const
{
    // The entry at the index itself stays valid, since a start or top depends only on the
    // paragraphs before it. Hence index + 1 and not index.
    validStarts_ = std::min(validStarts_, index + 1);
    validTops_ = std::min(validTops_, index + 1);
}

void TextLayoutManager::validateStarts(qsizetype index) const
{
    // Each entry is the one before it plus that paragraph's length, so entries are filled in order
    // from the end of the valid part. An index past the end is cut to the last paragraph, and one
    // already valid costs nothing.
    index = std::min(index, paragraphCount() - 1);
    for (qsizetype i = validStarts_; i <= index; ++i)
        starts_[static_cast<std::size_t>(i)] = i == 0 ? 0
            : starts_[static_cast<std::size_t>(i - 1)] + paragraphs_[static_cast<std::size_t>(i - 1)].length;
    validStarts_ = std::max(validStarts_, index + 1);
}

void TextLayoutManager::validateTops(qsizetype index) const
{
    index = std::min(index, paragraphCount() - 1);
    for (qsizetype i = validTops_; i <= index; ++i)
        tops_[static_cast<std::size_t>(i)] = i == 0 ? 0
            : tops_[static_cast<std::size_t>(i - 1)] + paragraphs_[static_cast<std::size_t>(i - 1)].height;
    validTops_ = std::max(validTops_, index + 1);
}

qsizetype TextLayoutManager::paragraphIndexForOffset(qsizetype offset) const
{
    return indexForOffset(offset, storage_.length());
}

// The text length is a parameter because storageEdited searches the old paragraphs while the
// storage already holds the new text.
qsizetype TextLayoutManager::indexForOffset(qsizetype offset, qsizetype textLength) const
{
    const qsizetype count = paragraphCount();
    if (offset <= 0)
        return 0;
    // The end of the text belongs to the last paragraph. This returns without bringing that
    // paragraph's start up to date, so a caller that reads starts_ directly must validate it
    // first.
    if (offset >= textLength)
        return count - 1;
    // Search the valid prefix; extend it only as far as needed.
    if (validStarts_ > 0) {
        const qsizetype last = validStarts_ - 1;
        if (offset < starts_[static_cast<std::size_t>(last)] + paragraphs_[static_cast<std::size_t>(last)].length) {
            const auto begin = starts_.begin();
            // The first start greater than the offset is one past the paragraph wanted. With
            // starts 0, 3, 8, offset 5 finds the 8 and gives index 1; offset 3 also gives 1, so a
            // boundary belongs to the later paragraph.
            const auto found = std::upper_bound(begin, begin + validStarts_, offset);
            return static_cast<qsizetype>(found - begin) - 1;
        }
    }
    // Starts are added one paragraph at a time and the search stops at the match, so an offset
    // near the beginning never pays for the rest of a long document.
    for (qsizetype i = validStarts_; i < count; ++i) {
        validateStarts(i);
        if (offset < starts_[static_cast<std::size_t>(i)] + paragraphs_[static_cast<std::size_t>(i)].length)
            return i;
    }
    return count - 1;
}

TextRange TextLayoutManager::paragraphRange(qsizetype index) const
{
    validateStarts(index);
    return {starts_[static_cast<std::size_t>(index)], paragraphs_[static_cast<std::size_t>(index)].length};
}

double TextLayoutManager::paragraphTop(qsizetype index) const
{
    validateTops(index);
    return tops_[static_cast<std::size_t>(index)];
}

double TextLayoutManager::paragraphHeight(qsizetype index) const
{
    return paragraphs_[static_cast<std::size_t>(index)].height;
}

bool TextLayoutManager::isLaidOut(qsizetype index) const
{
    return paragraphs_[static_cast<std::size_t>(index)].fragment != nullptr;
}

qsizetype TextLayoutManager::laidOutParagraphCount() const
{
    return std::count_if(paragraphs_.begin(), paragraphs_.end(), [](const Paragraph& p) { return p.fragment != nullptr; });
}

qsizetype TextLayoutManager::paragraphIndexAtY(double y) const
{
    // The same search as indexForOffset, over tops and heights. With tops 0, 16, 48, a y of 20
    // falls in paragraph 1.
    const qsizetype count = paragraphCount();
    if (y <= 0)
        return 0;
    if (validTops_ > 0) {
        const qsizetype last = validTops_ - 1;
        if (y < tops_[static_cast<std::size_t>(last)] + paragraphs_[static_cast<std::size_t>(last)].height) {
            const auto begin = tops_.begin();
            const auto found = std::upper_bound(begin, begin + validTops_, y);
            return std::max<qsizetype>(0, static_cast<qsizetype>(found - begin) - 1);
        }
    }
    for (qsizetype i = validTops_; i < count; ++i) {
        validateTops(i);
        if (y < tops_[static_cast<std::size_t>(i)] + paragraphs_[static_cast<std::size_t>(i)].height)
            return i;
    }
    return count - 1;
}

void TextLayoutManager::setHeight(qsizetype index, double height)
{
    Paragraph& p = paragraphs_[static_cast<std::size_t>(index)];
    // Equal heights return before the tops are cut back, so laying out a paragraph whose estimate
    // was exact leaves the cached positions below it valid.
    if (p.height == height)
        return;
    totalHeight_ += height - p.height;
    p.height = height;
    // The paragraph's own top does not depend on its height; only those after it must be summed
    // again.
    validTops_ = std::min(validTops_, index + 1);
}

// A fragment stores its own range and origin, which go stale when something above it is edited or
// laid out. They are refreshed here, when the fragment is handed out, instead of in all fragments
// after each change.
void TextLayoutManager::placeFragment(qsizetype index) const
{
    TextLayoutFragment* fragment = paragraphs_[static_cast<std::size_t>(index)].fragment.get();
    if (!fragment)
        return;
    fragment->moveTo(paragraphRange(index));
    fragment->origin_ = QPointF(0, paragraphTop(index));
}

// Does nothing when the existing layout already reaches what is asked; otherwise makes a new
// fragment from the start of the paragraph, even when a shorter one exists. The range and frame of
// a kept fragment are not fully refreshed here: placeFragment does that.
void TextLayoutManager::layOut(qsizetype index, double neededHeight, qsizetype neededOffset)
{
    Paragraph& p = paragraphs_[static_cast<std::size_t>(index)];
    if (p.fragment && p.laidOutWhole)
        return;
    const TextRange range = paragraphRange(index);
    if (p.fragment) {
        // What is laid out is measured from where the paragraph is now, after edits above it.
        p.fragment->moveTo(range);
        const TextLayoutFragment& laidOut = *p.fragment;
        // The laid-out end is exclusive, so an offset equal to it lies on a line not yet made and
        // needs more layout. An offset of -1 passes this test, leaving the height to decide.
        if (!laidOut.isLaidOutInPart() || (laidOut.laidOutHeight() >= neededHeight && laidOut.laidOutEnd() > neededOffset))
            return;
        // Further each time by at least as much again: walking down a long paragraph line by
        // line lays its text out a few times in all, not once a line.
        neededHeight = std::max(neededHeight, 2 * laidOut.laidOutHeight());
        // This doubles the laid-out length, not the offset: a paragraph at 1000 laid out to 5000
        // has 4000 characters done, and 2 * 5000 - 1000 = 9000 asks for 8000.
        neededOffset = std::max(neededOffset, 2 * laidOut.laidOutEnd() - range.location);
        p.fragment.reset();
    }
    std::unique_ptr<TextLayoutFragment> fragment = factory_ ? factory_(range) : nullptr;
    if (!fragment)
        fragment = std::make_unique<TextLayoutFragment>();
    // The layout holds the paragraph without its separator ("\r\n" counts as one).
    const QString& text = storage_.string();
    qsizetype textLength = range.length;
    // For a paragraph "ab\r\n" of length 4, the last character is the "\n" and the one before it
    // "\r", so 2 is taken off and "ab" is left. A last paragraph without a separator keeps its
    // full length.
    if (textLength > 0 && separatorLength(text, range.location + textLength - 1) > 0) {
        const bool crlf = textLength >= 2 && text.at(range.location + textLength - 1) == u'\n'
            && text.at(range.location + textLength - 2) == u'\r';
        textLength -= crlf ? 2 : 1;
    }
    const AttributedString paragraphText = storage_.attributedSubstring({range.location, textLength});
    // The manager, range and origin are set before layout is called, so that an overriding layout
    // can already read them.
    fragment->manager_ = this;
    fragment->range_ = range;
    fragment->origin_ = QPointF(0, paragraphTop(index));
    TextLayoutContext context{&paragraphText, range, width_, font_};
    // The context only points at these attributes, so they are held here until layout returns. The
    // empty last paragraph has a range of length 0 and no line break to read, so its pointer stays
    // null.
    std::optional<AttributedString::Attributes> separator;
    if (textLength == 0 && range.length > 0) {
        separator = storage_.attributes(range.location);
        context.separatorAttributes = &*separator;
    }
    context.neededHeight = neededHeight + partialHeightReserve;
    // The reserve is added only when an offset in or after this paragraph was asked for; -1 must
    // stay below the paragraph, or it would turn into a real offset for one near the start.
    context.neededOffset = neededOffset < range.location ? neededOffset : neededOffset + partialOffsetReserve;
    fragment->layout(context);
    p.fragment = std::move(fragment);
    p.laidOutWhole = !p.fragment->isLaidOutInPart();
    ++layoutCount_;
    // The measured height replaces the estimate, which can move the paragraphs below. Tops read
    // before this call may be out of date for them, but not for this paragraph.
    setHeight(index, p.fragment->frame().height());
}

TextLayoutFragment* TextLayoutManager::layoutFragment(qsizetype index)
{
    if (index < 0 || index >= paragraphCount())
        return nullptr;
    // A needed height of 0 accepts whatever is already laid out; a new fragment still gets the
    // reserve that layOut adds.
    layOut(index, 0);
    placeFragment(index);
    return paragraphs_[static_cast<std::size_t>(index)].fragment.get();
}

TextLayoutFragment* TextLayoutManager::layoutFragmentForOffset(qsizetype offset)
{
    const qsizetype index = paragraphIndexForOffset(offset);
    layOut(index, 0, offset);
    // The first call has laid out far enough, so this one only brings the range and origin up to
    // date and returns the fragment.
    return layoutFragment(index);
}

void TextLayoutManager::ensureLayout(TextRange range)
{
    range = clampedRange(range, storage_.length());
    const qsizetype first = paragraphIndexForOffset(range.location);
    const qsizetype last = paragraphIndexForOffset(range.end());
    // Paragraphs before the last end at or before this offset, so they are asked for whole; the
    // last is asked for only through the line that holds the end of the range.
    for (qsizetype i = first; i <= last; ++i)
        layOut(i, 0, range.end());
}

TextRange TextLayoutManager::ensureLayout(const QRectF& rect)
{
    const double bottom = rect.bottom() + overscan;
    qsizetype i = paragraphIndexAtY(rect.top() - overscan);
    const qsizetype first = i;
    for (; i < paragraphCount(); ++i) {
        // The top is read again at each step, since the paragraphs just laid out may have changed
        // height: if they came out shorter than estimated, more of them are needed to reach the
        // bottom. At least one is laid out, which keeps i - 1 valid below.
        if (paragraphTop(i) >= bottom && i > first)
            break;
        // The needed height is counted from the paragraph's own top. For a rectangle from 1000 to
        // 1600 the bottom is 1800, so a paragraph at 1700 is asked for 100, before the reserve.
        layOut(i, bottom - paragraphTop(i));
    }
    const TextRange start = paragraphRange(first);
    const TextRange end = paragraphRange(i - 1);
    viewportRange_ = {start.location, end.end() - start.location};
    return viewportRange_;
}

// Neither lengths nor heights change, so the cached starts, the tops and the total height all stay
// valid.
void TextLayoutManager::invalidateLayout(TextRange range)
{
    range = clampedRange(range, storage_.length());
    const qsizetype first = paragraphIndexForOffset(range.location);
    // A range that ends with a paragraph's separator leaves the next paragraph as it was.
    const qsizetype last = std::max(first, paragraphIndexForOffset(range.length > 0 ? range.end() - 1 : range.end()));
    for (qsizetype i = first; i <= last; ++i)
        paragraphs_[static_cast<std::size_t>(i)].fragment.reset(); // the height stays as the estimate
    const TextRange a = paragraphRange(first);
    const TextRange b = paragraphRange(last);
    invalidated_.notify(TextRange{a.location, b.end() - a.location});
}

void TextLayoutManager::enumerateLayoutFragments(qsizetype offset, const std::function<bool(TextLayoutFragment&)>& visit, bool reverse)
{
    // Each fragment is laid out just before it is visited, so stopping early also spares the
    // layout of the rest.
    for (qsizetype i = paragraphIndexForOffset(offset); i >= 0 && i < paragraphCount(); i += reverse ? -1 : 1)
        if (!visit(*layoutFragment(i)))
            return;
}

void TextLayoutManager::storageEdited(const TextStorageEdit& edit)
{
    // Without a change of characters the paragraph boundaries and the overlay still fit, so
    // dropping the touched layouts is enough.
    if (!(edit.mask & EditedCharacters)) {
        invalidateLayout(edit.range);
        return;
    }
    // Paragraph indexes and starts are still those of the old text here.
    const qsizetype oldEnd = edit.range.end() - edit.changeInLength;
    const qsizetype oldLength = storage_.length() - edit.changeInLength;
    auto indexInOld = [&](qsizetype offset) { return indexForOffset(offset, oldLength); };
    qsizetype first = indexInOld(edit.range.location);
    // When the edit ends where a paragraph starts, that paragraph is included. The new text is
    // thus split together with what follows it, and an inserted "\r" can join a "\n" right after
    // it.
    const qsizetype last = indexInOld(oldEnd);
    if (first > 0)
        --first; // a separator may join with the one before ("\r" then "\n")
    // indexForOffset may have returned the last paragraph without its start, which is read just
    // below.
    validateStarts(last);
    const qsizetype regionStart = starts_[static_cast<std::size_t>(first)];
    // Moves the old end of the region into the new text. Typing one character at offset 1 of
    // "ab\ncd" gives 0 + 3 + 1 = 4, which covers "aXb\n".
    const qsizetype regionEnd = starts_[static_cast<std::size_t>(last)] + paragraphs_[static_cast<std::size_t>(last)].length + edit.changeInLength;
    // The empty paragraph after a final separator is made again only when the edit reached it.
    std::vector<Paragraph> replacement = split({regionStart, regionEnd - regionStart}, last == paragraphCount() - 1);
    // The paragraph before the edit is split again only in case its separator joins the text the
    // edit put after it; when it keeps its length it is the same text and keeps its layout.
    const bool steppedBack = first < indexInOld(edit.range.location);
    if (steppedBack && !replacement.empty() && replacement.front().length == paragraphs_[static_cast<std::size_t>(first)].length) {
        replacement.front().height = paragraphs_[static_cast<std::size_t>(first)].height;
        // laidOutWhole is not carried over, so the next layOut asks the fragment itself whether it
        // is complete.
        replacement.front().fragment = std::move(paragraphs_[static_cast<std::size_t>(first)].fragment);
    }
    // Typing inside lines keeps their number: each keeps its height until it is laid out again,
    // so nothing below moves and the scroll range stays until a line really grows or shrinks.
    if (static_cast<qsizetype>(replacement.size()) == last - first + 1)
        for (qsizetype i = first; i <= last; ++i) {
            const Paragraph& old = paragraphs_[static_cast<std::size_t>(i)];
            Paragraph& now = replacement[static_cast<std::size_t>(i - first)];
            // The measured height is kept only while the estimate for the new length equals that
            // for the old. At 85 characters a line, going from 40 to 41 keeps it; going from 85 to
            // 86 adds an estimated line and takes the new estimate.
            if (old.fragment && estimatedHeight(old.length) == now.height)
                now.height = old.height;
        }
    // The old heights are taken off the total before the paragraphs are overwritten; afterwards
    // they could no longer be read.
    for (qsizetype i = first; i <= last; ++i)
        totalHeight_ -= paragraphs_[static_cast<std::size_t>(i)].height;
    for (const Paragraph& p : replacement)
        totalHeight_ += p.height;
    const auto begin = paragraphs_.begin();
    if (static_cast<qsizetype>(replacement.size()) == last - first + 1) {
        // The usual key: as many paragraphs as before, replaced in place (a long note holds
        // a hundred thousand, which an erase and an insert would each move).
        std::move(replacement.begin(), replacement.end(), begin + first);
    } else {
        paragraphs_.erase(begin + first, begin + last + 1);
        paragraphs_.insert(paragraphs_.begin() + first, std::make_move_iterator(replacement.begin()),
            std::make_move_iterator(replacement.end()));
    }
    starts_.resize(paragraphs_.size());
    tops_.resize(paragraphs_.size());
    // Entries from the region on may hold old or zero values after the resize; cutting the valid
    // part back makes them be summed again before use. The start and top of the first paragraph
    // still hold, as nothing before it changed.
    invalidateFrom(first);

    // The overlay takes the replaced range in old offsets: an insertion of one character at 1 is
    // {1, 0} with a new length of 1. It is shifted before observers are told, so they find
    // attributes that match the new text.
    overlay_.replaceCharacters({edit.range.location, edit.range.length - edit.changeInLength}, edit.range.length);
    invalidated_.notify(TextRange{regionStart, regionEnd - regionStart});
}

std::vector<QRectF> TextLayoutManager::textSegments(TextRange range)
{
    range = clampedRange(range, storage_.length());
    if (range.length == 0)
        return {caretRect(range.location)};
    // layoutFragment alone may leave a long paragraph laid out only in part; this makes its lines
    // reach the end of the range first.
    ensureLayout(range);
    std::vector<QRectF> segments;
    const qsizetype last = paragraphIndexForOffset(range.end());
    for (qsizetype i = paragraphIndexForOffset(range.location); i <= last; ++i) {
        TextLayoutFragment* fragment = layoutFragment(i);
        // A range that ends with a separator ends at the start of the next paragraph and touches
        // none of its text: {0, 3} in "ab\ncd" stops before "cd".
        if (i == last && range.end() <= fragment->range().location && i > 0)
            break;
        for (const QRectF& rect : fragment->rectsForRange(range))
            segments.push_back(rect.translated(fragment->frame().topLeft()));
    }
    return segments;
}

QRectF TextLayoutManager::caretRect(qsizetype offset, SelectionAffinity affinity)
{
    offset = std::clamp<qsizetype>(offset, 0, storage_.length());
    TextLayoutFragment* fragment = layoutFragmentForOffset(offset);
    int line = 0;
    const QPointF at = fragment->locationForCharacter(offset, &line, affinity);
    // A fragment without lines has no bounds to take a height from, so the caret gets the default
    // font's line height.
    const double height = fragment->lineFragments().empty() ? lineHeight_
        : fragment->lineFragments()[static_cast<std::size_t>(line)].typographicBounds.height();
    return QRectF(at + fragment->frame().topLeft(), QSizeF(0, height));
}

qsizetype TextLayoutManager::characterIndexForPoint(QPointF point)
{
    if (point.y() < 0)
        return 0;
    if (point.y() >= totalHeight_)
        return storage_.length();
    const qsizetype index = paragraphIndexAtY(point.y());
    // The lines must reach the point before the fragment is searched, or a click low in a long
    // paragraph would find only its laid-out start. This may change the paragraph's height but not
    // its top, so the point stays in place.
    layOut(index, point.y() - paragraphTop(index));
    TextLayoutFragment* fragment = layoutFragment(index);
    return std::clamp<qsizetype>(fragment->characterIndexForPoint(point - fragment->frame().topLeft()), 0, storage_.length());
}

// Layouts are kept, since the overlay plays no part in making them; observers only learn which
// range to draw again.
void TextLayoutManager::addRenderingAttribute(TextRange range, const QString& name, const QVariant& value)
{
    overlay_.addAttribute(range, name, value);
    invalidated_.notify(clampedRange(range, storage_.length()));
}

void TextLayoutManager::removeRenderingAttribute(TextRange range, const QString& name)
{
    overlay_.removeAttribute(range, name);
    invalidated_.notify(clampedRange(range, storage_.length()));
}

void TextLayoutManager::setRenderingAttributes(TextRange range, const AttributedString::Attributes& attributes)
{
    overlay_.setAttributes(range, attributes);
    invalidated_.notify(clampedRange(range, storage_.length()));
}

void TextLayoutManager::applyRenderingChanges(const std::vector<AttributedString::AttributeChange>& changes)
{
    overlay_.applyChanges(changes);
    // Starts as an inverted span that each non-empty change widens: {10, 5} and {40, 2} give one
    // notice for {10, 32}. If nothing widens it, start is not below end and no notice is sent.
    qsizetype start = storage_.length();
    qsizetype end = 0;
    for (const AttributedString::AttributeChange& change : changes) {
        const TextRange range = clampedRange(change.range, storage_.length());
        if (range.length == 0)
            continue;
        start = std::min(start, range.location);
        end = std::max(end, range.end());
    }
    if (start < end)
        invalidated_.notify(TextRange{start, end - start});
}

QVariant TextLayoutManager::renderingAttribute(const QString& name, qsizetype offset, TextRange* effectiveRange) const
{
    return overlay_.attribute(name, offset, effectiveRange);
}

void TextLayoutManager::enumerateRenderingAttributes(qsizetype offset,
    const std::function<bool(const AttributedString::Attributes&, TextRange)>& visit, bool reverse) const
{
    // Both directions include the character at the offset: in an overlay of length 10, offset 4
    // gives {4, 6} forward and {0, 5} backward.
    const TextRange range = reverse ? TextRange{0, std::min(offset + 1, overlay_.length())} : TextRange{offset, overlay_.length() - offset};
    overlay_.enumerateAttributes(range, visit, reverse);
}

std::vector<QTextLayout::FormatRange> TextLayoutManager::renderingFormats(TextRange paragraph) const
{
    std::vector<QTextLayout::FormatRange> formats;
    overlay_.enumerateAttributes(paragraph, [&](const AttributedString::Attributes& attributes, TextRange part) {
        // Only the two colours become formats. Runs with just named keys are skipped, and
        // returning true keeps the enumeration going.
        if (!attributes.color && !attributes.backgroundColor)
            return true;
        QTextCharFormat format;
        if (attributes.color)
            format.setForeground(*attributes.color);
        if (attributes.backgroundColor)
            format.setBackground(*attributes.backgroundColor);
        // Format ranges count from the paragraph's start: a run at 105 in a paragraph at 100
        // starts at 5.
        formats.push_back({static_cast<int>(part.location - paragraph.location), static_cast<int>(part.length), format});
        return true;
    });
    return formats;
}

} // namespace zav
