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
