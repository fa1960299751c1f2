// The Hunspell layer: which words of a text it finds misspelled (with a tiny dictionary written
// here, so the cases do not depend on a big one), the installed en_US dictionary, the user's
// learned and ignored words across a restart, and a missing dictionary.
#include "platform/spelling/SpellChecker.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// Two dictionary files in a temporary folder, which goes away with the object, so the tests
// declare it before the checker that uses it.
struct TinyDictionary {
    QTemporaryDir folder;

    TinyDictionary()
    {
        // There are no affix rules, so only the listed forms are words: "see" is right and "sees"
        // is not. The 6 at the head of the .dic counts the words after it.
        write(QStringLiteral("tiny_XX.aff"), "SET UTF-8\nTRY abcdefghijklmnopqrstuvwxyz'\n");
        write(QStringLiteral("tiny_XX.dic"), "6\nhello\nworld\nthe\ncat\nsee\ncafé\n");
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    SpellChecker::Options options(const QString& words = {}) const
    {
        SpellChecker::Options options;
        options.language = QStringLiteral("tiny_XX");
        options.dictionaryFolders = {folder.path()};
        // The argument is a folder. When it is empty both paths have to stay empty too: adding the
        // file name anyway would give "/learned.txt", at the root of the file system.
        options.learnedWordsFile = words.isEmpty() ? QString() : words + QStringLiteral("/learned.txt");
        options.ignoredWordsFile = words.isEmpty() ? QString() : words + QStringLiteral("/ignored.txt");
        return options;
    }
};

QStringList misspelled(const SpellChecker& checker, const QString& text)
{
    QStringList words;
    for (const TextRange& range : checker.misspelledWords(text, {0, text.size()}))
        words << text.mid(range.location, range.length);
    return words;
}

} // namespace

TEST(SpellChecker, FindsTheMisspelledWordsButLeavesAddressesNumbersAndNamesAlone)
{
    const TinyDictionary dictionary;
    const SpellChecker checker(dictionary.options());
    ASSERT_TRUE(checker.isAvailable());
    EXPECT_EQ(checker.language(), QStringLiteral("tiny_XX"));
    struct Case {
        const char* text;
        QStringList expected;
    };
    // "and" and "mail" are expected because the tiny dictionary lacks them, which also shows that
    // the text around a skipped address is still checked.
    const Case cases[] = {
        {"hello wrold", {"wrold"}},
        {"Hello, the cat... sees the world!", {"sees"}},
        {"'wrold' and \u2018wrold\u2019", {"wrold", "and", "wrold"}},
        {"the café, the cafe", {"cafe"}},
        {"see https://wrold.example/missspelt and www.wrold.example", {"and"}},
        {"mail wrold@example.com", {"mail"}},
        {"abc123 snake_case 42", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(misspelled(checker, QString::fromUtf8(c.text)), c.expected) << c.text;

    // Only the range asked for, in whole-text positions.
    const QString text = QStringLiteral("wrold hello wrold");
    // The range covers characters 6 to 16, "hello wrold", which leaves out the first "wrold". The
    // second is reported at 12; counted from the start of the range it would be 6.
    const std::vector<TextRange> found = checker.misspelledWords(text, {6, 11});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front(), (TextRange{12, 5}));
}

TEST(SpellChecker, TheInstalledEnglishDictionaryChecksAndSuggests)
{
    SpellChecker::Options options;
    options.language = QStringLiteral("en_US");
    // With no word files, words learned by whoever runs the test cannot change the result.
    options.learnedWordsFile.clear();
    options.ignoredWordsFile.clear();
    const SpellChecker checker(options);
    ASSERT_TRUE(checker.isAvailable()) << "install hunspell-en-us (scripts/install-deps.sh)";
    EXPECT_EQ(misspelled(checker, QStringLiteral("The quick brown fox jumpd over the lazy dog.")), QStringList{"jumpd"});
    EXPECT_TRUE(checker.isCorrect(u"don\u2019t"));
    EXPECT_TRUE(checker.isCorrect(u"don't"));
    EXPECT_TRUE(checker.suggestions(u"jumpd").contains(QStringLiteral("jumped")));
}

TEST(SpellChecker, LearnedAndIgnoredWordsSurviveARestart)
{
    const TinyDictionary dictionary;
    QTemporaryDir settings;
    // filePath() only puts the path together. The folder is not made here, so the checker has to
    // create it before it can save.
    const QString words = settings.filePath(QStringLiteral("Spelling"));
    {
        SpellChecker checker(dictionary.options(words));
        // Unknown at first, so the later success is due to learn().
        EXPECT_FALSE(checker.isCorrect(u"zavvy"));
        checker.learn(QStringLiteral("zavvy"));
        checker.ignore(QStringLiteral("qwzx"));
        // Ignoring a word twice must still leave one line in the file, as the last check shows.
        checker.ignore(QStringLiteral("qwzx"));
        EXPECT_TRUE(checker.isCorrect(u"zavvy"));
        EXPECT_TRUE(checker.isCorrect(u"qwzx"));
    }
    // The first checker ended with its scope, so this one can know the words only from the files.
    const SpellChecker again(dictionary.options(words));
    EXPECT_EQ(misspelled(again, QStringLiteral("zavvy qwzx wrold")), QStringList{"wrold"});
    QFile ignored(words + QStringLiteral("/ignored.txt"));
    ASSERT_TRUE(ignored.open(QIODevice::ReadOnly));
    EXPECT_EQ(ignored.readAll(), QByteArray("qwzx\n"));
}

TEST(SpellChecker, WithoutADictionaryNothingIsMisspelled)
{
    QTemporaryDir empty;
    SpellChecker::Options options;
    options.language = QStringLiteral("xx_YY");
    options.dictionaryFolders = {empty.path()};
    options.learnedWordsFile.clear();
    options.ignoredWordsFile.clear();
    const SpellChecker checker(options);
    // Without a dictionary each word counts as correct, or whole texts would be marked. language()
    // still gives the name asked for, so only isAvailable() tells the difference.
    EXPECT_FALSE(checker.isAvailable());
    EXPECT_EQ(checker.language(), QStringLiteral("xx_YY"));
    EXPECT_TRUE(misspelled(checker, QStringLiteral("wrold qwzx")).isEmpty());
    EXPECT_TRUE(checker.isCorrect(u"qwzx"));
    EXPECT_TRUE(checker.suggestions(u"qwzx").isEmpty());
}

TEST(SpellChecker, TheLanguageIsTheSettingsElseTheSystemsElseEnglish)
{
    const TinyDictionary dictionary;
    const QStringList folders{dictionary.folder.path(), QStringLiteral("/usr/share/hunspell")};
    EXPECT_EQ(SpellChecker::chooseLanguage(QStringLiteral("tiny_XX"), folders), QStringLiteral("tiny_XX"));
    // No dictionary for the setting: the system's language when there is one for it, else en_US.
    const QString chosen = SpellChecker::chooseLanguage(QStringLiteral("zz_ZZ"), folders);
    EXPECT_TRUE(chosen == QLocale::system().name() || chosen == QStringLiteral("en_US")) << chosen.toStdString();
    // en_US comes back although this folder has no files for it, so a chosen language does not
    // prove that its dictionary exists. The condition covers a system locale that is itself named
    // tiny_XX.
    EXPECT_EQ(SpellChecker::chooseLanguage(QString(), {dictionary.folder.path()}), QLocale::system().name() == u"tiny_XX" ? QStringLiteral("tiny_XX") : QStringLiteral("en_US"));
}
