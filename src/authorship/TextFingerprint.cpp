/*
 * Condenses a text into line lengths and keyed line hashes, and those into one number. scan reads
 * the text, blocksOf folds its lines into polynomial sums per block, and combinedHash chains the
 * blocks. compute does this for a fresh text; update rescans the lines around an edit and rebuilds
 * the blocks holding them. It finds its place by the old lengths, so edits must be passed in the
 * order they happened.
 */
#include "authorship/TextFingerprint.h"

#include "authorship/KeyedHash.h"

#include "platform/MainActor.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace zav {

namespace {

// Arithmetic modulo the Mersenne prime 2^61 - 1: two different line sequences of n lines give
// the same polynomial for at most n of the 2^61 bases, and the base is secret.
constexpr std::uint64_t modulus = (std::uint64_t(1) << 61) - 1;

// 2^61 counts as 1 here, so the bits above the low 61 are added to them. For a 64-bit x the sum is
// at most modulus + 7, so one subtraction brings it into 0 to modulus - 1.
std::uint64_t reduced(std::uint64_t x)
{
    x = (x & modulus) + (x >> 61);
    return x >= modulus ? x - modulus : x;
}

std::uint64_t multiplied(std::uint64_t a, std::uint64_t b)
{
    // Both factors must be below 2^61: the product then stays under 2^122, both of its parts fit
    // in 61 bits, and their sum cannot overflow.
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return reduced(static_cast<std::uint64_t>(product & modulus) + static_cast<std::uint64_t>(product >> 61));
}

std::uint64_t added(std::uint64_t a, std::uint64_t b) { return reduced(a + b); }

// The polynomial's base, drawn from the process's key.
std::uint64_t base()
{
    static const std::uint64_t value = [] {
        const std::array<std::uint64_t, 1> seed{0x6c696e65'6b657973ULL};
        // The range is 2 to modulus - 2, which leaves out 0, 1 and -1: with base 1, swapping two
        // lines would not change the sum. The value stays fixed because stored block sums depend
        // on it.
        return 2 + KeyedHash::process()(seed) % (modulus - 3);
    }();
    return value;
}

} // namespace

TextFingerprint TextFingerprint::scan(QStringView text, std::int64_t location, std::int64_t length, bool tail)
{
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
    // With the tail, "ab\ncd" gives lengths 3 and 2, and "ab\n" gives 3 and 0. Without it, units
    // after the last line feed are left out.
    if (tail) {
        const QStringView rest = units.sliced(lineStart);
        result.lengths.push_back(rest.size());
        result.hashes.push_back(hash(rest));
    }
    return result;
}

TextFingerprint TextFingerprint::compute(QStringView text, std::int64_t location, std::int64_t length, bool tail)
{
    assertMainActor("TextFingerprint::compute");
    TextFingerprint result = scan(text, location, length, tail);
    result.blocks_ = result.blocksOf(0, static_cast<std::int64_t>(result.lengths.size()));
    return result;
}

std::vector<TextFingerprint::Block> TextFingerprint::blocksOf(std::int64_t first, std::int64_t count) const
{
    std::vector<Block> result;
    const std::uint64_t b = base();
    for (std::int64_t start = first; start < first + count; start += blockLines) {
        Block block;
        block.lines = std::min(blockLines, first + count - start);
        for (std::int64_t k = start + block.lines - 1; k >= start; --k) {
            // Horner from the block's last line: line k ends up with base^(k - start).
            block.sum = added(multiplied(block.sum, b), reduced(hashes[static_cast<std::size_t>(k)]));
            block.units += lengths[static_cast<std::size_t>(k)];
            block.shift = multiplied(block.shift, b);
        }
        result.push_back(block);
    }
    return result;
}

void TextFingerprint::update(std::int64_t location, std::int64_t oldLength, std::int64_t newLength, QStringView text)
{
    const std::int64_t n = static_cast<std::int64_t>(lengths.size());
    if (n == 0 || blocks_.empty()) {
        *this = compute(text);
        return;
    }
    // The block, then the line, holding `location` (the last line when none ends after it).
    std::size_t firstBlock = 0;
    std::int64_t blockLine = 0; // first line of firstBlock
    std::int64_t blockStart = 0;
    while (firstBlock + 1 < blocks_.size() && blockStart + blocks_[firstBlock].units <= location) {
        blockStart += blocks_[firstBlock].units;
        blockLine += blocks_[firstBlock].lines;
        ++firstBlock;
    }
    std::int64_t i = n - 1;
    std::int64_t start = blockStart; // start of line i
    for (std::int64_t k = blockLine; k < n - 1; ++k) {
        const std::int64_t end = start + lengths[static_cast<std::size_t>(k)];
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
        const std::int64_t lineEnd = lineStart + lengths[static_cast<std::size_t>(k)];
        // Removing the line feed that ends line k reaches exactly lineEnd, so the next line is
        // rescanned too: deleting unit 2 of "ab\ncd\n" gives i = 0, c = 1 and one new line of 5
        // units.
        if (lineEnd > location + oldLength) {
            c = k;
            break;
        }
        lineStart = lineEnd;
    }
    // lineStart is now the start of line c.
    const std::int64_t newEnd = lineStart + lengths[static_cast<std::size_t>(c)] + newLength - oldLength;
    // The tail is asked for just when line c is the last entry. Elsewhere the range ends with a
    // line feed, and a tail would add an empty line.
    const TextFingerprint part = scan(text, firstStart, newEnd - firstStart, c == n - 1);
    const auto partLines = static_cast<std::int64_t>(part.lengths.size());
    const auto at = static_cast<std::ptrdiff_t>(i);
    if (partLines == c - i + 1) {
        std::copy(part.lengths.begin(), part.lengths.end(), lengths.begin() + at);
        std::copy(part.hashes.begin(), part.hashes.end(), hashes.begin() + at);
    } else {
        lengths.erase(lengths.begin() + at, lengths.begin() + c + 1);
        lengths.insert(lengths.begin() + at, part.lengths.begin(), part.lengths.end());
        hashes.erase(hashes.begin() + at, hashes.begin() + c + 1);
        hashes.insert(hashes.begin() + at, part.hashes.begin(), part.hashes.end());
    }

    // The blocks holding lines i..c become one run of lines, cut again; a short run takes the
    // next block in, so that deletions do not leave many small blocks behind.
    std::size_t lastBlock = firstBlock;
    std::int64_t lastBlockEnd = blockLine + blocks_[firstBlock].lines; // one past its last line
    while (lastBlockEnd <= c && lastBlock + 1 < blocks_.size()) {
        ++lastBlock;
        lastBlockEnd += blocks_[lastBlock].lines;
    }
    // Lines i..c are swapped for the rescanned ones: a block of 256 lines in which one line became
    // three gives 256 + 3 - 1 = 258.
    std::int64_t runLines = lastBlockEnd - blockLine + partLines - (c - i + 1);
    if (runLines < blockLines / 2 && lastBlock + 1 < blocks_.size()) {
        ++lastBlock;
        runLines += blocks_[lastBlock].lines;
    }
    std::vector<Block> run = blocksOf(blockLine, runLines);
    // Up to 512 lines stay one block, so a run of 258 is not left as 256 and 2. Joining multiplies
    // b's sum by a.shift, because b's lines come a.lines later.
    if (run.size() > 1 && runLines <= 2 * blockLines)
        run = {std::accumulate(run.begin() + 1, run.end(), run.front(), [](Block a, const Block& b) {
            a.sum = added(a.sum, multiplied(b.sum, a.shift));
            a.shift = multiplied(a.shift, b.shift);
            a.lines += b.lines;
            a.units += b.units;
            return a;
        })};
    // The other blocks stay valid even when their line numbers move, because a block's sum counts
    // its powers from its own first line.
    const auto first = blocks_.begin() + static_cast<std::ptrdiff_t>(firstBlock);
    blocks_.erase(first, blocks_.begin() + static_cast<std::ptrdiff_t>(lastBlock) + 1);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(firstBlock), run.begin(), run.end());
}

std::uint64_t TextFingerprint::combinedHash() const
{
    std::uint64_t sum = 0;
    std::uint64_t shift = 1;
    for (const Block& block : blocks_) {
        sum = added(sum, multiplied(block.sum, shift));
        shift = multiplied(shift, block.shift);
    }
    // The count is hashed too, because a line whose reduced hash is 0 adds nothing to the sum.
    const std::array<std::uint64_t, 2> words{static_cast<std::uint64_t>(hashes.size()), sum};
    return KeyedHash::process()(words);
}

} // namespace zav
