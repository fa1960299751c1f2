/*
 * Draws LaTeX formulas as black or white images and remembers the outcome by appearance, font size
 * and trimmed source. A request looks in the image cache, then among the known failures, and only
 * then calls the current typesetter, which draws before the call returns. The caches and the
 * typesetter are statics shared by the whole process, which is why drawing, lookups and typesetter
 * changes assert the main thread.
 */
#include "render/MathRenderer.h"

#include "platform/MainActor.h"
#include "platform/math/MathTypesetter.h"

#include <QLocale>

namespace zav {

namespace {

MathRenderer::Typesetter defaultTypesetter()
{
    // The shared typesetter is looked up when a formula is drawn, not when this function is made.
    return [](const QString& latex, double fontSize, const QColor& color) {
        return MathTypesetter::shared().image(latex, fontSize, color);
    };
}

MathRenderer::Typesetter& currentTypesetter()
{
    static MathRenderer::Typesetter typesetter = defaultTypesetter();
    return typesetter;
}

// Kept separately because a std::function cannot be compared with the default one.
bool& typesetterReplaced()
{
    static bool replaced = false;
    return replaced;
}

// The shortest decimal text that reads back as the same number, always with a fraction or an
// exponent: 18 gives "18.0", 14.5 gives "14.5".
QString numberText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The "n" catches "inf" and "nan", which must not get a fraction.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QLatin1String(".0");
    return text;
}

} // namespace

QString MathRenderer::cacheKey(const QString& trimmedLatex, double fontSize, bool dark)
{
    // Without a separator, size 1.5 with "2x" and size 1.52 with "x" would both read "1.52x".
    const QChar separator(0x0001);
    return (dark ? QStringLiteral("true") : QStringLiteral("false")) + separator + numberText(fontSize) + separator + trimmedLatex;
}

RecentCache<QString, QImage>& MathRenderer::cache()
{
    static RecentCache<QString, QImage> mathImageCache(cacheCapacity);
    return mathImageCache;
}

MathRenderer::Typesetter MathRenderer::setTypesetter(Typesetter typesetter)
{
    assertMainActor("MathRenderer::setTypesetter");
    Typesetter previous = std::move(currentTypesetter());
    // Has to be read before the next line moves the function away. An empty function brings the
    // default back.
    typesetterReplaced() = static_cast<bool>(typesetter);
    currentTypesetter() = typesetter ? std::move(typesetter) : defaultTypesetter();
    // What failed with one typesetter may draw with another.
    failures() = RecentCache<QString, bool>(cacheCapacity);
    return previous;
}

void MathRenderer::startTypesetter()
{
    assertMainActor("MathRenderer::startTypesetter");
    // A replacement draws without the shared typesetter, so loading that would be wasted.
    if (!typesetterReplaced())
        MathTypesetter::shared().startLoading();
}

RecentCache<QString, bool>& MathRenderer::failures()
{
    static RecentCache<QString, bool> failedKeys(cacheCapacity);
    return failedKeys;
}

std::optional<QImage> MathRenderer::cachedImage(const QString& latex, double fontSize, bool dark)
{
    assertMainActor("MathRenderer::cachedImage");
    const QString trimmed = latex.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only looks: a miss starts no drawing, so the caller gets an answer at once.
    if (const QImage* cached = cache().find(cacheKey(trimmed, fontSize, dark)))
        return *cached;
    return std::nullopt;
}

std::optional<QImage> MathRenderer::image(const QString& latex, double fontSize, bool dark)
{
    assertMainActor("MathRenderer::image");
    const QString trimmed = latex.trimmed();
    // Too long a formula is turned away before a key is built and is not recorded as a failure.
    if (trimmed.isEmpty() || trimmed.size() > maxLatexLength)
        return std::nullopt;
    const QString key = cacheKey(trimmed, fontSize, dark);
    if (const QImage* cached = cache().find(key))
        return *cached;
    // Keeps a formula that cannot be drawn from being typeset again on every request.
    if (failures().find(key))
        return std::nullopt;
    const QColor color = dark ? QColor(Qt::white) : QColor(Qt::black);
    auto drawn = currentTypesetter()(trimmed, fontSize, color);
    // The product is computed in 64 bits, so that two large sides cannot overflow an int.
    const bool fits = drawn && !drawn->isNull() && drawn->width() > 0 && drawn->width() <= maxImageSide
        && drawn->height() <= maxImageSide && qint64(drawn->width()) * drawn->height() <= maxImagePixels;
    if (!fits) {
        // The value comes first and the key second in this cache's insert.
        failures().insert(true, key);
        return std::nullopt;
    }
    cache().insert(*drawn, key);
    return drawn;
}

} // namespace zav
