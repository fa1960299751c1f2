#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

namespace zav {

// A cheap identity of a text: the UTF-16 length and a keyed hash of every line (a line ends
// after its line feed; the last entry is the text after the last line feed, maybe empty).
// Hashes use the process's random key: they mean something only within one run of the program.
//
// The key of a whole state is a polynomial over the line hashes, kept per block of lines, so
// that following an edit costs what the edited lines and the block holding them cost, never a
// pass over every line of a long note: the blocks only speed the sum up, and the same lines give
// the same key however they are cut into blocks.
struct TextFingerprint {
    std::vector<std::int64_t> lengths;
    std::vector<std::uint64_t> hashes;

    // The fingerprint of (location, length) of `text`; `tail` adds the entry after the last line feed.
    static TextFingerprint compute(QStringView text, std::int64_t location, std::int64_t length, bool tail);
    static TextFingerprint compute(QStringView text) { return compute(text, 0, text.size(), true); }

    // Follows one edit of (location, oldLength) replaced by newLength units; `text` is the text
    // after the edit. Only the lines the edit touches are hashed again.
    void update(std::int64_t location, std::int64_t oldLength, std::int64_t newLength, QStringView text);

    // The key of a text state: the line count and the lines' hashes in order, as one hash.
    std::uint64_t combinedHash() const;

    // Equal lines; the blocks are left out (they depend on the edits that led here).
    friend bool operator==(const TextFingerprint& a, const TextFingerprint& b)
    {
        return a.lengths == b.lengths && a.hashes == b.hashes;
    }

    // A run of consecutive lines: how many, their UTF-16 length, and their part of the key.
    struct Block {
        std::int64_t lines = 0;
        std::int64_t units = 0;
        std::uint64_t sum = 0;   // sum of hash(line k) * base^k over its lines, k from 0
        std::uint64_t shift = 1; // base^lines
    };
    const std::vector<Block>& blocks() const { return blocks_; }
    // Lines per block a fresh fingerprint is cut into; an edited block splits past twice this.
    static constexpr std::int64_t blockLines = 256;

private:
    static TextFingerprint scan(QStringView text, std::int64_t location, std::int64_t length, bool tail);
    // Lines [first, first + count) as blocks of `blockLines` (the last may be shorter).
    std::vector<Block> blocksOf(std::int64_t first, std::int64_t count) const;

    std::vector<Block> blocks_;
};

} // namespace zav
