#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

namespace zav {

// A cheap identity of a text: the UTF-16 length and a keyed hash of every line (a line ends
// after its line feed; the last entry is the text after the last line feed, maybe empty).
// Hashes use the process's random key: they mean something only within one run of the program.
struct TextFingerprint {
    std::vector<std::int64_t> lengths;
    std::vector<std::uint64_t> hashes;

    // The fingerprint of (location, length) of `text`; `tail` adds the entry after the last line feed.
    static TextFingerprint compute(QStringView text, std::int64_t location, std::int64_t length, bool tail);
    static TextFingerprint compute(QStringView text) { return compute(text, 0, text.size(), true); }

    // Follows one edit of (location, oldLength) replaced by newLength units; `text` is the text
    // after the edit. Only the lines the edit touches are hashed again.
    void update(std::int64_t location, std::int64_t oldLength, std::int64_t newLength, QStringView text);

    // One hash over the line hashes (their count, then each in order): the key of a text state.
    std::uint64_t combinedHash() const;

    friend bool operator==(const TextFingerprint&, const TextFingerprint&) = default;
};

} // namespace zav
