// The controls zav-edit shows around the caret and the pointer, on the real window: the
// formatting bar over a selection (inside the window), the code fence bar over the block at the
// caret, the resize handle on an image preview, the peek at a wiki link and the window a linked
// note opens in.
#include "EditorWindow.h"

#include "editor/commands/CodeFenceBar.h"
#include "editor/commands/FormattingBarView.h"
#include "editor/commands/ImageResizeHandle.h"
#include "editor/commands/WikiPeek.h"
#include "editor/view/previews/BlockPreviewLayoutFragment.h"
#include "editor/view/previews/BlockPreviewRenderer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "ShownEditorWindow.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// A note beside another note, opened in an active window.
struct ChromeNote {
    QTemporaryDir dir;
    std::unique_ptr<EditorWindow> window;

    explicit ChromeNote(const QString& text)
    {
        write(QStringLiteral("note.md"), text.toUtf8());
        write(QStringLiteral("Other.md"), "# Other\n\nThe other note.\n");
        window = test::shownEditorWindow(dir.filePath(QStringLiteral("note.md")));
    }
    ~ChromeNote() { QApplication::setActiveWindow(nullptr); }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    MarkdownTextView& view() { return window->textView(); }
    MarkdownEditorView::Coordinator& coordinator() { return window->coordinator(); }
    void moveTo(QPointF viewportPoint)
    {
        QWidget* viewport = view().viewport();
        QMouseEvent move(QEvent::MouseMove, viewportPoint, viewport->mapToGlobal(viewportPoint), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QPointF pointOf(qsizetype offset)
    {
        const QRectF caret = view().layoutManager().caretRect(offset);
        return caret.center() + view().textContainerOrigin() - view().documentOffset() + QPointF(2, 0);
    }
};

} // namespace

TEST(EditorWindowChrome, AKeyboardSelectionShowsTheBarWhoseStrongButtonWrapsTheWord)
{
    ChromeNote note(QStringLiteral("Some word here\n"));
    note.view().setSelectedRange({5, 4});
    EXPECT_TRUE(note.window->editorController().hasSelection.get());
    EXPECT_FALSE(note.window->formattingBar().isShown()) << "not before its wait";
    ASSERT_TRUE(QTest::qWaitFor([&] { return note.window->formattingBar().isShown(); }, 2000));
    FormattingBarView* row = note.window->formattingBar().host();
    row->control(QStringLiteral("Strong"))->click();
    EXPECT_EQ(note.view().string(), QStringLiteral("Some **word** here\n"));
    EXPECT_TRUE(note.window->editorController().selectionFormat.get().strong);
    EXPECT_TRUE(row->control(QStringLiteral("Strong"))->style.isOn);

    note.view().setSelectedRange({0, 0});
    EXPECT_FALSE(note.window->formattingBar().isShown());
}

TEST(EditorWindowChrome, TheFenceBarSitsOverTheCodeAtTheCaretAndRewritesItsLanguage)
{
    const QString text = QStringLiteral("Intro\n\n```js title\nlet a = 1;\n```\n\nAfter\n");
    ChromeNote note(text);
    CodeFenceBar* bar = note.coordinator().codeFenceBar;
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());
    note.view().setSelectedRange({text.indexOf(u"let") + 1, 0});
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->fenceStart, text.indexOf(u"```"));
    EXPECT_EQ(bar->languagePicker->currentData().toString(), QStringLiteral("js"));

    bar->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("let a = 1;"));

    bar->picked(bar->languagePicker->findData(QStringLiteral("python")));
    EXPECT_EQ(note.view().string(), QString(text).replace(QStringLiteral("```js title"), QStringLiteral("```python title")));
    EXPECT_TRUE(note.view().string().mid(note.view().selectedRange().location).startsWith(u"et a"))
        << "the caret stays in the code";

    // After typing, a caret move in the block shows it there; leaving the block hides it.
    QTest::keyClick(&note.view(), Qt::Key_X);
    note.view().setSelectedRange({note.view().string().indexOf(u"a = 1"), 0});
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->fenceStart, text.indexOf(u"```"));
    note.view().setSelectedRange({2, 0});
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(bar->fenceStart);
}

