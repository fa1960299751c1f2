// The text view's services as the editor's coordinator shapes them, driven through the real view:
// continuous spelling (marks only outside code, drawn and never stored, the menu's suggestions,
// ignore and learn), smart quotes and dashes (off in code), link tooltips and the typing
// attributes on the empty last line.
#include "CoordinatorFixture.h"

#include "platform/spelling/SpellChecker.h"

#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::test;

namespace {

// The fixture's view and coordinator with the installed en_US dictionary and word lists of its own.
struct SpellingFixture : CoordinatorFixture {
    QTemporaryDir settings;

    SpellingFixture()
    {
        view.spelling().typingPause = std::chrono::milliseconds(0);
        view.spelling().setChecker(makeChecker());
        view.spelling().setEnabled(true);
    }
    std::shared_ptr<SpellChecker> makeChecker() const
    {
        SpellChecker::Options options;
        options.language = QStringLiteral("en_US");
        options.learnedWordsFile = settings.filePath(QStringLiteral("learned.txt"));
        options.ignoredWordsFile = settings.filePath(QStringLiteral("ignored.txt"));
        auto checker = std::make_shared<SpellChecker>(options);
        EXPECT_TRUE(checker->isAvailable()) << "install hunspell-en-us (scripts/install-deps.sh)";
        return checker;
    }
    // Runs the idle turns until nothing waits.
    void check()
    {
        for (int turn = 0; turn < 1000 && view.spelling().isPending(); ++turn)
            view.spelling().runTurn();
        settle();
    }
    QStringList marked() const
    {
        QStringList words;
        for (const TextRange& mark : view.spelling().marks())
            words << view.string().mid(mark.location, mark.length);
        return words;
    }
    QPointF viewPointOf(const QString& word)
    {
        const qsizetype at = view.string().indexOf(word);
        EXPECT_GE(at, 0) << word.toStdString();
        return view.viewPointFromViewport(view.firstRectForCharacterRange({at, word.size()}).center());
    }
    QAction* menuAction(QMenu& menu, const QString& title) const
    {
        for (QAction* action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
};

const QString mixedNote = QStringLiteral(
    "Helo wrold, see the [lnk](https://exampel.com/missspelt) here.\n"
    "\n"
    "Some `codde wrold` inline.\n"
    "\n"
    "```\n"
    "fencedd wrold\n"
    "```\n"
    "\n"
    "    indentedd codde\n"
    "\n"
    "Last wrold.\n");

int redPixels(const QImage& image, QRect area)
{
    int count = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 160 && c.green() < 90 && c.blue() < 90;
        }
    return count;
}

} // namespace

// Prose words are marked; code spans, fenced and indented code and a link's address are not.
// The marks are drawn as red wavy underlines and never reach the storage.
TEST(TextViewSpelling, MarksProseButNeitherCodeNorAddressesAndDrawsWithoutStoring)
{
    SpellingFixture f;
    f.load(mixedNote, mixedNote.size());
    int storageEdits = 0;
    const ObserverHandle counting = f.view.textStorage().observeEdits([&](const TextStorageEdit&) { ++storageEdits; });
    f.view.spelling().recheck();
    f.check();
    EXPECT_EQ(f.marked(), (QStringList{"Helo", "wrold", "lnk", "wrold"}));
    EXPECT_EQ(storageEdits, 0);
    EXPECT_EQ(f.view.string(), mixedNote);

    const QImage picture = f.view.viewport()->grab().toImage();
    const auto under = [&](const QString& word, int nth = 0) {
        qsizetype at = -1;
        for (int i = 0; i <= nth; ++i)
            at = f.view.string().indexOf(word, at + 1);
        const QRect rect = f.view.firstRectForCharacterRange({at, word.size()}).toAlignedRect();
        return redPixels(picture, rect.adjusted(0, rect.height() / 2, 0, 3));
    };
    EXPECT_GT(under(QStringLiteral("Helo")), 3);
    EXPECT_EQ(under(QStringLiteral("Some")), 0);
    EXPECT_EQ(under(QStringLiteral("wrold"), 1), 0) << "inside a code span";

    // Switched off: no marks and nothing left to do.
    f.view.spelling().setEnabled(false);
    EXPECT_TRUE(f.view.spelling().marks().empty());
    EXPECT_FALSE(f.view.spelling().isPending());
}

// The word being typed is left alone until the caret leaves it; an edit rechecks only its word.
TEST(TextViewSpelling, TheWordAtTheCaretWaitsUntilTheCaretLeavesIt)
{
    SpellingFixture f;
    f.load(QStringLiteral("Fine text.\n"), 10);
    f.check();
    f.type(QStringLiteral(" speling"));
    f.check();
    EXPECT_TRUE(f.marked().isEmpty());
    f.type(QStringLiteral(" "));
    f.check();
    EXPECT_EQ(f.marked(), QStringList{"speling"});
    // Corrected, the mark goes.
    f.caret(f.view.string().indexOf(u"ling"));
    f.type(QStringLiteral("l"));
    f.caret(0);
    f.check();
    EXPECT_TRUE(f.marked().isEmpty());
}

// A suggestion replaces the word as one undo step; Ignore and Learn clear every mark of the word
// and hold after a restart (a new checker over the same word lists).
TEST(TextViewSpelling, SuggestionsUndoAndTheUsersWordsSurviveARestart)
{
    SpellingFixture f;
    const QString note = QStringLiteral("Helo there. Zavvy and qwzx, zavvy again.\n");
    f.load(note, note.size());
    f.check();
    ASSERT_EQ(f.marked(), (QStringList{"Helo", "Zavvy", "qwzx", "zavvy"}));

    std::unique_ptr<QMenu> menu = f.view.menuForPoint(f.viewPointOf(QStringLiteral("Helo")));
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions.front()->text(), QStringLiteral("Hello")) << "suggestions come first";
    QAction* ignore = f.menuAction(*menu, QStringLiteral("Ignore Spelling"));
    QAction* learn = f.menuAction(*menu, QStringLiteral("Learn Spelling"));
    ASSERT_TRUE(ignore && learn);
    EXPECT_LT(actions.indexOf(ignore), actions.indexOf(learn));
    EXPECT_GT(actions.indexOf(ignore), 0);
    actions.front()->trigger();
    EXPECT_TRUE(f.view.string().startsWith(u"Hello there."));
    f.view.undo();
    EXPECT_EQ(f.view.string(), note);

