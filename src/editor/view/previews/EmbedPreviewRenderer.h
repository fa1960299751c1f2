#pragma once

#include "editor/view/previews/RichTextBlock.h"
#include "platform/text/AttributedString.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace zav {

// An embedded note drawn as a card: an accent bar, the title, and the note's text (or a
// placeholder while it loads or when it is missing) cut to the body area, with a fade over the
// body's bottom when the text goes on below it. An immutable value; the wiki peek draws it too.
struct EmbedPreviewRenderer {
    // A vertical fade from `top` to `bottom` over the last part of the body area.
    struct Fade {
        QColor top;
        QColor bottom;
        friend bool operator==(const Fade&, const Fade&) = default;
    };

    // Height of the fade over the bottom of the body area.
    static constexpr double fadeHeight = 28;

    QSizeF size;
    AttributedString title;
    std::optional<AttributedString> body; // none while loading or when the note is missing
    // The body laid out at the card's inner width, shared by the copies of the card; without it
    // the body is laid out as one paragraph whenever it is drawn.
    std::shared_ptr<const RichTextBlock> bodyLayout;
    std::optional<QString> placeholder;   // shown in the body area when there is no body
    double bodyHeight = 0;                // of the visible body area
    double titleHeight = 0;
    bool isClipped = false;               // the body is taller than its area; not read by drawing
    std::optional<Fade> fade;
    QColor fillColor;
    QColor borderColor;
    QColor accentColor; // drawn at half alpha
    double padding = 14;
    double titleGap = 8;
    QFont placeholderFont;
    QColor labelColor;

    static constexpr bool isCentered = false;

    void draw(QPainter& painter, const QRectF& rect) const;
    // Where the body goes inside a card drawn at `rect`.
    QRectF bodyArea(const QRectF& rect) const;
};

} // namespace zav