// A language picked with the pointer from the fence bar's list leaves the keys with the text:
// the next letter lands at the caret in the code, never in the picker, where a letter would
// pick another language out of sight.
TEST(EditorWindowChrome, PickingAFenceLanguageLeavesTheKeysWithTheText)
{
    const QString text = QStringLiteral("Intro\n\n```\nlet a = 1;\n```\n\nAfter\n");
    ChromeNote note(text);
    CodeFenceBar* bar = note.coordinator().codeFenceBar;
    ASSERT_TRUE(bar);
    const qsizetype caret = text.indexOf(u"let") + 1;
    note.view().setSelectedRange({caret, 0});
    ASSERT_TRUE(bar->isVisible());
    QComboBox& picker = *bar->languagePicker;
    QTest::mouseClick(&picker, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    const int python = picker.findData(QStringLiteral("python"));
    ASSERT_GT(python, 0);
    for (int i = picker.currentIndex(); i < python; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    const QString picked = QString(text).replace(QStringLiteral("```\nlet"), QStringLiteral("```python\nlet"));
    ASSERT_EQ(note.view().string(), picked);

    EXPECT_EQ(QApplication::focusWidget(), &note.view());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("j"));
    EXPECT_EQ(note.view().string().toStdString(),
        QString(picked).replace(QStringLiteral("let a"), QStringLiteral("ljet a")).toStdString());
}

TEST(EditorWindowChrome, TheHandleOnAnImageWritesItsWidthAndTakesItBack)
{
    ChromeNote note{QString()};
    QImage chart(200, 100, QImage::Format_RGB32);
    chart.fill(Qt::darkGreen);
    ASSERT_TRUE(chart.save(note.dir.filePath(QStringLiteral("chart.png"))));
    QString error;
    note.write(QStringLiteral("note.md"), "Text above\n\n![chart](chart.png)\n\nText below\n");
    ASSERT_TRUE(note.window->open(&error));
    ImageResizeHandle* handle = note.coordinator().imageHandle;
    ASSERT_TRUE(handle);
    // The picture arrives from its loader and its paragraph is laid out again; then its fragment
    // places it.
    std::optional<QRectF> picture;
    for (int tries = 0; tries < 50 && !picture; ++tries) {
        QTest::qWait(40);
        note.view().layoutManager().enumerateLayoutFragments(note.view().string().indexOf(u"!["), [&](TextLayoutFragment& f) {
            if (const auto* previews = dynamic_cast<const BlockPreviewLayoutFragment*>(&f))
                for (const BlockPreviewLayoutFragment::PlacedRenderer& placed : previews->placedRenderers())
                    if (placed.renderer->as<ImagePreviewRenderer>() && placed.rect.height() > 50)
                        picture = placed.rect.translated(f.frame().topLeft() + note.view().textContainerOrigin()
                            - note.view().documentOffset());
            return false;
        });
    }
    ASSERT_TRUE(picture);
    note.moveTo(picture->center());
    ASSERT_TRUE(handle->isVisible());
    EXPECT_EQ(handle->imageFrame, *picture);
    EXPECT_TRUE(handle->geometry().contains(picture->bottomRight().toPoint()));
    handle->onResize(120);
    EXPECT_EQ(note.view().string(), QStringLiteral("Text above\n\n![chart|120](chart.png)\n\nText below\n"));
    EXPECT_FALSE(handle->isVisible()) << "every edit hides the handle";

    note.moveTo({5, 5});
    EXPECT_FALSE(handle->isVisible());
    note.moveTo(picture->center());
    ASSERT_TRUE(handle->isVisible());
    handle->onReset();
    EXPECT_EQ(note.view().string(), QStringLiteral("Text above\n\n![chart](chart.png)\n\nText below\n"));
}

TEST(EditorWindowChrome, RestingOnAWikiLinkPeeksAtItsNote)
{
    const QString text = QStringLiteral("See [[Other]] for more.\n");
    ChromeNote note(text);
    WikiPeekController* peek = note.coordinator().wikiPeek;
    ASSERT_TRUE(peek);
    note.moveTo(note.pointOf(text.indexOf(u"Other") + 2));
    EXPECT_TRUE(peek->isPending());
    QTest::qWait(int(WikiPeekController::showWait.count()) + 100);
    ASSERT_TRUE(peek->isShown());
    ASSERT_TRUE(peek->shown);
    EXPECT_EQ(peek->shown->target, QStringLiteral("Other"));

    // Typing dismisses it.
    note.view().setSelectedRange({text.size(), 0});
    QTest::keyClick(&note.view(), Qt::Key_X);
    EXPECT_FALSE(peek->isShown());
    EXPECT_FALSE(peek->shown);
}

// A selection at the window's right edge: the bar is pushed left to stay inside the window, not
// only inside the screen.
TEST(EditorWindowChrome, TheBarOverASelectionAtTheRightEdgeStaysInsideTheWindow)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("ab ");
    ChromeNote note(text + u'\n');
    // The last letters of the first line on screen, which lie at the text's right edge.
    TextLayoutManager& layout = note.view().layoutManager();
    qsizetype lineEnd = 1;
    while (lineEnd < text.size() && layout.caretRect(lineEnd + 1).top() == layout.caretRect(0).top())
        ++lineEnd;
    const qsizetype wordStart = text.lastIndexOf(QStringLiteral("ab"), lineEnd - 1);
    note.view().setSelectedRange({wordStart, 2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return note.window->formattingBar().isShown(); }, 2000));
    const QRect inside(note.window->mapToGlobal(QPoint(0, 0)), note.window->size());
    const QRect bar = note.window->formattingBar().panel()->geometry();
    EXPECT_GT(note.view().viewport()->mapToGlobal(layout.caretRect(wordStart).topLeft().toPoint()).x(),
        inside.right() - bar.width() / 2)
        << "the selection lies nearer the edge than half the bar";
    EXPECT_TRUE(inside.contains(bar)) << "bar " << bar.x() << "," << bar.y() << " " << bar.width() << "x"
                                      << bar.height() << " in window " << inside.x() << "," << inside.y() << " "
                                      << inside.width() << "x" << inside.height();
}

