/*
 * Wraps each change to the backing string in one edit transaction, while reads go straight through
 * to that string. The mutators differ in the mask and the lambda they hand to transaction, which
 * opens the edit, runs the lambda, reports the result and closes the edit.
 */
#include "editor/text/ZavTextStorage.h"

namespace zav {

ZavTextStorage::ZavTextStorage(const AttributedString& text)
    : backing_(text)
{
}

AttributedString::Attributes ZavTextStorage::attributes(qsizetype index, TextRange* effectiveRange) const
{
    return backing_.attributes(index, effectiveRange);
}

QVariant ZavTextStorage::attribute(const QString& name, qsizetype index, TextRange* effectiveRange) const
{
    return backing_.attribute(name, index, effectiveRange);
}

// The mutation returns the change in length it made. The range reported is the range of the old
// text that was actually changed: a range reaching past the text is cut to it, so observers never
// get a range and a change in length that disagree.
template <typename Mutation>
void ZavTextStorage::transaction(int mask, TextRange range, Mutation mutation)
{
    range = clampedRange(range, backing_.length());
    beginEditing();
    // The range counts in the old text, so this notice has to go out before the mutation. Edits of
    // attributes alone skip it.
    if (mask & EditedCharacters)
        willReplaceCharacters(range);
    const qsizetype delta = mutation();
    edited(mask, range, delta);
    endEditing();
}

void ZavTextStorage::replaceCharacters(TextRange range, const QString& text)
{
    transaction(EditedCharacters, range, [&] {
        // The change in length is measured on the backing string, not worked out from the
        // arguments, because the lambda passes on the caller's range as it came, not the clamped
        // one.
        const qsizetype before = backing_.length();
        backing_.replaceCharacters(range, text);
        return backing_.length() - before;
    });
}

void ZavTextStorage::replaceCharacters(TextRange range, const AttributedString& text)
{
    // Styled text brings attributes along with its characters, so both kinds of edit are reported.
    transaction(EditedCharacters | EditedAttributes, range, [&] {
        const qsizetype before = backing_.length();
        backing_.replaceCharacters(range, text);
        return backing_.length() - before;
    });
}

void ZavTextStorage::setAttributes(TextRange range, const AttributedString::Attributes& attributes)
{
    transaction(EditedAttributes, range, [&] {
        backing_.setAttributes(range, attributes);
        return qsizetype(0);
    });
}

void ZavTextStorage::addAttribute(TextRange range, const QString& name, const QVariant& value)
{
    transaction(EditedAttributes, range, [&] {
        backing_.addAttribute(range, name, value);
        return qsizetype(0);
    });
}

void ZavTextStorage::addAttributes(TextRange range, const AttributedString::Attributes& attributes)
{
    transaction(EditedAttributes, range, [&] {
        backing_.addAttributes(range, attributes);
        return qsizetype(0);
    });
}

void ZavTextStorage::removeAttribute(TextRange range, const QString& name)
{
    transaction(EditedAttributes, range, [&] {
        backing_.removeAttribute(range, name);
        return qsizetype(0);
    });
}

void ZavTextStorage::applyAttributeChanges(const std::vector<AttributedString::AttributeChange>& changes)
{
    // The span starts out inverted, so if no change covers any text, from is not below to and no
    // transaction is opened. Changes over 4 to 6 and 10 to 12 are reported as one range from 4 to
    // 12, the gap included.
    qsizetype from = backing_.length();
    qsizetype to = 0;
    for (const auto& change : changes) {
        const TextRange r = clampedRange(change.range, backing_.length());
        if (r.length <= 0)
            continue;
        from = std::min(from, r.location);
        to = std::max(to, r.end());
    }
    if (from >= to)
        return;
    transaction(EditedAttributes, {from, to - from}, [&] {
        backing_.applyChanges(changes);
        return qsizetype(0);
    });
}

} // namespace zav
