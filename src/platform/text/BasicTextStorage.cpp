/*
 * Runs every mutation of the backing string through one helper that clamps the range, opens an
 * edit, announces a character replacement, applies the change, reports it and closes the edit. The
 * public methods differ only in the mask and in the operation they pass as a lambda.
 */
#include "platform/text/BasicTextStorage.h"

namespace zav {

void BasicTextStorage::transaction(int mask, TextRange range, const std::function<void(TextRange)>& mutation)
{
    range = clampedRange(range, backing_.length());
    beginEditing();
    // Taken before the mutation, as the change in length is a difference: replacing 3 characters
    // with 5 reports the clamped old range and +2.
    const qsizetype before = backing_.length();
    // Called while the old text is still in backing_; attribute-only edits skip it.
    if (mask & EditedCharacters)
        willReplaceCharacters(range);
    mutation(range);
    edited(mask, range, backing_.length() - before);
    endEditing();
}

void BasicTextStorage::replaceCharacters(TextRange range, const QString& text)
{
    transaction(EditedCharacters, range, [&](TextRange r) { backing_.replaceCharacters(r, text); });
}

void BasicTextStorage::replaceCharacters(TextRange range, const AttributedString& text)
{
    transaction(EditedCharacters | EditedAttributes, range, [&](TextRange r) { backing_.replaceCharacters(r, text); });
}

void BasicTextStorage::setAttributes(TextRange range, const AttributedString::Attributes& attributes)
{
    transaction(EditedAttributes, range, [&](TextRange r) { backing_.setAttributes(r, attributes); });
}

void BasicTextStorage::addAttribute(TextRange range, const QString& name, const QVariant& value)
{
    transaction(EditedAttributes, range, [&](TextRange r) { backing_.addAttribute(r, name, value); });
}

void BasicTextStorage::addAttributes(TextRange range, const AttributedString::Attributes& attributes)
{
    transaction(EditedAttributes, range, [&](TextRange r) { backing_.addAttributes(r, attributes); });
}

void BasicTextStorage::removeAttribute(TextRange range, const QString& name)
{
    transaction(EditedAttributes, range, [&](TextRange r) { backing_.removeAttribute(r, name); });
}

} // namespace zav
