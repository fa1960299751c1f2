/*
 * Drives a shown TextView with key, mouse and input method events and compares the outcome with
 * expected text, selection, layout or pixels. Most tests start from a string with the selection
 * written into it: parse splits it, ViewFixture loads it into a focused view, and show writes the
 * state back in the same notation. Hooks and observers set on the view record into locals of the
 * test. Where drawing or layout matters, the viewport is grabbed first, so that what is on screen
 * has been laid out before it is measured.
 */
#include "platform/Pasteboard.h"
#include "platform/text/TextLayoutFragment.h"
#include "platform/text/TextView.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zav;

namespace {

// Text with the selection written into it: "|" is the caret, "[" and "]" bound a selection.
struct Marked {
    QString text;
    TextRange selection;
};

// Markers are left out of the text, so offsets count in the plain string: "a[bc]d" gives "abcd"
// with {1, 2}. A "[" has to come before its "]", and text that itself holds one of the three
// markers can't be written this way.
Marked parse(const QString& marked)
{
    Marked result;
    qsizetype start = -1;
    for (const QChar c : marked) {
        if (c == u'|') {
            result.selection = {result.text.size(), 0};
        } else if (c == u'[') {
            start = result.text.size();
        } else if (c == u']') {
            result.selection = {start, result.text.size() - start};
        } else {
            result.text += c;
        }
    }
    return result;
}

QString show(const TextView& view)
{
    QString text = view.string();
    const TextRange r = view.selectedRange();
    if (r.length == 0)
        return text.insert(r.location, u'|');
    // The closing bracket goes in first, because inserting at the start would shift the end. For
    // "abcd" with {1, 2}: "abc]d", then "a[bc]d".
    return text.insert(r.end(), u']').insert(r.location, u'[');
}

struct ViewFixture {
    TextView view;
    explicit ViewFixture(const QString& marked, QSize size = QSize(360, 240))
    {
        // A fixed family and pixel size keep line wrapping and caret positions from following the
        // desktop's default font.
        QFont font("DejaVu Sans");
        font.setPixelSize(14);
        view.setFont(font);
        view.resize(size);
        view.show();
        view.activateWindow();
        view.setFocus();
        // Lets the show, activation and focus requests take effect before a test sends its first
        // key.
        QApplication::processEvents();
        const Marked m = parse(marked);
        // The text has to be in place before the selection, whose offsets count in it.
        view.setPlainText(m.text);
        view.setSelectedRange(m.selection);
    }
    QWidget* target() { return view.viewport(); }
    // Turns a text offset into a viewport point that a mouse event can use. The caret rectangle is
    // in document coordinates, so the scroll offset is taken off. One pixel is added to the left
    // edge so that the point falls just inside the character after the offset: an edge at 40.6
    // gives x = 41.
    QPoint pointAt(qsizetype offset)
    {
        const QRectF caret = view.layoutManager().caretRect(offset).translated(-view.documentOffset());
        return QPoint(static_cast<int>(caret.left()) + 1, static_cast<int>(caret.center().y()));
    }
};

} // namespace

