#include "authorship/KeyedHash.h"
#include "authorship/TextFingerprint.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>

namespace zav {
namespace {

TEST(KeyedHash, matchesTheReferenceVector)
{
    // The published SipHash-2-4 vectors: key 00..0f, messages 00..(n-1).
    const KeyedHash hash({0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL});
    std::vector<std::byte> message;
    EXPECT_EQ(hash(message), 0x726fdb47dd0e0e31ULL);
    for (int i = 0; i < 15; ++i)
        message.push_back(std::byte(i));
    EXPECT_EQ(hash(message), 0xa129ca6149be45e5ULL);
}

TEST(TextFingerprint, linesEndAfterTheirLineFeed)
{
    struct Case {
        QString text;
        std::vector<std::int64_t> lengths;
    } cases[] = {
        {"", {0}},
        {"abc", {3}},
        {"a\n", {2, 0}},
        {"a\r\nbc\n\nd", {3, 3, 1, 1}},
    };
    for (const Case& c : cases) {
        const TextFingerprint f = TextFingerprint::compute(c.text);
        EXPECT_EQ(f.lengths, c.lengths) << c.text.toStdString();
        EXPECT_EQ(f.hashes.size(), c.lengths.size());
    }
    // Equal lines hash equally; the key of a state depends on its lines only.
    const TextFingerprint twice = TextFingerprint::compute(u"ab\nab\n");
    EXPECT_EQ(twice.hashes[0], twice.hashes[1]);
    EXPECT_NE(twice.hashes[0], twice.hashes[2]);
    EXPECT_EQ(TextFingerprint::compute(u"x\ny").combinedHash(), TextFingerprint::compute(u"x\ny").combinedHash());
    EXPECT_NE(TextFingerprint::compute(u"x\ny").combinedHash(), TextFingerprint::compute(u"x\nz").combinedHash());
}

TEST(TextFingerprint, updateTouchesOnlyTheEditedLines)
{
    QString text = "one\ntwo\nthree";
    TextFingerprint f = TextFingerprint::compute(text);
    const auto before = f.hashes;
    text.insert(5, 'x'); // inside "two"
    f.update(5, 0, 1, text);
    EXPECT_EQ(f.hashes[0], before[0]);
    EXPECT_NE(f.hashes[1], before[1]);
    EXPECT_EQ(f.hashes[2], before[2]);
    text.remove(3, 1); // join "one" and "txwo"
    f.update(3, 1, 0, text);
    EXPECT_EQ(f.lengths, (std::vector<std::int64_t>{8, 5}));
    text.insert(1, '\n'); // split
    f.update(1, 0, 1, text);
    EXPECT_EQ(f.lengths, (std::vector<std::int64_t>{2, 7, 5}));
}

// Random edits, line feeds frequent: the incremental fingerprint always equals a fresh one.
TEST(TextFingerprint, incrementalUpdateEqualsAFreshCompute)
{
    QRandomGenerator random(23);
    const QString alphabet = QStringLiteral("ab \n\r\n\U0001F600");
    QString text;
    TextFingerprint f = TextFingerprint::compute(text);
    for (int step = 0; step < 2000; ++step) {
        const qsizetype location = random.bounded(int(text.size()) + 1);
        const qsizetype oldLength = random.bounded(int(std::min<qsizetype>(text.size() - location, 6)) + 1);
        QString replacement;
        const int newLength = random.bounded(5);
        for (int i = 0; i < newLength; ++i)
            replacement += alphabet[random.bounded(int(alphabet.size()))];
        text.replace(location, oldLength, replacement);
        f.update(location, oldLength, replacement.size(), text);
        ASSERT_EQ(f, TextFingerprint::compute(text)) << "step " << step;
        ASSERT_EQ(f.combinedHash(), TextFingerprint::compute(text).combinedHash()) << "step " << step;
    }
}

// A long text is kept in blocks of lines: edits that add, join and remove lines across block
// edges, and one that empties the text, keep the key of the state equal to a fresh one's.
TEST(TextFingerprint, theKeyOfALongTextFollowsEditsAcrossBlocks)
{
    QRandomGenerator random(64);
    QString text;
    for (int line = 0; line < 3 * TextFingerprint::blockLines + 17; ++line)
        text += QStringLiteral("line %1\n").arg(line % 40);
    TextFingerprint f = TextFingerprint::compute(text);
    ASSERT_GT(f.blocks().size(), 2u);
    struct BlockEditCase {
        qsizetype location; // negative: at random
        qsizetype oldLength;
        QString replacement;
    };
    std::vector<BlockEditCase> edits = {
        {qsizetype(TextFingerprint::blockLines) * 8 - 1, 2, QString()}, // joins lines across a block edge
        {0, 0, QStringLiteral("\n\n\n")},
        {100, 4000, QStringLiteral("x")}, // takes out most of three blocks
    };
    for (int step = 0; step < 600; ++step)
        edits.push_back({-1, random.bounded(3) == 0 ? 40 : 3, random.bounded(2) ? QStringLiteral("a\nb\n") : QString()});
    edits.push_back({0, -1, QString()}); // everything
    for (std::size_t step = 0; step < edits.size(); ++step) {
        const BlockEditCase& e = edits[step];
        const qsizetype location = e.location < 0 ? random.bounded(int(text.size()) + 1) : std::min(e.location, text.size());
        const qsizetype oldLength = e.oldLength < 0 ? text.size() - location : std::min(e.oldLength, text.size() - location);
        text.replace(location, oldLength, e.replacement);
        f.update(location, oldLength, e.replacement.size(), text);
        const TextFingerprint fresh = TextFingerprint::compute(text);
        ASSERT_EQ(f, fresh) << "step " << step;
        ASSERT_EQ(f.combinedHash(), fresh.combinedHash()) << "step " << step;
    }
    // The same lines in another order are another state.
    EXPECT_NE(TextFingerprint::compute(u"a\n\nb\n\nc\n").combinedHash(),
        TextFingerprint::compute(u"a\n\nc\n\nb\n").combinedHash());
}

} // namespace
} // namespace zav
