// The editor host's window in process: what a save writes (permissions, byte-order mark) and
// when it refuses; the writing modes and line numbers its View menu turns on.
#include "EditorWindow.h"
#include "ShownEditorWindow.h"

#include "markdown/CodeHighlighter.h"
#include "platform/text/ContinuousSpelling.h"
#include "shared/PerfSignposter.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace zav;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

constexpr QFileDevice::Permissions filePermissionBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QFileDevice::Permissions permissionBits(const QString& path) { return QFile::permissions(path) & filePermissionBits; }

} // namespace

// A save keeps the note's permissions; a read-only note is refused once with a message and
// written on the second save, still read-only.
TEST(EditorWindow, SavesKeepPermissionsAndAskAgainForReadOnlyNotes)
{
    using P = QFileDevice;
    struct Case {
        const char* name;
        QFileDevice::Permissions permissions;
        bool refusedFirst;
    };
    const Case cases[] = {
        {"owner and group", P::ReadOwner | P::WriteOwner | P::ReadGroup, false},
        {"executable", P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadGroup | P::ExeGroup, false},
        {"read-only for everyone", P::ReadOwner | P::ReadGroup | P::ReadOther, true},
        {"read-only for the owner", P::ReadOwner, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Note.md"));
        writeBytes(path, "# Note\n");
        ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
        EditorWindow window(path);
        QString error;
        ASSERT_TRUE(window.open(&error)) << error.toStdString();
        window.textView().setSelectedRange({7, 0});
        window.textView().insertText(QStringLiteral("more"));

        const bool first = window.save(&error);
        EXPECT_EQ(first, !c.refusedFirst);
        if (c.refusedFirst) {
            EXPECT_TRUE(error.contains(QStringLiteral("read-only"))) << error.toStdString();
            EXPECT_EQ(readBytes(path), "# Note\n");
            EXPECT_TRUE(window.save(&error)) << error.toStdString();
        }
        EXPECT_EQ(readBytes(path), "# Note\nmore");
        EXPECT_EQ(permissionBits(path), c.permissions);
        QFile::setPermissions(path, P::ReadOwner | P::WriteOwner);
    }
}

// A byte-order mark is not part of the text: typing at the start goes after it, the first line
// sits where it would without it, and the save writes the mark back first.
TEST(EditorWindow, ByteOrderMarkIsKeptButNotEdited)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marked = dir.filePath(QStringLiteral("Marked.md"));
    const QString plain = dir.filePath(QStringLiteral("Plain.md"));
    writeBytes(marked, "\xEF\xBB\xBF# Title\n\nText\n");
    writeBytes(plain, "# Title\n\nText\n");

    EditorWindow window(marked);
    EditorWindow reference(plain);
    QString error;
    ASSERT_TRUE(window.open(&error));
    ASSERT_TRUE(reference.open(&error));
    EXPECT_EQ(window.textView().string(), QStringLiteral("# Title\n\nText\n"));
    EXPECT_EQ(window.textView().layoutManager().caretRect(2), reference.textView().layoutManager().caretRect(2));

    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.textView().setFocus();
    window.textView().setSelectedRange({0, 0});
    QTest::keyClicks(&window.textView(), QStringLiteral("New "));
    ASSERT_TRUE(window.save(&error)) << error.toStdString();
    EXPECT_EQ(readBytes(marked), "\xEF\xBB\xBFNew # Title\n\nText\n");
}

namespace {

// A shown window on a note written into a fresh folder.
struct OpenNote {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<EditorWindow> window;

    explicit OpenNote(const QString& text)
    {
        path = dir.filePath(QStringLiteral("note.md"));
        writeBytes(path, text.toUtf8());
        window = test::shownEditorWindow(path);
    }
};

QString longNote()
{
    QString text = QStringLiteral("# Notes\n\n");
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Paragraph %1 with *emphasis* and `code` here.\n\n").arg(i);
    return text;
}

} // namespace

