/*
 * Keeps a document's authorship as a normalised list of runs and carries it through edits. An edit
 * enters at apply, which trims what the old and new text share and hands the changed core to
 * splice or inherit; splice cuts and shifts the runs, and normalise restores their invariants
 * before they are stored. For an edit by the owner, extendOverWord runs after splice, since it
 * reads positions in the text after the edit.
 */
#include "authorship/Authorship.h"

#include <algorithm>

namespace zav {

namespace {

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

} // namespace

size_t qHash(const AuthorRun& run, size_t seed)
{
    return qHashMulti(seed, run.range.location, run.range.length, run.author);
}

Authorship::Authorship(std::vector<AuthorRun> runs)
    : runs_(normalise(std::move(runs)))
{
}

const Authorship& Authorship::empty()
{
    static const Authorship instance;
    return instance;
}

// Drops empty and negative runs, then sweeps the rest in order of their start. Where runs overlap,
// the earlier one keeps the shared part: A on 0..5 and B on 3..8 give A 0..5 and B 5..8. The sort
// is stable, so of two runs with the same start the one listed first wins.
std::vector<AuthorRun> Authorship::normalise(std::vector<AuthorRun> runs)
{
    std::erase_if(runs, [](const AuthorRun& r) { return r.range.length <= 0 || r.range.location < 0; });
    std::stable_sort(runs.begin(), runs.end(),
                     [](const AuthorRun& a, const AuthorRun& b) { return a.range.location < b.range.location; });
    std::vector<AuthorRun> result;
    result.reserve(runs.size());
    for (AuthorRun run : runs) {
        if (!result.empty()) {
            const std::int64_t lastEnd = result.back().range.end();
            if (run.range.location < lastEnd) {
                if (run.range.end() <= lastEnd)
                    continue;
                // The length is set first: end() is computed from location, which the next line
                // moves.
                run.range.length = run.range.end() - lastEnd;
                run.range.location = lastEnd;
            }
            if (run.author == result.back().author && run.range.location == lastEnd) {
                result.back().range.length += run.range.length;
                continue;
            }
        }
        result.push_back(std::move(run));
    }
    return result;
}

const AuthorRun* Authorship::runAt(std::int64_t location) const
{
    // Runs do not overlap, so only the last one starting at or before the location can hold it.
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), location,
                                     [](std::int64_t x, const AuthorRun& r) { return x < r.range.location; });
    if (it == runs_.begin())
        return nullptr;
    const AuthorRun& run = *(it - 1);
    return location < run.range.end() ? &run : nullptr;
}

std::optional<Author> Authorship::author(std::int64_t location) const
{
    if (const AuthorRun* run = runAt(location))
        return run->author;
    return std::nullopt;
}

bool Authorship::isWordCharacter(QStringView text, std::int64_t index)
{
    if (index < 0 || index >= text.size())
        return false;
    const QChar c = text[index];
    // Half a surrogate pair is not classified, so a word ends at characters outside the basic
    // plane.
    if (isSurrogate(c.unicode()))
        return false;
    return c.isLetterOrNumber() || c.isMark();
}

bool Authorship::apply(std::int64_t location, QStringView oldText, std::int64_t newLength, QStringView documentText,
                       const Attribution& attribution)
{
    if (location < 0 || newLength < 0 || location > documentText.size() || newLength > documentText.size() - location)
        return false;
    const QStringView newText = documentText.sliced(location, newLength);
    // Replacing "cat" by "cart" gives p = 2 and s = 1, an insertion of "r" at location + 2.
    // Stopping the suffix at m - p keeps it from overlapping the prefix in the shorter text.
    const std::int64_t m = std::min(oldText.size(), newText.size());
    std::int64_t p = 0;
    while (p < m && oldText[p] == newText[p])
        ++p;
    // A common prefix ending in a high surrogate would cut a pair in two; stepping back leaves the
    // whole pair in the core. The suffix is treated likewise below.
    if (p >= 1 && isHighSurrogate(oldText[p - 1].unicode()))
        --p;
    std::int64_t s = 0;
    while (s < m - p && oldText[oldText.size() - 1 - s] == newText[newText.size() - 1 - s])
        ++s;
    if (s >= 1 && isLowSurrogate(oldText[oldText.size() - s].unicode()))
        --s;
    const QStringView oldCore = oldText.sliced(p, oldText.size() - p - s);
    const QStringView newCore = newText.sliced(p, newText.size() - p - s);
    if (oldCore.isEmpty() && newCore.isEmpty())
        return true;
    const std::int64_t start = location + p;
    if (std::holds_alternative<Owner>(attribution)) {
        splice(start, oldCore.size(), newCore.size(), Owner{});
        extendOverWord(start, newCore.size(), oldCore, documentText);
    } else if (std::holds_alternative<Inherit>(attribution)) {
        inherit(start, oldCore, newCore);
    } else {
        splice(start, oldCore.size(), newCore.size(), attribution);
    }
    return true;
}

