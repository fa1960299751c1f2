#include "platform/text/AttributedString.h"

#include <algorithm>

namespace zav {

namespace {

TextRange clamped(TextRange range, qsizetype length)
{
    if (!range.isFound())
        return {length, 0};
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), start, length);
    return {start, end - start};
}

} // namespace

AttributedString::AttributedString(QString text, Attributes attributes)
    : text_(std::move(text))
{
    if (!text_.isEmpty())
        runs_.push_back({{0, text_.size()}, std::move(attributes)});
}

AttributedString::Attributes AttributedString::attributes(qsizetype position) const
{
    for (const Run& run : runs_)
        if (run.range.contains(position))
            return run.attributes;
    return {};
}

template <typename Change>
void AttributedString::modify(TextRange range, Change change)
{
    range = clamped(range, text_.size());
    if (range.length == 0)
        return;
    std::vector<Run> result;
    result.reserve(runs_.size() + 2);
    for (const Run& run : runs_) {
        const qsizetype start = run.range.location;
        const qsizetype end = run.range.end();
        const qsizetype overlapStart = std::max(start, range.location);
        const qsizetype overlapEnd = std::min(end, range.end());
        if (overlapStart >= overlapEnd) {
            result.push_back(run);
            continue;
        }
        if (start < overlapStart)
            result.push_back({{start, overlapStart - start}, run.attributes});
        Run changed{{overlapStart, overlapEnd - overlapStart}, run.attributes};
        change(changed.attributes);
        result.push_back(std::move(changed));
        if (overlapEnd < end)
            result.push_back({{overlapEnd, end - overlapEnd}, run.attributes});
    }
    runs_ = std::move(result);
    normalize();
}

void AttributedString::setAttributes(TextRange range, const Attributes& attributes)
{
    modify(range, [&](Attributes& target) { target = attributes; });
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

void AttributedString::append(const AttributedString& other)
{
    const qsizetype offset = text_.size();
    text_ += other.text_;
    for (Run run : other.runs_) {
        run.range.location += offset;
        runs_.push_back(std::move(run));
    }
    normalize();
}

AttributedString AttributedString::substring(TextRange range) const
{
    range = clamped(range, text_.size());
    AttributedString result;
    result.text_ = text_.mid(range.location, range.length);
    for (const Run& run : runs_) {
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype end = std::min(run.range.end(), range.end());
        if (start < end)
            result.runs_.push_back({{start - range.location, end - start}, run.attributes});
    }
    return result;
}

void AttributedString::normalize()
{
    std::vector<Run> merged;
    merged.reserve(runs_.size());
    for (Run& run : runs_) {
        if (run.range.length <= 0)
            continue;
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().range.length += run.range.length;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

} // namespace zav