// A keystroke is styled from its edit, not by a pass over the whole note, and a caret move
// reaches the styler, which shows the markers at the caret.
TEST(EditorWindow, KeystrokesTakeTheEditPathAndCaretMovesReachTheStyler)
{
    OpenNote note(longNote());
    MarkdownSyntaxStyler& styler = note.window->coordinator().styler;
    const qint64 fullPasses = styler.fullPasses();
    const qint64 incremental = styler.incrementalPasses();
    note.window->textView().setSelectedRange({20, 0});
    QTest::keyClicks(&note.window->textView(), QStringLiteral("abc"));
    EXPECT_EQ(styler.fullPasses(), fullPasses);
    EXPECT_EQ(styler.incrementalPasses(), incremental + 3);
    EXPECT_EQ(styler.lastStyledRevision(), note.window->coordinator().textRevision);

    const qsizetype emphasis = note.window->textView().string().indexOf(QStringLiteral("*emphasis*"), 100);
    note.window->textView().setSelectedRange({emphasis + 2, 0});
    EXPECT_EQ(styler.lastCursorPosition(), emphasis + 2);
}

// Closing with unsaved changes asks; Cancel keeps the window, Discard closes without writing,
// Save writes; a save that fails says why and keeps the window and its text.
TEST(EditorWindow, ClosingWithUnsavedChangesAsks)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool removeFolder; // the save fails
        bool closes;
        bool written;
    } rows[] = {
        {"cancel", QMessageBox::Cancel, false, false, false},
        {"discard", QMessageBox::Discard, false, true, false},
        {"save", QMessageBox::Save, false, true, true},
        {"save into a folder that is gone", QMessageBox::Save, true, false, false},
    };
    for (const auto& row : rows) {
        OpenNote note(QStringLiteral("Text\n"));
        int asked = 0;
        QString reported;
        note.window->askToSave = [&] {
            ++asked;
            return row.answer;
        };
        note.window->showSaveError = [&](const QString& error) { reported = error; };
        QTest::keyClicks(&note.window->textView(), QStringLiteral("New "));
        ASSERT_TRUE(note.window->isModified()) << row.name;
        if (row.removeFolder) {
            ASSERT_TRUE(QDir(note.dir.path()).removeRecursively());
        }
        EXPECT_EQ(note.window->close(), row.closes) << row.name;
        EXPECT_EQ(asked, 1) << row.name;
        EXPECT_EQ(readBytes(note.path) == "New Text\n", row.written) << row.name;
        EXPECT_EQ(note.window->textView().string(), QStringLiteral("New Text\n")) << row.name;
        EXPECT_EQ(!reported.isEmpty(), row.removeFolder) << row.name;
    }
    // Nothing to save: no question.
    OpenNote note(QStringLiteral("Text\n"));
    int asked = 0;
    note.window->askToSave = [&] {
        ++asked;
        return QMessageBox::Cancel;
    };
    EXPECT_TRUE(note.window->close());
    EXPECT_EQ(asked, 0);
}

