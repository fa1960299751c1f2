/*
 * Checks that two painters leave the heading marker's colour alone when they tint the text around
 * it. Each theme is styled with and without a caret, and the styled colours then reach the
 * painters by two routes: copied into a TextView's storage for the authorship strokes, and read
 * through a small surface adapter for the critique tint. Both painters are asked to cover the
 * whole text, so a gap over the marker can only come from their own handling of it.
 */
#include "authorship/AuthorshipPainter.h"
#include "critique/CritiquePainter.h"
#include "critique/CritiqueTextSurface.h"
#include "markdown/styler/MarkdownStyling.h"
#include "platform/text/TextView.h"
#include "StylerTestSupport.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

// The styled text as the critique painter reads it: its colour runs, one unit each.
class StyledSurface final : public CritiqueTextSurface {
public:
    // Keeps a reference and no copy, so the styled text must outlive the surface.
    explicit StyledSurface(const AttributedString& styled) : styled_(styled) {}
    bool hasTextSystem() const override { return true; }
    qsizetype textLength() const override { return styled_.length(); }
    QString text() const override { return styled_.string(); }
    std::vector<ColourRun> colourRuns(TextRange range) const override
    {
        std::vector<ColourRun> runs;
        // Runs are not merged, so neighbours of equal colour stay separate. A unit without a
        // colour still gets a run, with an empty colour.
        for (qsizetype i = range.location; i < range.end(); ++i)
            runs.push_back({{i, 1}, styled_.attributes(i).color, {}});
        return runs;
    }
    std::optional<TextRange> viewportRange() const override { return std::nullopt; }
    void addRenderingAttribute(TextRange, const QString&, const QVariant&) override {}
    void removeRenderingAttribute(TextRange, const QString&) override {}
    std::vector<std::pair<TextRange, QVariant>> renderingAttributeRuns(const QString&, TextRange) const override { return {}; }
    void invalidateLayout(TextRange) override {}

private:
    const AttributedString& styled_;
};

// Ranges are half-open, so ones that merely meet do not touch: for 0+2 and 2+5 the test is 2 < 2,
// which is false. An empty range touches nothing.
bool touches(TextRange a, TextRange b) { return std::max(a.location, b.location) < std::min(a.end(), b.end()); }

} // namespace

// Both painters leave the markers the styler drew alone, whatever colour the theme gives them
// and whether the caret reveals them.
TEST(MarkerColors, PaintersLeaveTheStylersMarkersUntinted)
{
    struct ThemeRow {
        const char* name;
        std::optional<QString> marker;
    };
    const ThemeRow themes[] = {{"no marker colour", std::nullopt}, {"opaque", QStringLiteral("#808080")},
        {"translucent", QStringLiteral("#80808066")}};
    const QString text = QStringLiteral("# A long sentence here");
    // The "#" and the space after it.
    const TextRange marker{0, 2};
    for (const ThemeRow& row : themes) {
        for (const std::optional<qsizetype> caret : {std::optional<qsizetype>{}, std::optional<qsizetype>{0}}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(caret ? "caret on the marker" : "caret away");
            Theme theme;
            theme.dimsSyntax = true; // markers away from the caret stay drawn
            theme.colors.marker = row.marker;
            const AttributedString styled
                = MarkdownParser::styleDocument(text, test::stylerSettings(EditorMode::preview, theme, caret)).attributedString;
            // Without a drawn, coloured marker the checks below would prove nothing, so the case
            // stops here.
            ASSERT_TRUE(styled.attributes(0).color);
            ASSERT_GT(styled.attributes(0).color->alphaF(), 0.01) << "the marker is drawn";

            TextView view;
            view.setPlainText(text);
            // Units without a colour are skipped, which leaves the view's storage as it was there.
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (const auto colour = styled.attributes(i).color)
                    view.textStorage().addAttribute({i, 1}, AttributeName::foregroundColor, *colour);
            }
            std::vector<AuthorshipPainter::Stroke> strokes;
            AuthorshipPainter::appendStroke(view.textStorage(), {0, text.size()}, QColor(0, 160, 0),
                AuthorshipPainter::palette(theme), strokes);
            // An empty list would let the loop below pass without checking a single stroke.
            ASSERT_FALSE(strokes.empty());
            for (const auto& stroke : strokes)
                EXPECT_FALSE(touches(stroke.range, marker)) << "authorship stroke at " << stroke.range.location;

            StyledSurface surface(styled);
            CritiquePainter painter;
            painter.isEnabled = true;
            painter.theme = theme;
            painter.paint(surface, std::vector<CritiqueFlag>{{{0, text.size()}, CritiqueCategory::longSentence, {}, 30}});
            ASSERT_FALSE(painter.tint().empty());
            for (const auto& tint : painter.tint())
                EXPECT_FALSE(touches(tint.range, marker)) << "critique tint at " << tint.range.location;
        }
    }
}

} // namespace zav
