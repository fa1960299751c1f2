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