// Ctrl+F opens the find bar, typing selects the match, Escape closes it and tells the owner once.
TEST(EditorWindow, TheFindBarFindsAndTellsWhenClosed)
{
    OpenNote note(QStringLiteral("alpha beta gamma beta\n"));
    EditorScrollView& scroll = note.window->scrollView();
    int closed = 0;
    scroll.onFindBarClosed = [&] { ++closed; };
    QTest::keyClick(note.window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(scroll.isFindBarVisible());
    QTest::keyClicks(scroll.findField(), QStringLiteral("beta"));
    EXPECT_EQ(note.window->textView().selectedRange(), (TextRange{6, 4}));
    QTest::keyClick(scroll.findField(), Qt::Key_Return);
    EXPECT_EQ(note.window->textView().selectedRange(), (TextRange{17, 4}));
    QTest::keyClick(scroll.findField(), Qt::Key_Escape);
    EXPECT_FALSE(scroll.isFindBarVisible());
    scroll.setFindBarVisible(false);
    EXPECT_EQ(closed, 1);
}

namespace {

QAction* viewAction(EditorWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

// Dimmed text keeps its own colour under the stash and is drawn at the fixed focus alpha.
bool isDimmed(EditorWindow& window, qsizetype offset)
{
    const TextAttributes attributes = window.textView().textStorage().attributes(offset);
    const bool stashed = attributes.custom.contains(FocusModeController::stashedColorKey);
    const bool faded = attributes.color && std::abs(attributes.color->alphaF() - FocusModeController::dimmedAlpha) < 0.01;
    EXPECT_EQ(stashed, faded) << "at " << offset;
    return faded;
}

// The offsets that are not dimmed, checked to be one run.
TextRange litText(EditorWindow& window)
{
    const qsizetype length = window.textView().textStorage().length();
    qsizetype from = -1, to = -1;
    for (qsizetype i = 0; i < length; ++i)
        if (!isDimmed(window, i)) {
            if (from < 0)
                from = i;
            EXPECT_TRUE(to < 0 || to == i) << "lit text split at " << i;
            to = i + 1;
        }
    return from < 0 ? TextRange{length, 0} : TextRange{from, to - from};
}

} // namespace

// Focus mode from the View menu dims all but the caret's line; a caret move lights the new line,
// typing (which restyles) keeps it so, and turning the mode off lights everything again.
TEST(EditorWindow, FocusModeDimsAllButTheCaretLine)
{
    const QString text = QStringLiteral("# Title\n\nSome *emphasis* here\n\nLast `code` line\n");
    OpenNote note(text);
    EditorWindow& window = *note.window;
    window.textView().setSelectedRange({0, 0});
    QAction* focus = viewAction(window, QStringLiteral("&Focus Mode"));
    ASSERT_TRUE(focus);
    focus->trigger();
    EXPECT_TRUE(window.editorState().focusMode);
    EXPECT_EQ(litText(window), (TextRange{0, 8}));

    const qsizetype last = text.indexOf(QStringLiteral("Last"));
    window.textView().setSelectedRange({last + 2, 0});
    EXPECT_EQ(litText(window), (TextRange{last, text.size() - last}));

    QTest::keyClicks(&window.textView(), QStringLiteral("*x*"));
    EXPECT_EQ(litText(window), (TextRange{last, text.size() + 3 - last}));
    const qsizetype some = text.indexOf(QStringLiteral("Some"));
    QTest::keyClick(&window.textView(), Qt::Key_Up);
    QTest::keyClick(&window.textView(), Qt::Key_Up);
    EXPECT_EQ(litText(window), (TextRange{some, last - some - 1}));

    window.editorState().focusMode.set(false);
    EXPECT_FALSE(focus->isChecked()) << "the menu follows the state";
    EXPECT_EQ(litText(window), (TextRange{0, window.textView().textStorage().length()}));
}

// Typewriter mode keeps the caret's line at half the visible height after typing and caret moves.
TEST(EditorWindow, TypewriterModeKeepsTheCaretLineCentred)
{
    OpenNote note(longNote());
    EditorWindow& window = *note.window;
    MarkdownTextView& view = window.textView();
    window.editorState().typewriterMode.set(true);
    const auto centredScroll = [&] {
        const double visible = view.viewport()->height();
        const double mid = *TypewriterController::caretLineMidY(view) + view.textContainerOrigin().y();
        return int(std::lround(std::max(0.0, mid - visible / 2)));
    };

    view.setSelectedRange({view.string().indexOf(QStringLiteral("Paragraph 20")), 0});
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), centredScroll()) << "after a caret move";

    view.verticalScrollBar()->setValue(0);
    view.setSelectedRange({view.string().indexOf(QStringLiteral("Paragraph 30")), 0});
    view.verticalScrollBar()->setValue(0);
    QTest::keyClicks(&view, QStringLiteral("typed "));
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), centredScroll()) << "after typing";
}

