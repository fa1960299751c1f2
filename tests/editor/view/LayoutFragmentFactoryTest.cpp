/*
 * Checks which layout fragment a paragraph gets and what that fragment draws: panels, bars,
 * labels, checkboxes and previews. Most tests load Markdown into a fixture, lay it out afresh and
 * inspect the fragment's decorations. Two others grab the painted viewport and look for colours in
 * the pixels, to catch gaps and misplaced bars. The last test controls when diagrams and an
 * embedded note arrive, and uses the fixture's fragment log to see which paragraphs were laid out
 * again. Tests that change the theme set it on both the coordinator and the styler before loading.
 */
#include "CoordinatorFixture.h"

#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "preview/WikiEmbedLoader.h"
#include "render/MermaidRenderer.h"
#include "support/TestSupport.h"
#include "themes/SystemColors.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

using namespace zav;
using namespace zav::test;

namespace {

// The fragment the real view lays out for the paragraph holding `offset`, laid out afresh.
const BlockPreviewLayoutFragment* previewFragmentAt(CoordinatorFixture& editor, qsizetype offset)
{
    // Null means the paragraph got some other kind of fragment, or none. The whole text is
    // invalidated first, so settings changed after loading, such as the column width, count in the
    // result. Each call discards the earlier layout, so callers finish with one fragment before
    // they ask for the next.
    TextLayoutManager& layout = editor.view.layoutManager();
    layout.invalidateLayout({0, editor.view.string().size()});
    return dynamic_cast<const BlockPreviewLayoutFragment*>(layout.layoutFragmentForOffset(offset));
}

double paragraphSpacingAt(CoordinatorFixture& editor, qsizetype offset)
{
    const QVariant style = editor.view.textStorage().attribute(AttributeName::paragraphStyle, offset);
    // A paragraph without a style attribute counts as having no spacing.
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
    // Each row removes one condition for a preview fragment. The first two use a quote, which
    // would be decorated if previews were on and the mode were preview; the third has both but
    // holds nothing to decorate.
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
        // Tells a plain fragment from no fragment at all, since the helper returns null for both.
        EXPECT_NE(editor.view.layoutManager().layoutFragmentForOffset(0), nullptr);
    }
}

TEST(LayoutFragmentFactory, PreviewWidthIsTheColumnButNeverBelow120)
{
    struct Case {
        double column;
        double previewWidth;
    };
    // 119 sits just under the minimum and is raised to 120, while 400 passes through unchanged.
    for (const Case c : {Case{100, 120}, Case{119, 120}, Case{400, 400}}) {
        SCOPED_TRACE(c.column);
        CoordinatorFixture editor;
        editor.load(QStringLiteral("> quoted\n"));
        // Set after loading; the fresh layout in the helper picks it up.
        editor.coordinator.contentColumnWidth = c.column;
        const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, 0);
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->previewWidth(), c.previewWidth);
        ASSERT_FALSE(fragment->decorations().empty());
        // The decoration must follow the raised width too, not the narrower column.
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
    // The paragraphs begin at offsets 0, 9 and 19. The block start and the label belong to the
    // first, the block end to the last, and the middle one has neither edge.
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
        // The label is a decoration of its own after the panel, so the opening fence has two and
        // the other lines one.
        ASSERT_EQ(decorations.size(), row.label ? 2u : 1u);
        const FragmentDecoration& panel = decorations.front();
        EXPECT_TRUE(panel.isPanel());
        EXPECT_EQ(panel.isBlockStart, row.start);
        EXPECT_EQ(panel.isBlockEnd, row.end);
        // A panel that is not the last stretches down over the spacing after its paragraph, so
        // that it meets the next panel. The last one has nothing to join and fills no gap.
        EXPECT_EQ(panel.gapFill, row.gapFill ? paragraphSpacingAt(editor, row.offset) : 0.0);
        if (row.label) {
            const auto* language = std::get_if<FragmentDecoration::CodeLanguage>(&decorations[1].shape());
            ASSERT_NE(language, nullptr);
            EXPECT_EQ(language->text, QStringLiteral("swift"));
        }
    }
}

