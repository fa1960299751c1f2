/*
 * Exercises the critique checker with no window and no real language tools. Fixture builds a
 * checker over a small inline list and counting fakes, Document cuts a text into the paragraph and
 * prose ranges that a check takes, and marks turns the resulting flags into short strings. Several
 * tests check a text, change the text, the setup or the caret, and check again on the same
 * checker, because the state it keeps between checks is what they test: cached groups, engines,
 * overrules and the typed word. The counters in the fakes and the fixture show which work was done
 * again.
 */
#include "critique/CritiqueChecker.h"

#include "CritiqueFakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace zav;

namespace {

// The phrase hits expected below come from this list alone. The auxiliary and the participle are
// what make "was written" a passive once that category is switched on.
const char* listJson = R"({"language": "en",
    "categories": {"filler": ["really", "very"], "clutter": ["in order to"], "hedge": ["perhaps"]},
    "auxiliaries": ["was"], "participles": ["written"]})";

// The callbacks handed to the checker capture this object, so it must stay in place and outlive
// the checker; a test declares it first so that it is destroyed last. The fakes are shared
// pointers, which lets a test read their counters while the checker uses them.
struct Fixture {
    std::shared_ptr<fakes::TableTagger> tagger = std::make_shared<fakes::TableTagger>(QHash<QString, LexicalClass>{{u"written"_qs, LexicalClasses::verb}});
    std::shared_ptr<fakes::PeriodSentences> sentences = std::make_shared<fakes::PeriodSentences>();
    std::shared_ptr<fakes::FixedRecognizer> recognizer = std::make_shared<fakes::FixedRecognizer>(LanguageHypothesis{u"en"_qs, 0.99});
    int listCalls = 0;
    int settled = 0;

    // The default set leaves out passive and longSentence, the two categories that need sentence
    // work. 20 is the number of words a sentence may have before it counts as long.
    CritiqueSetup setup(std::set<CritiqueCategory> categories = {CritiqueCategory::filler, CritiqueCategory::clutter, CritiqueCategory::hedge}) const
    {
        return {std::move(categories), {}, {}, 20, false};
    }

    std::unique_ptr<CritiqueChecker> make(const CritiqueSetup& setup, double quietDelay = 0.01)
    {
        return std::make_unique<CritiqueChecker>(
            setup,
            [this](const QString& language) -> std::optional<CritiqueList> {
                // Counted before the language is looked at, so asking for a language that has no
                // list counts too.
                ++listCalls;
                if (language != u"en")
                    return std::nullopt;
                // std::get throws if decode did not yield a list, so broken JSON fails the test
                // instead of looking like a language without a list.
                return std::get<CritiqueList>(CritiqueList::decode(listJson));
            },
            quietDelay, [this] { ++settled; }, NaturalLanguage{recognizer, sentences, tagger});
    }
};

// Every line is one paragraph and all of it is prose.
struct Document {
    QString text;
    std::vector<TextRange> prose;
    std::vector<TextRange> paragraphs;

    explicit Document(QString value) : text(std::move(value))
    {
        qsizetype start = 0;
        while (start < text.size()) {
            // The range takes in the line feed, so the next start lies beyond it. The loop ends
            // only because each range moves start forward.
            const TextRange paragraph = CritiqueChecker::paragraphRange(text, start);
            paragraphs.push_back(paragraph);
            qsizetype end = paragraph.end();
            // Takes the line ending off the prose: "ab\n" gives the paragraph {0, 3} and the prose
            // {0, 2}. A blank line shrinks to nothing and so gets a paragraph but no prose range.
            while (end > paragraph.location && (text[end - 1] == u'\n' || text[end - 1] == u'\r'))
                --end;
            if (end > paragraph.location)
                prose.push_back({paragraph.location, end - paragraph.location});
            start = paragraph.end();
        }
    }
};