// The ruler shows with the line-number setting, numbers the source lines and follows edits.
TEST(EditorWindow, LineNumbersFollowTheSetting)
{
    OpenNote note(QStringLiteral("one\ntwo\n\nfour"));
    EditorWindow& window = *note.window;
    MarkdownTextView& view = window.textView();
    LineNumberRulerView& ruler = window.ruler();
    const auto numbers = [&] {
        std::vector<int> shown;
        for (const LineNumberRulerView::Label& label : ruler.labels())
            shown.push_back(label.number);
        return shown;
    };
    EXPECT_TRUE(ruler.isHidden());
    EXPECT_EQ(view.viewportMargins().left(), 0);

    QAction* lineNumbers = viewAction(window, QStringLiteral("&Line Numbers"));
    ASSERT_TRUE(lineNumbers);
    lineNumbers->trigger();
    EXPECT_TRUE(ruler.isVisible());
    EXPECT_GT(view.viewportMargins().left(), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4}));

    view.setSelectedRange({0, 0});
    QTest::keyClicks(&view, QStringLiteral("zero"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 5}));

    lineNumbers->trigger();
    EXPECT_TRUE(ruler.isHidden());
    EXPECT_EQ(view.viewportMargins().left(), 0);
}

namespace {

// Lets the window's deferred work run until `done` holds (at most about two seconds).
template <typename Done>
bool waitUntil(Done done)
{
    for (int i = 0; i < 100 && !done(); ++i)
        QTest::qWait(20);
    return done();
}

} // namespace

// In preview mode a table is a live widget over its preview: a committed cell goes into the
// note with its formula recalculated, one Ctrl+Z takes both back, and source mode shows none.
TEST(EditorWindow, TablesAreLiveWidgetsInPreviewMode)
{
    const QString text = QStringLiteral("# Supplies\n\n| Item | Count | Total |\n|---|---:|---:|\n| Paper | 10 | 45 |\n"
                                         "<!-- zav:table\nC2 = B2 * 4.5\n-->\n\nDone.\n");
    OpenNote note(text);
    TableWidgetHost& tables = note.window->tableWidgets();
    ASSERT_TRUE(waitUntil([&] { return tables.widgets.size() == 1; }));
    TableWidgetView* widget = tables.widgets.begin()->second;
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), note.window->textView().viewport());
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->tableKey, text.indexOf(QStringLiteral("| Item")));

    widget->grid()->onCommitCell(1, 1, QStringLiteral("30"));
    EXPECT_TRUE(note.window->textView().string().contains(QStringLiteral("| Paper |    30 |   135 |")))
        << note.window->textView().string().toStdString();
    QTest::keyClick(&note.window->textView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(note.window->textView().string(), text);

    note.window->setMode(EditorMode::source);
    EXPECT_TRUE(waitUntil([&] { return tables.widgets.empty(); }));
}

// The find bar's match inside a table far down the note is shown in that table's grid: the table
// is scrolled into view once it has a widget, its cell marked; a match outside takes the mark away.
TEST(EditorWindow, AFindMatchInATableIsShownInItsGrid)
{
    const QString table = QStringLiteral("| Item | Count |\n|---|---:|\n| Paper | 10 |\n| Stamps | 40 |\n");
    const QString text = longNote() + table + QStringLiteral("\nThe end.\n");
    OpenNote note(text);
    TableWidgetHost& tables = note.window->tableWidgets();
    const qint64 key = text.indexOf(QStringLiteral("| Item"));
    ASSERT_TRUE(waitUntil([&] { return note.window->coordinator().styler.unstyled().empty(); }));
    ASSERT_EQ(tables.widget(key), nullptr) << "the table starts out of view";

    note.window->scrollView().setFindBarVisible(true);
    note.window->scrollView().findField()->setText(QStringLiteral("stamps"));
    const auto shown = [&] {
        TableWidgetView* widget = tables.widget(key);
        return widget && widget->isVisible() && widget->grid()->foundCell == CellPosition{2, 0}
            && widget->geometry().top() >= 0
            && widget->geometry().bottom() <= note.window->textView().viewport()->rect().bottom();
    };
    EXPECT_TRUE(waitUntil(shown));
    EXPECT_FALSE(tables.pendingReveal);

    note.window->scrollView().findField()->setText(QStringLiteral("paragraph 3"));
    EXPECT_TRUE(waitUntil([&] { return !tables.found; }));
    if (TableWidgetView* widget = tables.widget(key)) {
        EXPECT_FALSE(widget->grid()->foundCell);
    }
}

