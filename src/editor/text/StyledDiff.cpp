/*
 * Brings the attributes of a text storage in line with a styled string, writing as little as it
 * can. With equal lengths the range is compared in chunks, and only a chunk that differs is walked
 * run by run; force skips the comparing and writes each run. When the lengths differ, the given
 * range is ignored and the whole storage is cleared and styled anew.
 */
#include "editor/text/StyledDiff.h"

#include "shared/PerfSignposter.h"

#include <algorithm>

namespace zav {

void StyledDiff::apply(const AttributedString& styled, TextStorage& storage, TextRange range, bool whole, bool force)
{
    PerfInterval interval(QStringLiteral("applyStyledDiff"));
    if (storage.length() != styled.length()) {
        applyUnequalLengths(styled, storage);
        return;
    }
    const qsizetype length = styled.length();
    const qsizetype from = whole ? 0 : std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype to = whole ? length : std::clamp<qsizetype>(range.end(), from, length);
    const TextRange todo{from, to - from};
    if (todo.length <= 0)
        return;

    if (force) {
        styled.enumerateAttributes(todo, [&](const TextAttributes& attributes, TextRange run) {
            storage.setAttributes(run, attributes);
            return true;
        });
        return;
    }

    for (qsizetype chunkStart = todo.location; chunkStart < todo.end(); chunkStart += chunkLength) {
        const TextRange chunk{chunkStart, std::min(chunkLength, todo.end() - chunkStart)};
        if (styled.substring(chunk) == storage.attributedSubstring(chunk))
            continue;
        styled.enumerateAttributes(chunk, [&](const TextAttributes& wanted, TextRange run) {
            qsizetype position = run.location;
            while (position < run.end()) {
                TextRange stored;
                const TextAttributes current = storage.attributes(position, &stored);
                // Each round moves on by at least one unit, so a stored range that does not reach
                // past the position cannot stall the loop. With a run ending at 20, position 5 and
                // a stored range ending at 12, units 5 to 11 are handled and 12 comes next.
                const qsizetype end = std::min(run.end(), std::max(stored.end(), position + 1));
                if (!(current == wanted))
                    storage.setAttributes({position, end - position}, wanted);
                position = end;
            }
            return true;
        });
    }
}

void StyledDiff::applyUnequalLengths(const AttributedString& styled, TextStorage& storage)
{
    ++unequalLengthFallbacks_;
    const qsizetype length = storage.length();
    storage.setAttributes({0, length}, TextAttributes{});
    styled.enumerateAttributes({0, styled.length()}, [&](const TextAttributes& attributes, TextRange run) {
        // Runs are taken or skipped whole: with 10 units stored, a run over 8 to 12 is not
        // applied.
        if (run.end() <= length && !attributes.isEmpty())
            storage.addAttributes(run, attributes);
        return true;
    });
}

} // namespace zav
