#include "TextChangeMap.h"

#include <QHashFunctions>

#include <algorithm>

namespace zav {

namespace {

// How far the comparison goes before it gives up on a stretch: edits in one script, and steps
// along the scripts of the whole comparison. Within them a few hundred changed lines compare in
// milliseconds; a note rewritten throughout is compared by its common start and end alone.
constexpr qsizetype maximumEdits = 1000;
constexpr qint64 maximumSteps = 20'000'000;

struct Run {
    qsizetype a = 0;
    qsizetype b = 0;
    qsizetype length = 0;
};

// The runs two sequences of n and m elements share, in order: their common start and end, and
// between them the runs along a shortest edit script (Myers' greedy walk, keeping the furthest
// point of every diagonal at each edit count to walk back along). When the script would take
// more edits or steps than allowed, the middle is left unmatched. `same(i, j)` tells whether
// element i of the first sequence equals element j of the second.
template <class Same>
std::vector<Run> sharedRuns(qsizetype n, qsizetype m, const Same& same, qint64& stepsLeft)
{
    std::vector<Run> runs;
    qsizetype prefix = 0;
    while (prefix < n && prefix < m && same(prefix, prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && same(n - 1 - suffix, m - 1 - suffix))
        ++suffix;
    stepsLeft -= prefix + suffix;
    if (prefix > 0)
        runs.push_back({0, 0, prefix});
    const qsizetype an = n - prefix;
    const qsizetype bm = m - prefix;
    const qsizetype aEnd = an - suffix;
    const qsizetype bEnd = bm - suffix;
    if (aEnd > 0 && bEnd > 0 && stepsLeft > 0) {
        const qsizetype limit = std::min(aEnd + bEnd, maximumEdits);
        const qsizetype middle = limit + 1;
        std::vector<qsizetype> furthest(2 * limit + 3, 0);
        std::vector<std::vector<qsizetype>> trace; // furthest[-d ..= d] after each edit count d
        qsizetype endX = -1;
        qsizetype endY = -1;
        for (qsizetype d = 0; d <= limit && endX < 0 && stepsLeft > 0; ++d) {
            for (qsizetype k = -d; k <= d; k += 2) {
                const bool down = k == -d || (k != d && furthest[middle + k - 1] < furthest[middle + k + 1]);
                qsizetype x = down ? furthest[middle + k + 1] : furthest[middle + k - 1] + 1;
                qsizetype y = x - k;
                const qsizetype from = x;
                while (x < aEnd && y < bEnd && same(prefix + x, prefix + y)) {
                    ++x;
                    ++y;
                }
                stepsLeft -= 1 + x - from;
                furthest[middle + k] = x;
                if (x >= aEnd && y >= bEnd) {
                    endX = x;
                    endY = y;
                    break;
                }
            }
            trace.emplace_back(furthest.begin() + middle - d, furthest.begin() + middle + d + 1);
        }
        if (endX >= 0) {
            std::vector<Run> walked;
            qsizetype x = endX;
            qsizetype y = endY;
            for (qsizetype d = qsizetype(trace.size()) - 1; d > 0; --d) {
                const std::vector<qsizetype>& before = trace[d - 1]; // diagonal k at index k + d - 1
                const qsizetype k = x - y;
                const bool down = k == -d || (k != d && before[k - 1 + d - 1] < before[k + 1 + d - 1]);
                const qsizetype previousK = down ? k + 1 : k - 1;
                const qsizetype previousX = before[previousK + d - 1];
                const qsizetype snakeX = down ? previousX : previousX + 1;
                if (x > snakeX)
                    walked.push_back({prefix + snakeX, prefix + snakeX - k, x - snakeX});
                x = previousX;
                y = previousX - previousK;
            }
            if (x > 0)
                walked.push_back({prefix, prefix, x});
            runs.insert(runs.end(), walked.rbegin(), walked.rend());
        }
    }
    if (suffix > 0)
        runs.push_back({n - suffix, m - suffix, suffix});
    return runs;
}

// The starts of a text's lines, each line with its line feed, and the text's end after them.
std::vector<qsizetype> lineStarts(QStringView text)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype feed = text.indexOf(QLatin1Char('\n')); feed >= 0; feed = text.indexOf(QLatin1Char('\n'), feed + 1))
        if (feed + 1 < text.size())
            starts.push_back(feed + 1);
    if (!text.isEmpty())
        starts.push_back(text.size());
    return starts;
}

} // namespace

