/*
 * Measures how well passive voice is found, using two tables of English sentences: one where each
 * sentence should be flagged and one where none should. Each sentence goes on its own through one
 * SentenceCritique built from the shipped English list and the standard language layer, and is
 * reduced to a yes or no. Both tallies are compared with percentage limits, so single misses are
 * printed but tolerated. A change to the list or the language layer can therefore move the result
 * without any change here.
 */
#include "critique/CritiqueList.h"
#include "critique/SentenceCritique.h"
#include "platform/language/NaturalLanguage.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace zav;

namespace {

// Written for this measurement: each sentence of the first table holds a passive construction
// (some with an adverb between auxiliary and participle, many with irregular participles); the
// second holds none, with the usual traps (adjectives after "was", progressive forms, active
// past tenses of the same verbs, stative participles such as "tired" or "married").
const QString passiveSentences[] = {
    u"The report was written by the committee."_qs,
    u"The windows were quickly cleaned before the guests arrived."_qs,
    u"The cake was eaten before noon."_qs,
    u"A new bridge is being built across the river."_qs,
    u"The thief was caught at the station."_qs,
    u"Mistakes were made."_qs,
    u"The letter has been sent to every member."_qs,
    u"The prize was won by a newcomer."_qs,
    u"The anthem was sung at the opening."_qs,
    u"The vase was carefully wrapped in paper."_qs,
    u"The house was sold last spring."_qs,
    u"Her car was stolen from the driveway."_qs,
    u"The rules were explained to the new players."_qs,
    u"The town was destroyed by the flood."_qs,
    u"The meeting was postponed until Friday."_qs,
    u"The documents were signed in the lawyer's office."_qs,
    u"The results will be announced tomorrow."_qs,
    u"The door was left open all night."_qs,
    u"The suspect was questioned for hours."_qs,
    u"The painting was finally restored after a decade."_qs,
    u"The old mill was converted into flats."_qs,
    u"Several trees were blown down in the storm."_qs,
    u"The instructions were clearly written on the box."_qs,
    u"Our flight was cancelled because of fog."_qs,
    u"The book was translated into nine languages."_qs,
    u"The tickets were sold out in minutes."_qs,
    u"The keys were found under the mat."_qs,
    u"The patient was seen by two doctors."_qs,
    u"The song was recorded in a single take."_qs,
    u"The ball was thrown over the fence."_qs,
    u"The children were taught to swim in the lake."_qs,
    u"The wall is painted every summer."_qs,
    u"The parcel was delivered to the wrong address."_qs,
    u"The decision was made without us."_qs,
    u"The soup was served cold."_qs,
    u"The glass was broken during the move."_qs,
    u"The road was closed for repairs."_qs,
    u"The criminals were sentenced to ten years."_qs,
    u"The bread is baked fresh every morning."_qs,
    u"The money was hidden in a shoe box."_qs,
    u"The winners were chosen by lottery."_qs,
    u"The fence was badly damaged by the wind."_qs,
    u"The speech was given by the mayor."_qs,
    u"The files were deleted by mistake."_qs,
    u"The lights are switched off at midnight."_qs,
    u"The novel was praised by the critics."_qs,
    u"The company was founded in 1921."_qs,
    u"The rooms are cleaned twice a week."_qs,
    u"The message was ignored by everyone."_qs,
    u"The village was flooded last winter."_qs,
    u"The orders were quietly changed overnight."_qs,
    u"The fish was caught in the northern lake."_qs,
    u"The students were told to wait outside."_qs,
    u"The contract was broken within a month."_qs,
    u"The error was quickly fixed by the team."_qs,
    u"The horse was ridden by a young jockey."_qs,
    u"The shirt was torn on a nail."_qs,
    u"The tower was struck by lightning."_qs,
    u"The secret was kept for years."_qs,
    u"The garden is watered by hand."_qs,
    u"The dog was bitten by a snake."_qs,
    u"The ship was sunk by a storm."_qs,
    u"The goods were shipped from the coast."_qs,
    u"The offer was rejected outright."_qs,
    u"The play was written in three weeks."_qs,
    u"The treaty was signed in Vienna."_qs,
    u"The crowd was told to stay calm."_qs,
    u"The cups were washed and dried."_qs,
    u"The tent was pitched near the stream."_qs,
    u"The laws were passed by a narrow vote."_qs,
    u"The plan was secretly approved by the board."_qs,
    u"The winner was announced at dinner."_qs,
    u"The streets were lit by gas lamps."_qs,
    u"The data were collected over two years."_qs,
    u"The bell was rung at noon."_qs,
    u"The paintings were hung in the main hall."_qs,
    u"The prisoners were freed at dawn."_qs,
    u"The package got lost in the post."_qs,
    u"He got fired after the audit."_qs,
    u"The boxes were carried upstairs."_qs,
    u"The wine was poured into tall glasses."_qs,
    u"The samples were frozen immediately."_qs,
    u"The manuscript was rediscovered in an attic."_qs,
    u"The film was shot in Morocco."_qs,
    u"The castle was built in the twelfth century."_qs,
    u"The money was spent on new books."_qs,
    u"The question was asked twice."_qs,
    u"The child was named after her grandmother."_qs,
    u"The invitation was sent by email."_qs,
    u"The rumour was spread by a neighbour."_qs,
    u"The sheep were shorn in June."_qs,
    u"The fields were sown with barley."_qs,
    u"The hero was slain in the final battle."_qs,
    u"The vote was held in secret."_qs,
    u"The walls were covered with posters."_qs,
    u"The results were quickly forgotten."_qs,
    u"The apples were picked before the frost."_qs,
    u"The fire was put out by volunteers."_qs,
    u"The battle was fought on open ground."_qs,
    u"The speech had been written by an aide."_qs,
};

// Many entries turn a sentence of the first table around with the same verb: "The tower was struck
// by lightning" there, "Lightning struck the tower" here. A participle form alone must therefore
// not be enough for a flag. Others keep an auxiliary but no passive: "has walked" is a perfect
// tense, "is getting dark" has the verb of "got fired" without a participle, and "was a trained
// nurse" has its participle inside a noun phrase. Keep such near misses when replacing entries, or
// the false flag count loses its meaning.
const QString activeSentences[] = {
    u"The committee wrote the report."_qs,
    u"She cleaned the windows before the guests arrived."_qs,
    u"We ate the cake before noon."_qs,
    u"They are building a new bridge across the river."_qs,
    u"The police caught the thief at the station."_qs,
    u"She was tired after the long walk."_qs,
    u"He was running late again."_qs,
    u"The sky was red at dusk."_qs,
    u"My brother has walked to school for years."_qs,
    u"The grove is sacred to the villagers."_qs,
    u"She was a trained nurse."_qs,
    u"They were interested in the offer."_qs,
    u"He is married to a painter."_qs,
    u"I was excited about the trip."_qs,
    u"We were worried about the exam."_qs,
    u"He used to live in Paris."_qs,
    u"She was supposed to call."_qs,
    u"The dog is happy."_qs,
    u"The meeting is on Friday."_qs,
    u"It was a cold morning."_qs,
    u"The children played in the garden."_qs,
    u"The train arrived late."_qs,
    u"He walked home in the rain."_qs,
    u"She opened the window and smiled."_qs,
    u"They talked for hours."_qs,
    u"The cat jumped onto the table."_qs,
    u"We watched the film twice."_qs,
    u"The wind howled all night."_qs,
    u"The river flooded the valley."_qs,
    u"I finished the book yesterday."_qs,
    u"She is a gifted pianist."_qs,
    u"He was at home all day."_qs,
    u"The old man was bored."_qs,
    u"The baby was asleep."_qs,
    u"They were happy with the result."_qs,
    u"I am ready to leave."_qs,
    u"The bread was fresh."_qs,
    u"Our neighbours were kind to us."_qs,
    u"The lake was calm and clear."_qs,
    u"The house was empty."_qs,
    u"He was the first to arrive."_qs,
    u"The weather was terrible."_qs,
    u"We were late for dinner."_qs,
    u"Is this seat free?"_qs,
    u"The answer was simple."_qs,
    u"The road was long and narrow."_qs,
    u"The soup is hot."_qs,
    u"The team won the match."_qs,
    u"The artist painted the wall blue."_qs,
    u"The gardener watered the roses."_qs,
    u"The mayor gave a short speech."_qs,
    u"Everyone ignored the message."_qs,
    u"The critics praised the novel."_qs,
    u"My aunt founded the company."_qs,
    u"The students waited outside."_qs,
    u"The jockey rode the horse."_qs,
    u"Lightning struck the tower."_qs,
    u"We kept the secret for years."_qs,
    u"The snake bit the dog."_qs,
    u"The storm sank the ship."_qs,
    u"She rejected the offer."_qs,
    u"He wrote the play in three weeks."_qs,
    u"They signed the treaty in Vienna."_qs,
    u"The board approved the plan."_qs,
    u"The mayor announced the winner at dinner."_qs,
    u"Gas lamps lit the streets."_qs,
    u"The volunteers put out the fire."_qs,
    u"She named the child after her grandmother."_qs,
    u"They spent the money on new books."_qs,
    u"He asked the question twice."_qs,
    u"The farmer picked the apples before the frost."_qs,
    u"We forgot the results."_qs,
    u"The armies fought on open ground."_qs,
    u"An aide wrote the speech."_qs,
    u"The prisoners escaped at dawn."_qs,
    u"The boxes stood in the hall."_qs,
    u"The wine tasted sweet."_qs,
    u"The samples looked strange."_qs,
    u"The film runs for two hours."_qs,
    u"The castle stands on a hill."_qs,
    u"She felt tired but happy."_qs,
    u"It is getting dark."_qs,
    u"He is getting better."_qs,
    u"They were singing in the kitchen."_qs,
    u"I was thinking about you."_qs,
    u"The guests were laughing loudly."_qs,
    u"She was reading a letter."_qs,
    u"We are going home."_qs,
    u"The plan is ready."_qs,
    u"He seemed worried."_qs,
    u"The soup smells wonderful."_qs,
    u"They became friends at school."_qs,
    u"The door is open."_qs,
    u"The light was on all night."_qs,
    u"The box is under the bed."_qs,
    u"The movie was exciting."_qs,
    u"The lesson was boring."_qs,
    u"Her voice was soft."_qs,
    u"The crowd was silent."_qs,
    u"The report is due on Monday."_qs,
};

// Reduces the flags of a sentence to one answer, whichever other categories are flagged as well.
// The first passive flag settles it, so "The cups were washed and dried." counts once even if it
// should get two flags. The place of the flag is not compared: a flag on the wrong words of a
// passive sentence still counts as found.
bool flagsPassive(const SentenceCritique& critique, const QString& sentence)
{
    // The range spans the whole sentence from 0, so no part is left unchecked, and no neighbouring
    // sentence can influence the answer.
    for (const auto& flag : critique.flags(sentence, {{0, sentence.size()}})) {
        if (flag.category == CritiqueCategory::passive)
            return true;
    }
    return false;
}

} // namespace