// The position keeps equal words apart: "really@7" and "really@28" are the same word in two
// paragraphs.
QStringList marks(CritiqueChecker& checker, const Document& document)
{
    QStringList result;
    for (const auto& flag : checker.check(document.text, document.prose, document.paragraphs))
        result.append(u"%1@%2"_qs.arg(document.text.mid(flag.range.location, flag.range.length)).arg(flag.range.location));
    return result;
}

// Gives up after two seconds without failing, so the caller has to assert the outcome itself. A
// plain sleep would not do, as timers are delivered only while events are processed.
void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(CritiqueChecker, IdenticalParagraphsShareOneCacheEntryAndEditsRecomputeOnlyTheirParagraph)
{
    Fixture fixture;
    auto checker = fixture.make(fixture.setup());
    Document document(u"It was really good.\n\nIt was really good.\n\nPerhaps not.\n"_qs);
    // The second sentence starts at 21, after 19 characters and two line feeds, so the one cached
    // result has to be placed at 0 + 7 and at 21 + 7.
    EXPECT_EQ(marks(*checker, document), (QStringList{u"really@7"_qs, u"really@28"_qs, u"Perhaps@42"_qs}));
    EXPECT_EQ(checker->cache().size(), 2u) << "two equal lines, one entry";

    // Text inserted above moves the flags without re-matching: the paragraph keys are unchanged.
    const int recognitions = fixture.recognizer->calls;
    Document moved(u"New line here.\n\n"_qs + document.text);
    // The text put in front is 16 units long, so 7, 28 and 42 become 23, 44 and 58.
    EXPECT_EQ(marks(*checker, moved), (QStringList{u"really@23"_qs, u"really@44"_qs, u"Perhaps@58"_qs}));
    EXPECT_EQ(fixture.recognizer->calls, recognitions + 1) << "only the new paragraph was examined";
    EXPECT_EQ(checker->cache().size(), 3u) << "the cache holds exactly the groups of the last check";
}

TEST(CritiqueChecker, GroupsProseAcrossEmphasisButNotAcrossPunctuationOrBlankLines)
{
    const QString text = u"in **order** to\nin order, to\n"_qs;
    // The ranges come in unsorted, and {99, 4} lies beyond the 29 units of the text. The groups
    // come back in text order without the stray range.
    const auto groups = CritiqueChecker::proseGroups({{26, 2}, {0, 2}, {5, 5}, {13, 2}, {16, 8}, {99, 4}}, text);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].ranges, (std::vector<TextRange>{{0, 2}, {5, 5}, {13, 2}, {16, 8}})) << "markup and one line feed join";
    // The paragraph of a group covers the lines its ranges touch: both lines here, but only the
    // second, {16, 13}, for the lone "to" after the comma.
    EXPECT_EQ(groups[0].paragraph, (TextRange{0, 29}));
    EXPECT_EQ(groups[1].ranges, (std::vector<TextRange>{{26, 2}})) << "a comma does not";
    EXPECT_EQ(groups[1].paragraph, (TextRange{16, 13}));
    EXPECT_EQ(CritiqueChecker::proseGroups({{0, 2}, {4, 2}}, u"ab\n\ncd"_qs).size(), 2u) << "nor does a blank line";

    Fixture fixture;
    auto checker = fixture.make(fixture.setup());
    EXPECT_EQ(marks(*checker, Document(u"We did it in **order**\nto win."_qs)).size(), 1u) << "one line feed joins a group across lines";
    const QString twoLines = u"We did it in order\nto win."_qs;
    // The prose is split at the line feed. The phrase starts at 10 in the first range and ends at
    // 21 in the second, so a single flag of length 11 has to span both.
    const auto flags = checker->check(twoLines, {{0, 18}, {19, 7}}, {{0, 19}, {19, 7}});
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].range, (TextRange{10, 11}));
}

