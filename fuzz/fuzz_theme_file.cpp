// Any bytes as a JSON theme file: reading either fails cleanly or gives a theme that resolves,
// takes overrides and whose colours can be read.
#include "themes/AppearanceOverrides.h"
#include "themes/Theme.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

using namespace zav;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto theme = Theme::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!theme)
        return 0;
    for (bool dark : {false, true}) {
        AppearanceOverrides overrides;
        overrides.spacing = dark ? AppearanceOverrides::Spacing::compact : AppearanceOverrides::Spacing::relaxed;
        const Theme resolved = overrides.apply(theme->resolved(dark));
        if (resolved.adaptsToAppearance())
            __builtin_trap(); // a resolved theme never adapts again
        (void)Theme::color(resolved.colors.text);
        for (int level = -1; level <= 8; ++level)
            (void)resolved.headingColor(level);
        if (resolved.aiColors().empty())
            __builtin_trap();
        (void)resolved.referenceColor();
        (void)resolved.humanColor();
        (void)resolved.critiqueColor();
        (void)resolved.opaqueColor(QColor(0, 0, 0, 100), resolved.drawingAppearance());
    }
    (void)Theme::fromJson(theme->toJsonBytes());
    return 0;
}