TEST(TextView, KeysRunTheirCommands)
{
    // One character outside the basic plane, which takes two UTF-16 units. Deleting or stepping by
    // a single unit would split it, and the cases below would show half a pair.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char* name;
        QString before;
        std::function<void(QWidget*)> keys;
        QString after;
    };
    // Makes the action for a single key press. The key and modifiers are captured by value, since
    // the returned function runs long after this call has ended.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](QWidget* w) { QTest::keyClick(w, k, m); };
    };
    const std::vector<Case> cases = {
        {"typing replaces the selection", "a[bc]d", [](QWidget* w) { QTest::keyClicks(w, "XY"); }, "aXY|d"},
        {"return inserts a newline", "ab|cd", key(Qt::Key_Return), "ab\n|cd"},
        {"tab inserts a tab", "ab|", key(Qt::Key_Tab), "ab\t|"},
        {"backspace deletes one character", "abc|", key(Qt::Key_Backspace), "ab|"},
        {"backspace deletes a whole surrogate pair", "a" + pair + "|b", key(Qt::Key_Backspace), "a|b"},
        {"backspace removes a combining mark alone", "e\u0301|", key(Qt::Key_Backspace), "e|"},
        {"delete removes the next cluster", "|e\u0301x", key(Qt::Key_Delete), "|x"},
        {"left steps over a surrogate pair", "a" + pair + "|", key(Qt::Key_Left), "a|" + pair},
        {"right steps over a letter with its mark", "|e\u0301x", key(Qt::Key_Right), "e\u0301|x"},
        {"left collapses a selection to its start", "a[bc]d", key(Qt::Key_Left), "a|bcd"},
        {"shift-right extends", "a|bcd", [](QWidget* w) {
             QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
         }, "a[bc]d"},
        {"shift-left after shift-right shrinks", "a|bcd", [](QWidget* w) {
             // Two steps right select "bc", and the step left takes back the end that moved, not
             // the start: {1, 2} becomes {1, 1}.
             QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
         }, "a[b]cd"},
        {"word right", "|one two", key(Qt::Key_Right, Qt::ControlModifier), "one |two"},
        {"down keeps the column", "ab|c\nxyz", key(Qt::Key_Down), "abc\nxy|z"},
        {"up from the first line goes to the start", "ab|c\nxyz", key(Qt::Key_Up), "|abc\nxyz"},
        {"end of line stops before the newline", "|abc\nxyz", key(Qt::Key_End), "abc|\nxyz"},
        {"end of document with selection", "a|bc\nxyz", key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier), "a[bc\nxyz]"},
        {"select all", "a|bc", key(Qt::Key_A, Qt::ControlModifier), "[abc]"},
    };
    for (const Case& c : cases) {
        // Each case gets a view of its own, so no selection, remembered column or undo step
        // carries over from the one before.
        ViewFixture f(c.before);
        c.keys(&f.view);
        EXPECT_EQ(show(f.view), c.after) << c.name;
    }
}

// A CR LF is one line break: no key leaves half of it behind (a lone CR still breaks the line,
// so the damage would only show as a mixed line end in the saved file).
TEST(TextView, DeletionsTreatCarriageReturnLineFeedAsOneUnit)
{
    struct Case {
        const char* name;
        QString before;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString after;
    };
    // Taking away just the line feed in the first case would give "ab\r|cd" instead of "ab|cd".
    // The cases that delete a letter beside the break check the opposite: the break has to stay
    // whole when it isn't the target. With two breaks in a row, only the nearer pair of units
    // goes.
    const Case cases[] = {
        {"backspace after the break", "ab\r\n|cd", Qt::Key_Backspace, Qt::NoModifier, "ab|cd"},
        {"backspace before the break", "ab|\r\ncd", Qt::Key_Backspace, Qt::NoModifier, "a|\r\ncd"},
        {"shift-backspace after the break", "ab\r\n|cd", Qt::Key_Backspace, Qt::ShiftModifier, "ab|cd"},
        {"delete before the break", "ab|\r\ncd", Qt::Key_Delete, Qt::NoModifier, "ab|cd"},
        {"delete after the break", "ab\r\n|cd", Qt::Key_Delete, Qt::NoModifier, "ab\r\n|d"},
        {"word backspace across the break", "ab\r\n|cd", Qt::Key_Backspace, Qt::ControlModifier, "ab|cd"},
        {"word delete across the break", "ab|\r\ncd", Qt::Key_Delete, Qt::ControlModifier, "ab|cd"},
        {"backspace over an empty line's break", "ab\r\n\r\n|cd", Qt::Key_Backspace, Qt::NoModifier, "ab\r\n|cd"},
        {"a selected line with its break", "ab\r\n[cd\r\n]ef", Qt::Key_Backspace, Qt::NoModifier, "ab\r\n|ef"},
    };
    for (const Case& c : cases) {
        ViewFixture f(c.before);
        QTest::keyClick(&f.view, c.key, c.modifiers);
        EXPECT_EQ(show(f.view), c.after) << c.name;
    }
}

TEST(TextView, TabIsACommandNotAFocusMove)
{
    QWidget window;
    // The fixture holds a lone view, but this test needs a second widget in the same window, so
    // that Tab has somewhere to move the focus. Both widgets are children of the window, which
    // deletes them.
    auto* view = new TextView(nullptr, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 200);
    view->resize(200, 150);
    window.show();
    view->setFocus();
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->string(), "\t");
    // The same key must now leave the text alone, so the string still holds just the one tab from
    // before.
    view->setEditable(false);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->string(), "\t"); // a read-only view lets Tab move on
}

