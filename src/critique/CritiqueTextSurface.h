#pragma once

#include "platform/TextRange.h"

#include <QColor>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace zav {

// What the critique painter and the strike drawing need of the editor's text system: the
// stored foreground colours, an overlay of rendering attributes on the layout manager, the
// viewport and layout invalidation. The editor's text view implements it over its layout
// manager; tests implement it in memory.
class CritiqueTextSurface {
public:
    // One attribute run of the text storage: its foreground colour and the colour focus mode
    // stashed before dimming it ("zavFocusStashedColor").
    struct ColourRun {
        TextRange range;
        std::optional<QColor> foreground;
        std::optional<QColor> stashed;
        friend bool operator==(const ColourRun&, const ColourRun&) = default;
    };

    virtual ~CritiqueTextSurface() = default;

    // False when the view has no layout manager, content manager or text storage.
    virtual bool hasTextSystem() const = 0;
    virtual qsizetype textLength() const = 0;
    virtual QString text() const = 0;
    // The storage's attribute runs over `range`, clipped to it, in order.
    virtual std::vector<ColourRun> colourRuns(TextRange range) const = 0;
    // The character range of the viewport, if the view has one.
    virtual std::optional<TextRange> viewportRange() const = 0;

    virtual void addRenderingAttribute(TextRange range, const QString& name, const QVariant& value) = 0;
    virtual void removeRenderingAttribute(TextRange range, const QString& name) = 0;
    // Runs of a rendering attribute from `range`'s start on, stopping at the first run that does
    // not start before its end; runs without the attribute are left out.
    virtual std::vector<std::pair<TextRange, QVariant>> renderingAttributeRuns(const QString& name, TextRange range) const = 0;
    // Invalidates the layout of `range`, lays the viewport out again and asks for a redraw.
    virtual void invalidateLayout(TextRange range) = 0;
};

} // namespace zav
