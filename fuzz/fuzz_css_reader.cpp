// Any bytes as a stylesheet: the reader and the theme importer must never crash or hang.
#include "themes/ObsidianTheme.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

using namespace zav;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv); // font families come from the font database
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString css = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ObsidianTheme::VariableSet variables;
    for (const auto& rule : ObsidianTheme::parseStylesheet(css)) {
        ObsidianTheme::VariableSet light, dark;
        ObsidianTheme::addCustomProperties(rule.selectors, rule.declarations, variables, light, dark);
        for (const QString& selector : rule.selectors)
            (void)ObsidianTheme::lastCompoundTarget(selector);
    }
    for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
        const auto value = ObsidianTheme::resolveVar(it.value(), variables);
        if (value) {
            (void)ObsidianTheme::numberValue(*value);
            (void)ObsidianTheme::colorValue(*value);
            (void)ObsidianTheme::quotedStrings(*value);
        }
    }
    (void)ObsidianTheme::numberValue(css);
    (void)ObsidianTheme::colorValue(css);
    (void)ObsidianTheme::fontFamily(css);
    const Theme theme = ObsidianTheme::theme(css, QStringLiteral("Fuzz"));
    // An imported theme must survive its own file format.
    if (!Theme::fromJson(theme.toJsonBytes()))
        __builtin_trap();
    return 0;
}
