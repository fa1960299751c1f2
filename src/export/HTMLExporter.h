#pragma once

#include "themes/DrawingAppearance.h"
#include "themes/DynamicColor.h"

#include <QByteArray>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace zav {

struct Theme;

// The preview page: escaping, colours as CSS, the stylesheet of a theme, the page template and
// the image helpers the serializer uses. Stateless.
namespace HTMLExporter {

// "&", "<", ">", the double quote and the apostrophe as character references.
QString escape(QStringView text);

// A colour under an appearance: "#RRGGBB" when opaque, else "rgba(r, g, b, a.aaa)".
QString cssColor(const DynamicColor& colour, DrawingAppearance appearance);

// "720px" for a positive width (whole pixels), else "44rem".
QString contentWidthCSS(std::optional<double> contentWidth);

QString stylesheet(const Theme& theme);

// The whole page: title, stylesheet and body in the fixed template.
QString page(const QString& title, const Theme& theme, const QString& body);
// The page's text before the body and after it, for callers that write the body in place.
QString pageHead(const QString& title, const Theme& theme);
QLatin1String pageTail();

// Its content security policy: no scripts, images from data: and file: only (remote images reach
// the page as data: URLs of the preview's own bounded downloads), inline styles only.
QString contentSecurityPolicy();

// The MIME type of a file extension, "application/octet-stream" when it has none.
QString mimeType(const QString& extension);

// A local image file as a "data:" URL, checked as ImageInliner::fileDataURL does; none when the
// file is no image or cannot be read.
std::optional<QString> dataURL(const QUrl& fileURL);

// True when the source is a URL whose scheme is http or https (any case).
bool isRemote(const QString& source);

// "data:image/png;base64,..." of an image; none for a null image or a failed encoding.
std::optional<QString> pngDataURL(const QImage& image);

// A single "$" that is neither preceded nor followed by another, the shortest content without
// "$" or a newline, and a closing "$".
const QRegularExpression& inlineMathPattern();

} // namespace HTMLExporter

} // namespace zav
