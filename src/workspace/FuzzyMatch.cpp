#include "workspace/FuzzyMatch.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zav {

namespace {

// A text split into user-perceived characters, each also lower-cased on its own, so that
// character j of the lower-cased form is always character j as written (lower-casing a whole
// string can change its length and would shift the two apart).
struct Characters {
    std::vector<QStringView> written;
    QString lower;
    std::vector<qsizetype> lowerStarts; // one per character, plus the end

    qsizetype size() const { return qsizetype(written.size()); }
    QStringView lowered(qsizetype j) const { return QStringView(lower).sliced(lowerStarts[j], lowerStarts[j + 1] - lowerStarts[j]); }
};

bool isPlainAscii(QStringView text)
{
    // Every unit of such a text is a character of its own (CR LF is the one ASCII cluster).
    for (QChar c : text)
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    return true;
}

Characters characters(QStringView text)
{
    Characters result;
    result.written.reserve(text.size());
    result.lowerStarts.reserve(text.size() + 1);
    result.lower.reserve(text.size());
    const auto add = [&](QStringView character) {
        result.written.push_back(character);
        result.lowerStarts.push_back(result.lower.size());
        if (character.size() == 1 && character[0].unicode() < 0x80)
            result.lower += QChar(character[0].toLower());
        else
            result.lower += character.toString().toLower();
    };
    if (isPlainAscii(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            add(text.sliced(i, 1));
    } else {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
        qsizetype start = 0;
        for (qsizetype next = finder.toNextBoundary(); next > start && next <= text.size(); next = finder.toNextBoundary()) {
            add(text.sliced(start, next - start));
            start = next;
        }
        if (start < text.size())
            add(text.sliced(start));
    }
    result.lowerStarts.push_back(result.lower.size());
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
    const Characters wanted = characters(query);
    const Characters name = characters(candidate);
    qsizetype next = 0;
    int score = 0;
    qsizetype lastMatch = -1;
    for (qsizetype j = 0; j < name.size() && next < wanted.size(); ++j) {
        if (name.lowered(j) != wanted.lowered(next))
            continue;
        score += 1;
        if (lastMatch >= 0 && j == lastMatch + 1)
            score += 2;
        if (j == 0 || isSeparator(name.written[size_t(j - 1)]))
            score += 3;
        lastMatch = j;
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
