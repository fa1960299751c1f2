/*
 * Builds the text of the HTML page and the values that go into it. page joins the head, the body
 * and the tail; the title and the policy are escaped on the way, but the stylesheet and the body
 * go in as they are, so callers must pass a body that is finished HTML. Colours, widths and images
 * are turned into strings that fit straight into CSS or an attribute.
 */
#include "export/HTMLExporter.h"

#include "export/ImageInliner.h"
#include "themes/Theme.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextBoundaryFinder>

#include <cmath>

namespace zav {

namespace HTMLExporter {

QString escape(QStringView text)
{
    // Only ASCII characters are replaced, so a combined character is never split.
    QString out;
    // An eighth more than the text leaves room for some references without growing: 800 characters
    // reserve 900.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString cssColor(const DynamicColor& colour, DrawingAppearance appearance)
{
    QColor resolved = colour.resolved(appearance);
    // An invalid colour becomes black, so the CSS still gets a usable value.
    if (!resolved.isValid())
        resolved = Qt::black;
    const QColor rgb = resolved.toRgb();
    const auto channel = [](double value) { return static_cast<int>(std::lround(value * 255.0)); };
    const int red = channel(rgb.redF());
    const int green = channel(rgb.greenF());
    const int blue = channel(rgb.blueF());
    const double alpha = rgb.alphaF();
    // Alpha from 0.999 up counts as opaque, as three decimals could print it as "1.000"; 254/255
    // is still written as 0.996.
    if (alpha < 0.999)
        return QString::asprintf("rgba(%d, %d, %d, %.3f)", red, green, blue, alpha);
    return QString::asprintf("#%02X%02X%02X", red, green, blue);
}

QString contentWidthCSS(std::optional<double> contentWidth)
{
    // Infinity has to be kept from the integer cast, and NaN already fails the comparison with 0.
    // The fraction is cut off: 720.9 gives "720px".
    if (contentWidth && *contentWidth > 0 && std::isfinite(*contentWidth))
        return QString::number(static_cast<long long>(*contentWidth)) + QStringLiteral("px");
    return QStringLiteral("44rem");
}

QString contentSecurityPolicy()
{
    // The theme's sheet stands in a style element, so without 'unsafe-inline' the page would show
    // unstyled.
    return QStringLiteral("default-src 'none'; script-src 'none'; object-src 'none'; "
                          "img-src data: file:; style-src 'unsafe-inline'");
}

QString pageHead(const QString& title, const Theme& theme)
{
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    html += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"");
    html += escape(contentSecurityPolicy());
    html += QStringLiteral("\">\n");
    html += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    html += escape(title);
    html += QStringLiteral("</title>\n<style>\n");
    html += stylesheet(theme);
    html += QStringLiteral("\n</style>\n</head>\n<body>\n<article class=\"zav-content\">\n");
    return html;
}

QLatin1String pageTail()
{
    // Closes the article, body and html elements that pageHead opens; change the two together.
    return QLatin1String("\n</article>\n</body>\n</html>");
}

QString page(const QString& title, const Theme& theme, const QString& body)
{
    QString html = pageHead(title, theme);
    html.reserve(html.size() + body.size() + pageTail().size());
    html += body;
    html += pageTail();
    return html;
}

QString mimeType(const QString& extension)
{
    static const QMimeDatabase database;
    if (extension.isEmpty())
        return QStringLiteral("application/octet-stream");
    // Only the made-up name "x.png" is matched, so no file has to exist.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

std::optional<QString> dataURL(const QUrl& fileURL)
{
    ImageInliner inliner;
    return inliner.fileDataURL(fileURL);
}

bool isRemote(const QString& source)
{
    // A relative path such as "img/a.png" has no scheme and counts as local.
    const QUrl url(source);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<QString> pngDataURL(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        return std::nullopt;
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

const QRegularExpression& inlineMathPattern()
{
    // "$a$" captures "a". In "$$a$$" no dollar fits: each has another beside it where the pattern
    // forbids one.
    static const QRegularExpression pattern(QStringLiteral("(?<!\\$)\\$([^$\\n]+?)\\$(?!\\$)"));
    return pattern;
}

} // namespace HTMLExporter

} // namespace zav