TEST(CritiqueChecker, HidesFlagsOnTheTypedWordUntilTypingSettles)
{
    Fixture fixture;
    fixture.setup();
    auto checker = fixture.make(fixture.setup({CritiqueCategory::filler, CritiqueCategory::longSentence}), 0.05);
    // 21 single letters and "really" make 22 words, more than the 20 allowed, so the text earns a
    // long-sentence flag as well as a filler flag.
    const QString longSentence = u"a b c d e f g h i j k l m n o p q r s t u really."_qs;
    Document document(longSentence);
    const qsizetype inWord = longSentence.indexOf(u"really") + 3;

    checker->noteTyping({inWord, 0}, document.text);
    // The caret is at 45, inside the word that starts at 42; the whole word is taken, not just the
    // part before the caret.
    ASSERT_EQ(checker->typedWord(), (TextRange{inWord - 3, 6}));
    const auto hidden = checker->check(document.text, document.prose, document.paragraphs);
    ASSERT_EQ(hidden.size(), 1u) << "the long-sentence flag over the typed word stays";
    EXPECT_EQ(hidden[0].category, CritiqueCategory::longSentence);

    checker->caretMoved({inWord + 3, 0}, document.text);
    EXPECT_TRUE(checker->typedWord()) << "the other end of the same word keeps it";
    checker->caretMoved({0, 0}, document.text);
    EXPECT_FALSE(checker->typedWord());
    EXPECT_EQ(fixture.settled, 0) << "moving away does not settle";

    // The move to 0 has cleared the word, so it is set again here; otherwise the selection in the
    // next call would have nothing to clear.
    checker->noteTyping({inWord, 0}, document.text);
    checker->noteTyping({inWord, 2}, document.text);
    EXPECT_FALSE(checker->typedWord()) << "a selection clears the typed word at once";

    checker->noteTyping({inWord, 0}, document.text);
    waitFor([&] { return fixture.settled > 0; });
    // Only the last keystroke settles. The earlier ones lost their word to a caret move or a
    // selection and must not add to the count.
    EXPECT_EQ(fixture.settled, 1);
    EXPECT_FALSE(checker->typedWord());
    EXPECT_EQ(checker->check(document.text, document.prose, document.paragraphs).size(), 2u);
}

TEST(CritiqueChecker, OverrulesHoldUntilTheParagraphChanges)
{
    Fixture fixture;
    auto checker = fixture.make(fixture.setup());
    Document document(u"It was really good.\n\nIt was really good.\n\nVery."_qs);
    const auto flags = checker->check(document.text, document.prose, document.paragraphs);
    // An overrule is made from a flag and the text it was found in, and it holds by the content of
    // the paragraph, not by its position.
    const auto overrule = CritiqueChecker::overruleFor(flags[0], document.text);
    ASSERT_TRUE(overrule);
    checker->overrule(*overrule);
    EXPECT_EQ(marks(*checker, document), (QStringList{u"Very@42"_qs})) << "it applies to every equal paragraph";
    EXPECT_EQ(marks(*checker, Document(u"It was really good.\n\nIt was really good.\n\nVery!"_qs)), (QStringList{u"Very@42"_qs})) << "an edit elsewhere keeps it";
    // The first paragraph now ends in another character, so its flag returns, while the unchanged
    // second one stays quiet at 28.
    EXPECT_EQ(marks(*checker, Document(u"It was really good!\n\nIt was really good.\n\nVery."_qs)), (QStringList{u"really@7"_qs, u"Very@42"_qs}));
    // The text has 47 units, so a flag at 60 has no paragraph to tie an overrule to.
    EXPECT_FALSE(CritiqueChecker::overruleFor(CritiqueFlag{{60, 3}, CritiqueCategory::filler, u"x"_qs, 0}, document.text));
}

