/*
 * Checks the way from a TeX formula to an image: a script turns TeX into SVG, and rasterize draws
 * the SVG at a font size. Exact pixels are not compared; formulas are held to size bounds in
 * multiples of the font size and to the requested colour. Most tests use the shared typesetter,
 * whose script may load ahead on another thread. The test for missing and broken scripts creates
 * its own typesetters, because it has to redirect the resource folder before they load.
 */
#include "platform/math/MathTypesetter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zav {
namespace {

// Counts pixels drawn with some coverage and checks they carry the requested colour.
struct InkCount {
    int inked = 0;
    int offColour = 0;
};

InkCount countInk(const QImage& image, const QColor& colour)
{
    InkCount count;
    // This format keeps colour separate from alpha, so the channels can be compared directly even
    // where a pixel is partly covered.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = QColor::fromRgba(argb.pixel(x, y));
            // Faint edge pixels are skipped, since their colour is too imprecise after rounding to
            // judge.
            if (pixel.alpha() < 200)
                continue;
            ++count.inked;
            // A difference of up to 8 per channel is accepted as rounding.
            if (std::abs(pixel.red() - colour.red()) > 8 || std::abs(pixel.green() - colour.green()) > 8
                || std::abs(pixel.blue() - colour.blue()) > 8)
                ++count.offColour;
        }
    }
    return count;
}

struct FormulaCase {
    const char* name;
    const char* tex;
    double minWidthEm;  // plausible bounds, in multiples of the font size
    double maxWidthEm;
    double minHeightEm;
    double maxHeightEm;
};

