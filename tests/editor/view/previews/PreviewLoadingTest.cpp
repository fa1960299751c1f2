/*
 * Runs one image preview through a shown text view, using the real image loader. Laying out the
 * first paragraph makes a renderer through the fragment factory, and that renderer is painted as a
 * placeholder while the load is pending. When the loader reports, its callback invalidates the
 * paragraph, so the factory runs again and the next paint has the picture to show.
 */
#include "PreviewFixture.h"

#include "editor/text/MarkdownTextView.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"

#include <QTest>

using namespace zav;
using namespace zav::test;

// An image laid out before it loads shows its placeholder; once the loader reports it, the
// paragraph laid out again shows the picture, in the real view with the real loader.
TEST(PreviewLoading, APlaceholderGivesWayToThePictureAfterItLoads)
{
    PreviewWorld world;
    const QColor green(0, 180, 0);
    world.write("green.png", pngBytes(QSize(200, 100), green));

    MarkdownTextView view;
    view.resize(600, 400);
    view.setTextContainerInset(QSizeF(40, 20));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setPlainText(QStringLiteral("![](green.png)\nafter"));
    const BlockPreview preview{{0, 14}, {0, 14}, ImagePreview{"green.png", std::nullopt}};
    int made = 0;
    // Only the paragraph at 0 gets a preview; "after" starts at 15 and gets nullptr. The context
    // is built on each call, so a renderer made after the load reads the loader's new state.
    view.layoutManager().setFragmentFactory([&](TextRange paragraph) -> std::unique_ptr<TextLayoutFragment> {
        if (paragraph.location != 0)
            return nullptr;
        ++made;
        return std::make_unique<BlockPreviewLayoutFragment>(
            std::vector<BlockPreviewRenderer>{makePreviewRenderer(preview, 400, world.context())}, std::nullopt,
            std::vector<FragmentDecoration>{}, 400);
    });
    int loads = 0;
    // Set before the layout below asks for the image, so its report is counted and the placeholder
    // is discarded.
    world.images.onLoad = [&](const QUrl&) {
        ++loads;
        view.layoutManager().invalidateLayout(view.layoutManager().paragraphRange(0));
        view.viewport()->update();
    };
    view.layoutManager().ensureLayout(TextRange{0, view.string().size()});

    // The fragment is looked up on each call because invalidation can replace it. Samples are
    // taken 20 below the centre, clear of the centred label yet inside the 100-high box.
    const auto previewCentre = [&] {
        auto* fragment = dynamic_cast<BlockPreviewLayoutFragment*>(view.layoutManager().layoutFragment(0));
        EXPECT_TRUE(fragment);
        return (view.textContainerOrigin() + fragment->frame().topLeft() + fragment->placedRenderers().front().rect.center()).toPoint();
    };
    view.viewport()->repaint();
    const QImage before = view.viewport()->grab().toImage();
    auto* first = dynamic_cast<BlockPreviewLayoutFragment*>(view.layoutManager().layoutFragment(0));
    ASSERT_TRUE(first);
    const auto* placeholder = first->renderers().front().as<ImagePreviewRenderer>();
    ASSERT_FALSE(placeholder->image.has_value());
    EXPECT_EQ(placeholder->size, QSizeF(200, 100)) << "sized from the file before it loads";
    EXPECT_NE(before.pixelColor(previewCentre() + QPoint(0, 20)), green);

    ASSERT_TRUE(waitUntil([&] { return loads > 0; }));
    view.viewport()->repaint();
    const QImage after = view.viewport()->grab().toImage();
    EXPECT_GE(made, 2);
    EXPECT_EQ(after.pixelColor(previewCentre() + QPoint(0, 20)), green);
}