TEST(CritiqueChecker, SetupChangesRebuildEnginesAndSentenceWorkOnlyWhenEnabled)
{
    Fixture fixture;
    auto checker = fixture.make(fixture.setup());
    Document document(u"The letter was written by a very tired clerk in order to please.\nPerhaps."_qs);
    // The three are "very", "in order to" and "Perhaps"; the passive is there too but not asked
    // for.
    EXPECT_EQ(marks(*checker, document).size(), 3u);
    EXPECT_EQ(fixture.tagger->calls, 0);
    EXPECT_EQ(fixture.sentences->calls, 0) << "no passive or long-sentence check, no sentence work";

    checker->setSetup(fixture.setup());
    EXPECT_EQ(checker->engines().size(), 1u) << "an equal setup keeps the engines";
    EXPECT_FALSE(checker->cache().empty());

    CritiqueSetup longer = fixture.setup({CritiqueCategory::filler, CritiqueCategory::passive, CritiqueCategory::longSentence});
    longer.longSentenceWords = 5;
    checker->setSetup(longer);
    // A changed setup empties both at once, and they fill again during the next check.
    EXPECT_TRUE(checker->engines().empty());
    EXPECT_TRUE(checker->cache().empty());
    const auto flags = checker->check(document.text, document.prose, document.paragraphs);
    QStringList categories;
    for (const auto& flag : flags)
        categories.append(CritiqueCategoryValues::rawValue(flag.category));
    // Clutter and hedge are off in this setup, so "in order to" and "Perhaps" are no longer
    // flagged.
    EXPECT_EQ(categories, (QStringList{u"longSentence"_qs, u"passive"_qs, u"filler"_qs})) << "sorted, a long sentence ahead at its start";
    EXPECT_EQ(flags[0].words, 13);

    longer.longSentenceWords = 20;
    longer.ignored = QStringList{u"very"_qs};
    checker->setSetup(longer);
    // The 13 words are now within the limit of 20 and "very" is ignored, which leaves the passive
    // alone.
    EXPECT_EQ(marks(*checker, document), (QStringList{u"was written@11"_qs}));
}

TEST(CritiqueChecker, RecognisesTheLanguageOnlyWhenTheTextCanTell)
{
    Fixture fixture;
    // Replaced before make, which hands the current pointer to the checker. The swap further down
    // therefore leaves this checker with its French answer.
    fixture.recognizer = std::make_shared<fakes::FixedRecognizer>(LanguageHypothesis{u"fr"_qs, 0.95});
    auto checker = fixture.make(fixture.setup());
    struct Case {
        QString text;
        QString language;
    };
    // The last two texts are both 16 units long, so it is the third word that lets the
    // recognizer's answer count.
    const Case cases[] = {
        {u"short one"_qs, u"en"_qs},
        {u"two wordsbutlong"_qs, u"en"_qs},
        {u"three words here"_qs, u"fr"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checker->language(c.text, {0, c.text.size()}), c.language) << c.text.toStdString();
    fixture.recognizer = std::make_shared<fakes::FixedRecognizer>(LanguageHypothesis{u"fr"_qs, 0.79});
    auto unsure = fixture.make(fixture.setup());
    // A confidence of 0.79 is too low to be believed, where 0.95 was enough above.
    EXPECT_EQ(unsure->language(u"three words here"_qs, {0, 16}), u"en"_qs);

    // A language without a list has no engine, remembered until the setup changes.
    Document document(u"This is really French text."_qs);
    EXPECT_TRUE(marks(*checker, document).isEmpty());
    const int calls = fixture.listCalls;
    marks(*checker, Document(u"Other really French text here."_qs));
    EXPECT_EQ(fixture.listCalls, calls);
}

TEST(CritiqueChecker, FindsTheWordAtTheCaret)
{
    const QString text = u"don\u2019t stop 😀x"_qs;
    struct Case {
        qsizetype location;
        std::optional<TextRange> word;
    };
    // A caret right behind a word still belongs to it, as at 5 and 10. The emoji takes units 11
    // and 12, so 12 falls inside its surrogate pair and "x" is at 13. The text ends at 14, which
    // puts 15 outside.
    const Case cases[] = {{0, TextRange{0, 5}}, {5, TextRange{0, 5}}, {3, TextRange{0, 5}}, {6, TextRange{6, 4}}, {10, TextRange{6, 4}},
                          {13, TextRange{13, 1}}, {12, std::nullopt}, {-1, std::nullopt}, {15, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(CritiqueChecker::wordRange(c.location, text), c.word) << c.location;
}