// A table taller than the window, scrolled to its middle: a committed cell leaves the view where
// it was, over the same table with its widget, though the caret is far above; undo keeps the widget.
TEST(EditorWindow, ACommitInATallTableKeepsItsWidgetAndThePlace)
{
    QString table = QStringLiteral("| A | B | C |\n|---|---|---|\n");
    for (int r = 0; r < 120; ++r)
        table += QStringLiteral("| %1 | %2 | x |\n").arg(r).arg(r * 2);
    const QString text = QStringLiteral("# Tall\n\n") + table + QStringLiteral("<!-- zav:table\nname: Tall\n-->\n\n")
        + QStringLiteral("| Use |\n|---|\n| 0 |\n<!-- zav:table\nA2 = Tall!B61\n-->\n\nThe end.\n");
    OpenNote note(text);
    TableWidgetHost& tables = note.window->tableWidgets();
    MarkdownTextView& view = note.window->textView();
    const qint64 key = text.indexOf(QStringLiteral("| A |"));
    ASSERT_TRUE(waitUntil([&] { return tables.widget(key) != nullptr; }));
    TableWidgetView* widget = tables.widget(key);
    ASSERT_GT(widget->height(), 2 * view.viewport()->height()) << "the table is taller than the window";

    // The middle of the table's widget at the top of the viewport.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + widget->y() + widget->height() / 2);
    ASSERT_TRUE(waitUntil([&] { return tables.widget(key) && tables.widget(key)->y() < 0; }));
    const int scrolled = view.verticalScrollBar()->value();
    const int top = tables.widget(key)->y();

    MarkdownEditorView::Coordinator& coordinator = note.window->coordinator();
    const auto settled = [&] {
        const bool idle = waitUntil([&] {
            return coordinator.styler.unstyled().empty() && !coordinator.catchUpScheduled
                && !coordinator.tableReconcileScheduled;
        });
        QTest::qWait(100); // the passes a settled restyle still posts
        return idle;
    };
    const auto where = [&] {
        TableWidgetView* now = tables.widget(key);
        return "scroll " + std::to_string(view.verticalScrollBar()->value()) + " (was " + std::to_string(scrolled)
            + "), widget " + (now ? "at " + std::to_string(now->y()) : std::string("lost")) + " (was "
            + std::to_string(top) + ")";
    };
    const auto stays = [&] {
        TableWidgetView* now = tables.widget(key);
        return now && now->isVisible() && now->y() == top && view.verticalScrollBar()->value() == scrolled;
    };
    tables.widget(key)->grid()->onCommitCell(60, 1, QStringLiteral("7"));
    ASSERT_NE(view.string(), text);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(stays()) << "after the commit: " << where();
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), text);
    ASSERT_TRUE(settled());
    // Undo shows the text it put back, as it does anywhere: the table keeps its widget.
    EXPECT_TRUE(tables.widget(key) && tables.widget(key)->isVisible()) << "after undo: " << where();
}