TextChangeMap::TextChangeMap(const QString& oldText, const QString& newText)
    : newText_(newText)
    , oldSize_(oldText.size())
{
    compareLines(oldText, newText);
}

void TextChangeMap::compareLines(QStringView oldText, QStringView newText)
{
    const std::vector<qsizetype> oldStarts = lineStarts(oldText);
    const std::vector<qsizetype> newStarts = lineStarts(newText);
    const auto line = [](QStringView text, const std::vector<qsizetype>& starts, qsizetype i) {
        return text.sliced(starts[i], starts[i + 1] - starts[i]);
    };
    const auto hashes = [&](QStringView text, const std::vector<qsizetype>& starts) {
        std::vector<std::size_t> hashed;
        hashed.reserve(starts.size());
        for (std::size_t i = 0; i + 1 < starts.size(); ++i)
            hashed.push_back(qHash(line(text, starts, qsizetype(i))));
        return hashed;
    };
    const std::vector<std::size_t> oldHashes = hashes(oldText, oldStarts);
    const std::vector<std::size_t> newHashes = hashes(newText, newStarts);
    const auto sameLine = [&](qsizetype i, qsizetype j) {
        return oldHashes[i] == newHashes[j] && line(oldText, oldStarts, i) == line(newText, newStarts, j);
    };
    qint64 stepsLeft = maximumSteps;
    const std::vector<Run> runs
        = sharedRuns(qsizetype(oldHashes.size()), qsizetype(newHashes.size()), sameLine, stepsLeft);

    // Between two runs of shared lines, the lines that changed are compared by their characters.
    qsizetype oldLine = 0;
    qsizetype newLine = 0;
    const auto compareChangedLines = [&](qsizetype oldUntil, qsizetype newUntil) {
        if (oldUntil > oldLine && newUntil > newLine) {
            const qsizetype oldStart = oldStarts[oldLine];
            const qsizetype newStart = newStarts[newLine];
            const QStringView before = oldText.sliced(oldStart, oldStarts[oldUntil] - oldStart);
            const QStringView after = newText.sliced(newStart, newStarts[newUntil] - newStart);
            const auto sameCharacter = [&](qsizetype i, qsizetype j) { return before[i] == after[j]; };
            for (const Run& run : sharedRuns(before.size(), after.size(), sameCharacter, stepsLeft))
                addSame(oldStart + run.a, newStart + run.b, run.length);
        }
    };
    for (const Run& run : runs) {
        compareChangedLines(run.a, run.b);
        addSame(oldStarts[run.a], newStarts[run.b], oldStarts[run.a + run.length] - oldStarts[run.a]);
        oldLine = run.a + run.length;
        newLine = run.b + run.length;
    }
    compareChangedLines(qsizetype(oldHashes.size()), qsizetype(newHashes.size()));
}

void TextChangeMap::addSame(qsizetype oldStart, qsizetype newStart, qsizetype length)
{
    if (length <= 0)
        return;
    if (!same_.empty()) {
        Same& last = same_.back();
        if (last.oldStart + last.length == oldStart && last.newStart + last.length == newStart) {
            last.length += length;
            return;
        }
    }
    same_.push_back({oldStart, newStart, length});
}

qsizetype TextChangeMap::map(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, oldSize_);
    // The last shared stretch that starts at or before the place: at the end of a stretch
    // followed by an insertion, the place goes after what was inserted.
    const auto next = std::upper_bound(same_.begin(), same_.end(), offset,
        [](qsizetype at, const Same& same) { return at < same.oldStart; });
    qsizetype changedOld = 0;
    qsizetype changedNew = 0;
    qsizetype mapped = 0;
    if (next != same_.begin() && offset <= std::prev(next)->oldStart + std::prev(next)->length) {
        mapped = std::prev(next)->newStart + offset - std::prev(next)->oldStart;
    } else {
        if (next != same_.begin()) {
            changedOld = std::prev(next)->oldStart + std::prev(next)->length;
            changedNew = std::prev(next)->newStart + std::prev(next)->length;
        }
        // Inside a changed stretch the place keeps its distance from the stretch's start.
        const qsizetype changedNewEnd = next == same_.end() ? newText_.size() : next->newStart;
        mapped = changedNew + std::min(offset - changedOld, changedNewEnd - changedNew);
    }
    if (mapped > 0 && mapped < newText_.size() && newText_[mapped].isLowSurrogate() && newText_[mapped - 1].isHighSurrogate())
        --mapped;
    return mapped;
}

} // namespace zav