// A note opened from a wiki link or a relative link comes in a window of the same size as the
// one it was opened from, beside it.
TEST(EditorWindowChrome, ALinkedNoteOpensBesideInAWindowOfTheSameSize)
{
    struct Case {
        const char* name;
        std::function<void(EditorWindow&, const QString& other)> follow;
    } cases[] = {
        {"wiki link",
            [](EditorWindow& window, const QString&) {
                window.editorController().onFollowWikiLink(WikiLink::Reference{QStringLiteral("Other"), {}, {}});
            }},
        {"relative link",
            [](EditorWindow& window, const QString& other) {
                window.coordinator().onOpenNote(QUrl::fromLocalFile(other));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChromeNote note(QStringLiteral("See [[Other]].\n"));
        note.window->resize(320, 240);
        note.window->move(10, 20);
        QTest::qWait(20);
        c.follow(*note.window, note.dir.filePath(QStringLiteral("Other.md")));
        EditorWindow* opened = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<EditorWindow*>(top); window && window != note.window.get() && window->isVisible())
                opened = window;
        ASSERT_TRUE(opened);
        const std::unique_ptr<EditorWindow> owned(opened);
        EXPECT_TRUE(opened->path().endsWith(QStringLiteral("/Other.md")));
        EXPECT_EQ(opened->size(), note.window->size());
        EXPECT_EQ(opened->frameGeometry().left(), note.window->frameGeometry().right() + 1);
        EXPECT_EQ(opened->frameGeometry().top(), note.window->frameGeometry().top());
    }
}

// The window a linked note opens in has the keys; closed again, it hands them back to the window
// it was opened from, where the next letter lands at the caret.
TEST(EditorWindowChrome, ALinkedNotesWindowTakesTheKeysAndGivesThemBackWhenItCloses)
{
    ChromeNote note(QStringLiteral("See [[Other]].\n"));
    note.view().setSelectedRange({3, 0});
    note.window->editorController().onFollowWikiLink(WikiLink::Reference{QStringLiteral("Other"), {}, {}});
    EditorWindow* opened = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<EditorWindow*>(top); window && window != note.window.get() && window->isVisible())
            opened = window;
    ASSERT_TRUE(opened);
    const QPointer<EditorWindow> watched(opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == opened; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), &opened->textView());

    opened->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 2000));
    (void)QTest::qWaitFor([&] { return QApplication::activeWindow() != nullptr; }, 1000);
    EXPECT_EQ(QApplication::activeWindow(), note.window.get());
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : note.window.get(), QStringLiteral("K"));
    EXPECT_EQ(note.view().string().toStdString(), "SeeK [[Other]].\n");
}
