#include "workspace/FuzzyMatch.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zav {

namespace {

std::vector<QStringView> characters(QStringView text)
{
    std::vector<QStringView> result;
    if (text.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > start && next <= text.size(); next = finder.toNextBoundary()) {
        result.push_back(text.sliced(start, next - start));
        start = next;
    }
    if (start < text.size())
        result.push_back(text.sliced(start));
    return result;
}

// Lower-cased one character at a time, so that position j of the lower-cased list is always
// the same character as position j of the written one (lower-casing a whole string can change
// how many characters it has).
std::vector<QString> lowerCased(const std::vector<QStringView>& chars)
{
    std::vector<QString> result;
    result.reserve(chars.size());
    for (QStringView c : chars)
        result.push_back(c.toString().toLower());
    return result;
}

bool isSeparator(QStringView c)
{
    return c == u"/" || c == u"-" || c == u"_" || c == u" " || c == u".";
}

} // namespace

std::optional<int> fuzzyScore(const QString& query, const QString& candidate)
{
    if (query.isEmpty())
        return 0;
    const std::vector<QString> wanted = lowerCased(characters(query));
    const std::vector<QStringView> written = characters(candidate);
    const std::vector<QString> lower = lowerCased(written);
    size_t next = 0;
    int score = 0;
    qsizetype lastMatch = -1;
    for (size_t j = 0; j < lower.size() && next < wanted.size(); ++j) {
        if (lower[j] != wanted[next])
            continue;
        score += 1;
        if (lastMatch >= 0 && qsizetype(j) == lastMatch + 1)
            score += 2;
        if (j == 0 || isSeparator(written[j - 1]))
            score += 3;
        lastMatch = qsizetype(j);
        ++next;
    }
    if (next < wanted.size())
        return std::nullopt;
    return score - int(lastMatch / 8);
}

std::vector<FuzzyMatch> fuzzyMatches(const QString& query, const QStringList& candidates)
{
    std::vector<FuzzyMatch> result;
    for (qsizetype i = 0; i < candidates.size(); ++i)
        if (const auto score = fuzzyScore(query, candidates[i]))
            result.push_back({i, *score});
    std::stable_sort(result.begin(), result.end(), [](const FuzzyMatch& a, const FuzzyMatch& b) { return a.score > b.score; });
    return result;
}

} // namespace zav
