#include "shared/SourceMap.h"

#include <gtest/gtest.h>

using namespace zav;

TEST(SourceMap, EmptyTextHasOneEmptyLine)
{
    const SourceMap map(u"", 7);
    EXPECT_EQ(map.lineStartsUTF16(), std::vector<std::int64_t>{0});
    EXPECT_EQ(map.lineStartsUTF8(), std::vector<std::int64_t>{0});
    EXPECT_EQ(map.lineIsASCII(), std::vector<bool>{true});
    EXPECT_EQ(map.utf16Length(), 0);
    EXPECT_EQ(map.utf16Offset(1, 1), 7);
    EXPECT_EQ(map.utf16Offset(2, 1), std::nullopt);
}

TEST(SourceMap, ConvertsLinesAndColumns)
{
    struct Case {
        const char16_t* text;
        std::int64_t offset, line, column;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {u"a\nb", 100, 2, 1, 102},
        {u"a\nb", 100, 2, 9, 103},     // past the end of the last line
        {u"a\nb", 100, 1, 9, 101},     // past the end of line 1: before its line feed
        {u"a\nb", 100, 3, 1, std::nullopt},
        {u"a\nb", 100, 0, 1, std::nullopt},
        {u"a\nb", 0, 1, 0, 0},         // column 0 lands on the line start
        {u"\u00e9x", 0, 1, 3, 1},      // two-byte character then a letter
        {u"\U0001F600x", 0, 1, 5, 2},  // four-byte emoji then a letter
        {u"\U0001F600x", 0, 1, 2, 2},  // inside a multi-byte character: just after it
        {u"a\r\nb", 0, 2, 1, 3},       // a carriage return belongs to its line
        {u"x\n", 0, 2, 1, 2},          // a final line feed opens an empty last line
        {u"\u00e9\nab", 0, 2, 2, 3},   // an ASCII line after a non-ASCII one
    };
    for (const auto& c : cases) {
        const SourceMap map(QString::fromUtf16(c.text), c.offset);
        EXPECT_EQ(map.utf16Offset(c.line, c.column), c.expected)
            << QString::fromUtf16(c.text).toStdString() << " line " << c.line << " column " << c.column;
    }
}

TEST(SourceMap, LineStartsMatchTheMap)
{
    const QString text = QStringLiteral("h\u00e9llo\n\U0001F600\r\n\nend\n");
    EXPECT_EQ(SourceMap::utf16LineStarts(text), SourceMap(text).lineStartsUTF16());
    EXPECT_EQ(SourceMap(text).utf16Length(), text.size());
    EXPECT_EQ(SourceMap(text).lineIsASCII(), (std::vector<bool>{false, false, true, true, true}));
}

// Long lines with other characters are answered from the map's block index: every column of
// lines that cross many blocks, and lines whose text ends exactly at a block's end, give the
// count a walk from the line start gives.
TEST(SourceMap, LongNonASCIILinesMatchAWalkFromTheLineStart)
{
    const QString pieces[] = {QStringLiteral("ab"), QStringLiteral("\u00e9"), QStringLiteral("\u20ac "),
                              QStringLiteral("\U0001F600"), QStringLiteral("xyz\r")};
    QString text = QStringLiteral("plain first line\n");
    for (int i = 0; i < 300; ++i)
        text += pieces[(i * 7) % 5];
    text += QStringLiteral("\nshort \u00e9\n");
    for (int extra = 0; extra < 70; ++extra) {
        const QString sized = text + QString(extra, u'q') + QStringLiteral("\u00e9");
        const SourceMap map(sized, 5);
        const QByteArray utf8 = sized.toUtf8();
        for (std::int64_t line = 1; line <= map.lineCount(); ++line) {
            const std::int64_t start = map.lineStartsUTF8()[static_cast<std::size_t>(line - 1)];
            const std::int64_t end = line < map.lineCount() ? map.lineStartsUTF8()[static_cast<std::size_t>(line)] - 1 : utf8.size();
            for (std::int64_t column = 0; column <= end - start + 2; ++column) {
                const std::int64_t stop = std::min(start + std::max<std::int64_t>(column - 1, 0), end);
                const std::int64_t walked = QString::fromUtf8(utf8.mid(start, stop - start)).size();
                // A stop inside a character counts that character whole.
                const bool cut = stop < end && (static_cast<unsigned char>(utf8.at(static_cast<qsizetype>(stop))) & 0xC0) == 0x80;
                if (cut)
                    continue;
                ASSERT_EQ(map.utf16Offset(line, column), 5 + map.lineStartsUTF16()[static_cast<std::size_t>(line - 1)] + walked)
                    << "extra " << extra << " line " << line << " column " << column;
            }
        }
    }
}
