// The find bar on the real window: what closing it leaves behind, and where a match stays when
// content above it changes height after the jump.
#include "EditorWindow.h"

#include "render/MermaidRenderer.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "ShownEditorWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zav;

namespace {

QString paragraphsNamed(const QString& name, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1 paragraph %2 with some words in it.\n\n").arg(name).arg(i);
    return text;
}

QString writtenNote(QTemporaryDir& dir, const QString& text)
{
    QFile file(dir.filePath(QStringLiteral("note.md")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return file.fileName();
}

// Whether the text at `range` lies wholly inside the view's visible area.
bool isShown(MarkdownTextView& view, TextRange range)
{
    const std::vector<QRectF> segments = view.layoutManager().textSegments(range);
    const QRectF visible(view.viewport()->rect());
    return !segments.empty() && std::all_of(segments.begin(), segments.end(), [&](const QRectF& segment) {
        return visible.contains(segment.translated(view.textContainerOrigin() - view.documentOffset()));
    });
}

} // namespace

// Done (or Escape) takes the find mark off the table cell the last match was in.
TEST(EditorWindowFind, ClosingTheBarClearsTheMarkInATablesGrid)
{
    const QString text = QStringLiteral("# Supplies\n\n| Item | Count |\n|---|---:|\n| Paper | 10 |\n| Stamps | 40 |\n\nEnd.\n");
    QTemporaryDir dir;
    const std::unique_ptr<EditorWindow> window = test::shownEditorWindow(writtenNote(dir, text));
    TableWidgetHost& tables = window->tableWidgets();
    const qint64 key = text.indexOf(QStringLiteral("| Item"));
    EditorScrollView& scroll = window->scrollView();
    scroll.setFindBarVisible(true);
    scroll.findField()->setText(QStringLiteral("stamps"));
    ASSERT_TRUE(test::waitUntil([&] {
        TableWidgetView* widget = tables.widget(key);
        return widget && widget->isVisible() && widget->grid()->foundCell;
    }));

    QTest::keyClick(scroll.findField(), Qt::Key_Escape);
    ASSERT_FALSE(scroll.isFindBarVisible());
    test::processEvents(std::chrono::milliseconds(50));
    EXPECT_FALSE(tables.found);
    ASSERT_TRUE(tables.widget(key));
    EXPECT_FALSE(tables.widget(key)->grid()->foundCell) << "the cell is no longer marked";
    QApplication::setActiveWindow(nullptr);
}

// A jump to a match just below a diagram that is drawn after the jump: the drawing grows the
// text above the match, and the match stays in view.
TEST(EditorWindowFind, AMatchStaysInViewWhenADiagramAboveItIsDrawnLater)
{
    const QString text = paragraphsNamed(QStringLiteral("Before"), 30) + QStringLiteral("```mermaid\ngraph TD\n  A --> B\n```\n\n")
        + paragraphsNamed(QStringLiteral("Between"), 2) + QStringLiteral("The needle is here.\n\n")
        + paragraphsNamed(QStringLiteral("After"), 30);
    QTemporaryDir dir;
    auto window = std::make_unique<EditorWindow>(writtenNote(dir, text));
    // Diagrams are drawn when the test says so.
    std::vector<MermaidRenderer::DrawCompletion> pending;
    MarkdownEditorView::Coordinator& coordinator = window->coordinator();
    auto* diagrams = new MermaidRenderer(
        [&](const QString&, bool, MermaidRenderer::DrawCompletion done) { pending.push_back(std::move(done)); },
        window.get());
    diagrams->onRender = [&coordinator] { coordinator.diagramsDidRender(); };
    coordinator.mermaidRenderer = diagrams;
    QString error;
    ASSERT_TRUE(window->open(&error)) << error.toStdString();
    window->resize(700, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    EditorScrollView& scroll = window->scrollView();
    scroll.setFindBarVisible(true);
    scroll.findField()->setText(QStringLiteral("needle"));
    MarkdownTextView& view = window->textView();
    const TextRange match{text.indexOf(QStringLiteral("needle")), 6};
    ASSERT_EQ(view.selectedRange(), match);
    EXPECT_TRUE(isShown(view, match)) << "after the jump";
    ASSERT_TRUE(test::waitUntil([&] { return !pending.empty(); })) << "the diagram is asked for";
    const double matchTop = view.layoutManager().caretRect(match.location).top();

    QImage drawing(400, 900, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(Qt::darkBlue);
    for (MermaidRenderer::DrawCompletion& done : std::exchange(pending, {}))
        done(drawing);
    ASSERT_TRUE(test::waitUntil([&] { return view.layoutManager().caretRect(match.location).top() > matchTop + 300; }))
        << "the drawing grew the text above the match";
    test::processEvents(std::chrono::milliseconds(50));
    EXPECT_TRUE(isShown(view, match)) << "after the diagram came";
    scroll.setFindBarVisible(false);
    window.reset();
    QApplication::setActiveWindow(nullptr);
}