TEST(TextView, TheCommandHookMayClaimACommand)
{
    ViewFixture f("ab|");
    QStringList seen;
    // The hook is asked before the view acts. Returning true keeps the view from running its own
    // command, so Return leaves "<br>" and no newline; returning false lets moveLeft run as usual,
    // which puts the caret before the ">".
    f.view.doCommandHook = [&](const QString& command) {
        seen << command;
        if (command == u"insertNewline") {
            f.view.insertText("<br>");
            return true;
        }
        return false;
    };
    QTest::keyClick(&f.view, Qt::Key_Return);
    QTest::keyClick(&f.view, Qt::Key_Left);
    EXPECT_EQ(show(f.view), "ab<br|>");
    EXPECT_EQ(seen, (QStringList{"insertNewline", "moveLeft"}));
    // An unknown name is reported as not handled. It is tried after the recorded names are
    // compared, so it makes no difference whether the hook hears of it too.
    EXPECT_FALSE(f.view.doCommand("noSuchCommand"));

    // Should-change can refuse an edit; nothing changes and nothing is recorded.
    f.view.shouldChangeHook = [](const std::vector<TextRange>&, const std::optional<QStringList>&) { return false; };
    QTest::keyClicks(&f.view, "zz");
    EXPECT_EQ(f.view.string(), "ab<br>");
}

TEST(TextView, TypingUndoesAsOneStepUntilTheSelectionMoves)
{
    ViewFixture f("|");
    QTest::keyClicks(&f.view, "abc");
    // A backspace amid typing joins the same undo step, so "abc", the deletion and "d" are undone
    // together.
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    QTest::keyClicks(&f.view, "d");
    EXPECT_EQ(show(f.view), "abd|");
    // Left and Right bring the caret back to where it was, yet the move alone closes the undo
    // step. That is why "e" is undone by itself first, and the next undo goes from "abd" straight
    // to the empty text.
    QTest::keyClick(&f.view, Qt::Key_Left);
    QTest::keyClick(&f.view, Qt::Key_Right);
    QTest::keyClicks(&f.view, "e");
    QTest::keyClick(&f.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(show(f.view), "abd|");
    QTest::keyClick(&f.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(show(f.view), "|");
    QTest::keyClick(&f.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.view.string(), "abd");
}

TEST(TextView, InputMethodCompositionCommitsAsOneEdit)
{
    ViewFixture f("x|y");
    std::vector<TextStorageEdit> edits;
    ObserverHandle watch = f.view.textStorage().observeEdits([&](const TextStorageEdit& e) { edits.push_back(e); });
    // Sends one composition event, with the input method's cursor at the end of the preedit. A
    // null commit string means that nothing is committed, which is what passing {} gives; an empty
    // preedit together with a commit ends the composition.
    auto send = [&](const QString& preedit, const QString& commit) {
        QList<QInputMethodEvent::Attribute> attributes;
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1, QVariant());
        QInputMethodEvent event(preedit, attributes);
        if (!commit.isNull())
            event.setCommitString(commit);
        QApplication::sendEvent(&f.view, &event);
    };
    send("k", {});
    EXPECT_TRUE(f.view.hasMarkedText());
    EXPECT_EQ(f.view.markedRange(), (TextRange{1, 1}));
    // The new preedit takes the place of the old one and isn't added to it: "k" becomes "ka", and
    // the marked range grows from {1, 1} to {1, 2}.
    send("ka", {});
    EXPECT_EQ(show(f.view), "xka|y");
    EXPECT_EQ(f.view.markedRange(), (TextRange{1, 2}));
    // The surrounding text handed to the input method includes the characters still being
    // composed.
    EXPECT_EQ(f.view.inputMethodQuery(Qt::ImSurroundingText).toString(), "xkay");
    send("", QString::fromUtf8("か"));
    EXPECT_FALSE(f.view.hasMarkedText());
    EXPECT_EQ(show(f.view), QString::fromUtf8("xか|y"));
    EXPECT_EQ(edits.back().mask & EditedCharacters, EditedCharacters);

    // The composition is one undo step that restores the text before it.
    QTest::keyClick(&f.view, Qt::Key_Z, Qt::ControlModifier);
    // One undo goes straight back to "xy", without stopping at "xkay" or "xky".
    EXPECT_EQ(f.view.string(), "xy");

    // Cancelling a composition (an empty preedit) puts the text back as it was.
    f.view.setSelectedRange({0, 1});
    // The composition starts over the selected "x", so "q" replaces it. Cancelling therefore has
    // to bring back the "x" as well as remove the "q".
    send("q", {});
    EXPECT_EQ(f.view.string(), "qy");
    send("", {});
    EXPECT_FALSE(f.view.hasMarkedText());
    EXPECT_EQ(f.view.string(), "xy");
}

// A commit reports its change after the storage has settled, as typing does: a hook that reads
// the caret's paragraph finds a layout that matches the text.
TEST(TextView, InputMethodCommitReportsTheChangeWithTheLayoutUpToDate)
{
    ViewFixture f("first line\nsecond |line\nthird");
    auto send = [&](const QString& preedit, const QString& commit) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isNull())
            event.setCommitString(commit);
        QApplication::sendEvent(&f.view, &event);
    };
    send("kana preedit", {});
    ASSERT_TRUE(f.view.hasMarkedText());
    // Counts the calls, since the checks inside the hook prove nothing if it never runs, and a
    // commit that also clears the preedit must still report just once.
    int reports = 0;
    f.view.didChangeHook = [&] {
        ++reports;
        // The fragment is looked up at the caret from within the hook. Its range is {11, 14} and
        // takes in the newline, while its layout holds only the 13 characters before it. A layout
        // left over from the preedit would still show "kana preedit" here.
        TextLayoutFragment* fragment = f.view.layoutManager().layoutFragmentForOffset(f.view.selectedRange().location);
        const TextRange paragraph = fragment->range();
        EXPECT_EQ(f.view.string().mid(paragraph.location, paragraph.length), QString::fromUtf8("second か line\n"));
        EXPECT_EQ(fragment->textLayout().text(), QString::fromUtf8("second か line"));
    };
    send("", QString::fromUtf8("か "));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(show(f.view), QString::fromUtf8("first line\nsecond か |line\nthird"));
}