// The code highlighter (a script engine of some 20 MB) started while a note with labelled code
// opened, though the code lay far below the window. It starts at opening only for code in the
// first screen; else at an idle turn once code left uncoloured comes near the window (scrolled to
// or typed), and then only the blocks holding that code are styled again: a restyle of the whole
// note at that turn came between a find's reveal and a table's widget. Each case in a fresh
// process, since the highlighter starts once per process; the exit code names the failed step.
namespace {

enum class HighlighterStartCase { codeFarBelow, codeInTheFirstScreen, codeTyped };

int editorWindowStartsTheHighlighterWhenCodeShows(HighlighterStartCase which)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 10;
    const QString path = dir.filePath(QStringLiteral("Code.md"));
    const QString code = QStringLiteral("```python\nvalue = compute(1, \"text\")\n```\n");
    QString prose;
    for (int i = 0; i < 800; ++i)
        prose += QStringLiteral("Paragraph %1 of prose before the code.\n\n").arg(i);
    const QString note = which == HighlighterStartCase::codeFarBelow ? prose + code
        : which == HighlighterStartCase::codeInTheFirstScreen       ? code + QStringLiteral("\n") + prose
                                                                    : prose;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 11;
    file.write(note.toUtf8());
    file.close();
    EditorWindow window(path);
    window.resize(700, 500);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 12;
    QString error;
    if (!window.open(&error))
        return 13;
    const auto idle = [] {
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(100);
            QApplication::processEvents();
        }
    };
    // The string is coloured: its colour differs from the plain name's before it.
    const auto codeIsColoured = [&] {
        const TextStorage& storage = window.textView().textStorage();
        const QString text = window.textView().string();
        const auto colourAt = [&](qsizetype at) { return storage.attributedString().attributes(at).color; };
        const qsizetype name = text.indexOf(QStringLiteral("value ="));
        const qsizetype string = text.indexOf(QStringLiteral("\"text\""));
        return name >= 0 && string >= 0 && colourAt(name) != colourAt(string);
    };
    if (which == HighlighterStartCase::codeInTheFirstScreen)
        return CodeHighlighter::isStarted() && codeIsColoured() ? 0 : 1;
    idle();
    if (CodeHighlighter::isStarted())
        return 2;
    window.textView().setFocus();
    if (which == HighlighterStartCase::codeTyped) {
        window.textView().setSelectedRange({0, 0});
        for (const QString& line : code.split(u'\n', Qt::SkipEmptyParts)) {
            QTest::keyClicks(&window.textView(), line);
            QTest::keyClick(&window.textView(), Qt::Key_Return);
        }
        idle();
        return CodeHighlighter::isStarted() && codeIsColoured() ? 0 : 3;
    }
    QTest::keyClicks(&window.textView(), QStringLiteral("ab"));
    idle();
    if (CodeHighlighter::isStarted())
        return 4;
    const MarkdownSyntaxStyler& styler = window.coordinator().styler;
    const qint64 fullPasses = styler.fullPasses();
    const qint64 restyles = perfSignposter().totals(QStringLiteral("restyle")).count;
    // The code ends the note: scrolled to the bottom by hand (which lets the caret go out of view).
    window.textView().verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    idle();
    if (!CodeHighlighter::isStarted())
        return 5;
    if (!codeIsColoured())
        return 6;
    // Only the code's block was styled again: no pass over the whole note.
    if (styler.fullPasses() != fullPasses || perfSignposter().totals(QStringLiteral("restyle")).count != restyles)
        return 7;
    return 0;
}

} // namespace

TEST(EditorWindow, TheCodeHighlighterStartsOnlyOnceLabelledCodeShows)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, HighlighterStartCase> cases[] = {
        {"code far below, scrolled to", HighlighterStartCase::codeFarBelow},
        {"code in the first screen", HighlighterStartCase::codeInTheFirstScreen},
        {"code typed", HighlighterStartCase::codeTyped},
    };
    for (const auto& [name, which] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(std::exit(editorWindowStartsTheHighlighterWhenCodeShows(which)), testing::ExitedWithCode(0), "");
    }
}