// A fenced block's background runs unbroken from its opening fence to its closing one, blank
// lines inside it included: no row of page colour splits it.
TEST(LayoutFragmentFactory, BlankLinesInsideCodeKeepTheBackgroundWhole)
{
    struct Case {
        const char* name;
        const char* text;
    };
    // The cases differ in what the blank line is: empty, doubled, made of spaces, next to a fence,
    // or inside an indented list item.
    const Case cases[] = {
        {"one blank line", "Intro\n\n```html\n<p>one</p>\n\n<p>two</p>\n```\n\nAfter\n"},
        {"two blank lines", "Intro\n\n```\nfirst\n\n\nsecond\n```\n\nAfter\n"},
        {"a blank line of spaces", "Intro\n\n```js\nlet a = 1;\n    \nlet b = 2;\n```\n\nAfter\n"},
        {"a blank line first and last", "Intro\n\n```\n\nmiddle\n\n```\n\nAfter\n"},
        {"in a list item", "- item\n\n  ```\n  one\n\n  two\n  ```\n\nAfter\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorFixture editor(EditorMode::preview, QSize(600, 400));
        // A white page and a strong green code background make a gap in the panel easy to tell
        // from the panel itself.
        QPalette palette = editor.view.palette();
        palette.setColor(QPalette::Base, Qt::white);
        editor.view.setPalette(palette);
        editor.view.viewport()->setPalette(palette);
        Theme theme = Theme::defaultTheme();
        theme.colors.codeBackground = QStringLiteral("#20c040");
        editor.coordinator.theme = theme;
        editor.coordinator.styler.theme = theme;
        const QString text = QString::fromUtf8(c.text);
        editor.load(text, text.size());
        // The layout has to be rebuilt and settled before the grab, or the image could show an
        // earlier state.
        editor.coordinator.invalidatePreviewLayout();
        editor.settle();
        editor.view.viewport()->repaint();
        const QImage image = editor.view.viewport()->grab().toImage();

        // From the middle of the opening fence's line to the middle of the closing fence's line,
        // down a column right of the code's text.
        const QPointF container = editor.view.textContainerOrigin();
        // Converts an offset to a row of the grabbed image: the container's origin, plus the
        // fragment's top, plus the middle of its first line within the fragment.
        const auto lineMiddle = [&](qsizetype offset) {
            const TextLayoutFragment* fragment = editor.view.layoutManager().layoutFragmentForOffset(offset);
            return int(container.y() + fragment->frame().top() + fragment->lineFragments().front().typographicBounds.center().y());
        };
        const int top = lineMiddle(text.indexOf(QStringLiteral("```")));
        const int bottom = lineMiddle(text.lastIndexOf(QStringLiteral("```")));
        ASSERT_LT(top, bottom);
        const QColor code(0x20, 0xc0, 0x40);
        // Each channel may differ by up to 7, which allows for small rendering differences but is
        // far from the white of the page.
        const auto isCode = [&](int x, int y) {
            const QColor seen = image.pixelColor(x, y);
            return std::abs(seen.red() - code.red()) < 8 && std::abs(seen.green() - code.green()) < 8
                && std::abs(seen.blue() - code.blue()) < 8;
        };
        // The panel's edges where the block starts; every row down to the closing fence has
        // code colour just inside both of them and in between.
        int left = 0;
        // The panel's edges are measured from the image, not computed from layout values, so the
        // test holds wherever the block is indented. The list item's panel may well start further
        // right.
        while (left < image.width() && !isCode(left, top))
            ++left;
        int right = image.width() - 1;
        while (right > left && !isCode(right, top))
            --right;
        // Guards the scan below: if no code colour were found, both edges would meet and the
        // columns would mean nothing.
        ASSERT_GT(right - left, 300) << "no panel on the opening fence's line";
        for (int y = top; y <= bottom; ++y)
            for (const int x : {left, left + 1, (left + right) / 2 + 60, right - 1, right})
                ASSERT_TRUE(isCode(x, y)) << "row " << y << " of " << top << ".." << bottom << " at x " << x << " is "
                                          << image.pixelColor(x, y).name().toStdString();
    }
}

TEST(LayoutFragmentFactory, CodeBlockWithoutLanguageHasNoLabel)
{
    CoordinatorFixture editor;
    editor.load(QStringLiteral("```\ncode\n```\n"));
    const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, 0);
    ASSERT_NE(fragment, nullptr);
    // With no word after the fence there is no language to show, so the panel stands alone even on
    // the opening line, where a label would go.
    ASSERT_EQ(fragment->decorations().size(), 1u);
    EXPECT_TRUE(fragment->decorations().front().isPanel());
}