class MathTypesetterFormulas : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(MathTypesetterFormulas, DrawsPlausibleImagesInTheRequestedColour)
{
    const FormulaCase& c = GetParam();
    ASSERT_TRUE(MathTypesetter::shared().isAvailable());
    // The bounds scale with the size: the fraction at 22 must be 22 to 88 pixels wide and 33 to 88
    // high.
    for (const double size : {14.0, 22.0}) {
        // Black alone would also pass if the colour were ignored, so white is tested as well.
        for (const QColor colour : {QColor(Qt::black), QColor(Qt::white)}) {
            QString error;
            const auto image = MathTypesetter::shared().image(QString::fromUtf8(c.tex), size, colour, &error);
            ASSERT_TRUE(image.has_value()) << c.name << ": " << error.toStdString();
            EXPECT_GE(image->width(), c.minWidthEm * size) << c.name;
            EXPECT_LE(image->width(), c.maxWidthEm * size) << c.name;
            EXPECT_GE(image->height(), c.minHeightEm * size) << c.name;
            EXPECT_LE(image->height(), c.maxHeightEm * size) << c.name;
            const InkCount ink = countInk(*image, colour);
            // A blank image would satisfy the size and colour checks, so some ink is required.
            EXPECT_GT(ink.inked, 3) << c.name;
            EXPECT_EQ(ink.offColour, 0) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Real, MathTypesetterFormulas,
    ::testing::Values(
        FormulaCase{"letter", "x", 0.4, 1.2, 0.4, 1.2},
        FormulaCase{"fraction", "\\frac{a+b}{c}", 1.0, 4.0, 1.5, 4.0},
        FormulaCase{"matrix", "\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}", 2.0, 6.0, 2.0, 5.0},
        FormulaCase{"aligned", "\\begin{aligned} a &= b + c \\\\ d &= e \\end{aligned}", 2.5, 8.0, 2.0, 5.0},
        FormulaCase{"sum", "\\sum_{i=1}^{n} i^2 = \\frac{n(n+1)(2n+1)}{6}", 6.0, 20.0, 2.0, 6.0},
        FormulaCase{"root", "\\sqrt{x^2+y^2}", 2.5, 10.0, 0.8, 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MathTypesetter, TeXErrorsGiveNoImage)
{
    // A missing brace, an unknown macro, a double superscript and an environment that is never
    // closed.
    for (const char* tex : {"\\frac{a}{", "\\undefinedmacro x", "x^^", "\\begin{pmatrix} a"}) {
        QString error;
        EXPECT_FALSE(MathTypesetter::shared().image(QString::fromUtf8(tex), 16, Qt::black, &error).has_value()) << tex;
        EXPECT_FALSE(error.isEmpty()) << tex;
    }
    // An error does not spoil the engine for the next formula.
    EXPECT_TRUE(MathTypesetter::shared().image(QStringLiteral("a+b"), 16, Qt::black).has_value());
}

TEST(MathTypesetter, ValuesReachTheScriptAsData)
{
    // Quotes and script-like text are TeX input, never script text.
    QString error;
    // Pasted into a quoted script argument, this formula would end the string and run the throw,
    // and no SVG would come back.
    const auto svg = MathTypesetter::shared().svg(QStringLiteral("\\text{\"); throw 1; (\"}"), &error);
    ASSERT_TRUE(svg.has_value()) << error.toStdString();
    EXPECT_TRUE(svg->startsWith(QLatin1String("<svg")));
}

TEST(MathTypesetter, LoadingAheadServesTheFirstFormulaWithoutARace)
{
    // Asked at once after the start, while the script may still be loading on its thread.
    MathTypesetter::shared().startLoading();
    const auto image = MathTypesetter::shared().image(QStringLiteral("x^2"), 16, Qt::black);
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(image->width(), 0);
    // Asking again after loading must leave the typesetter usable.
    MathTypesetter::shared().startLoading();
    EXPECT_TRUE(MathTypesetter::shared().isAvailable());
}

TEST(MathTypesetter, AMissingOrBrokenScriptGivesNoImages)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    // The variable is kept here and put back at the end, so that later tests find the real
    // resources.
    const QByteArray previous = qgetenv("ZAV_RESOURCES_DIR");
    qputenv("ZAV_RESOURCES_DIR", resources.path().toUtf8());
    {
        // Ended while its thread may still be looking for the script.
        MathTypesetter started;
        started.startLoading();
    }
    {
        MathTypesetter missing;
        QString error;
        EXPECT_FALSE(missing.isAvailable());
        EXPECT_FALSE(missing.image(QStringLiteral("x"), 16, Qt::black, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String("missing"))) << error.toStdString();
    }
    // The script now exists but throws when run, which must end the same way as a missing one: no
    // images and no crash.
    ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("math")));
    QFile script(resources.filePath(QStringLiteral("math/mathjax-tex-svg.js")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("throw new Error('broken bundle');");
    script.close();
    // Kept alive like the shared typesetter: JavaScriptCore's teardown goes through a
    // shared-pointer helper that the sanitizer build replaces with its own checked copy, which
    // then misreads the engine's objects.
    auto* broken = new MathTypesetter;
    EXPECT_FALSE(broken->isAvailable());
    EXPECT_FALSE(broken->svg(QStringLiteral("x")).has_value());
    // qgetenv gives an empty value for an unset variable too, so both cases end with it unset.
    if (previous.isEmpty())
        qunsetenv("ZAV_RESOURCES_DIR");
    else
        qputenv("ZAV_RESOURCES_DIR", previous);
}

// A width of -1 means that rasterize must refuse the input; the height is then not looked at.
struct RasterCase {
    const char* name;
    const char* svg;
    double fontSize;
    int width;   // -1: no image
    int height;
};

class MathTypesetterRaster : public ::testing::TestWithParam<RasterCase> {};

TEST_P(MathTypesetterRaster, ConvertsExUnitsAtTheFontSize)
{
    const RasterCase& c = GetParam();
    // rasterize is static and takes finished SVG, so these cases need neither a typesetter nor its
    // script.
    const auto image = MathTypesetter::rasterize(QString::fromUtf8(c.svg), c.fontSize, Qt::black);
    if (c.width < 0) {
        EXPECT_FALSE(image.has_value()) << c.name;
        return;
    }
    ASSERT_TRUE(image.has_value()) << c.name;
    EXPECT_EQ(image->width(), c.width) << c.name;
    EXPECT_EQ(image->height(), c.height) << c.name;
}

// The sizes are joined in as string literals, so w and h must be literals with their unit. The
// shape fills the view box with currentColor, which leaves the colour to the caller.
#define RECT_SVG(w, h) \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" w "\" height=\"" h "\" viewBox=\"0 0 100 50\">" \
    "<rect width=\"100\" height=\"50\" fill=\"currentColor\"/></svg>"

// One ex counts as half the font size: 4ex at 20 gives 40 pixels. Fractions round up, so 2.05ex at
// 10 is 10.25 and becomes 11, and 1.5ex is 7.5 and becomes 8. Other units, a zero size, a huge
// width and anything that is not SVG give no image.
INSTANTIATE_TEST_SUITE_P(Units, MathTypesetterRaster,
    ::testing::Values(
        RasterCase{"whole", RECT_SVG("4ex", "2ex"), 20, 40, 20},
        RasterCase{"fractionRoundsUp", RECT_SVG("2.05ex", "1.5ex"), 10, 11, 8},
        RasterCase{"pixelsNotEx", RECT_SVG("40px", "20px"), 20, -1, -1},
        RasterCase{"zeroWidth", RECT_SVG("0ex", "2ex"), 20, -1, -1},
        RasterCase{"hugeRefused", RECT_SVG("100000ex", "2ex"), 20, -1, -1},
        RasterCase{"zeroFont", RECT_SVG("4ex", "2ex"), 0, -1, -1},
        RasterCase{"notSvg", "<html/>", 20, -1, -1},
        RasterCase{"garbage", "not markup", 20, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zav