void Authorship::splice(std::int64_t location, std::int64_t oldLength, std::int64_t newLength, const Attribution& attribution)
{
    std::optional<Author> newAuthor;
    if (const Author* given = std::get_if<Author>(&attribution)) {
        newAuthor = *given;
    } else if (std::holds_alternative<Inherit>(attribution)) {
        // Looked up before the runs are rebuilt: the unit before the edit or, at the document's
        // start, the first unit after the replaced text.
        newAuthor = author(location == 0 ? oldLength : location - 1);
    }
    const std::int64_t d = newLength - oldLength;
    std::vector<AuthorRun> rebuilt;
    rebuilt.reserve(runs_.size() + 2);
    for (const AuthorRun& run : runs_) {
        const std::int64_t m = run.range.location;
        const std::int64_t o = run.range.end();
        if (m < location)
            rebuilt.push_back({{m, std::min(location, o) - m}, run.author});
        if (location + oldLength < o) {
            // Replacing 2 units at 4 by 5 in a run 0..10 leaves 0..4 and 9..13.
            const std::int64_t q = std::max(m, location + oldLength);
            rebuilt.push_back({{q + d, o - q}, run.author});
        }
    }
    if (newAuthor && newLength >= 1)
        rebuilt.push_back({{location, newLength}, *newAuthor});
    runs_ = normalise(std::move(rebuilt));
}

void Authorship::inherit(std::int64_t location, QStringView oldText, QStringView newText)
{
    const std::int64_t neighbour = location == 0 ? oldText.size() : location - 1;
    Attribution attribution = Owner{};
    if (const auto a = author(neighbour))
        attribution = *a;
    const std::int64_t oldLength = oldText.size();
    const std::int64_t newLength = newText.size();
    if (!oldText.isEmpty() && newLength > oldLength) {
        // Growing "ab" into "xaby" keeps the author of "ab". The tail goes in first, because
        // inserting "x" in front would shift its position.
        if (const qsizetype k = newText.indexOf(oldText); k >= 0) {
            splice(location + oldLength, 0, newLength - k - oldLength, attribution);
            splice(location, 0, k, attribution);
            return;
        }
    }
    if (!newText.isEmpty() && oldLength > newLength) {
        if (const qsizetype k = oldText.indexOf(newText); k >= 0) {
            const std::int64_t u = k + newLength;
            splice(location + u, oldLength - u, 0, attribution);
            splice(location, k, 0, attribution);
            return;
        }
    }
    splice(location, oldLength, newLength, Inherit{});
}

// Gives the owner the whole word when an edit touches one that a non-human author wrote. Typing X
// after "hel" in such a "hello" hands over "helXlo". Typing it right before "hello", after a
// space, leaves the word alone: for an insertion the right side is examined only if the unit
// before it was taken over too. For a deletion the first and last removed characters decide.
void Authorship::extendOverWord(std::int64_t d, std::int64_t n, QStringView oldText, QStringView text)
{
    const std::int64_t e = d + n;
    std::int64_t f = d;
    std::int64_t g = e;
    const auto takenOver = [&](std::int64_t x) {
        if (!isWordCharacter(text, x))
            return false;
        const AuthorRun* run = runAt(x);
        return run && run->author.kind != Author::Kind::human;
    };
    const bool insertion = n >= 1;
    const bool beginsWithWord = insertion ? isWordCharacter(text, d) : (!oldText.isEmpty() && isWordCharacter(oldText, 0));
    if (beginsWithWord && takenOver(d - 1)) {
        while (f > 0 && isWordCharacter(text, f - 1))
            --f;
    }
    const bool examineRight = insertion ? (isWordCharacter(text, e - 1) && takenOver(d - 1))
                                        : (!oldText.isEmpty() && isWordCharacter(oldText, oldText.size() - 1));
    if (examineRight && takenOver(e)) {
        while (g < text.size() && isWordCharacter(text, g))
            ++g;
    }
    if (f < d || g > e)
        splice(f, g - f, g - f, Owner{});
}

} // namespace zav