// A key typed into a line lays out the lines its restyle changed once, before the window
// repaints. Each key laid them out seven times: for the caret's repaint before the restyle, for
// the scroll anchoring around the styler's pass and again around the post-style pass, and once
// more after the authorship painter dropped their layouts though no colour of theirs changed.
namespace {

struct TypingLayoutCase {
    const char* name;
    const char* line;      // where the keys are typed: the start of this line
    qint64 restyledLines;  // the lines a key there styles again
};

// Counts the viewport's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(EditorWindow, AKeyLaysOutTheLinesItRestyledOnceBeforeThePaint)
{
    QString text = QStringLiteral("adduser in Debian\n=================\n\n");
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Paragraph %1 of plain prose that fills the window with text.\n\n").arg(i);
    const TypingLayoutCase cases[] = {
        {"a setext heading", "adduser", 2},
        {"a paragraph", "Paragraph 2 ", 1},
    };
    for (const TypingLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenNote note(text);
        MarkdownTextView& view = note.window->textView();
        const auto settle = [] {
            for (int i = 0; i < 4; ++i) {
                QTest::qWait(50);
                QApplication::processEvents();
            }
        };
        settle();
        view.setSelectedRange({text.indexOf(QString::fromUtf8(c.line)), 0});
        settle();
        PaintCounter painted;
        view.viewport()->installEventFilter(&painted);
        for (const QChar key : QStringLiteral("abc")) {
            const qint64 before = view.layoutManager().layoutCount();
            const int paints = painted.paints;
            QTest::keyClicks(&view, QString(key));
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
            EXPECT_GT(painted.paints, paints) << "key " << key.toLatin1();
            EXPECT_EQ(view.layoutManager().layoutCount() - before, c.restyledLines) << "key " << key.toLatin1();
        }
        view.viewport()->removeEventFilter(&painted);
    }
}

// The Edit menu's switches reach the view through the settings: spelling marks the note's prose
// (never its code) and goes away when switched off; smart quotes turn typed quotes, and the
// caret in code switches them off.
TEST(EditorWindow, SpellingAndSmartQuotesFollowTheSettings)
{
    // The user's word lists are read from the settings folder: one of the test's own.
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    {
        const QString text = QStringLiteral("Helo wrold.\n\n```\nwrold\n```\n\nEnd\n");
        OpenNote note(text);
        EditorWindow& window = *note.window;
        MarkdownTextView& view = window.textView();
        view.setSelectedRange({text.size(), 0});
        const auto marked = [&] {
            QStringList words;
            for (const TextRange& mark : view.spelling().marks())
                words << view.string().mid(mark.location, mark.length);
            return words;
        };
        EXPECT_TRUE(waitUntil([&] { return marked() == QStringList{"Helo", "wrold"}; })) << marked().join(u' ').toStdString();

        QAction* spelling = viewAction(window, QStringLiteral("Check &Spelling While Typing"));
        ASSERT_TRUE(spelling);
        EXPECT_TRUE(spelling->isChecked());
        spelling->trigger();
        EXPECT_TRUE(view.spelling().marks().empty());
        EXPECT_FALSE(view.spelling().isPending());

        QAction* smart = viewAction(window, QStringLiteral("Smart &Quotes and Dashes"));
        ASSERT_TRUE(smart);
        EXPECT_FALSE(view.automaticQuoteSubstitution);
        smart->trigger();
        EXPECT_TRUE(view.automaticQuoteSubstitution && view.automaticDashSubstitution);
        QTest::keyClicks(&view, QStringLiteral("I'm"));
        EXPECT_TRUE(view.string().endsWith(u"End\nI\u2019m"));
        view.setSelectedRange({text.indexOf(u"wrold\n```"), 0});
        EXPECT_FALSE(view.automaticQuoteSubstitution || view.automaticDashSubstitution);
    }
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}
