/*
 * Checks how attributed text stores colours as runs and how it is measured and drawn. The first
 * three tests read the run list after edits, since equality and substrings both depend on runs
 * being split and merged in one canonical way. The last passes such text to the layout functions
 * and inspects the painted pixels.
 */
#include "platform/text/AttributedString.h"
#include "platform/text/AttributedStringLayout.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zav;

namespace {

AttributedString::Attributes colored(const QColor& color)
{
    AttributedString::Attributes attributes;
    attributes.color = color;
    return attributes;
}

} // namespace

TEST(AttributedString, RunsAreSplitAndMergedSoEqualityIgnoresHistory)
{
    AttributedString built("hello world");
    built.setColor({0, 5}, Qt::red);
    built.setColor({5, 6}, Qt::red); // merges with the first run
    ASSERT_EQ(built.runs().size(), 1u);
    EXPECT_EQ(built.runs()[0].range, (TextRange{0, 11}));
    EXPECT_EQ(built, AttributedString("hello world", colored(Qt::red)));

    AttributedString middle("abcdef");
    middle.setColor({2, 2}, Qt::blue);
    ASSERT_EQ(middle.runs().size(), 3u);
    EXPECT_EQ(middle.runs()[1].range, (TextRange{2, 2}));
    // Offset 3 is the last unit of {2, 2} and 4 the first past it, so the range's end is
    // exclusive.
    EXPECT_EQ(middle.attributes(3).color, QColor(Qt::blue));
    EXPECT_EQ(middle.attributes(4).color, std::nullopt);
    EXPECT_NE(middle, AttributedString("abcdef"));
    EXPECT_NE(AttributedString("abc"), AttributedString("abd"));
}

TEST(AttributedString, RangesOutsideTheTextAreClamped)
{
    AttributedString text("abc");
    text.setColor({2, 100}, Qt::green);
    text.setColor({NotFound, 0}, Qt::red);
    text.setColor({-5, 1}, Qt::red);
    // Two runs, plain {0, 2} and green {2, 1}, show that the red calls changed nothing: {-5, 1} is
    // not shifted onto the first letter.
    ASSERT_EQ(text.runs().size(), 2u);
    EXPECT_EQ(text.runs()[1].range, (TextRange{2, 1}));
    EXPECT_EQ(text.substring({1, 50}).string(), QString("bc"));
}

TEST(AttributedString, SubstringAndAppendKeepAttributes)
{
    AttributedString text("abcdef");
    text.setColor({1, 3}, Qt::red);
    const AttributedString part = text.substring({2, 3}); // "cde": c,d red, e plain
    ASSERT_EQ(part.runs().size(), 2u);
    // Run ranges count from the piece's own start, so red 2..3 of the source becomes {0, 2}.
    EXPECT_EQ(part.runs()[0].range, (TextRange{0, 2}));
    EXPECT_EQ(part.runs()[1].range, (TextRange{2, 1}));

    AttributedString joined = text.substring({0, 2});
    // Red meets red at the seam (b, then c and d), so the runs must join into {1, 3} to equal the
    // source.
    joined.append(text.substring({2, 4}));
    EXPECT_EQ(joined, text);
}

TEST(AttributedStringLayout, WrapsAtAWidthAndDraws)
{
    QFont font("DejaVu Sans");
    font.setPointSizeF(12);
    AttributedString::Attributes attributes;
    attributes.font = font;
    const AttributedString text("one two three four five six", attributes);

    const double line = AttributedStringLayout::singleLineWidth(text);
    EXPECT_GT(line, 0);
    const QSizeF oneLine = AttributedStringLayout::boundingSize(text, line + 10);
    const QSizeF wrapped = AttributedStringLayout::boundingSize(text, line / 3);
    // At a third of the width the text needs at least three lines, hence more than double the
    // height.
    EXPECT_GT(wrapped.height(), oneLine.height() * 2);
    EXPECT_LE(wrapped.width(), line / 3 + 0.5);
    EXPECT_EQ(AttributedStringLayout::singleLineWidth(AttributedString()), 0);

    QImage image(200, 60, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; white also fails the red test below through its
    // green and blue of 255.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        AttributedString red = text;
        red.setColor({0, red.length()}, Qt::red);
        AttributedStringLayout::draw(painter, red, QRectF(0, 0, 200, 60));
    }
    bool sawRed = false;
    for (int y = 0; y < image.height() && !sawRed; ++y)
        for (int x = 0; x < image.width() && !sawRed; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            sawRed = pixel.red() > 200 && pixel.green() < 120 && pixel.blue() < 120;
        }
    EXPECT_TRUE(sawRed);
}
