/*
 * Composes a sample note into attributed text, paints that text into one tall bitmap, and compares
 * the pixels with the positions the composition reports. The text goes through a storage and a
 * layout manager, whose fragments draw themselves one by one. Fragments looked up by text offset
 * then give the frames in which ink is counted. Formulas come from a fake typesetter that returns
 * a block of a single colour, which makes them countable. The layout has to cover the whole text
 * before its height is taken for the bitmap.
 */
#include "export/ExportComposer.h"

#include "platform/text/BasicTextStorage.h"
#include "platform/text/TextLayoutManager.h"
#include "render/MathRenderer.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace zav;

namespace {

const QColor mathInk(255, 0, 255);

// Pixels in a rectangle of the drawing that are not the paper's white; with `colour`, only those.
int inkIn(const QImage& drawing, const QRectF& area, std::optional<QColor> colour = std::nullopt)
{
    int count = 0;
    // toAlignedRect rounds outward to whole pixels. The intersection keeps pixelColor inside the
    // image, and an area outside the drawing gives an empty rectangle and a count of 0.
    const QRect pixels = area.toAlignedRect().intersected(drawing.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor pixel = drawing.pixelColor(x, y);
            if (colour ? pixel == *colour : pixel != QColor(Qt::white))
                ++count;
        }
    }
    return count;
}

} // namespace

// The tour note composed and drawn by the text system, as the editor shows an embedded note.
TEST(ExportComposerEndToEnd, TheTourNoteDrawsItsHeadingsTableAndFormula)
{
    // The fake ignores formula, size and colour, so each formula becomes the same 180 by 36 block.
    // The typesetter it replaces is kept to be put back after the composition.
    const auto previous = MathRenderer::setTypesetter([](const QString&, double, const QColor&) -> std::optional<QImage> {
        QImage image(180, 36, QImage::Format_ARGB32_Premultiplied);
        image.fill(mathInk);
        return image;
    });
    const QString path = test::sourcePath(QStringLiteral("examples/tour/Welcome.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString markdown = QString::fromUtf8(file.readAll());
    Theme theme = Theme::defaultTheme().resolved(false);
    const double width = 600;
    // waitFor runs the coroutine to its end while the fake is still installed. The base URL ends
    // in a slash because a relative name would otherwise replace the last folder of the path.
    const ExportComposer::Result result = QCoro::waitFor(ExportComposer::compose(markdown, theme, width,
        QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'))));
    MathRenderer::setTypesetter(previous);

    const AttributedString& text = result.text;
    BasicTextStorage storage(text);
    TextLayoutManager layout(storage);
    layout.setContainerWidth(width);
    layout.ensureLayout(TextRange{0, text.length()});
    // The height is rounded up so that a fractional last line keeps its bottom pixels.
    QImage drawing(static_cast<int>(width), static_cast<int>(std::ceil(layout.documentHeight())), QImage::Format_RGB32);
    drawing.fill(Qt::white);
    {
        // The enclosing block ends the painter before the drawing is read.
        QPainter painter(&drawing);
        for (qsizetype i = 0; i < layout.paragraphCount(); ++i) {
            TextLayoutFragment* fragment = layout.layoutFragment(i);
            TextDrawContext context;
            // Fragments are drawn at their own frame, so a frame serves later as a pixel area
            // without conversion.
            context.origin = fragment->frame().topLeft();
            context.dirtyRect = drawing.rect();
            fragment->draw(painter, context);
        }
    }

    // Every heading is drawn where the text says it starts, in a taller line than body text.
    const auto headingNamed = [&](const QString& name) {
        for (const auto& heading : result.headings) {
            if (heading.text == name)
                return heading;
        }
        // A lambda that returns a value cannot use a fatal assertion, so a missing name is
        // recorded and an empty heading returned.
        ADD_FAILURE() << "no heading " << name.toStdString();
        return ExportComposer::Heading{};
    };
    ASSERT_GE(result.headings.size(), 8u);
    const double bodyLine = layout.layoutFragmentForOffset(text.string().indexOf(QStringLiteral("This tour shows")))
                                ->lineFragments()
                                .front()
                                .typographicBounds.height();
    for (const auto& heading : result.headings) {
        TextLayoutFragment* fragment = layout.layoutFragmentForOffset(heading.location);
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->range().location, heading.location) << heading.text.toStdString();
        EXPECT_EQ(text.string().mid(heading.location, heading.text.size()), heading.text);
        EXPECT_GT(fragment->lineFragments().front().typographicBounds.height(), bodyLine) << heading.text.toStdString();
        EXPECT_GT(inkIn(drawing, fragment->frame()), 0) << heading.text.toStdString();
    }
    EXPECT_EQ(result.headings.front().text, QStringLiteral("Welcome to Zav"));
    EXPECT_EQ(result.headings.front().level, 1);

    // The one attachment between two headings, and the frame of its paragraph in the drawing.
    const auto attachmentBetween = [&](const QString& from, const QString& to) -> std::optional<QRectF> {
        const qsizetype start = headingNamed(from).location;
        const qsizetype end = headingNamed(to).location;
        std::optional<QRectF> found;
        for (qsizetype i = text.string().indexOf(AttachmentCharacter, start); i >= 0 && i < end;
             i = text.string().indexOf(AttachmentCharacter, i + 1)) {
            // The character alone proves no image, since a note may contain it as text; the
            // attribute decides.
            if (!text.attributes(i).attachment)
                continue;
            EXPECT_FALSE(found) << "more than one image after " << from.toStdString();
            found = layout.layoutFragmentForOffset(i)->frame();
        }
        return found;
    };

    const auto formula = attachmentBetween(QStringLiteral("Math"), QStringLiteral("A diagram"));
    ASSERT_TRUE(formula);
    // 6480 pixels of the exact colour: scaling, clipping or blended edges would change the number.
    EXPECT_EQ(inkIn(drawing, *formula, mathInk), 180 * 36) << "the whole formula image, unscaled, in its own line";
    EXPECT_EQ(inkIn(drawing, QRectF(0, 0, width, formula->top()), mathInk), 0) << "nothing of it above its paragraph";

    const auto table = attachmentBetween(QStringLiteral("A table with formulas and highlight rules"), QStringLiteral("Alerts"));
    ASSERT_TRUE(table) << "the table is drawn as an image";
    EXPECT_GT(table->height(), 4 * bodyLine) << "four rows";
    EXPECT_GT(inkIn(drawing, *table), 500);
}