TEST(LayoutFragmentFactory, NestedQuoteHasAThinPadAndNoBackground)
{
    CoordinatorFixture editor;
    Theme theme = Theme::defaultTheme();
    // Gives the outer quote a background, so that there is a panel to count and the nested quote
    // could wrongly add a second one.
    theme.colors.blockquoteBackground = QStringLiteral("#ffeecc");
    editor.coordinator.theme = theme;
    editor.coordinator.styler.theme = theme;
    const QString text = QStringLiteral("> outer\n>\n> > inner\n");
    editor.load(text);

    const BlockPreviewLayoutFragment* outer = previewFragmentAt(editor, 0);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->decorations().size(), 2u); // background panel sorted first, then the bar
    EXPECT_TRUE(outer->decorations()[0].isPanel());
    // The outer bar's pad of 6 is what the nested bar's 2 is compared with.
    EXPECT_EQ(outer->decorations()[1].pad, 6);

    const BlockPreviewLayoutFragment* inner = previewFragmentAt(editor, text.indexOf(u"inner"));
    ASSERT_NE(inner, nullptr);
    const auto& decorations = inner->decorations();
    // The inner paragraph lies in both quotes, so its decorations can hold the outer bar as well.
    // The pad tells the two apart.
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
    // With no renderers and no decorations, the heading label is the sole reason this paragraph
    // gets a preview fragment.
    EXPECT_TRUE(fragment->renderers().empty());
    EXPECT_TRUE(fragment->decorations().empty());
}

TEST(LayoutFragmentFactory, CodeInAnAlertGetsBothPanelsOuterFirstThenTheBarAndTheLabel)
{
    CoordinatorFixture editor;
    const QString text = QStringLiteral("> [!NOTE]\n> ```js\n> x = 1\n> ```\n");
    editor.load(text);
    const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, text.indexOf(u"```js"));
    ASSERT_NE(fragment, nullptr);
    const auto& decorations = fragment->decorations();
    // The fence line inside the alert lies in two blocks at once: the alert gives a panel and a
    // bar, the code gives a panel and a language label. Drawing order matters here, because a
    // panel drawn after the bar or the label could cover it.
    ASSERT_EQ(decorations.size(), 4u);
    EXPECT_TRUE(decorations[0].isPanel());
    EXPECT_TRUE(decorations[1].isPanel());
    // A larger inset means further out, so the alert's panel has to come first for the code's
    // panel to show on top of it.
    EXPECT_GT(decorations[0].inset, decorations[1].inset) << "the alert's panel is the outer one";
    const QColor noteBlue = SystemColors::blue().resolved(DrawingAppearance::light);
    const auto* bar = std::get_if<FragmentDecoration::LeftBar>(&decorations[2].shape());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->color, noteBlue);
    // An equal inset ties the bar to the alert's panel and not to the code's.
    EXPECT_EQ(decorations[2].inset, decorations[0].inset);
    const auto* language = std::get_if<FragmentDecoration::CodeLanguage>(&decorations[3].shape());
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->text, QStringLiteral("js"));

    // The code's later lines keep both panels and the bar, without the label.
    const BlockPreviewLayoutFragment* inside = previewFragmentAt(editor, text.indexOf(u"x = 1"));
    ASSERT_NE(inside, nullptr);
    // Four decorations on the fence line, less the language label.
    EXPECT_EQ(inside->decorations().size(), 3u);
}

