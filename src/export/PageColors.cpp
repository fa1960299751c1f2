#include "export/PageColors.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QRegularExpression>

#include <map>

namespace zav::PageColors {

namespace {

QColor rgba(int red, int green, int blue, double alpha = 1.0)
{
    QColor colour(red, green, blue);
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

DynamicColor text() { return {rgba(0, 0, 0, 0.85), rgba(255, 255, 255, 0.85)}; }
DynamicColor blue() { return {rgba(0, 122, 255), rgba(10, 132, 255)}; }
DynamicColor yellow() { return {rgba(255, 204, 0), rgba(255, 214, 10)}; }
DynamicColor separator() { return {rgba(0, 0, 0, 0.1), rgba(255, 255, 255, 0.1)}; }
DynamicColor secondaryLabel() { return {rgba(0, 0, 0, 0.5), rgba(255, 255, 255, 0.55)}; }
DynamicColor quaternaryLabel() { return {rgba(0, 0, 0, 0.1), rgba(255, 255, 255, 0.1)}; }
DynamicColor darkPageBackground() { return {rgba(30, 30, 30), rgba(30, 30, 30)}; }

DynamicColor withAlpha(const DynamicColor& colour, double alpha)
{
    QColor light = colour.light;
    QColor dark = colour.dark;
    light.setAlphaF(alpha);
    dark.setAlphaF(alpha);
    return {light, dark};
}

std::optional<QColor> codeThemeBackground(const std::optional<QString>& codeTheme)
{
    if (!codeTheme || codeTheme->isEmpty())
        return std::nullopt;
    static std::map<QString, std::optional<QColor>> cache;
    if (const auto found = cache.find(*codeTheme); found != cache.end())
        return found->second;
    std::optional<QColor> result;
    // Theme names are file names of the shipped styles; anything that could leave the folder is no theme.
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (safeName.match(*codeTheme).hasMatch() && !codeTheme->contains(QLatin1String(".."))) {
        for (const QString& name : {*codeTheme + QStringLiteral(".min.css"), *codeTheme + QStringLiteral(".css")}) {
            const QString path = AppPaths::resourcePath(QStringLiteral("highlight/styles/") + name);
            if (path.isEmpty())
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString css = QString::fromUtf8(file.readAll());
            static const QRegularExpression hljsBackground(
                QStringLiteral("\\.hljs\\s*\\{[^}]*?background(?:-color)?\\s*:\\s*(#[0-9A-Fa-f]{3,8})"),
                QRegularExpression::UseUnicodePropertiesOption);
            const auto match = hljsBackground.match(css);
            if (match.hasMatch()) {
                const QColor colour(match.captured(1));
                if (colour.isValid())
                    result = colour;
            }
            break;
        }
    }
    cache.emplace(*codeTheme, result);
    return result;
}

} // namespace zav::PageColors
