/*
 * Checks how raw file bytes become preview text: decoding, cutting to a byte limit, and reading
 * from disk. The decoding and cutting tests work on bytes in memory, while the reading tests go
 * through real files in a temporary folder. The limit counts bytes and not characters, so the
 * cases sit right around PreviewText::maxBytes.
 */
#include "preview/PreviewText.h"

#include "PreviewTestSupport.h"
#include "platform/FileError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

TEST(PreviewText, DecodesThroughTheFallbacks)
{
    // The UTF-16 rows give their length, 6, because QByteArray would otherwise stop at the first
    // zero byte. The last three rows pin the choice between UTF-8 and Latin 1: two multi-byte
    // characters against one bad byte stay UTF-8, one against one does not.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"utf-8", QByteArray("caf\xC3\xA9 \xE2\x82\xAC"), QStringLiteral("café €")},
        {"utf-8 byte-order mark dropped", QByteArray("\xEF\xBB\xBFx"), QStringLiteral("x")},
        {"utf-16 little endian with mark", QByteArray("\xFF\xFEh\0i\0", 6), QStringLiteral("hi")},
        {"utf-16 big endian with mark", QByteArray("\xFE\xFF\0h\0i", 6), QStringLiteral("hi")},
        {"latin 1 is never read as utf-16", QByteArray("na\xEFve r\xE9sum\xE9"), QStringLiteral("naïve résumé")},
        {"empty", QByteArray(), QString()},
        // One damaged byte among valid multi-byte characters stays UTF-8, the byte replaced.
        {"mostly utf-8", QByteArray("Caf\xE9 \xE6\x97\xA5\xE6\x9C\xAC"), QStringLiteral("Caf\uFFFD 日本")},
        {"utf-8 cut inside its last character", QByteArray("\xC3\xA9\xC3\xA9\xC3"), QStringLiteral("éé\uFFFD")},
        {"as many bad bytes as characters is latin 1", QByteArray("\xC3\xA9\xE9"), QStringLiteral("Ã©é")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewText::decode(c.bytes), c.text) << c.name;
}

TEST(PreviewText, CutsAtTheLimitAndMovesBackOutOfACharacter)
{
    const QByteArray exact(PreviewText::maxBytes, 'a');
    EXPECT_EQ(PreviewText::cut(exact).size(), PreviewText::maxBytes);
    EXPECT_EQ(PreviewText::cut(exact + "b").size(), PreviewText::maxBytes);

    // "é" (two bytes) straddles the limit: the cut moves back before it and the text stays UTF-8.
    const QByteArray straddling = QByteArray(PreviewText::maxBytes - 1, 'a') + "\xC3\xA9z";
    // The input is maxBytes + 2 long. A plain cut would keep C3 without its A9, so one more byte
    // goes.
    const QByteArray head = PreviewText::cut(straddling);
    EXPECT_EQ(head.size(), PreviewText::maxBytes - 1);
    EXPECT_EQ(PreviewText::decode(head), QString(PreviewText::maxBytes - 1, QLatin1Char('a')));

    // A three-byte "€" cut after its second byte.
    const QByteArray euro = QByteArray(PreviewText::maxBytes - 2, 'a') + "\xE2\x82\xAC";
    EXPECT_EQ(PreviewText::cut(euro).size(), PreviewText::maxBytes - 2);

    // Latin 1 data is cut at the byte, whatever it is.
    const QByteArray latin = QByteArray(PreviewText::maxBytes - 1, 'a') + "\xE9\xE9";
    // E9 could also open a three-byte UTF-8 character, but another E9 follows it, so nothing is
    // moved back.
    EXPECT_EQ(PreviewText::cut(latin).size(), PreviewText::maxBytes);
}

TEST(PreviewText, ReadErrorsAreThrownUnchanged)
{
    QTemporaryDir folder;
    EXPECT_THROW(PreviewText::read(QDir(folder.path()).filePath(QStringLiteral("missing.md"))), FileError);
    EXPECT_THROW(PreviewText::read(folder.path()), FileError);
    const QString path = test::writeNote(folder.path(), QStringLiteral("a.md"), QByteArray(PreviewText::maxBytes + 1, 'x'));
    EXPECT_EQ(PreviewText::read(path).size(), PreviewText::maxBytes);
}

TEST(PreviewText, ReadsOnlyTheHeadOfAHugeFile)
{
    // A sparse file of 4 GiB: reading it whole would not fit in memory.
    QTemporaryDir folder;
    const QString path = test::writeNote(folder.path(), QStringLiteral("huge.md"), "# Huge\n");
    QFile file(path);
    // The file grows with zero bytes after the heading. Each decodes to one character, which is
    // why the text length below equals the byte limit.
    ASSERT_TRUE(file.resize(4LL * 1024 * 1024 * 1024));
    const QString text = PreviewText::read(path);
    EXPECT_EQ(text.size(), PreviewText::maxBytes);
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Huge\n")));
}
