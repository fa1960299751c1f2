/*
 * Checks spelling by combining a Hunspell dictionary with two sets of words the user has accepted.
 * The constructor picks a language, loads its dictionary, prepares converters for its encoding and
 * reads both word lists, in that order, since learned words are encoded before Hunspell gets them.
 * A check over a range of text splits it into words, drops those that should not be checked and
 * asks about the rest one at a time. Words are normalised, then encoded, on the way to Hunspell,
 * and its suggestions are decoded on the way back. Learning or ignoring a word changes the set in
 * memory first, then appends to its file.
 */
#include "platform/spelling/SpellChecker.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextStream>

#include <hunspell.hxx>

#include <cstdio>
#include <optional>

namespace zav {

namespace {

struct DictionaryFiles {
    QString aff;
    QString dic;
};

// The first folder holding both files wins; a folder with only one of the two is passed over.
std::optional<DictionaryFiles> findDictionary(const QString& language, const QStringList& folders)
{
    // An empty name would otherwise look for files called just ".aff" and ".dic".
    if (language.isEmpty())
        return std::nullopt;
    for (const QString& folder : folders) {
        const QString base = folder + u'/' + language;
        if (QFileInfo::exists(base + QStringLiteral(".aff")) && QFileInfo::exists(base + QStringLiteral(".dic")))
            return DictionaryFiles{base + QStringLiteral(".aff"), base + QStringLiteral(".dic")};
    }
    return std::nullopt;
}

// Hunspell names some encodings its own way ("ISO8859-1").
QString codecName(const std::string& dictionaryEncoding)
{
    QString name = QString::fromStdString(dictionaryEncoding).trimmed();
    static const QRegularExpression iso(QStringLiteral("^ISO8859-?(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    // "ISO8859-15" becomes "ISO-8859-15"; a name such as "UTF-8" does not match and passes through
    // unchanged.
    if (const QRegularExpressionMatch match = iso.match(name); match.hasMatch())
        name = QStringLiteral("ISO-8859-") + match.captured(1);
    return name.isEmpty() ? QStringLiteral("UTF-8") : name;
}

// Typographic apostrophes are spelled as the dictionaries spell them.
QString normalised(QStringView word)
{
    QString result = word.toString();
    result.replace(u'\u2019', u'\'');
    return result;
}

// One digit or underscore rules out the whole word, so "3rd" is not checked. A piece with no
// letter, such as a dash or an empty view, is not checked either.
bool isCheckedWord(QStringView word)
{
    bool hasLetter = false;
    for (const QChar c : word) {
        if (c.isDigit() || c == u'_')
            return false;
        hasLetter = hasLetter || c.isLetter();
    }
    return hasLetter;
}

bool isApostrophe(QChar c) { return c == u'\'' || c == u'\u2019'; }

} // namespace

SpellChecker::SpellChecker(Options options) : options_(std::move(options))
{
    language_ = chooseLanguage(options_.language, options_.dictionaryFolders);
    // The chosen language may still have no dictionary, so the search is repeated here to get the
    // paths or learn that there are none.
    if (const std::optional<DictionaryFiles> files = findDictionary(language_, options_.dictionaryFolders)) {
        hunspell_ = std::make_unique<Hunspell>(QFile::encodeName(files->aff).constData(), QFile::encodeName(files->dic).constData());
        const QString codec = codecName(hunspell_->get_dict_encoding());
        encoder_ = QStringEncoder(codec.toLatin1().constData());
        decoder_ = QStringDecoder(codec.toLatin1().constData());
        // Both converters are replaced together, so that words sent and suggestions received use
        // the same encoding.
        if (!encoder_.isValid() || !decoder_.isValid()) {
            encoder_ = QStringEncoder(QStringEncoder::Utf8);
            decoder_ = QStringDecoder(QStringDecoder::Utf8);
        }
    } else {
        std::fprintf(stderr, "zav: no spelling dictionary for %s in %s; spelling is not checked\n",
            qPrintable(language_), qPrintable(options_.dictionaryFolders.join(u':')));
    }
    // Learned words also go into Hunspell's run-time dictionary. Ignored words stay in their set
    // alone, where they match exactly, case included.
    for (const QString& word : readWordList(options_.learnedWordsFile)) {
        learned_.insert(word);
        if (hunspell_)
            hunspell_->add(encoded(word));
    }
    for (const QString& word : readWordList(options_.ignoredWordsFile))
        ignored_.insert(word);
}

// Defined here because the header only declares Hunspell, and deleting it through the unique_ptr
// needs the full type.
SpellChecker::~SpellChecker() = default;

QStringList SpellChecker::defaultDictionaryFolders()
{
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
        QStringLiteral("/usr/share/myspell/dicts")};
}

QString SpellChecker::defaultWordListFile(const QString& name)
{
    return AppPaths::configDirectory() + QStringLiteral("/Zav/Spelling/") + name;
}

// With "de_DE" set and only en_US installed, this gives "en_US" unless the system's language has a
// dictionary. With none installed it gives "de_DE" back, so the constructor's message names what
// was asked for.
QString SpellChecker::chooseLanguage(const QString& setting, const QStringList& folders)
{
    const QString system = QLocale::system().name();
    const QStringList candidates{setting, system, QStringLiteral("en_US")};
    for (const QString& candidate : candidates)
        if (findDictionary(candidate, folders))
            return candidate;
    return setting.isEmpty() ? QStringLiteral("en_US") : setting;
}

// Converting changes the encoder's state, which is why the converters are mutable and this const
// method is not for concurrent use.
std::string SpellChecker::encoded(QStringView word) const
{
    const QByteArray bytes = encoder_.encode(word);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QString SpellChecker::decoded(const std::string& word) const
{
    return decoder_.decode(QByteArrayView(word.data(), qsizetype(word.size())));
}

bool SpellChecker::isCorrect(QStringView word) const
{
    if (!hunspell_)
        return true;
    const QString plain = normalised(word);
    // Looked up in normalised form, as learn and ignore store it: a word learned with a curly
    // apostrophe also matches the straight one.
    if (ignored_.contains(plain) || learned_.contains(plain))
        return true;
    return hunspell_->spell(encoded(plain));
}

QStringList SpellChecker::suggestions(QStringView word) const
{
    QStringList result;
    if (!hunspell_)
        return result;
    for (const std::string& suggestion : hunspell_->suggest(encoded(normalised(word))))
        result << decoded(suggestion);
    return result;
}

void SpellChecker::learn(const QString& word)
{
    const QString plain = normalised(word);
    // A word already learned stops here, so it is not appended to the file twice.
    if (!learned_.insert(plain).second)
        return;
    if (hunspell_)
        hunspell_->add(encoded(plain));
    // If the write fails, the word is still accepted for the rest of this run.
    appendToWordList(options_.learnedWordsFile, plain);
}

void SpellChecker::ignore(const QString& word)
{
    const QString plain = normalised(word);
    if (ignored_.insert(plain).second)
        appendToWordList(options_.ignoredWordsFile, plain);
}

std::vector<TextRange> SpellChecker::misspelledWords(QStringView text, TextRange range) const
{
    std::vector<TextRange> found;
    if (!hunspell_ || range.length <= 0)
        return found;
    // The range must lie within the text. Offsets below count from the start of this part.
    const QStringView part = text.sliced(range.location, range.length);
    // Addresses are left alone, as a whole: their pieces are no words.
    static const QRegularExpression address(
        QStringLiteral("(?:\\b[a-z][a-z0-9+.-]*://|\\bwww\\.|\\bmailto:)\\S+|[^\\s@]+@[^\\s@]+\\.\\S+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    std::vector<TextRange> skipped;
    const QString partText = part.toString();
    for (QRegularExpressionMatchIterator it = address.globalMatch(partText); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        skipped.push_back({match.capturedStart(), match.capturedLength()});
    }
    // Addresses and words both come in text order, so one iterator moving forward is enough.
    auto skip = skipped.begin();

    QTextBoundaryFinder words(QTextBoundaryFinder::Word, part.data(), part.size());
    qsizetype start = 0;
    for (qsizetype end = words.toNextBoundary(); end != -1; start = end, end = words.toNextBoundary()) {
        // Boundaries also fall after spaces and punctuation. In "a b" they are 1, 2 and 3: only 1
        // and 3 end a word, and skipping 2 still moves the start there, giving the second word as
        // 2 to 3.
        if (!(words.boundaryReasons() & QTextBoundaryFinder::EndOfItem))
            continue;
        qsizetype wordStart = start;
        qsizetype wordEnd = end;
        // Quotes around a word are no part of it, while an apostrophe inside, as in "don't",
        // stays. A piece made only of apostrophes shrinks to nothing and is then dropped.
        while (wordStart < wordEnd && isApostrophe(part[wordStart]))
            ++wordStart;
        while (wordEnd > wordStart && isApostrophe(part[wordEnd - 1]))
            --wordEnd;
        const QStringView word = part.sliced(wordStart, wordEnd - wordStart);
        if (!isCheckedWord(word))
            continue;
        while (skip != skipped.end() && skip->end() <= wordStart)
            ++skip;
        // The address ends after the word starts; if it also starts before the word ends, the two
        // overlap.
        if (skip != skipped.end() && skip->location < wordEnd)
            continue;
        // Moved back to the whole text's offsets: in a range starting at 10, a word at 3 to 7 is
        // reported at 13 with length 4.
        if (!isCorrect(word))
            found.push_back({range.location + wordStart, wordEnd - wordStart});
    }
    return found;
}

// A file that cannot be opened, such as one not created yet, reads as an empty list.
QStringList SpellChecker::readWordList(const QString& path)
{
    QStringList words;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return words;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            words << line;
    }
    return words;
}

void SpellChecker::appendToWordList(const QString& path, const QString& word)
{
    if (path.isEmpty())
        return;
    // Opening a file for writing does not create its folder, so that comes first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        std::fprintf(stderr, "zav: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return;
    }
    file.write((word + u'\n').toUtf8());
}

} // namespace zav
