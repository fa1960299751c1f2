#include "editor/text/editing/Graphemes.h"

#include <QTextBoundaryFinder>

namespace zav::Graphemes {

std::vector<QStringView> split(QStringView text)
{
    std::vector<QStringView> result;
    if (text.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= start || next > text.size())
            break;
        result.push_back(text.sliced(start, next - start));
        start = next;
    }
    if (start < text.size())
        result.push_back(text.sliced(start));
    return result;
}

std::vector<QStringView> first(QStringView text, std::size_t count)
{
    // A boundary depends only on the text before it and the character after it, so every
    // boundary inside a start of the text is one of the whole text's: the start's characters but
    // its last (which the cut may have split) are final.
    constexpr qsizetype shortestStart = 64;
    for (qsizetype length = shortestStart;; length *= 2) {
        if (length >= text.size()) {
            std::vector<QStringView> all = split(text);
            all.resize(std::min(all.size(), count));
            return all;
        }
        std::vector<QStringView> clusters = split(text.first(length));
        if (clusters.size() > count) {
            clusters.resize(count);
            return clusters;
        }
    }
}

bool startsWith(QStringView text, QStringView prefix)
{
    if (!text.startsWith(prefix))
        return false;
    if (text.size() == prefix.size() || prefix.isEmpty())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(prefix.size());
    return finder.isAtBoundary();
}

} // namespace zav::Graphemes