TEST(LayoutFragmentFactory, OfTwoLabelsMeetingAParagraphTheLowerPositionCounts)
{
    CoordinatorFixture editor;
    Theme theme = Theme::defaultTheme();
    theme.numberHeadings = true;
    editor.coordinator.theme = theme;
    editor.coordinator.styler.theme = theme;
    editor.load(QStringLiteral("# Title here\n\ntext\n"));
    // Two labels over one paragraph, the later one in the text first in the list.
    auto& labels = editor.coordinator.headingLabels;
    labels = {{{6, 4}, QStringLiteral("first")}, {{0, 5}, QStringLiteral("second")}};
    // The ranges stand in the same order as the labels, so that a position in the index names the
    // label at that position in the list. Both fall in the paragraph that starts at 0.
    editor.coordinator.labelIndex = RangeIndex({TextRange{6, 1}, TextRange{0, 1}});
    const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, 0);
    ASSERT_NE(fragment, nullptr);
    ASSERT_TRUE(fragment->leadingLabel());
    // The label at list position 0 wins, although its range starts at 6 and the other's at 0.
    // Order in the list decides, not order in the text.
    EXPECT_EQ(fragment->leadingLabel()->text, QStringLiteral("first"));
}

TEST(LayoutFragmentFactory, AnUntickedTaskWithoutThemeColoursIsDrawnInSystemBlue)
{
    CoordinatorFixture editor;
    Theme theme = Theme::defaultTheme();
    // Both colours a checkbox might take from the theme are cleared, which leaves the system
    // colour as the fallback.
    theme.colors.listMarker.reset();
    theme.colors.accent.reset();
    editor.coordinator.theme = theme;
    editor.coordinator.styler.theme = theme;
    editor.load(QStringLiteral("- [ ] open task\n- [x] done task\n"));
    const QColor blue = SystemColors::blue().resolved(DrawingAppearance::light);
    // The first item is 16 characters long with its line break, so the second, ticked one starts
    // at 16. That is why a nonzero offset stands for a checked box below.
    for (const qsizetype offset : {qsizetype(0), qsizetype(16)}) {
        SCOPED_TRACE(offset);
        const BlockPreviewLayoutFragment* fragment = previewFragmentAt(editor, offset);
        ASSERT_NE(fragment, nullptr);
        const auto checkbox = std::find_if(fragment->decorations().begin(), fragment->decorations().end(),
            [](const FragmentDecoration& d) { return std::holds_alternative<FragmentDecoration::Checkbox>(d.shape()); });
        ASSERT_NE(checkbox, fragment->decorations().end());
        const auto& box = std::get<FragmentDecoration::Checkbox>(checkbox->shape());
        EXPECT_EQ(box.checked, offset != 0);
        EXPECT_EQ(box.color, blue);
    }
}

// A quote's bar stands just left of where its block begins (the block's own indent), beside its
// text, never a whole text indent further left; a nested quote's bar stands inside the outer one.
TEST(LayoutFragmentFactory, QuoteBarsStandAtTheirBlocksIndentBesideTheText)
{
    CoordinatorFixture editor(EditorMode::preview, QSize(600, 300));
    // Leaves room to the left of the text, so that a bar standing left of its block's indent is
    // still inside the image.
    editor.view.setTextContainerInset(QSizeF(40, 20));
    QPalette palette = editor.view.palette();
    palette.setColor(QPalette::Base, Qt::white);
    editor.view.setPalette(palette);
    editor.view.viewport()->setPalette(palette);
    Theme theme = Theme::defaultTheme();
    theme.colors.blockquoteBar = QStringLiteral("#ff0000");
    editor.coordinator.theme = theme;
    editor.coordinator.styler.theme = theme;
    const QString text = QStringLiteral("> outer words\n>\n> > inner words\n");
    editor.load(text);
    editor.coordinator.invalidatePreviewLayout();
    editor.settle();

    std::vector<double> indents;
    for (const BlockDecoration& decoration : editor.coordinator.blockDecorations)
        indents.push_back(decoration.indent);
    // Sorted so that the first indent is the outer quote's and the second the nested one's,
    // whatever order the decorations are in.
    std::sort(indents.begin(), indents.end());
    ASSERT_EQ(indents.size(), 2u);

    editor.view.viewport()->repaint();
    const QImage image = editor.view.viewport()->grab().toImage();
    const QPointF container = editor.view.textContainerOrigin();
    // Where runs of bar colour begin along a row through the middle of a paragraph's first line.
    const auto barStarts = [&](qsizetype offset) {
        const TextLayoutFragment* fragment = editor.view.layoutManager().layoutFragmentForOffset(offset);
        const TextLineFragment& line = fragment->lineFragments().front();
        const int y = int(container.y() + fragment->frame().top() + line.typographicBounds.center().y());
        std::vector<int> starts;
        bool inside = false;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Loose limits, so that a bar edge blended slightly with the page still counts as red.
            const bool bar = c.red() > 220 && c.green() < 60 && c.blue() < 60;
            if (bar && !inside)
                starts.push_back(x);
            inside = bar;
        }
        return starts;
    };
    // The bar is the panel's first 3 points, 8 points left of the block's content box.
    const auto expected = [&](double indent) { return int(std::floor(container.x() + indent - 8)); };
    const std::vector<int> outer = barStarts(0);
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_NEAR(outer[0], expected(indents[0]), 1);
    const std::vector<int> inner = barStarts(text.indexOf(u"inner"));
    // The row through the nested paragraph crosses both bars. The scan runs left to right, so the
    // outer bar comes first and must stand where it stood beside the outer text.
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_NEAR(inner[0], expected(indents[0]), 1);
    EXPECT_NEAR(inner[1], expected(indents[1]), 1);
}