TEST(TextView, MouseClicksDragsAndMultiClicks)
{
    ViewFixture f("|alpha beta gamma\nsecond line here");
    QWidget* w = f.target();
    struct Case {
        const char* name;
        std::function<void()> act;
        QString expected;
    };
    // The cases share one view and run in order. The shift-click extends from the caret that the
    // first click left at 6, so it selects {6, 4}, "beta"; moved elsewhere in the list, it would
    // select something else.
    const std::vector<Case> cases = {
        {"click places the caret", [&] { QTest::mouseClick(w, Qt::LeftButton, {}, f.pointAt(6)); },
            "alpha |beta gamma\nsecond line here"},
        {"shift-click extends", [&] { QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, f.pointAt(10)); },
            "alpha [beta] gamma\nsecond line here"},
        {"double click selects a word", [&] { QTest::mouseDClick(w, Qt::LeftButton, {}, f.pointAt(13)); },
            "alpha beta [gamma]\nsecond line here"},
        {"triple click selects the paragraph", [&] {
             // A triple click is a double click followed by one more press at the same point,
             // within the double-click interval. Offset 20 lies in the second paragraph, which
             // starts at 17.
             QTest::mouseDClick(w, Qt::LeftButton, {}, f.pointAt(20));
             QTest::mouseClick(w, Qt::LeftButton, {}, f.pointAt(20));
         }, "alpha beta gamma\n[second line here]"},
        {"drag selects", [&] {
             QTest::mousePress(w, Qt::LeftButton, {}, f.pointAt(2));
             // The move is built by hand so that it says the left button is held, which makes it a
             // drag. The button argument is NoButton because no button changed state to cause a
             // move.
             QMouseEvent move(QEvent::MouseMove, f.pointAt(8), w->mapToGlobal(f.pointAt(8)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(w, &move);
             QTest::mouseRelease(w, Qt::LeftButton, {}, f.pointAt(8));
         }, "al[pha be]ta gamma\nsecond line here"},
    };
    for (const Case& c : cases) {
        QTest::qWait(QApplication::doubleClickInterval() + 10); // keep clicks of two cases apart
        c.act();
        EXPECT_EQ(show(f.view), c.expected) << c.name;
    }
}

TEST(TextView, CopyCutAndPasteGoThroughThePasteboard)
{
    ViewFixture f("one [two] three");
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Pasteboard::general().string(Pasteboard::stringType), QString("two"));
    // Moves to the end and drops the selection, so the paste appends "two" and doesn't replace the
    // selected word with itself.
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&f.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(show(f.view), "one two threetwo|");
    f.view.setSelectedRange({0, 4});
    QTest::keyClick(&f.view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(show(f.view), "|two threetwo");
    EXPECT_EQ(Pasteboard::general().string(Pasteboard::stringType), QString("one "));
    // Undo brings the cut text back as one step. The pasteboard is checked before it, while the
    // "one " from the cut is what was put there last.
    QTest::keyClick(&f.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.view.string(), "one two threetwo");
}

TEST(TextView, CompletionPopupPreviewsAndInserts)
{
    ViewFixture f("say al|");
    TextRange asked = NotFoundRange;
    // The hook is handed the range of the partial word before the caret: for "say al" that is {4,
    // 2}. Both suggestions replace this range, not just add to it.
    f.view.completionsHook = [&](TextRange range, int*) {
        asked = range;
        return QStringList{"alpha", "alphabet"};
    };
    QTest::keyClick(&f.view, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(asked, (TextRange{4, 2}));
    ASSERT_TRUE(f.view.isCompleting());
    EXPECT_EQ(f.view.completionList()->count(), 2);
    // The first suggestion is written into the text as soon as the list opens, and Down swaps the
    // preview for the second one before anything has been accepted.
    EXPECT_EQ(f.view.string(), "say alpha");
    QTest::keyClick(&f.view, Qt::Key_Down);
    EXPECT_EQ(f.view.string(), "say alphabet");
    QTest::keyClick(&f.view, Qt::Key_Return);
    EXPECT_FALSE(f.view.isCompleting());
    EXPECT_EQ(show(f.view), "say alphabet|");
    // Previews and the accepted word count as one undo step, so this goes back to "say al" and not
    // to "say alpha".
    QTest::keyClick(&f.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.view.string(), "say al");

    // Escape puts the partial word back.
    f.view.setSelectedRange({6, 0});
    QTest::keyClick(&f.view, Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(&f.view, Qt::Key_Escape);
    EXPECT_EQ(show(f.view), "say al|");
}

TEST(TextView, DrawsSelectionTextAndCaret)
{
    ViewFixture f("|Hello world", QSize(300, 120));
    QPalette palette = f.view.palette();
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    // Set for the inactive group too, so the selection is green whether or not the window system
    // made the test window active.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 200, 0));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    f.view.setPalette(palette);
    f.view.setSelectedRange({6, 5});
    f.view.layoutManager().addRenderingAttribute({0, 5}, AttributeName::foregroundColor, QColor(255, 0, 0));
    const QImage selected = f.view.viewport()->grab().toImage();

    // Counts the pixels of a rectangle that pass a test. The rectangle is clipped to the image
    // first, so one that sticks out over an edge never asks for a pixel outside it.
    auto countWhere = [](const QImage& image, QRect rect, const std::function<bool(QColor)>& test) {
        int count = 0;
        for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
            for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x)
                count += test(image.pixelColor(x, y)) ? 1 : 0;
        return count;
    };
    const QRect selection = f.view.firstRectForCharacterRange({6, 5}).toAlignedRect();
    const QRect hello = f.view.firstRectForCharacterRange({0, 5}).toAlignedRect();
    const auto green = [](QColor c) { return c.green() > 180 && c.red() < 40 && c.blue() < 40; };
    const auto red = [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    // The letters cover part of the highlight and their edges blend with it, so a third of the
    // area is enough. The unselected word, by contrast, must show no green at all.
    EXPECT_GT(countWhere(selected, selection, green), selection.width() * selection.height() / 3);
    EXPECT_EQ(countWhere(selected, hello, green), 0);
    EXPECT_GT(countWhere(selected, hello, red), 10); // the rendering colour is drawn over the text

    // The caret: a dark column where the caret stands, after a blank gap past the text.
    f.view.setPlainText("ab");
    f.view.setSelectedRange({2, 0});
    // Without a visible caret the image below would hold nothing to find, so the test stops here.
    ASSERT_TRUE(f.view.isCaretVisible());
    const QImage caretImage = f.view.viewport()->grab().toImage();
    const QRect caret = f.view.caretRectInView().toAlignedRect();
    const auto dark = [](QColor c) { return c.lightness() < 80; };
    ASSERT_TRUE(f.view.hasFocus());
    // Looks at a strip two pixels wide, cut by two pixels at the top and bottom. The strip 8 to 27
    // pixels further right must hold no dark pixel, which shows that the dark column is the caret
    // and not text running on.
    EXPECT_GT(countWhere(caretImage, QRect(caret.left(), caret.top() + 2, 2, caret.height() - 4), dark), caret.height() / 2);
    EXPECT_EQ(countWhere(caretImage, QRect(caret.left() + 8, caret.top(), 20, caret.height()), dark), 0);
}

TEST(TextView, AccessibilityReadsTextSelectionAndCaret)
{
    ViewFixture f("Hello [wor]ld");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&f.view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Hello world");
    EXPECT_EQ(text->characterCount(), 11);
    EXPECT_EQ(text->text(0, 5), "Hello");
    // The end offset is exclusive: "wor" is {6, 3}, reported as 6 and 9. The cursor position is
    // that same end, and setting the cursor drops the selection.
    int start = 0, end = 0;
    EXPECT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(text->cursorPosition(), 9);
    text->setCursorPosition(2);
    EXPECT_EQ(show(f.view), "He|llo world");
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    EXPECT_GT(first.width(), 0);
    EXPECT_GT(second.left(), first.left());
    // Character rectangles and the point lookup use the same coordinates, so the centre of the
    // second character has to lead back to offset 1.
    EXPECT_EQ(text->offsetAtPoint(second.center()), 1);
}

TEST(TextView, OpensALongDocumentLayingOutOnlyTheScreen)
{
    QString text;
    for (int i = 0; i < 200000; ++i)
        text += QStringLiteral("line %1 of a long document\n").arg(i);
    ViewFixture f("|");
    f.view.setPlainText(text);
    // Grabbing paints the viewport, which lays out what it shows. The count is read afterwards and
    // later compared by difference, so each stage is charged only for its own layouts.
    f.view.viewport()->grab();
    const qsizetype opened = f.view.layoutManager().layoutCount();
    EXPECT_LT(opened, 100);
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    f.view.viewport()->grab();
    // The text ends in a newline, so the end of the document is the start of an empty last
    // paragraph, at the full length of the text.
    EXPECT_EQ(f.view.selectedRange().location, text.size());
    EXPECT_LT(f.view.layoutManager().layoutCount() - opened, 100);
    EXPECT_GT(f.view.verticalScrollBar()->value(), f.view.verticalScrollBar()->maximum() - 40);
    const QRectF caret = f.view.caretRectInView(); // the caret is in view
    EXPECT_GE(caret.top(), 0);
    EXPECT_LE(caret.bottom(), f.view.viewport()->height());
    // Typing at the end lays out only the touched paragraph again.
    const qsizetype before = f.view.layoutManager().layoutCount();
    QTest::keyClicks(&f.view, "z");
    f.view.viewport()->grab();
    EXPECT_LE(f.view.layoutManager().layoutCount() - before, 3);
}

TEST(TextView, CaretMovesAlongWrappedLines)
{
    // The narrow view makes this single paragraph wrap to at least three lines. The breaks are
    // read from the layout and not written down, as they depend on the font.
    ViewFixture f("|alpha beta gamma delta epsilon zeta", QSize(140, 200));
    TextLayoutFragment* fragment = f.view.layoutManager().layoutFragment(0);
    ASSERT_GE(fragment->lineFragments().size(), 3u);
    const qsizetype secondLine = fragment->lineFragments()[1].characterRange.location;
    const qsizetype thirdLine = fragment->lineFragments()[2].characterRange.location;

    QTest::keyClick(&f.view, Qt::Key_Down);
    EXPECT_EQ(f.view.selectedRange().location, secondLine);
    QTest::keyClick(&f.view, Qt::Key_End);
    EXPECT_EQ(f.view.selectedRange().location, thirdLine - 1); // before the space the line wraps at
    QTest::keyClick(&f.view, Qt::Key_Home);
    EXPECT_EQ(f.view.selectedRange().location, secondLine);
    QTest::keyClick(&f.view, Qt::Key_Down);
    EXPECT_EQ(f.view.selectedRange().location, thirdLine);
    // From the start of the third line, two steps up pass the second line and reach offset 0.
    QTest::keyClick(&f.view, Qt::Key_Up);
    QTest::keyClick(&f.view, Qt::Key_Up);
    EXPECT_EQ(f.view.selectedRange().location, 0);
    // A click at the left of the second line lands on its start.
    const QRectF line = fragment->lineFragments()[1].typographicBounds.translated(fragment->frame().topLeft() - f.view.documentOffset());
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(line.left()) + 1, static_cast<int>(line.center().y())));
    EXPECT_EQ(f.view.selectedRange().location, secondLine);
}

TEST(TextView, EndOfAWrappedWordKeepsTheCaretOnItsLine)
{
    // One long word wraps anywhere: the end of its first line is the start of its second.
    ViewFixture f("|abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz", QSize(120, 200));
    TextLayoutFragment* fragment = f.view.layoutManager().layoutFragment(0);
    ASSERT_GE(fragment->lineFragments().size(), 2u);
    const TextLineFragment first = fragment->lineFragments()[0];
    // This one offset has two places on screen, the end of the first line and the start of the
    // second, so the offset alone can't tell where the caret is. The affinity decides: upstream
    // keeps it on the first line.
    const qsizetype wrap = fragment->lineFragments()[1].characterRange.location;

    QTest::keyClick(&f.view, Qt::Key_End);
    EXPECT_EQ(f.view.selectedRange().location, wrap);
    EXPECT_EQ(f.view.selectionAffinity(), SelectionAffinity::upstream);
    const QRectF caret = f.view.caretRectInView().translated(f.view.documentOffset());
    EXPECT_NEAR(caret.top(), first.typographicBounds.top(), 0.5); // still on the first line, at its end
    EXPECT_GT(caret.left(), first.typographicBounds.right() - 2);
    QTest::keyClick(&f.view, Qt::Key_Home);
    EXPECT_EQ(f.view.selectedRange().location, 0); // Home goes to the start of that same line
    // An ordinary step to offset 1 must clear the upstream affinity left by End, or a later caret
    // at a wrap could be drawn on the wrong line.
    QTest::keyClick(&f.view, Qt::Key_Right);
    EXPECT_EQ(f.view.selectionAffinity(), SelectionAffinity::downstream);
}

// A new width lays every paragraph out again from estimates: the paragraph at the top of a view
// scrolled down a long text stays at the top, the view made narrower or wider, and whoever
// follows the scroll bar finds what it shows laid out.
TEST(TextView, ANewWidthKeepsTheParagraphAtTheTop)
{
    // Paragraphs carry 0, 8, 16 and so on up to 64 extra words, in a cycle of nine. Their heights
    // differ widely, so an estimate for the paragraphs above the view can be well off the real
    // height.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Paragraph %1 %2\n").arg(i).arg(QStringLiteral("word ").repeated(i % 9 * 8));
    const struct {
        const char* name;
        int width;
    } cases[] = {{"narrower", 200}, {"wider", 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f("|");
        f.view.setPlainText(text);
        QScrollBar* bar = f.view.verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        f.view.viewport()->grab();
        TextLayoutManager& layout = f.view.layoutManager();
        // Worked out afresh on each call, because the resize changes both the scroll offset and
        // the paragraph tops.
        const auto topParagraph = [&] { return layout.paragraphIndexAtY(f.view.documentOffset().y()); };
        const qsizetype anchor = layout.paragraphRange(topParagraph()).location;
        // Stays false once a single scroll bar change has shown a paragraph not laid out. The
        // connection is made after the first scroll, so the changes watched are those that follow
        // the resize.
        bool shownLaidOut = true;
        QObject::connect(bar, &QScrollBar::valueChanged, &f.view,
            [&] { shownLaidOut = shownLaidOut && layout.isLaidOut(topParagraph()); });

        f.view.resize(c.width, 240);
        QApplication::processEvents();
        // Checked before and after drawing, since laying out the visible paragraphs replaces
        // estimated heights with real ones and could still push the anchor away from the top.
        EXPECT_EQ(layout.paragraphRange(topParagraph()).location, anchor);
        EXPECT_TRUE(shownLaidOut);
        f.view.viewport()->grab();
        EXPECT_EQ(layout.paragraphRange(topParagraph()).location, anchor) << "once drawn";
    }
}
