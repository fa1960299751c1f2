#include "platform/web/PageInk.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace zav;

namespace {

// A band of 400 by 300 pixels in the page's colour, with marks drawn on it; words are judged in
// stripes 128 pixels tall.
QImage bandWith(const std::function<void(QPainter&)>& marks)
{
    QImage band(400, 300, QImage::Format_RGB32);
    band.fill(QColor(250, 250, 248));
    QPainter painter(&band);
    marks(painter);
    return band;
}

void underscoreBelow(QPainter& painter, const QRect& word)
{
    painter.fillRect(QRect(word.left(), word.bottom() + 1, word.width(), 2), QColor(30, 30, 30));
}

} // namespace

// A band counts as drawn when the text of each of its stripes shows ink somewhere, not when every
// word does: an underscore draws just below its box, a word can match what lies behind it.
TEST(PageInk, ABandIsDrawnWhenEachStripeOfItsTextShowsInk)
{
    const QRect first(10, 10, 60, 18);
    const QRect second(90, 10, 60, 18);
    const QRect lower(10, 200, 60, 18);
    const struct {
        const char* name;
        std::vector<QRect> words;
        std::function<void(QPainter&)> marks;
        bool drawn;
    } cases[] = {
        {"no text", {}, [](QPainter&) {}, true},
        {"text the display left blank", {first, second, lower}, [](QPainter&) {}, false},
        {"a lone underscore below its box", {first}, [&](QPainter& p) { underscoreBelow(p, first); }, true},
        {"one word of a stripe in the background's colour",
            {first, second}, [&](QPainter& p) { p.fillRect(second.adjusted(4, 4, -4, -4), Qt::black); }, true},
        {"every word drawn", {first, second, lower},
            [&](QPainter& p) {
                for (const QRect& word : {first, second, lower})
                    p.fillRect(word.adjusted(4, 4, -4, -4), Qt::black);
            },
            true},
        {"the upper stripe drawn, the lower one blank", {first, second, lower},
            [&](QPainter& p) { p.fillRect(first.adjusted(4, 4, -4, -4), Qt::black); }, false},
        {"ink far below the word is another line's", {first},
            [&](QPainter& p) { p.fillRect(QRect(first.left(), first.bottom() + 20, 40, 4), Qt::black); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageInk::textIsDrawn(bandWith(c.marks), c.words, 128), c.drawn);
    }
}

TEST(PageInk, AFlatAreaHoldsNoInk)
{
    const QImage band = bandWith([](QPainter& p) { p.fillRect(QRect(100, 100, 1, 1), QColor(249, 250, 248)); });
    EXPECT_FALSE(PageInk::holdsInk(band, QRect(0, 0, 50, 50)));
    EXPECT_TRUE(PageInk::holdsInk(band, QRect(90, 90, 20, 20)));
    EXPECT_FALSE(PageInk::holdsInk(band, QRect(500, 500, 20, 20))) << "outside the picture";
}
