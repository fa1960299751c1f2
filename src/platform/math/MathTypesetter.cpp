#include "platform/math/MathTypesetter.h"

#include "platform/AppPaths.h"
#include "platform/MainActor.h"
#include "platform/js/JSEngine.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>

namespace zav {

namespace {

const QString bundlePath = QStringLiteral("math/mathjax-tex-svg.js");
const QString entryFunction = QStringLiteral("zavTexToSvg");

// Larger drawings are refused rather than allocated: a formula that long is not readable anyway.

std::optional<double> exLength(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+)\\s*ex\\s*$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

struct SvgSize {
    double widthEx = 0;
    double heightEx = 0;
};

std::optional<SvgSize> rootSize(const QString& markup)
{
    QXmlStreamReader reader(markup);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            if (reader.name() != QLatin1String("svg"))
                return std::nullopt;
            const auto attributes = reader.attributes();
            const auto width = exLength(attributes.value(QLatin1String("width")));
            const auto height = exLength(attributes.value(QLatin1String("height")));
            if (!width || !height)
                return std::nullopt;
            return SvgSize{*width, *height};
        }
    }
    return std::nullopt;
}

void setError(QString* error, const QString& text)
{
    if (error != nullptr)
        *error = text;
}

} // namespace

MathTypesetter::MathTypesetter() = default;

MathTypesetter::~MathTypesetter()
{
    if (!thread_.joinable())
        return;
    // The engine is torn down on the thread that made it.
    post([this] { engine_.reset(); });
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void MathTypesetter::post(std::function<void()> work)
{
    // Found on the caller's thread, where the application object lives.
    if (!bundleFound_) {
        bundle_ = AppPaths::resourcePath(bundlePath);
        bundleFound_ = true;
    }
    {
        const std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        if (!thread_.joinable())
            thread_ = std::thread([this] { serveWork(); });
    }
    wake_.notify_one();
}

void MathTypesetter::serveWork()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            if (work_.empty())
                return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
    }
}

void MathTypesetter::runOnEngineThread(const std::function<void()>& work)
{
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    post([&] {
        work();
        const std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void MathTypesetter::waitUntilIdle()
{
    bool started = false;
    {
        const std::lock_guard lock(mutex_);
        started = thread_.joinable();
    }
    if (started)
        runOnEngineThread([] {});
}

void MathTypesetter::startLoading()
{
    post([this] { ensureLoaded(nullptr); });
}

MathTypesetter& MathTypesetter::shared()
{
    assertMainActor("MathTypesetter::shared");
    // Lives until the process ends: tearing a JavaScriptCore VM down from exit handlers runs
    // into the engine's own statics, which may already be gone.
    static MathTypesetter* typesetter = [] {
        auto* made = new MathTypesetter;
        // A script still loading when the process ends would run into the engine's statics as
        // they are torn down: the application waits for it first.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { shared().waitUntilIdle(); });
        return made;
    }();
    return *typesetter;
}

bool MathTypesetter::ensureLoaded(QString* error)
{
    if (loaded_)
        return true;
    if (loadFailed_) {
        setError(error, loadError_);
        return false;
    }
    const QString& path = bundle_;
    if (path.isEmpty()) {
        loadError_ = QStringLiteral("The math script %1 is missing").arg(bundlePath);
    } else {
        engine_ = std::make_unique<JSEngine>();
        loaded_ = engine_->loadScriptFile(path, &loadError_);
    }
    if (!loaded_) {
        loadFailed_ = true;
        setError(error, loadError_);
    }
    return loaded_;
}

bool MathTypesetter::isAvailable()
{
    bool available = false;
    runOnEngineThread([&] { available = ensureLoaded(nullptr); });
    return available;
}

std::optional<QString> MathTypesetter::svg(const QString& tex, QString* error)
{
    std::optional<QString> markup;
    QString failure;
    runOnEngineThread([&] {
        if (ensureLoaded(&failure))
            markup = engine_->call(entryFunction, {tex}, &failure);
    });
    if (!markup) {
        setError(error, failure);
        return std::nullopt;
    }
    // A formatter that throws on errors should leave no error node behind; check anyway so an
    // error box is never handed out as a formula.
    if (markup->contains(QLatin1String("data-mjx-error")) || markup->contains(QLatin1String("\"merror\""))) {
        setError(error, QStringLiteral("TeX error"));
        return std::nullopt;
    }
    return markup;
}

std::optional<QImage> MathTypesetter::image(const QString& tex, double fontSize, const QColor& color, QString* error)
{
    const auto markup = svg(tex, error);
    if (!markup)
        return std::nullopt;
    return rasterize(*markup, fontSize, color, error);
}

std::optional<QImage> MathTypesetter::rasterize(const QString& svgMarkup, double fontSize, const QColor& color, QString* error)
{
    if (!(fontSize > 0) || !std::isfinite(fontSize)) {
        setError(error, QStringLiteral("Font size must be positive"));
        return std::nullopt;
    }
    const auto size = rootSize(svgMarkup);
    if (!size) {
        setError(error, QStringLiteral("The SVG has no size in ex units"));
        return std::nullopt;
    }
    const double exSize = fontSize * exPerEm;
    const double width = size->widthEx * exSize;
    const double height = size->heightEx * exSize;
    // Checked before any pixel is allocated: a formula can ask for a drawing of any size.
    if (!(width > 0) || !(height > 0) || std::ceil(width) > maxSide || std::ceil(height) > maxSide
        || std::ceil(width) * std::ceil(height) > static_cast<double>(maxPixels)) {
        setError(error, QStringLiteral("The drawing is empty or too large"));
        return std::nullopt;
    }
    // MathJax paints with currentColor; QtSvg has no surrounding CSS colour, so name it here.
    QString coloured = svgMarkup;
    coloured.replace(QLatin1String("currentColor"), color.name(QColor::HexRgb));
    QSvgRenderer renderer(coloured.toUtf8());
    if (!renderer.isValid()) {
        setError(error, QStringLiteral("The SVG could not be read"));
        return std::nullopt;
    }
    QImage image(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        setError(error, QStringLiteral("No memory for the image"));
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (color.alphaF() < 1.0)
            painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    return image;
}

} // namespace zav
