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
    }
}

} // namespace
} // namespace zav
