#include "export/PageColors.h"

#include "markdown/CodeHighlighter.h"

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
DynamicColor teal() { return {rgba(48, 176, 199), rgba(64, 200, 224)}; }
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
    return CodeHighlighter::backgroundColor(*codeTheme);
}

} // namespace zav::PageColors