// Diagrams and embedded notes laid out before they are drawn or read show placeholders; each
// report of the renderer or the loader lays out again only the paragraphs whose content came.
TEST(LayoutFragmentFactory, DiagramsAndNotesArrivingLaterLayOutOnlyTheirParagraphsAgain)
{
    QTemporaryDir folder;
    {
        // The inner scope closes the file, so its content is written out before the loader can
        // read it.
        QFile note(folder.filePath(QStringLiteral("Note.md")));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("Words of the embedded note.\n");
    }
    // The renderer draws through its drawing hook; the test decides when each drawing is done.
    std::vector<std::pair<QString, MermaidRenderer::DrawCompletion>> drawing;
    // The hook only stores the source and the completion. A drawing stays unfinished until the
    // test calls its completion.
    MermaidRenderer diagrams([&](const QString& source, bool, MermaidRenderer::DrawCompletion done) {
        drawing.emplace_back(source, std::move(done));
    });
    WikiEmbedLoader notes(QUrl::fromLocalFile(folder.path()));
    // The note is read when the test opens the gate (and at the latest when the test ends).
    const auto gate = std::make_shared<QSemaphore>();
    // Declared after the loader, so it is destroyed before it. A read still waiting at the gate,
    // for instance after a failed assertion, is let through and cannot hang the end of the test.
    const struct GateOpener {
        std::shared_ptr<QSemaphore> gate;
        ~GateOpener() { gate->release(1000); }
    } openAtTheEnd{gate};
    // Captures the gate and the folder by value, so a read that is still running does not depend
    // on the test's local variables. It blocks until the gate opens, so it relies on being called
    // off the test's own thread.
    notes.reader = [gate, folderURL = QUrl::fromLocalFile(folder.path())](const QUrl& url) {
        gate->acquire();
        return WikiEmbedLoader::readNote(url, folderURL);
    };
    // A target such as "Note" maps to Note.md in the temporary folder. A missing file gives no
    // URL.
    notes.resolve = [&](const QString& target) -> std::optional<QUrl> {
        const QString path = folder.filePath(target + QStringLiteral(".md"));
        return QFile::exists(path) ? std::optional<QUrl>(QUrl::fromLocalFile(path)) : std::nullopt;
    };

    // Made last, so it goes first and never holds a loader that has gone.
    CoordinatorFixture editor(EditorMode::preview, QSize(700, 1000));
    notes.onLoad = [&] { editor.coordinator.embedsDidLoad(); };

    // The renderer and the loader are connected before the text is loaded, so that the first
    // layout already asks them for content.
    editor.coordinator.mermaidRenderer = &diagrams;
    editor.coordinator.embedLoader = &notes;
    diagrams.onRender = [&] { editor.coordinator.diagramsDidRender(); };
    const QString text = QStringLiteral("```mermaid\ngraph A\n```\n\nbetween\n\n```mermaid\ngraph B\n```\n\n![[Note]]\n\nend\n");
    editor.load(text);
    // Each preview is drawn under the paragraph of its anchor.
    const std::vector<BlockPreview>& previews = editor.coordinator.blockPreviews;
    ASSERT_EQ(previews.size(), 3u);
    const qsizetype first = previews[0].anchorRange.location;
    const qsizetype second = previews[1].anchorRange.location;
    const qsizetype embed = previews[2].anchorRange.location;
    ASSERT_TRUE(std::holds_alternative<WikiEmbed>(previews[2].kind));
    TextLayoutManager& layout = editor.view.layoutManager();
    // Looks the fragment up without invalidating anything, unlike the helper at the top.
    // Invalidating here would lay out paragraphs again and spoil what the log is meant to show.
    const auto previewAt = [&](qsizetype offset) {
        auto* fragment = dynamic_cast<const BlockPreviewLayoutFragment*>(layout.layoutFragmentForOffset(offset));
        EXPECT_NE(fragment, nullptr);
        EXPECT_FALSE(fragment == nullptr || fragment->renderers().empty());
        return fragment && !fragment->renderers().empty() ? &fragment->renderers().front() : nullptr;
    };
    // Which of the three paragraphs were laid out again since the log was cleared.
    const auto laidOutAgain = [&] {
        std::set<qsizetype> paragraphs;
        for (const TextRange& paragraph : editor.fragmentLog)
            for (const qsizetype start : {first, second, embed})
                if (paragraph.location <= start && start < paragraph.end())
                    paragraphs.insert(start);
        return paragraphs;
    };
    ASSERT_EQ(drawing.size(), 1u) << "one diagram is drawn at a time";
    ASSERT_TRUE(previewAt(first) && previewAt(first)->as<ImagePreviewRenderer>());
    // A renderer without an image is the placeholder state.
    EXPECT_FALSE(previewAt(first)->as<ImagePreviewRenderer>()->image);

    // The first diagram is drawn: its paragraph alone is laid out again, now with the picture.
    QImage picture(300, 150, QImage::Format_RGB32);
    picture.fill(Qt::green);
    editor.fragmentLog.clear();
    // The completion is moved out of the list before it runs. Calling it lets the next drawing
    // start, which appends to the same vector and could move the element while it is being called.
    std::exchange(drawing.front().second, nullptr)(picture);
    editor.settle();
    EXPECT_EQ(laidOutAgain(), std::set<qsizetype>{first});
    ASSERT_TRUE(previewAt(first));
    EXPECT_TRUE(previewAt(first)->as<ImagePreviewRenderer>()->image);
    // The second diagram is still waiting, so the arrival of the first must not have given it a
    // picture.
    EXPECT_FALSE(previewAt(second)->as<ImagePreviewRenderer>()->image);

    // The second one fails: its paragraph shows the failure; the first is left alone.
    ASSERT_EQ(drawing.size(), 2u);
    editor.fragmentLog.clear();
    // An empty result reports that the drawing failed.
    std::exchange(drawing.back().second, nullptr)(std::nullopt);
    editor.settle();
    EXPECT_EQ(laidOutAgain(), std::set<qsizetype>{second});
    EXPECT_TRUE(previewAt(second)->as<ImagePreviewRenderer>()->failed);

    // The note is read: its card gets the body, and only its paragraph is laid out again.
    EXPECT_EQ(editor.coordinator.waitingEmbeds.size(), 1u);
    editor.fragmentLog.clear();
    // Lets exactly one read through. The result arrives some time later, so the test waits until
    // the coordinator no longer lists the embed as waiting.
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return editor.coordinator.waitingEmbeds.empty(); }));
    editor.settle();
    EXPECT_EQ(laidOutAgain(), std::set<qsizetype>{embed});
    ASSERT_TRUE(previewAt(embed) && previewAt(embed)->as<EmbedPreviewRenderer>());
    const auto* card = previewAt(embed)->as<EmbedPreviewRenderer>();
    ASSERT_TRUE(card->body);
    EXPECT_TRUE(card->body->string().contains(QStringLiteral("Words of the embedded note")));
    // The failed diagram must leave the waiting list as well, not just the one that was drawn.
    EXPECT_TRUE(editor.coordinator.waitingDiagrams.empty());
}
