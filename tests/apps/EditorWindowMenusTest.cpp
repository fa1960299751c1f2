// zav-edit's menus and keys as a writer meets them on the real window: the Format menu's keys on
// a selection, the writing choices remembered across windows and restarts, and Shift+F10 for
// the context menu.
#include "EditorWindow.h"

#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ShownEditorWindow.h"

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Notes in one folder, each opened in an active window on demand.
struct MenuNotes {
    QTemporaryDir dir;

    QString write(const QString& name, const QString& text)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return file.fileName();
    }
    std::unique_ptr<EditorWindow> open(const QString& name, const QString& text)
    {
        return test::shownEditorWindow(write(name, text));
    }
    ~MenuNotes() { QApplication::setActiveWindow(nullptr); }
};

QAction* menuActionOf(EditorWindow& window, const QString& title)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == title)
            return action;
    ADD_FAILURE() << "no action " << title.toStdString();
    return nullptr;
}

// The texts of the first popup menu that opens while `press` runs (the menu is closed again).
QStringList popupWhile(const std::function<void()>& press)
{
    QStringList shown;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                shown << action->text();
            menu->close();
        }
    });
    poll.start();
    press();
    test::waitUntil([&] { return !shown.isEmpty(); }, std::chrono::seconds(3));
    return shown;
}

} // namespace

// Ctrl+B, Ctrl+I, Ctrl+K and the other keys of the Format menu run the formatting bar's commands
// on the selection.
TEST(EditorWindowMenus, FormatKeysFormatTheSelection)
{
    const QString text = QStringLiteral("Some word here\n");
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
        TextRange selected;
    } cases[] = {
        {"bold", Qt::Key_B, Qt::ControlModifier, QStringLiteral("Some **word** here\n"), {7, 4}},
        {"italic", Qt::Key_I, Qt::ControlModifier, QStringLiteral("Some *word* here\n"), {6, 4}},
        {"link", Qt::Key_K, Qt::ControlModifier, QStringLiteral("Some [word](url) here\n"), {12, 3}},
        {"strikethrough", Qt::Key_5, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("Some ~~word~~ here\n"), {7, 4}},
        {"heading 2", Qt::Key_2, Qt::ControlModifier, QStringLiteral("## Some word here\n"), {8, 4}},
        {"bulleted list", Qt::Key_8, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("- Some word here\n"), {0, 16}},
        {"task list", Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("- [ ] Some word here\n"), {0, 20}},
    };
    MenuNotes notes;
    const std::unique_ptr<EditorWindow> window = notes.open(QStringLiteral("note.md"), text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.write(QStringLiteral("note.md"), text);
        QString error;
        ASSERT_TRUE(window->open(&error));
        window->textView().setSelectedRange({5, 4});
        QTest::keyClick(&window->textView(), c.key, c.modifiers);
        EXPECT_EQ(window->textView().string(), c.expected);
        EXPECT_EQ(window->textView().selectedRange(), c.selected);
    }

    // A heading level the line has already adds no edit; Ctrl+0 makes it a paragraph again.
    notes.write(QStringLiteral("note.md"), QStringLiteral("## Title\n"));
    QString error;
    ASSERT_TRUE(window->open(&error));
    window->textView().setSelectedRange({4, 2});
    QTest::keyClick(&window->textView(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(window->textView().string(), QStringLiteral("Title\n"));
}

// A selection taken with the keys often ends in a space or a line break, or spans paragraphs. Bold
// keeps them outside its markers and marks each paragraph on its own, so the editor shows the
// words bold; the key again takes the markers off.
TEST(EditorWindowMenus, BoldKeepsSpacesAndLineBreaksAtTheSelectionsEdgesOutsideItsMarkers)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype caret;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> select;
        QString bold;
        TextRange selected;
        QStringList boldWords;
        QString unbold;
    } cases[] = {
        {"a word and its space", QStringLiteral("We prefer comments here\n"), 3, {{Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier}},
            QStringLiteral("We **prefer** comments here\n"), {5, 6}, {QStringLiteral("prefer")}, QStringLiteral("We prefer comments here\n")},
        {"a line and its line break", QStringLiteral("A line\nnext line\n"), 3, {{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Down, Qt::ShiftModifier}},
            QStringLiteral("**A line**\nnext line\n"), {2, 6}, {QStringLiteral("A line")}, QStringLiteral("A line\nnext line\n")},
        {"two paragraphs", QStringLiteral("One para\n\nTwo para\n"), 0, {{Qt::Key_A, Qt::ControlModifier}},
            QStringLiteral("**One para**\n\n**Two para**\n"), {2, 22}, {QStringLiteral("One para"), QStringLiteral("Two para")},
            QStringLiteral("One para\n\nTwo para\n")},
    };
    MenuNotes notes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<EditorWindow> window = notes.open(QStringLiteral("%1.md").arg(c.name), c.text);
        MarkdownTextView& view = window->textView();
        const auto isBold = [&](qsizetype offset) {
            const std::optional<QFont> font = view.textStorage().attributes(offset).font;
            return font && font->bold();
        };
        view.setSelectedRange({c.caret, 0});
        for (const auto& [key, modifiers] : c.select)
            QTest::keyClick(&view, key, modifiers);
        QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
        EXPECT_EQ(view.string(), c.bold);
        EXPECT_EQ(view.selectedRange(), c.selected);
        for (const QString& word : c.boldWords) {
            const qsizetype at = view.string().indexOf(word);
            EXPECT_TRUE(test::waitUntil([&] { return isBold(at) && isBold(at + word.size() - 1); }, std::chrono::seconds(3)))
                << word.toStdString() << " is not drawn bold";
        }
        QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
        EXPECT_EQ(view.string(), c.unbold);
    }
}

