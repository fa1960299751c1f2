#include "render/MathRenderer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace zav {
namespace {

// Records every typesetting request and draws a small image in the requested colour; formulas
// containing "bad" fail, "empty" gives a zero-width image, "wide" and "square" too large ones.
class CountingTypesetter : public ::testing::Test {
protected:
    struct Call {
        QString latex;
        double fontSize;
        QColor color;
    };

    void SetUp() override
    {
        previous_ = MathRenderer::setTypesetter([this](const QString& latex, double fontSize, const QColor& color) -> std::optional<QImage> {
            calls.push_back({latex, fontSize, color});
            if (latex.contains(QLatin1String("bad")))
                return std::nullopt;
            if (latex.contains(QLatin1String("empty")))
                return QImage();
            // Over the side limit, and over the pixel limit with both sides under it.
            if (latex.contains(QLatin1String("wide")))
                return QImage(MathRenderer::maxImageSide + 1, 2, QImage::Format_Mono);
            if (latex.contains(QLatin1String("square")))
                return QImage(6000, 6000, QImage::Format_Mono);
            QImage image(static_cast<int>(fontSize), 4, QImage::Format_ARGB32_Premultiplied);
            image.fill(color);
            return image;
        });
    }
    void TearDown() override { MathRenderer::setTypesetter(previous_); }

    // Tests share the process-wide cache: give each one its own formulas.
    static QString unique(const char* text)
    {
        static int counter = 0;
        return QStringLiteral("%1 \\quad %2").arg(QString::fromUtf8(text)).arg(++counter);
    }

    std::vector<Call> calls;

private:
    MathRenderer::Typesetter previous_;
};

TEST_F(CountingTypesetter, BlankFormulasGiveNothingAndAreNotTypeset)
{
    const auto before = MathRenderer::cache().size();
    for (const QString& text : {QString(), QStringLiteral("   "), QStringLiteral("\n\t \n")})
        EXPECT_FALSE(MathRenderer::image(text, 16, false).has_value());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(MathRenderer::cache().size(), before);
}

TEST_F(CountingTypesetter, KeysSeparateModeAndSizeAndShareTrimmedText)
{
    const QString formula = unique("a^2");
    const auto light = MathRenderer::image(formula, 18, false);
    const auto dark = MathRenderer::image(formula, 18, true);
    const auto small = MathRenderer::image(formula, 14, false);
    ASSERT_TRUE(light && dark && small);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].color, QColor(Qt::black));
    EXPECT_EQ(calls[1].color, QColor(Qt::white));
    EXPECT_EQ(light->pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(dark->pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(calls[2].fontSize, 14.0);

    // Surrounding white space shares the entry; repeated calls are served from the cache.
    EXPECT_TRUE(MathRenderer::image(QStringLiteral("  \n") + formula + QStringLiteral(" \t"), 18, false));
    EXPECT_TRUE(MathRenderer::image(formula, 14, false));
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].latex, formula);
    EXPECT_TRUE(MathRenderer::cache().contains(MathRenderer::cacheKey(formula, 18, true)));
}

TEST(MathRendererKey, SizeIsWrittenAsItsShortestRoundTripText)
{
    const QChar sep(0x0001);
    struct Case {
        double size;
        bool dark;
        QString expected;
    };
    const Case cases[] = {
        {18.0, false, QStringLiteral("false") + sep + QStringLiteral("18.0") + sep + QStringLiteral("x")},
        {14.5, true, QStringLiteral("true") + sep + QStringLiteral("14.5") + sep + QStringLiteral("x")},
        {0.1, false, QStringLiteral("false") + sep + QStringLiteral("0.1") + sep + QStringLiteral("x")},
        {1e20, false, QStringLiteral("false") + sep + QStringLiteral("1e+20") + sep + QStringLiteral("x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MathRenderer::cacheKey(QStringLiteral("x"), c.size, c.dark), c.expected) << c.size;
}

TEST_F(CountingTypesetter, FailuresAndOversizedDrawingsAreCachedAsFailures)
{
    // Each fails once and is then answered from the failure cache, never typeset again.
    for (const char* text : {"bad", "empty", "wide", "square"}) {
        const QString formula = unique(text);
        calls.clear();
        EXPECT_FALSE(MathRenderer::image(formula, 16, false).has_value()) << text;
        EXPECT_FALSE(MathRenderer::image(formula, 16, false).has_value()) << text;
        EXPECT_EQ(calls.size(), 1u) << text;
        EXPECT_FALSE(MathRenderer::cache().contains(MathRenderer::cacheKey(formula, 16, false))) << text;
    }
}

TEST_F(CountingTypesetter, OverlongFormulasAreNeverTypeset)
{
    const QString prefix = unique("x");
    const QString atLimit = prefix + QString(MathRenderer::maxLatexLength - prefix.size(), QLatin1Char('x'));
    EXPECT_TRUE(MathRenderer::image(atLimit, 16, false).has_value());
    EXPECT_FALSE(MathRenderer::image(atLimit + QLatin1Char('x'), 16, false).has_value());
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CountingTypesetter, FullCacheDropsTheLeastRecentlyUsedQuarter)
{
    auto& cache = MathRenderer::cache();
    // Fill the cache to capacity with fresh formulas; the first one is touched again so it survives.
    std::vector<QString> formulas;
    const QString keep = unique("keep");
    ASSERT_TRUE(MathRenderer::image(keep, 16, false));
    while (static_cast<std::int64_t>(cache.size()) < MathRenderer::cacheCapacity) {
        formulas.push_back(unique("fill"));
        ASSERT_TRUE(MathRenderer::image(formulas.back(), 16, false));
    }
    ASSERT_TRUE(MathRenderer::image(keep, 16, false));
    const auto callsBefore = calls.size();
    ASSERT_TRUE(MathRenderer::image(unique("overflow"), 16, false));
    EXPECT_EQ(calls.size(), callsBefore + 1);
    EXPECT_EQ(static_cast<std::int64_t>(cache.size()), MathRenderer::cacheCapacity - MathRenderer::cacheCapacity / 4);
    EXPECT_TRUE(cache.contains(MathRenderer::cacheKey(keep, 16, false)));
    EXPECT_TRUE(cache.contains(MathRenderer::cacheKey(formulas.back(), 16, false)));
}

TEST(MathRendererReal, TypesetsWithMathJaxAndRejectsErrors)
{
    const auto light = MathRenderer::image(QStringLiteral("\\frac{1}{2}"), 18, false);
    const auto dark = MathRenderer::image(QStringLiteral("\\frac{1}{2}"), 18, true);
    ASSERT_TRUE(light && dark);
    EXPECT_GT(light->width(), 5);
    EXPECT_GT(light->height(), 18);
    EXPECT_EQ(light->size(), dark->size());
    EXPECT_FALSE(MathRenderer::image(QStringLiteral("\\frac{1}{"), 18, false).has_value());
    // Drawings past the limits are refused before any pixel is allocated: 9000 px a side, and
    // 8100 x 8100 px (under the side limit, over the pixel count).
    EXPECT_FALSE(MathRenderer::image(QStringLiteral("\\rule{1000ex}{1ex}"), 18, false).has_value());
    EXPECT_FALSE(MathRenderer::image(QStringLiteral("\\rule{900ex}{900ex}"), 18, false).has_value());
}

} // namespace
} // namespace zav
