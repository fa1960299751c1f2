// The text view's services as the editor's coordinator shapes them, driven through the real view:
// continuous spelling (marks only outside code, drawn and never stored, the menu's suggestions,
// ignore and learn), smart quotes and dashes (off in code), link tooltips and the typing
// attributes on the empty last line.
#include "CoordinatorFixture.h"

#include "platform/spelling/SpellChecker.h"
#include "platform/text/ContinuousSpelling.h"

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
    QStringList marked()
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
            count += c.red() > 150 && c.red() - c.green() > 60 && c.red() - c.blue() > 60;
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
        return redPixels(picture, rect.adjusted(0, rect.height() / 2, 0, 4));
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
    const QString note = QStringLiteral("Helo there. zavvy and qwzx, zavvy again.\n");
    f.load(note, note.size());
    f.check();
    ASSERT_EQ(f.marked(), (QStringList{"Helo", "zavvy", "qwzx", "zavvy"}));

    std::unique_ptr<QMenu> menu = f.view.menuForPoint(f.viewPointOf(QStringLiteral("Helo")));
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 3);
    const QString suggestion = actions.front()->text();
    EXPECT_TRUE(f.view.spelling().checker()->suggestions(u"Helo").startsWith(suggestion)) << "suggestions come first";
    QAction* ignore = f.menuAction(*menu, QStringLiteral("Ignore Spelling"));
    QAction* learn = f.menuAction(*menu, QStringLiteral("Learn Spelling"));
    ASSERT_TRUE(ignore && learn);
    EXPECT_LT(actions.indexOf(ignore), actions.indexOf(learn));
    EXPECT_GT(actions.indexOf(ignore), 0);
    actions.front()->trigger();
    EXPECT_EQ(f.view.string(), QString(note).replace(QStringLiteral("Helo"), suggestion));
    f.view.undo();
    EXPECT_EQ(f.view.string(), note);
    f.check();

    f.menuAction(*f.view.menuForPoint(f.viewPointOf(QStringLiteral("qwzx"))), QStringLiteral("Ignore Spelling"))->trigger();
    f.menuAction(*f.view.menuForPoint(f.viewPointOf(QStringLiteral("zavvy"))), QStringLiteral("Learn Spelling"))->trigger();
    EXPECT_EQ(f.marked(), QStringList{"Helo"});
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
        {"apostrophe", "Start\n", "Start\n", "don't", "Start\ndon\u2019t"},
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
        EXPECT_EQ(f.view.string(), QString::fromUtf8(c.expected)) << c.name;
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
    EXPECT_EQ(g.view.string(), QStringLiteral("It\u2019\n"));
    QTest::keyClick(&g.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(g.view.string(), QStringLiteral("It'\n"));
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
    EXPECT_EQ(hover(QStringLiteral("Other")), QString());
    EXPECT_EQ(hover(QStringLiteral("site")), QStringLiteral("https://example.com/page"));
    // Off the link the tooltip goes, after the usual short delay.
    hover(QStringLiteral("Read"));
    for (int i = 0; i < 100 && QToolTip::isVisible(); ++i)
        QTest::qWait(20);
    EXPECT_FALSE(QToolTip::isVisible());
}

// The view asks the coordinator before it changes its typing attributes: on the empty last line
// outside code they are the plain body attributes, elsewhere the proposed ones (those of the
// character before the caret) stand. Source mode: no restyle follows a caret move there.
TEST(TextViewTypingAttributes, TheEmptyLastLineOutsideCodeTypesPlain)
{
    CoordinatorFixture f(EditorMode::source);
    f.load(QStringLiteral("# Heading\n"), 0);
    const TextAttributes base = f.coordinator.styler.baseAttributes();
    // What the view proposes: the attributes of the character before the caret, without a link.
    const auto proposed = [&](qsizetype before) {
        TextAttributes attributes = f.view.textStorage().attributes(before);
        attributes.link.reset();
        attributes.attachment.reset();
        return attributes;
    };
    ASSERT_NE(proposed(9), base) << "the heading's line break carries the heading's paragraph style";
    f.caret(3);
    EXPECT_EQ(f.view.typingAttributes(), proposed(2));
    f.caret(10);
    EXPECT_EQ(f.view.typingAttributes(), base);
    // A selection up to there keeps what the view proposes.
    f.caret(3, 7);
    EXPECT_EQ(f.view.typingAttributes(), proposed(2));

    // The end of an unclosed fence is inside code: the proposed attributes stand.
    f.load(QStringLiteral("# Heading\n```\nlet x = 1\n"), 0);
    const qsizetype end = f.view.string().size();
    f.caret(end);
    EXPECT_EQ(f.view.typingAttributes(), proposed(end - 1));
}
