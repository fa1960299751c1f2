#include "authorship/TextFingerprint.h"

#include "authorship/KeyedHash.h"

#include "platform/MainActor.h"

namespace zav {

TextFingerprint TextFingerprint::compute(QStringView text, std::int64_t location, std::int64_t length, bool tail)
{
    assertMainActor("TextFingerprint::compute");
    const KeyedHash& hash = KeyedHash::process();
    TextFingerprint result;
    const QStringView units = text.sliced(location, length);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (units[i] != u'\n')
            continue;
        const QStringView line = units.sliced(lineStart, i + 1 - lineStart);
        result.lengths.push_back(line.size());
        result.hashes.push_back(hash(line));
        lineStart = i + 1;
    }
    if (tail) {
        const QStringView rest = units.sliced(lineStart);
        result.lengths.push_back(rest.size());
        result.hashes.push_back(hash(rest));
    }
    return result;
}

void TextFingerprint::update(std::int64_t location, std::int64_t oldLength, std::int64_t newLength, QStringView text)
{
    const std::int64_t n = static_cast<std::int64_t>(lengths.size());
    if (n == 0) {
        *this = compute(text);
        return;
    }
    std::int64_t i = n - 1;
    std::int64_t start = 0; // start of line i
    std::int64_t end = 0;
    for (std::int64_t k = 0; k < n - 1; ++k) {
        end = start + lengths[k];
        if (end > location) {
            i = k;
            break;
        }
        start = end;
    }
    const std::int64_t firstStart = start;
    std::int64_t c = n - 1;
    std::int64_t lineStart = start;
    for (std::int64_t k = i; k < n - 1; ++k) {
        const std::int64_t lineEnd = lineStart + lengths[k];
        if (lineEnd > location + oldLength) {
            c = k;
            break;
        }
        lineStart = lineEnd;
    }
    // lineStart is now the start of line c.
    const std::int64_t newEnd = lineStart + lengths[c] + newLength - oldLength;
    const TextFingerprint part = compute(text, firstStart, newEnd - firstStart, c == n - 1);
    lengths.erase(lengths.begin() + i, lengths.begin() + c + 1);
    lengths.insert(lengths.begin() + i, part.lengths.begin(), part.lengths.end());
    hashes.erase(hashes.begin() + i, hashes.begin() + c + 1);
    hashes.insert(hashes.begin() + i, part.hashes.begin(), part.hashes.end());
}

std::uint64_t TextFingerprint::combinedHash() const
{
    std::vector<std::uint64_t> words;
    words.reserve(hashes.size() + 1);
    words.push_back(hashes.size());
    words.insert(words.end(), hashes.begin(), hashes.end());
    return KeyedHash::process()(words);
}

} // namespace zav