// In fenced code the Format menu's items are off, so their keys leave the code as typed.
TEST(EditorWindowMenus, FormatItemsAreOffInCode)
{
    const QString text = QStringLiteral("Some word\n\n```\nlet word = 1;\n```\n");
    MenuNotes notes;
    const std::unique_ptr<EditorWindow> window = notes.open(QStringLiteral("note.md"), text);
    QAction* bold = menuActionOf(*window, QStringLiteral("&Bold"));
    QAction* heading = menuActionOf(*window, QStringLiteral("Heading &1"));
    ASSERT_TRUE(bold && heading);

    const qsizetype inCode = text.indexOf(QStringLiteral("word ="));
    window->textView().setSelectedRange({inCode, 4});
    EXPECT_FALSE(bold->isEnabled());
    EXPECT_FALSE(heading->isEnabled());
    QTest::keyClick(&window->textView(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(&window->textView(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(window->textView().string(), text);

    window->textView().setSelectedRange({5, 4});
    EXPECT_TRUE(bold->isEnabled());
    EXPECT_TRUE(heading->isEnabled());
    QTest::keyClick(&window->textView(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(window->textView().string().startsWith(QStringLiteral("Some **word**\n")));
}

// The writing choices of the Edit and View menus reach every open window at once and are kept
// for the next start; turned back, they are off again after the next restart.
TEST(EditorWindowMenus, WritingChoicesReachEveryWindowAndOutliveARestart)
{
    const QStringList titles = {QStringLiteral("Check &Spelling While Typing"), QStringLiteral("Smart &Quotes and Dashes"),
        QStringLiteral("&Focus Mode"), QStringLiteral("&Typewriter Mode"), QStringLiteral("&Line Numbers"),
        QStringLiteral("Format &JSON Blocks")};
    MenuNotes notes;
    const auto checked = [&](EditorWindow& window) {
        std::vector<bool> on;
        for (const QString& title : titles) {
            QAction* action = menuActionOf(window, title);
            on.push_back(action && action->isChecked());
        }
        return on;
    };
    const auto flipped = [](std::vector<bool> on) {
        on.flip();
        return on;
    };
    std::vector<bool> defaults;
    {
        auto first = notes.open(QStringLiteral("first.md"), QStringLiteral("First\n"));
        auto second = notes.open(QStringLiteral("second.md"), QStringLiteral("Second\n"));
        defaults = checked(*first);
        EXPECT_EQ(checked(*second), defaults);
        for (const QString& title : titles)
            menuActionOf(*first, title)->trigger();
        EXPECT_EQ(checked(*first), flipped(defaults));
        EXPECT_EQ(checked(*second), flipped(defaults)) << "the open window takes each choice";
        EXPECT_EQ(second->editorState().focusMode.get(), !defaults[2]);
        EXPECT_EQ(second->ruler().isVisible(), !defaults[4]);
    }
    // A restart: new windows, the user defaults read again from their file.
    UserDefaults::resetShared();
    {
        auto again = notes.open(QStringLiteral("first.md"), QStringLiteral("First\n"));
        EXPECT_EQ(checked(*again), flipped(defaults));
        EXPECT_EQ(again->editorState().typewriterMode.get(), !defaults[3]);
        for (const QString& title : titles)
            menuActionOf(*again, title)->trigger();
    }
    UserDefaults::resetShared();
    auto last = notes.open(QStringLiteral("first.md"), QStringLiteral("First\n"));
    EXPECT_EQ(checked(*last), defaults);
}

// Another running zav-edit writes a choice into the defaults file; this program reads the file
// again at its next save of a choice. A window that then makes the same choice still hands it to
// the other windows of this program, although the defaults hold it already.
TEST(EditorWindowMenus, AChoiceAnotherProgramSavedFirstStillReachesEveryWindow)
{
    MenuNotes notes;
    auto first = notes.open(QStringLiteral("first.md"), QStringLiteral("First\n"));
    auto second = notes.open(QStringLiteral("second.md"), QStringLiteral("Second\n"));
    QAction* spelling = menuActionOf(*first, QStringLiteral("Check &Spelling While Typing"));
    QAction* lineNumbers = menuActionOf(*first, QStringLiteral("&Line Numbers"));
    ASSERT_TRUE(spelling && lineNumbers);
    const bool spellingWas = spelling->isChecked();

    UserDefaults otherProgram(QString::fromLatin1(UserDefaults::applicationDomain));
    otherProgram.setValue(QStringLiteral("spellChecking"), !spellingWas);
    otherProgram.sync();

    lineNumbers->trigger();
    spelling->trigger();
    const auto on = [](EditorWindow& window, const QString& title) {
        QAction* action = menuActionOf(window, title);
        return action && action->isChecked();
    };
    EXPECT_EQ(spelling->isChecked(), !spellingWas);
    EXPECT_EQ(on(*second, QStringLiteral("Check &Spelling While Typing")), !spellingWas)
        << "the other window kept its old choice";
    EXPECT_EQ(on(*second, QStringLiteral("&Line Numbers")), lineNumbers->isChecked());
}

// Shift+F10 opens the context menu as the Menu key does: the text's at the caret, and a selected
// table cell's.
TEST(EditorWindowMenus, ShiftF10OpensTheContextMenuOfTheTextAndOfACell)
{
    const QString text = QStringLiteral("Some text\n\n| Item | Count |\n|---|---|\n| Paper | 9 |\n\nDone.\n");
    MenuNotes notes;
    const std::unique_ptr<EditorWindow> window = notes.open(QStringLiteral("note.md"), text);
    MarkdownTextView& view = window->textView();
    view.setSelectedRange({2, 0});
    const QStringList textMenu = popupWhile([&] { QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier); });
    EXPECT_TRUE(textMenu.contains(QStringLiteral("Select All"))) << textMenu.join(u',').toStdString();

    TableWidgetHost& tables = window->tableWidgets();
    const qint64 key = text.indexOf(QStringLiteral("| Item"));
    ASSERT_TRUE(test::waitUntil([&] {
        TableWidgetView* widget = tables.widget(key);
        return widget && widget->isVisible() && widget->grid()->tableLayout;
    }));
    TableGridView& grid = *tables.widget(key)->grid();
    grid.select({1, 0}, {1, 0});
    ASSERT_TRUE(grid.hasFocus());
    QTest::keyClick(&grid, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(grid.contextMenu());
    EXPECT_TRUE(grid.contextMenu()->popup().isShown());
    QTest::keyClick(grid.contextMenu()->view(), Qt::Key_Escape);
}
