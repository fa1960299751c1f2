/*
 * Checks that a text storage tells its observers what a batch of edits replaced, precisely enough
 * to undo it: an observer takes the new text and the report, puts the old characters back and must
 * arrive at the text from before the batch. Edits between beginEditing and endEditing arrive as
 * one notification, and the report can be read only while observers are being told. Fixed cases,
 * random batches and an observer that edits in its turn exercise how reports merge and nest.
 */
#include "platform/text/BasicTextStorage.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <functional>
#include <vector>

namespace zav {
namespace {

// The old text an observer rebuilds from the new one and the report of what was replaced.
QString oldTextFromReport(const QString& now, const TextStorage::ReplacedCharacters& replaced)
{
    // The range counts in the new text, while the characters are the old ones. For "hello, world",
    // a report of {5, 1} with empty text takes the comma out and gives "hello world".
    QString old = now;
    old.replace(replaced.range.location, replaced.range.length, replaced.text);
    return old;
}

struct ReplacedBatchCase {
    const char* name;
    QString text;
    std::function<void(TextStorage&)> batch;
    bool reportsCharacters;
};

TEST(TextStorageReplacedCharacters, TellsObserversWhatTheBatchReplaced)
{
    const TextAttributes bold = [] {
        TextAttributes a;
        a.underlineStyle = LineStyle::single;
        return a;
    }();
    const ReplacedBatchCase cases[] = {
        {"typed character", "hello world", [](TextStorage& s) { s.replaceCharacters({5, 0}, QStringLiteral(",")); }, true},
        {"deletion", "hello world", [](TextStorage& s) { s.replaceCharacters({0, 6}, QString()); }, true},
        {"two apart, later first", "abcdefghij",
            [](TextStorage& s) {
                // After both edits the text is "adefghXYj". One range has to span them, untouched
                // middle included: {1, 7} in the new text, standing for the old "bcdefghi".
                s.replaceCharacters({8, 1}, QStringLiteral("XY"));
                s.replaceCharacters({1, 2}, QString());
            },
            true},
        {"second inside the first's insertion", "abcdef",
            [](TextStorage& s) {
                // The second edit falls on "23", which the batch itself inserted, leaving
                // "ab1z4cdef". Those digits were never in the old text, so they must not turn up
                // as replaced characters.
                s.replaceCharacters({2, 0}, QStringLiteral("1234"));
                s.replaceCharacters({3, 2}, QStringLiteral("z"));
            },
            true},
        {"second reaching over both sides", "abcdefgh",
            [](TextStorage& s) {
                // The second range counts in "abc--efgh" and swallows the dashes, leaving "a.h".
                // The old text to give back is "bcdefg", with the "d" from the first edit.
                s.replaceCharacters({3, 1}, QStringLiteral("--"));
                s.replaceCharacters({1, 7}, QStringLiteral("."));
            },
            true},
        {"attributes around a typed character", "abcdef",
            [&](TextStorage& s) {
                s.addAttributes({0, 6}, bold);
                s.replaceCharacters({3, 0}, QStringLiteral("!"));
                s.addAttributes({0, 7}, bold);
            },
            true},
        {"attributes only", "abcdef", [&](TextStorage& s) { s.addAttributes({1, 2}, bold); }, false},
        {"range past the end", "abc", [](TextStorage& s) { s.replaceCharacters({2, 10}, QStringLiteral("Z")); }, true},
    };
    for (const ReplacedBatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        BasicTextStorage storage{AttributedString(c.text)};
        std::vector<std::optional<TextStorage::ReplacedCharacters>> seen;
        std::vector<QString> texts;
        const ObserverHandle handle = storage.observeEdits([&](const TextStorageEdit&) {
            seen.push_back(storage.replacedCharacters());
            texts.push_back(storage.string());
        });
        storage.beginEditing();
        c.batch(storage);
        storage.endEditing();
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].has_value(), c.reportsCharacters);
        EXPECT_FALSE(storage.replacedCharacters()) << "told only while observers are told";
        if (!c.reportsCharacters)
            continue;
        EXPECT_EQ(oldTextFromReport(texts[0], *seen[0]), c.text);
    }
}

// Random batches of edits: the old text rebuilt from every report is the text before the batch.
TEST(TextStorageReplacedCharacters, RandomBatchesRebuildTheOldText)
{
    QRandomGenerator random(61);
    const QString alphabet = QStringLiteral("ab\n\r x");
    BasicTextStorage storage{AttributedString(QStringLiteral("The quick brown fox\njumps over\n\nthe dog."))};
    QString before;
    std::optional<QString> rebuilt;
    const ObserverHandle handle = storage.observeEdits([&](const TextStorageEdit& edit) {
        // A failed ASSERT leaves only this lambda, not the test. The rebuilt text then stays
        // empty, and the check after endEditing stops the run.
        ASSERT_TRUE(storage.replacedCharacters());
        const TextStorage::ReplacedCharacters& replaced = *storage.replacedCharacters();
        // The report lies within the edit's range.
        EXPECT_GE(replaced.range.location, edit.range.location);
        EXPECT_LE(replaced.range.end(), edit.range.end());
        rebuilt = oldTextFromReport(storage.string(), replaced);
    });
    for (int step = 0; step < 400; ++step) {
        before = storage.string();
        rebuilt.reset();
        storage.beginEditing();
        const int edits = 1 + random.bounded(4);
        for (int k = 0; k < edits; ++k) {
            const qsizetype length = storage.length();
            const qsizetype location = random.bounded(int(length) + 1);
            // The upper bound is exclusive, hence the added one. With 10 characters and location
            // 8, 0 to 2 are removed; at location 10 the edit can only insert.
            const qsizetype removed = random.bounded(int(std::min<qsizetype>(length - location, 5)) + 1);
            QString inserted;
            for (int i = random.bounded(4); i > 0; --i)
                inserted += alphabet[random.bounded(int(alphabet.size()))];
            storage.replaceCharacters({location, removed}, inserted);
        }
        storage.endEditing();
        ASSERT_TRUE(rebuilt) << "step " << step;
        ASSERT_EQ(*rebuilt, before) << "step " << step;
    }
}

// An observer that edits while it is told of an edit: the next observer is still told what the
// first edit replaced.
TEST(TextStorageReplacedCharacters, AnObserversOwnEditLeavesTheOuterReport)
{
    BasicTextStorage storage{AttributedString(QStringLiteral("abc"))};
    // The observer's own edit calls it again, so without this flag it would go on editing without
    // end.
    bool nested = false;
    const ObserverHandle first = storage.observeEdits([&](const TextStorageEdit&) {
        if (nested)
            return;
        nested = true;
        // By now the text is "axyz", so this replaces the "a" while the outer notification is
        // still under way.
        storage.replaceCharacters({0, 1}, QStringLiteral("Q"));
    });
    std::vector<QString> replacedTexts;
    const ObserverHandle second = storage.observeEdits([&](const TextStorageEdit&) {
        replacedTexts.push_back(storage.replacedCharacters() ? storage.replacedCharacters()->text : QStringLiteral("none"));
    });
    storage.replaceCharacters({1, 2}, QStringLiteral("xyz"));
    // The nested edit is told first (it replaced "a"), then the outer one ("bc").
    EXPECT_EQ(replacedTexts, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("bc")}));
}

} // namespace
} // namespace zav
