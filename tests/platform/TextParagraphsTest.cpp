/*
 * Checks how a position in a text maps to the paragraph and the line around it, and how a trailing
 * break is cut from a range. A table drives both lookups with the same positions, so a row where
 * the two ranges differ shows a break that ends one and not the other.
 */
#include "platform/TextParagraphs.h"

#include <gtest/gtest.h>

#include <QString>

namespace zav {
namespace {

// Each row: a text, a position, and the paragraph and line found there.
TEST(TextParagraphs, paragraphsAndLinesAroundAPosition)
{
    const QString nel(QChar(0x0085)), ls(QChar(0x2028)), ps(QChar(0x2029));
    // Ranges are a location and a length and include the closing break: position 4 in "ab\ncd\nef"
    // gives {3, 3}, which is "cd\n".
    struct Case {
        const char* name;
        QString text;
        qsizetype position;
        TextRange paragraph;
        TextRange line;
    } cases[] = {
        {"inside a paragraph", "ab\ncd\nef", 4, {3, 3}, {3, 3}},
        {"on its line feed", "ab\ncd\nef", 5, {3, 3}, {3, 3}},
        {"the last one, without a break", "ab\ncd", 4, {3, 2}, {3, 2}},
        {"CR LF is one break", "ab\r\ncd", 1, {0, 4}, {0, 4}},
        {"the LF of a CR LF belongs to the paragraph it ends", "ab\r\ncd", 3, {0, 4}, {0, 4}},
        {"after a CR LF", "ab\r\ncd", 4, {4, 2}, {4, 2}},
        {"a lone CR", "ab\rcd", 4, {3, 2}, {3, 2}},
        {"NEL and PS end paragraphs", "ab" + nel + "cd" + ps + "ef", 4, {3, 3}, {3, 3}},
        {"LS ends a line, not a paragraph", "ab" + ls + "cd\nef", 4, {0, 6}, {3, 3}},
        {"an empty text", "", 0, {0, 0}, {0, 0}},
        {"the end of a text that ends with a break", "ab\n", 3, {3, 0}, {3, 0}},
        {"positions are clamped", "ab\ncd", 99, {3, 2}, {3, 2}},
        {"below zero too", "ab\ncd", -4, {0, 3}, {0, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(TextParagraphs::paragraphRange(k.text, k.position), k.paragraph);
        EXPECT_EQ(TextParagraphs::lineRange(k.text, k.position), k.line);
    }
}

TEST(TextParagraphs, withoutBreakDropsOneBreak)
{
    // CR LF goes as one break, so length 4 becomes 2, while of two line feeds just the last is
    // dropped.
    EXPECT_EQ(TextParagraphs::withoutBreak(u"ab\r\n", {0, 4}), (TextRange{0, 2}));
    EXPECT_EQ(TextParagraphs::withoutBreak(u"ab\n\n", {0, 3}), (TextRange{0, 2}));
    EXPECT_EQ(TextParagraphs::withoutBreak(u"\n", {0, 1}), (TextRange{0, 0}));
    EXPECT_EQ(TextParagraphs::withoutBreak(u"ab", {0, 2}), (TextRange{0, 2}));
    // An empty range has no break to drop and keeps its location.
    EXPECT_EQ(TextParagraphs::withoutBreak(u"ab", {1, 0}), (TextRange{1, 0}));
}

} // namespace
} // namespace zav
