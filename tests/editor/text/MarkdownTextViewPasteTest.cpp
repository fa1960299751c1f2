/*
 * Exercises paste, drop, completion and accessibility of the Markdown view from the outside.
 * PasteEditor gives each run a shown view, a hand-moved clock and a temporary folder that stands
 * for the note's own, where pasted images are written and against which dropped files are linked.
 * Paste tests fill the process-wide clipboard, issue the command, then compare the text, undo
 * history, files or authorship. Completion tests offer names through hooks, open the list by
 * command and then accept or dismiss it. The accessibility test compares the child list before and
 * after the event loop has run.
 */
#include "editor/text/MarkdownTextView.h"

#include "authorship/AuthorshipTracker.h"
#include "platform/Pasteboard.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zav;

namespace {

// A shown editor whose undo clock the test moves by hand, with a note folder of its own.
struct PasteEditor {
    // Declared before the view, so the view is destroyed first and the folder is removed after it.
    QTemporaryDir folder;
    MarkdownTextView view;
    double clock = 100;

    PasteEditor()
    {
        view.now = [this] { return clock; };
        view.documentBaseURL = QUrl::fromLocalFile(folder.path());
        view.resize(480, 320);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void load(const QString& text, TextRange selection)
    {
        view.setPlainText(text);
        // Drops any history from before, so the undo checks see only what the test does next.
        view.undoManager().removeAllActions();
        view.setSelectedRange(selection);
    }

    // Types each character as a key press, a moment apart (one coalesced undo step).
    void type(const QString& keys)
    {
        for (const QChar c : keys) {
            clock += 0.05;
            QTest::keyClicks(&view, QString(c));
        }
    }
};

void putOnClipboard(const std::function<void(QMimeData&)>& fill)
{
    // The clipboard takes ownership of the data, so it is not deleted here.
    auto* data = new QMimeData;
    fill(*data);
    QGuiApplication::clipboard()->setMimeData(data);
}

QByteArray pngBytes()
{
    return test::encodedImage("PNG", {4, 3}, Qt::blue);
}

} // namespace

// Every route of a paste is one undo step named "Paste" that gives back exactly what was there.
TEST(MarkdownTextViewPaste, EachRouteIsOneUndoStepNamedPaste)
{
    struct Case {
        const char* name;
        const char* text;
        TextRange selection;
        std::function<void(QMimeData&)> fill;
        const char* expected;
        Qt::KeyboardModifiers plain = Qt::NoModifier; // Shift: paste as plain text
    };
    // The first range is "docs": the link wraps it, and the line break after the copied URL is
    // dropped. Over an address (19 characters from 4) or inside backticks the URL replaces the
    // selection instead. With copied files, the path beats the image data offered beside it. A
    // lone CR becomes a line break just as CR LF does.
    const Case cases[] = {
        {"URL over a selection", "read the docs", {9, 4}, [](QMimeData& d) { d.setText("https://example.com/docs\n"); },
         "read the [docs](https://example.com/docs)"},
        {"URL with nothing selected", "see ", {4, 0}, [](QMimeData& d) { d.setText("https://example.com"); }, "see https://example.com"},
        {"URL over a URL", "see https://old.example", {4, 19}, [](QMimeData& d) { d.setText("https://example.com"); },
         "see https://example.com"},
        {"URL over inline code", "a `code` b", {3, 4}, [](QMimeData& d) { d.setText("https://example.com"); }, "a `https://example.com` b"},
        {"HTML", "", {0, 0}, [](QMimeData& d) { d.setHtml("<h2>Plan</h2><ul><li>one</li><li><a href=\"https://x.org\">two</a></li></ul>"); d.setText("Plan one two"); },
         "## Plan\n\n- one\n- [two](https://x.org)"},
        {"TSV with HTML", "", {0, 0}, [](QMimeData& d) {
             // HTML, plain text and tab-separated data are offered together; the tab-separated
             // text has to come through as it is, not as converted HTML.
             d.setHtml("<table><tr><td>a</td><td>b</td></tr></table>");
             d.setText("a\tb");
             d.setData(Pasteboard::mimeType(Pasteboard::tabSeparatedType), "a\tb"); },
         "a\tb"},
        {"file URLs", "", {0, 0}, [](QMimeData& d) { d.setUrls({QUrl::fromLocalFile("/tmp/shot.png")}); d.setText("/tmp/shot.png"); d.setData("image/png", pngBytes()); },
         "/tmp/shot.png"},
        {"CR LF", "x", {1, 0}, [](QMimeData& d) { d.setText("one\r\ntwo\rthree"); }, "xone\ntwo\nthree"},
        {"image", "see ", {4, 0}, [](QMimeData& d) { d.setData("image/png", pngBytes()); }, "see ![pasted-image](pasted-image.png)"},
        {"plain paste of HTML", "", {0, 0}, [](QMimeData& d) { d.setHtml("<h2>Plan</h2>"); d.setText("Plan\r\nnow"); }, "Plan\nnow",
         Qt::ShiftModifier},
    };
    for (const Case& c : cases) {
        PasteEditor editor;
        editor.load("", {0, 0});
        // What is typed before the paste must survive its undo.
        editor.type(QString::fromUtf8(c.text));
        editor.view.setSelectedRange(c.selection);
        putOnClipboard(c.fill);
        // Only 0.05 s after the last key, the paste is close enough to join the typing by time
        // alone, so it must open a step itself.
        editor.clock += 0.05;
        QTest::keyClick(&editor.view, Qt::Key_V, Qt::ControlModifier | c.plain);
        EXPECT_EQ(editor.view.string(), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(editor.view.undoManager().undoActionName(), QString("Paste")) << c.name;
        editor.view.undo();
        // One undo gives back the typed text; a merged step would give back an empty one.
        EXPECT_EQ(editor.view.string(), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(MarkdownTextViewPaste, PastedImagesTakeFreeNamesInTheNotesFolder)
{
    PasteEditor editor;
    editor.load("", {0, 0});
    const QString taken = QDir(editor.folder.path()).filePath("pasted-image-2.png");
    {
        // The block closes the file, so its bytes are written out before the first paste looks for
        // a free name.
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
    }
    putOnClipboard([](QMimeData& d) { d.setData("image/png", pngBytes()); });
    editor.view.doCommand("paste");
    editor.view.insertText("\n");
    // pasted-image.png now exists and 2 is taken from the start, so the second paste ends up at 3.
    editor.view.doCommand("paste");
    EXPECT_EQ(editor.view.string(), QString("![pasted-image](pasted-image.png)\n![pasted-image-3](pasted-image-3.png)"));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("someone else's"));
    EXPECT_EQ(QImage(QDir(editor.folder.path()).filePath("pasted-image-3.png")).size(), QSize(4, 3));

    // A view that is not editable writes no file and changes nothing.
    editor.view.setEditable(false);
    editor.view.doCommand("paste");
    EXPECT_FALSE(QFile::exists(QDir(editor.folder.path()).filePath("pasted-image-4.png")));
}

TEST(MarkdownTextViewPaste, AskModeReportsLargePastes)
{
    struct Case {
        const char* text;
        TextRange selection;
        int pastedLength;
        std::optional<TextRange> reported;
    };
    // The limit is 40 characters and includes 40 itself. In the last case the text grows by only
    // 30, from 12 to 42, yet the paste is reported, since the ten replaced characters are not
    // taken off.
    const Case cases[] = {
        {"ab", {1, 0}, 39, std::nullopt},
        {"ab", {1, 0}, 40, TextRange{1, 40}},
        {"a0123456789b", {1, 10}, 39, std::nullopt}, // replacing ten counts only what came in
        {"a0123456789b", {1, 10}, 40, TextRange{1, 40}},
    };
    for (const Case& c : cases) {
        PasteEditor editor;
        editor.load(c.text, c.selection);
        std::optional<TextRange> reported;
        editor.view.onPasteToAsk = [&](TextRange range) { reported = range; };
        putOnClipboard([&](QMimeData& d) { d.setText(QString(c.pastedLength, u'x')); });
        editor.view.doCommand("paste");
        EXPECT_EQ(reported, c.reported) << c.text << " " << c.pastedLength;
    }
}

TEST(MarkdownTextViewPaste, AttributesPastesByTheSetting)
{
    PasteEditor editor;
    editor.load("docs", {0, 4});
    AuthorshipTracker tracker(Authorship(), editor.view);
    editor.view.authorshipTracker = &tracker;
    // What the tracker would attribute the insertion to, as a word.
    const auto described = [&]() -> std::string {
        const auto& attribution = tracker.attribution();
        if (!attribution)
            return "typing";
        if (std::holds_alternative<Authorship::Inherit>(*attribution))
            return "inherit";
        if (const Author* author = std::get_if<Author>(&*attribution))
            return author->kind == Author::Kind::ai && !author->name && !author->identifier ? "ai" : "other author";
        return "owner";
    };
    std::vector<std::string> seen;
    // Samples the attribution just before each change, while the paste still has it in place;
    // after the paste it would be gone.
    editor.view.shouldChangeHook = [&](const std::vector<TextRange>&, const std::optional<QStringList>&) {
        seen.push_back(described());
        return true;
    };
    putOnClipboard([](QMimeData& d) { d.setText("https://example.com"); });
    editor.view.pasteAuthorship = PasteAuthorship::ai;
    editor.view.doCommand("paste"); // a link over prose inherits, whatever the setting
    // Nothing is selected from here on, so the URL goes in as plain text and the setting decides.
    editor.view.setSelectedRange({editor.view.string().size(), 0});
    editor.view.doCommand("paste"); // the ai setting
    // This setting leaves no attribution pending, so the paste is booked like typing.
    editor.view.pasteAuthorship = PasteAuthorship::mine;
    editor.view.doCommand("paste");
    EXPECT_EQ(seen, (std::vector<std::string>{"inherit", "ai", "typing"}));
    EXPECT_EQ(described(), "typing");
    editor.view.authorshipTracker = nullptr;
}

// Which key ends the completion list decides whether the choice is written.
TEST(MarkdownTextViewCompletion, ConfirmationMatrix)
{
    struct Case {
        const char* name;
        std::function<void(MarkdownTextView&)> finish;
        const char* expected;
    };
    // The first item is Notebook and the second Notes. Accepting writes the name and the closing
    // brackets, while moving through the list writes nothing until a key or click accepts an item.
    const Case cases[] = {
        {"return", [](MarkdownTextView& v) { QTest::keyClick(&v, Qt::Key_Return); }, "see [[Notebook]]"},
        {"enter", [](MarkdownTextView& v) { QTest::keyClick(&v, Qt::Key_Enter); }, "see [[Notebook]]"},
        {"tab", [](MarkdownTextView& v) { QTest::keyClick(&v, Qt::Key_Tab); }, "see [[Notebook]]"},
        {"right arrow", [](MarkdownTextView& v) { QTest::keyClick(&v, Qt::Key_Right); }, "see [[Notebook]]"},
        {"down then return", [](MarkdownTextView& v) { QTest::keyClick(&v, Qt::Key_Down); QTest::keyClick(&v, Qt::Key_Return); },
         "see [[Notes]]"},
        {"click on an item", [](MarkdownTextView& v) {
             QListWidget* list = v.completionList();
             // The signal is emitted directly, so no item position is needed; row 1 is the second
             // item.
             emit list->itemClicked(list->item(1)); },
         "see [[Notes]]"},
        {"escape", [](MarkdownTextView& v) { QTest::keyClick(&v, Qt::Key_Escape); }, "see [[No"},
        {"another key", [](MarkdownTextView& v) { QTest::keyClicks(&v, "t"); }, "see [[Not"},
        {"browsing only", [](MarkdownTextView& v) { QTest::keyClick(&v, Qt::Key_Down); QTest::keyClick(&v, Qt::Key_Up); }, "see [[No"},
    };
    for (const Case& c : cases) {
        PasteEditor editor;
        editor.view.wikiCandidates = [] { return QStringList{"Notebook", "Notes", "Other"}; };
        editor.load("see [[No", {8, 0});
        editor.view.doCommand("complete");
        ASSERT_TRUE(editor.view.isCompleting()) << c.name;
        EXPECT_EQ(editor.view.string(), QString("see [[No")) << c.name << ": the list previews nothing";
        c.finish(editor.view);
        EXPECT_EQ(editor.view.string(), QString(c.expected)) << c.name;
    }
}

TEST(MarkdownTextViewCompletion, WikiAndEmojiItems)
{
    PasteEditor editor;
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QString("Note %1").arg(i);
    editor.view.wikiCandidates = [&] { return many; };
    editor.view.wikiHeadings = [](const QString& note) { return note == u"Note" ? QStringList{"Intro", "Index", "Usage"} : QStringList(); };
    int selected = -1;

    editor.load("[[No", {4, 0});
    EXPECT_EQ(editor.view.rangeForUserCompletion(), (TextRange{0, 4}));
    // Thirty notes match, but the list stops at 20.
    EXPECT_EQ(editor.view.completionsForPartialWordRange({0, 4}, &selected).size(), 20);
    EXPECT_EQ(selected, 0);

    // The caret at 9 is after "In", before the closing brackets. Only the headings that begin with
    // "In" are offered, and accepting one keeps the existing "]]" instead of adding a second pair.
    editor.load("[[Note#In]]", {9, 0});
    EXPECT_EQ(editor.view.completionsForPartialWordRange(editor.view.rangeForUserCompletion(), &selected), (QStringList{"Intro", "Index"}));
    editor.view.doCommand("complete");
    QTest::keyClick(&editor.view, Qt::Key_Return);
    EXPECT_EQ(editor.view.string(), QString("[[Note#Intro]]"));

    editor.load("[[#", {3, 0});
    EXPECT_TRUE(editor.view.completionsForPartialWordRange({0, 3}, &selected).isEmpty());

    editor.load("so :sm", {6, 0});
    // The range takes in the colon at 3, so accepting replaces the whole ":sm".
    const TextRange emojiRange = editor.view.rangeForUserCompletion();
    EXPECT_EQ(emojiRange, (TextRange{3, 3}));
    const QStringList items = editor.view.completionsForPartialWordRange(emojiRange, &selected);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_LE(items.size(), 12);
    // The list shows the emoji with its name; only the emoji itself is written.
    EXPECT_EQ(items.front(), QString::fromUtf8("\U0001F604  :smile:"));
    editor.view.doCommand("complete");
    QTest::keyClick(&editor.view, Qt::Key_Return);
    EXPECT_EQ(editor.view.string(), QString::fromUtf8("so \U0001F604"));
}

TEST(MarkdownTextViewDrop, DroppedFilesBecomeLinksAtTheDropPoint)
{
    PasteEditor editor;
    editor.load("first\nsecond", {0, 0});
    const QString folder = editor.folder.path();
    // The drag events keep a pointer to this data, not a copy, so it must outlive them.
    QMimeData files;
    // Neither file is created, so the name alone decides: the .JPG becomes an image in spite of
    // its capitals, the .pdf a plain link. Blanks and parentheses in a target call for angle
    // brackets, and the subfolder stays in the relative path.
    files.setUrls({QUrl::fromLocalFile(folder + "/holiday photo.JPG"), QUrl::fromLocalFile(folder + "/docs/Report (v2).pdf")});
    // Offset 6 is the "s" of "second"; two units down puts the point inside the line, not on its
    // edge.
    const QPointF point = editor.view.firstRectForCharacterRange({6, 1}).topLeft() + QPointF(0, 2);
    EXPECT_TRUE(editor.view.viewport()->acceptDrops()); // drags are delivered to the viewport

    // Copy and move are both on offer; the view must settle on copy, so the source has no reason
    // to remove its files.
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(editor.view.string(), QString("first\n![holiday photo](<holiday photo.JPG>)\n[Report (v2)](<docs/Report (v2).pdf>)second"));

    // Plain text is left to the base view.
    QMimeData text;
    text.setText("words");
    QDragEnterEvent plain(point.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    plain.ignore();
    QApplication::sendEvent(editor.view.viewport(), &plain);
    QDropEvent plainDrop(point, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.view.viewport(), &plainDrop);
    EXPECT_FALSE(editor.view.string().contains("words"));
}

TEST(MarkdownTextViewAccessibility, LabelIdentifierAndOverlayChildren)
{
    PasteEditor editor;
    editor.load("text", {0, 0});
    // Qt's accessibility cache owns this element; the test must not delete it.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&editor.view);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QString("Markdown editor"));
    EXPECT_EQ(element->text(QAccessible::Help).left(14), QString("Type Markdown."));
    EXPECT_EQ(element->object()->objectName(), QString("editor.text"));
    EXPECT_EQ(element->role(), QAccessible::EditableText);
    ASSERT_NE(element->textInterface(), nullptr);
    EXPECT_EQ(element->textInterface()->text(0, 4), QString("text"));

    // Lets pending child changes settle, so base counts the children the view has without
    // overlays.
    test::processEvents();
    const int base = element->childCount();
    auto* overlay = new QLabel("table", editor.view.viewport());
    overlay->show();
    // Within one turn the list stays what it was; the next turn sees the overlay, last.
    const int sameTurn = element->childCount();
    test::processEvents();
    ASSERT_EQ(element->childCount(), base + 1);
    EXPECT_EQ(sameTurn, base);
    // Overlays come after the view's own children, so the old count is the index of the first one.
    QAccessibleInterface* overlayElement = element->child(base);
    ASSERT_NE(overlayElement, nullptr);
    EXPECT_EQ(overlayElement->object(), overlay);
    EXPECT_EQ(element->indexOfChild(overlayElement), base);
    // Two calls in a row must give the same elements, since a client may hold on to them.
    EXPECT_EQ(editor.view.accessibilityChildren(), editor.view.accessibilityChildren());

    const int count = element->childCount();
    // A start past the end or a count of zero gives an empty list, and a count that is too large
    // is cut to what is there.
    EXPECT_TRUE(editor.view.accessibilityChildren(count, 1).empty());
    EXPECT_TRUE(editor.view.accessibilityChildren(0, 0).empty());
    EXPECT_EQ(editor.view.accessibilityChildren(0, count + 5).size(), static_cast<std::size_t>(count));
    QLabel stranger("elsewhere");
    EXPECT_EQ(element->indexOfChild(QAccessible::queryAccessibleInterface(&stranger)), -1);

    overlay->hide();
    test::processEvents();
    EXPECT_EQ(element->childCount(), base);

    // An overlay deleted within the turn leaves the list at once: its element goes with it.
    auto* handle = new QLabel("handle", editor.view.viewport());
    handle->show();
    test::processEvents();
    ASSERT_EQ(element->childCount(), base + 1);
    // No events are processed between the delete and the checks, so the list cannot rely on the
    // next turn to drop a dead element.
    delete handle;
    EXPECT_EQ(element->childCount(), base);
    EXPECT_EQ(element->child(base), nullptr);
}