// The real language layer and the shipped English list, measured together: recall on passive
// sentences and false flags on the others.
TEST(PassiveVoiceMeasure, FindsNineInTenWithFewFalseFlags)
{
    const auto list = CritiqueList::shipped(u"en"_qs);
    // Without the list there is nothing to measure. ASSERT ends the test here, because *list is
    // read on the next line, and an EXPECT would let it go on to an empty optional.
    ASSERT_TRUE(list);
    // Built once and used for all the sentences, so both tables are measured with the same list
    // and language layer. The result can be empty, hence the check before it is dereferenced in
    // the loops.
    const auto critique = SentenceCritique::make(true, std::nullopt, *list, NaturalLanguage::standard());
    ASSERT_TRUE(critique);
    int found = 0;
    for (const QString& sentence : passiveSentences) {
        // A miss only prints its sentence and does not fail the test by itself. The printed lines
        // show which constructions were lost when the total drops below the limit.
        if (flagsPassive(*critique, sentence))
            ++found;
        else
            std::cout << "  missed: " << sentence.toStdString() << "\n";
    }
    int falseFlags = 0;
    for (const QString& sentence : activeSentences) {
        // The same question with the opposite meaning: in this table a yes is the error. Flags of
        // other categories do not count against the sentence, as flagsPassive() ignores them.
        if (flagsPassive(*critique, sentence)) {
            ++falseFlags;
            std::cout << "  false flag: " << sentence.toStdString() << "\n";
        }
    }
    // std::size() gives an unsigned count; the cast keeps the comparisons below between signed
    // ints, like found and falseFlags.
    const auto passiveCount = static_cast<int>(std::size(passiveSentences));
    const auto activeCount = static_cast<int>(std::size(activeSentences));
    // Printed before the checks, so the two figures also appear in a passing run and a slow
    // decline towards the limits can be seen.
    std::cout << "passive voice: found " << found << " of " << passiveCount << ", false flags " << falseFlags << " of " << activeCount << "\n";
    // Pins the table size. Adjacent string literals are joined by the language, so a comma lost
    // between two sentences would still compile and quietly turn them into one entry; the count
    // would then be 99. Adding or removing sentences means changing this number as well.
    EXPECT_EQ(passiveCount, 100);
    EXPECT_EQ(activeCount, 100);
    // Both sides are scaled by 100 because found / passiveCount in whole numbers would be 0 for
    // anything short of a full score. With 100 sentences the limit is found * 100 >= 9000, so 90
    // passes and 89 fails. The form stays right for other table sizes: 120 sentences would need
    // 108.
    EXPECT_GE(found * 100, 90 * passiveCount);
    // The same scaling as an upper limit: 5 false flags give 500 <= 500 and pass, 6 give 600 and
    // fail. The two limits have to be kept together, since flagging every sentence would meet the
    // first one alone.
    EXPECT_LE(falseFlags * 100, 5 * activeCount);
}
