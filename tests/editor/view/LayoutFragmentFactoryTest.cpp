#include "CoordinatorFixture.h"

#include "editor/view/previews/BlockPreviewLayoutFragment.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

namespace {

// The fragment the real view lays out for the paragraph holding `offset`, laid out afresh.
const BlockPreviewLayoutFragment* previewFragmentAt(CoordinatorFixture& editor, qsizetype offset)
{
    TextLayoutManager& layout = editor.view.layoutManager();
    layout.invalidateLayout({0, editor.view.string().size()});
    return dynamic_cast<const BlockPreviewLayoutFragment*>(layout.layoutFragmentForOffset(offset));
}

double paragraphSpacingAt(CoordinatorFixture& editor, qsizetype offset)
{
    const QVariant style = editor.view.textStorage().attribute(AttributeName::paragraphStyle, offset);
    return style.canConvert<ParagraphStyle>() ? style.value<ParagraphStyle>().paragraphSpacing : 0;
}

} // namespace

TEST(LayoutFragmentFactory, PlainFragmentWhenNothingIsToBeDrawn)
{
    struct Case {
        const char* name;
        EditorMode mode;
        bool previews;
        const char* text;
    };
    const Case cases[] = {
        {"previews off", EditorMode::preview, false, "> quoted\n"},
        {"source mode", EditorMode::source, true, "> quoted\n"},
        {"nothing decorated", EditorMode::preview, true, "plain words\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorFixture editor(c.mode);
        editor.coordinator.previewsEnabled = c.previews;
        editor.load(QString::fromUtf8(c.text));
        EXPECT_EQ(previewFragmentAt(editor, 0), nullptr);
        EXPECT_NE(editor.view.layoutManager().layoutFragmentForOffset(0), nullptr);
    }
}

TEST(LayoutFragmentFactory, PreviewWidthIsTheColumnButNeverBelow120)
{
    struct Case {
        double column;
        double previewWidth;
    };
    for (const Case c : {Case{100, 120}, Case{119, 120}, Case{400, 400}}) {
        SCOPED_TRACE(c.column);
        CoordinatorFixture editor;
        editor.load(QStringLiteral("> quoted\n"));
        editor.coordinator.contentColumnWidth = c.column;
        const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, 0);
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->previewWidth(), c.previewWidth);
        ASSERT_FALSE(fragment->decorations().empty());
        EXPECT_EQ(fragment->decorations().front().width, c.previewWidth);
    }
}

TEST(LayoutFragmentFactory, CodeBlockOverThreeParagraphsJoinsItsPanels)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("```swift\nlet a = 1\n```\n");
    editor.load(text);
    struct Row {
        qsizetype offset;
        bool label;
        bool start;
        bool end;
        bool gapFill;
    };
    const Row rows[] = {
        {0, true, true, false, true},
        {text.indexOf(u"let"), false, false, false, true},
        {text.lastIndexOf(u"```"), false, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, row.offset);
        ASSERT_NE(fragment, nullptr);
        const auto& decorations = fragment->decorations();
        ASSERT_EQ(decorations.size(), row.label ? 2u : 1u);
        const FragmentDecoration& panel = decorations.front();
        EXPECT_TRUE(panel.isPanel());
        EXPECT_EQ(panel.isBlockStart, row.start);
        EXPECT_EQ(panel.isBlockEnd, row.end);
        EXPECT_EQ(panel.gapFill, row.gapFill ? paragraphSpacingAt(editor, row.offset) : 0.0);
        if (row.label) {
            const auto* language = std::get_if<FragmentDecoration::CodeLanguage>(&decorations[1].shape());
            ASSERT_NE(language, nullptr);
            EXPECT_EQ(language->text, QStringLiteral("swift"));
        }
    }
}

TEST(LayoutFragmentFactory, CodeBlockWithoutLanguageHasNoLabel)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("```\ncode\n```\n"));
    const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, 0);
    ASSERT_NE(fragment, nullptr);
    ASSERT_EQ(fragment->decorations().size(), 1u);
    EXPECT_TRUE(fragment->decorations().front().isPanel());
}

TEST(LayoutFragmentFactory, NestedQuoteHasAThinPadAndNoBackground)
{
    CoordinatorFixture editor;
    Theme theme = Theme::defaultTheme();
    theme.colors.blockquoteBackground = QStringLiteral("#ffeecc");
    editor.coordinator.theme = theme;
    editor.coordinator.styler.theme = theme;
    const QString text = QStringLiteral("> outer\n>\n> > inner\n");
    editor.load(text);

    const BlockPreviewLayoutFragment* outer = previewFragmentAt(editor, 0);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->decorations().size(), 2u); // background panel sorted first, then the bar
    EXPECT_TRUE(outer->decorations()[0].isPanel());
    EXPECT_EQ(outer->decorations()[1].pad, 6);

    const BlockPreviewLayoutFragment* inner = previewFragmentAt(editor, text.indexOf(u"inner"));
    ASSERT_NE(inner, nullptr);
    const auto& decorations = inner->decorations();
    const auto nestedBar = std::find_if(decorations.begin(), decorations.end(),
        [](const FragmentDecoration& d) { return std::holds_alternative<FragmentDecoration::LeftBar>(d.shape()) && d.pad == 2; });
    EXPECT_NE(nestedBar, decorations.end());
    const auto panels = std::count_if(decorations.begin(), decorations.end(), [](const auto& d) { return d.isPanel(); });
    EXPECT_EQ(panels, 1); // the outer quote's background only
}

TEST(LayoutFragmentFactory, HeadingLabelAloneMakesAPreviewFragment)
{
    CoordinatorFixture editor;
    Theme theme = Theme::defaultTheme();
    theme.numberHeadings = true;
    editor.coordinator.theme = theme;
    editor.coordinator.styler.theme = theme;
    editor.load(QStringLiteral("# Title\n\ntext\n"));
    const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, 0);
    ASSERT_NE(fragment, nullptr);
    ASSERT_TRUE(fragment->leadingLabel());
    EXPECT_FALSE(fragment->leadingLabel()->text.isEmpty());
    EXPECT_TRUE(fragment->renderers().empty());
    EXPECT_TRUE(fragment->decorations().empty());
}
