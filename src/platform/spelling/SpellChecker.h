#pragma once

// The spelling service behind the text view: Hunspell with one dictionary, the user's learned
// words and the words they chose to ignore. Made once per editor window and shared with its text
// view; a missing dictionary leaves a checker that finds nothing wrong (and says so once on
// stderr). Main thread only.

#include "platform/TextRange.h"

#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <set>
#include <vector>

class Hunspell;

namespace zav {

class SpellChecker {
public:
    struct Options {
        // Empty: the system locale's language when a dictionary for it exists, else en_US.
        QString language;
        // Where <language>.aff and <language>.dic are looked for, in order.
        QStringList dictionaryFolders = defaultDictionaryFolders();
        // The learned words and the ignored words, one a line; empty: kept for this run only.
        QString learnedWordsFile = defaultWordListFile(QStringLiteral("LearnedWords.txt"));
        QString ignoredWordsFile = defaultWordListFile(QStringLiteral("IgnoredWords.txt"));
    };

    explicit SpellChecker(Options options);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // A dictionary was found and read.
    bool isAvailable() const { return hunspell_ != nullptr; }
    // The language of the dictionary in use ("en_US"); the one asked for when none was found.
    const QString& language() const { return language_; }

    bool isCorrect(QStringView word) const;
    // Hunspell's suggestions, best first; none without a dictionary.
    QStringList suggestions(QStringView word) const;
    // Adds the word to the user's dictionary, written to the learned-words file.
    void learn(const QString& word);
    // Accepts the word from now on, written to the ignored-words file.
    void ignore(const QString& word);

    // The words of `range` in `text` that are misspelled. Words are found by Unicode's word
    // boundaries; words with digits or underscores, and web and mail addresses, are not checked.
    // `range` should start and end between words.
    std::vector<TextRange> misspelledWords(QStringView text, TextRange range) const;

    static QStringList defaultDictionaryFolders();
    // A file in the settings folder's "Spelling" folder.
    static QString defaultWordListFile(const QString& name);
    // The language a checker made with `setting` uses: the setting, else the system locale's
    // language, else en_US, each only when a dictionary for it is in `folders`.
    static QString chooseLanguage(const QString& setting, const QStringList& folders);

private:
    std::string encoded(QStringView word) const;
    QString decoded(const std::string& word) const;
    static QStringList readWordList(const QString& path);
    static void appendToWordList(const QString& path, const QString& word);

    QString language_;
    Options options_;
    std::unique_ptr<Hunspell> hunspell_;
    mutable QStringEncoder encoder_;
    mutable QStringDecoder decoder_;
    std::set<QString> ignored_;
    std::set<QString> learned_;
};

} // namespace zav
