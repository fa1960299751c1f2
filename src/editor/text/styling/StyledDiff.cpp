#include "editor/text/styling/StyledDiff.h"

#include "shared/PerfSignposter.h"

#include <algorithm>

namespace zav {

// Focus mode dims a run by stashing its own colour under this key; the run still holds the
// attributes the styler gave it, and rewriting it would undo the dimming of unchanged text.
const QString StyledDiff::focusStashedColorKey = QStringLiteral("zavFocusStashedColor");

namespace {

bool equalOwnAttributes(const TextAttributes& current, const TextAttributes& wanted)
{
    if (current == wanted)
        return true;
    const auto stashed = current.custom.find(StyledDiff::focusStashedColorKey);
    if (stashed == current.custom.end() || stashed->second.metaType() != QMetaType::fromType<QColor>())
        return false;
    TextAttributes own = current;
    own.color = stashed->second.value<QColor>();
    own.custom.erase(StyledDiff::focusStashedColorKey);
    return own == wanted;
}

} // namespace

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

    // Every write goes into one batch: the storage lays them over its runs in one pass instead
    // of moving every run behind each write (catch-up writes whole chunks, often before runs
    // already styled).
    std::vector<AttributedString::AttributeChange> changes;
    const auto replace = [&](TextRange range, const TextAttributes& wanted, const TextAttributes& current) {
        AttributedString::AttributeChange change{range, wanted, {}};
        for (const QString& name : current.names())
            if (!wanted.value(name).isValid())
                change.removed.push_back(name);
        changes.push_back(std::move(change));
    };
    // The stored runs over `run`, each compared with (or, forced, written over by) `wanted`.
    const auto carryOver = [&](const TextAttributes& wanted, TextRange run) {
        qsizetype position = run.location;
        while (position < run.end()) {
            TextRange stored;
            const TextAttributes current = storage.attributes(position, &stored);
            const qsizetype end = std::min(run.end(), std::max(stored.end(), position + 1));
            if (force || !equalOwnAttributes(current, wanted))
                replace({position, end - position}, wanted, current);
            position = end;
        }
        return true;
    };

    if (force) {
        styled.enumerateAttributes(todo, carryOver);
    } else {
        for (qsizetype chunkStart = todo.location; chunkStart < todo.end(); chunkStart += chunkLength) {
            const TextRange chunk{chunkStart, std::min(chunkLength, todo.end() - chunkStart)};
            if (styled.substring(chunk) == storage.attributedSubstring(chunk))
                continue;
            styled.enumerateAttributes(chunk, carryOver);
        }
    }
    if (!changes.empty())
        storage.applyAttributeChanges(changes);
}

void StyledDiff::applyUnequalLengths(const AttributedString& styled, TextStorage& storage)
{
    ++unequalLengthFallbacks_;
    const qsizetype length = storage.length();
    storage.setAttributes({0, length}, TextAttributes{});
    styled.enumerateAttributes({0, styled.length()}, [&](const TextAttributes& attributes, TextRange run) {
        if (run.end() <= length && !attributes.isEmpty())
            storage.addAttributes(run, attributes);
        return true;
    });
}

} // namespace zav
