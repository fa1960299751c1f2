/*
 * Gives the critique's drawing code access to a text view: it reads text, stored colours, the
 * viewport and rendering attributes, and writes attributes and layout invalidations back. Colours
 * come from the text storage, while rendering attributes live in the layout manager and leave the
 * storage untouched. Each method tests the weak view pointer first, since the view may be
 * destroyed between two calls.
 */
#include "critique/TextViewCritiqueSurface.h"

#include "platform/text/TextLayoutManager.h"
#include "platform/text/TextView.h"

namespace zav {

TextViewCritiqueSurface::TextViewCritiqueSurface(TextView* view)
    : view_(view)
{
}

bool TextViewCritiqueSurface::hasTextSystem() const
{
    return !view_.isNull();
}

qsizetype TextViewCritiqueSurface::textLength() const
{
    return view_ ? view_->textStorage().length() : 0;
}

QString TextViewCritiqueSurface::text() const
{
    return view_ ? view_->string() : QString();
}

// Walks the storage from one attribute change to the next, so the runs cover the asked range in
// order and without gaps. The range is cut to the storage first: {-2, 20} over 10 units gives runs
// from 0 to 10.
std::vector<CritiqueTextSurface::ColourRun> TextViewCritiqueSurface::colourRuns(TextRange range) const
{
    std::vector<ColourRun> runs;
    if (!view_)
        return runs;
    const TextStorage& storage = view_->textStorage();
    const qsizetype end = std::min(range.end(), storage.length());
    for (qsizetype at = std::max<qsizetype>(range.location, 0); at < end;) {
        TextRange effective;
        const AttributedString::Attributes attributes = storage.attributes(at, &effective);
        // The run ends at least one unit on, or an empty effective range would loop for ever, and
        // at most at `end`, so the last run does not reach past the range.
        const qsizetype runEnd = std::min(std::max(effective.end(), at + 1), end);
        const QVariant stashed = attributes.value(focusStashedColorKey);
        runs.push_back({{at, runEnd - at}, attributes.color,
                        stashed.canConvert<QColor>() && stashed.value<QColor>().isValid() ? std::optional<QColor>(stashed.value<QColor>()) : std::nullopt});
        at = runEnd;
    }
    return runs;
}

std::optional<TextRange> TextViewCritiqueSurface::viewportRange() const
{
    if (!view_)
        return std::nullopt;
    const TextRange range = view_->layoutManager().viewportRange();
    if (range.length <= 0)
        return std::nullopt;
    return range;
}

void TextViewCritiqueSurface::addRenderingAttribute(TextRange range, const QString& name, const QVariant& value)
{
    if (view_)
        view_->layoutManager().addRenderingAttribute(range, name, value);
}

void TextViewCritiqueSurface::removeRenderingAttribute(TextRange range, const QString& name)
{
    if (view_)
        view_->layoutManager().removeRenderingAttribute(range, name);
}

std::vector<std::pair<TextRange, QVariant>> TextViewCritiqueSurface::renderingAttributeRuns(const QString& name, TextRange range) const
{
    std::vector<std::pair<TextRange, QVariant>> runs;
    if (!view_)
        return runs;
    // The enumeration is given only a start, so returning false from the callback is what ends it.
    // Parts are not cut to the range: for {5, 10}, a part {12, 8} starts before 15 and is kept
    // whole, up to 20.
    view_->layoutManager().enumerateRenderingAttributes(range.location, [&](const AttributedString::Attributes& attributes, TextRange part) {
        if (part.location >= range.end())
            return false;
        const QVariant value = attributes.value(name);
        if (value.isValid())
            runs.emplace_back(part, value);
        return true;
    });
    return runs;
}

void TextViewCritiqueSurface::invalidateLayout(TextRange range)
{
    if (!view_)
        return;
    // The layout manager reports the invalidation to the view, which lays out again and repaints
    // the lines it touches and whatever they move, not the whole window.
    view_->layoutManager().invalidateLayout(range);
}

} // namespace zav