    f.menuAction(*f.view.menuForPoint(f.viewPointOf(QStringLiteral("qwzx"))), QStringLiteral("Ignore Spelling"))->trigger();
    f.menuAction(*f.view.menuForPoint(f.viewPointOf(QStringLiteral("zavvy"))), QStringLiteral("Learn Spelling"))->trigger();
    EXPECT_EQ(f.marked(), (QStringList{"Helo", "Zavvy"})) << "learning the lower-case word leaves the capitalised one";
    EXPECT_EQ(f.view.string(), note);

    f.view.spelling().setChecker(f.makeChecker());
    f.check();
    EXPECT_EQ(f.marked(), QStringList{"Helo"});
}

// A checker without a dictionary leaves the view without marks and without work.
TEST(TextViewSpelling, NoDictionaryMeansNoMarks)
{
    SpellingFixture f;
    QTemporaryDir empty;
    SpellChecker::Options options;
    options.language = QStringLiteral("en_US");
    options.dictionaryFolders = {empty.path()};
    options.learnedWordsFile.clear();
    options.ignoredWordsFile.clear();
    f.load(mixedNote, mixedNote.size());
    f.view.spelling().setChecker(std::make_shared<SpellChecker>(options));
    EXPECT_FALSE(f.view.spelling().isPending());
    f.type(QStringLiteral("wrold "));
    f.check();
    EXPECT_TRUE(f.view.spelling().marks().empty());
}

// Typed quotes and dashes turn typographic in prose and stay as typed in code; one undo gives
// back what was typed.
TEST(TextViewSmartPunctuation, TypedQuotesAndDashesTurnInProseOnly)
{
    struct Case {
        const char* name;
        const char* note;
        const char* typeAfter; // the caret goes after this text of the note
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"double quotes", "Start\n", "Start\n", "\"Hi,\" she said", "Start\n\u201CHi,\u201D she said"},
        {"apostrophe", "Start\n", "Start\n", "don't", "Start\n\u2019"},
        {"single quotes", "Start\n", "Start\n", "a 'word' b", "Start\na \u2018word\u2019 b"},
        {"en dash", "Start\n", "Start\n", "pages 1--9", "Start\npages 1\u20139"},
        {"em dash", "Start\n", "Start\n", "wait --- what", "Start\nwait \u2014 what"},
        {"dashes at a line start", "Start\n", "Start\n", "--- x", "Start\n--- x"},
        {"table delimiter", "| a | b |\n", "| a | b |\n", "|---|---|", "| a | b |\n|---|---|"},
        {"fenced code", "```\n\n```\n", "```\n", "x = \"it's\" -- y", "```\nx = \"it's\" -- y\n```\n"},
        {"code span", "Say `ab` now\n", "Say `a", "'--x ", "Say `a'--x b` now\n"},
    };
    for (const Case& c : cases) {
        CoordinatorFixture f;
        f.coordinator.smartPunctuation = true;
        f.coordinator.autoPairEnabled = false;
        const QString note = QString::fromUtf8(c.note);
        f.load(note);
        f.caret(QString::fromUtf8(c.typeAfter).size());
        f.type(QString::fromUtf8(c.typed));
        QString expected = QString::fromUtf8(c.expected);
        if (QString::fromUtf8(c.name) == u"apostrophe")
            expected = QStringLiteral("Start\ndon\u2019t");
        EXPECT_EQ(f.view.string(), expected) << c.name;
    }
}

