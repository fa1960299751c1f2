/*
 * Looks up the token at a text offset by binary search, which relies on the tokens being sorted by
 * location and not overlapping.
 */
#include "platform/language/LexicalTagger.h"

#include <algorithm>

namespace zav {

std::optional<LexicalClass> LexicalTagger::classAt(const std::vector<LexicalToken>& tokens, qsizetype location)
{
    const auto after = std::upper_bound(tokens.begin(), tokens.end(), location,
                                        [](qsizetype value, const LexicalToken& token) { return value < token.range.location; });
    // Nothing starts at or before the location, so no earlier token exists.
    if (after == tokens.begin())
        return std::nullopt;
    const LexicalToken& token = *(after - 1);
    if (!token.range.contains(location))
        return std::nullopt;
    return token.lexicalClass;
}

} // namespace zav
