#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <variant>
#include <vector>

namespace zav {

// Something drawn beside or behind a paragraph's lines: quote and alert bars, tinted panels,
// rules, list bullets, task checkboxes and a code block's language tag. A decorated block that
// spans several paragraphs gives each of them one decoration; the flags say which is the first
// and the last, so the pieces join into one shape. Compared by value, colours and fonts included.
class FragmentDecoration {
public:
    // A 3 pt bar at the left edge of the block's panel box.
    struct LeftBar {
        QColor color;
        friend bool operator==(const LeftBar&, const LeftBar&) = default;
    };
    // A rounded fill behind the text, drawn only by the view's background pass.
    struct Panel {
        QColor color;
        friend bool operator==(const Panel&, const Panel&) = default;
    };
    // A 1 pt line across the content box.
    struct Rule {
        QColor color;
        friend bool operator==(const Rule&, const Rule&) = default;
    };
    // A glyph over a list marker; the offset counts UTF-16 units from the paragraph's start.
    struct Bullet {
        QString glyph;
        QFont font;
        QColor color;
        qsizetype characterOffset = 0;
        friend bool operator==(const Bullet&, const Bullet&) = default;
    };
    // A tag right-aligned inside the code block's panel.
    struct CodeLanguage {
        QString text;
        QFont font;
        QColor color;
        friend bool operator==(const CodeLanguage&, const CodeLanguage&) = default;
    };
    // A box over a task marker: the cell starts `characterOffset` units into the paragraph.
    struct Checkbox {
        bool checked = false;
        QColor color;
        QColor checkColor;
        QFont font;
        qsizetype characterOffset = 0;
        qsizetype cellLength = 0;
        friend bool operator==(const Checkbox&, const Checkbox&) = default;
    };
    using Shape = std::variant<LeftBar, Panel, Rule, Bullet, CodeLanguage, Checkbox>;

    explicit FragmentDecoration(Shape shape)
        : shape_(std::move(shape))
    {
    }

    // What to draw; fixed at creation.
    const Shape& shape() const { return shape_; }
    bool isPanel() const { return std::holds_alternative<Panel>(shape_); }

    double inset = 0;   // how far left of the text body's left edge the content box begins
    double width = 0;   // of the content box
    double pad = 0;     // extra height above the block's first paragraph and below its last
    bool isBlockStart = false;
    bool isBlockEnd = false;
    double gapFill = 0; // below a paragraph that is not the block's last, bridging to the next

    friend bool operator==(const FragmentDecoration&, const FragmentDecoration&) = default;

    // Panels before everything else, the outer (larger inset) before the inner; among the rest
    // the order is kept. `drawsBefore` is the strict order; `sort` is stable.
    static bool drawsBefore(const FragmentDecoration& a, const FragmentDecoration& b);
    static void sort(std::vector<FragmentDecoration>& decorations);

private:
    Shape shape_;
};

} // namespace zav