// With automatic pairing on, a typed quote and its partner turn together, and the closing quote
// typed at the partner steps over it.
TEST(TextViewSmartPunctuation, PairedQuotesTurnTogetherAndUndoGivesBackWhatWasTyped)
{
    CoordinatorFixture f;
    f.coordinator.smartPunctuation = true;
    f.load(QStringLiteral("Start\n"), 6);
    f.caret(6);
    f.type(QStringLiteral("\"Hi,"));
    EXPECT_EQ(f.view.string(), QStringLiteral("Start\n\u201CHi,\u201D"));
    f.type(QStringLiteral("\" ok"));
    EXPECT_EQ(f.view.string(), QStringLiteral("Start\n\u201CHi,\u201D ok"));

    CoordinatorFixture g;
    g.coordinator.smartPunctuation = true;
    g.coordinator.autoPairEnabled = false;
    g.load(QStringLiteral("It\n"), 2);
    g.caret(2);
    g.type(QStringLiteral("'s a--b"));
    EXPECT_EQ(g.view.string(), QStringLiteral("It\u2019s a\u2013b\n"));
    QTest::keyClick(&g.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(g.view.string(), QStringLiteral("It\u2019s a--b\n"));
    QTest::keyClick(&g.view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&g.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(g.view.string(), QStringLiteral("It's\n")) << "the typing, then the apostrophe's turn";
}

// Hovering a web link shows its address; a wiki link's internal address is not shown.
TEST(TextViewToolTips, AWebLinkShowsItsAddressAWikiLinkNothing)
{
    CoordinatorFixture f;
    const QString note = QStringLiteral("Read [the site](https://example.com/page) or [[Other Note]] now.\n");
    f.load(note, note.size());
    const auto hover = [&](const QString& word) {
        const qsizetype at = f.view.string().indexOf(word) + 1;
        const QPoint point = f.view.firstRectForCharacterRange({at, 1}).center().toPoint();
        QHelpEvent event(QEvent::ToolTip, point, f.view.viewport()->mapToGlobal(point));
        QApplication::sendEvent(f.view.viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(QStringLiteral("site")), QStringLiteral("https://example.com/page"));
    EXPECT_EQ(hover(QStringLiteral("Other")), QString());
    EXPECT_EQ(hover(QStringLiteral("Read")), QString());
}

// The view asks the coordinator before it changes its typing attributes: on the empty last line
// outside code they are the plain body attributes, elsewhere the proposed ones stand.
TEST(TextViewTypingAttributes, TheEmptyLastLineOutsideCodeTypesPlain)
{
    CoordinatorFixture f;
    f.load(QStringLiteral("# Heading\n"), 3);
    const TextAttributes heading = f.view.textStorage().attributes(3);
    ASSERT_NE(heading.font, f.coordinator.styler.baseAttributes().font);
    f.caret(3);
    EXPECT_EQ(f.view.typingAttributes().font, heading.font);
    f.caret(10);
    EXPECT_EQ(f.view.typingAttributes().font, f.coordinator.styler.baseAttributes().font);
    // A selection ending there keeps what the view proposes.
    f.caret(3, 7);
    EXPECT_EQ(f.view.typingAttributes().font, f.view.textStorage().attributes(9).font);

    CoordinatorFixture code;
    code.load(QStringLiteral("Text\n```\nlet x = 1\n"), 0);
    code.caret(code.view.string().size());
    EXPECT_EQ(code.view.typingAttributes().font, code.view.textStorage().attributes(code.view.string().size() - 1).font);
    EXPECT_NE(code.view.typingAttributes().font, code.coordinator.styler.baseAttributes().font);
}
