#include "EditTestSupport.h"

#include "editor/text/editing/AutoPair.h"
#include "editor/text/editing/CodeFenceIndex.h"
#include "editor/text/editing/MarkdownFormatting.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace zav;
using zav::test::u8;
using namespace zav::MarkdownFormatting;

TEST(CodeFenceIndex, ScansClosedAndUnclosedBlocks)
{
    struct Case {
        const char* text;
        std::vector<CodeFence> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"plain\ntext\n", {}},
        {"```js\nx\n```\n", {{{0, 12}, {3, 2}, {6, 2}, "js"}}},
        {"a\n```\n```", {{{2, 7}, {5, 0}, {6, 0}, ""}}},
        {"```Rust Extra\nx", {{{0, 15}, {3, 10}, {14, 1}, "rust"}}},
        {"```   \nx\n", {{{0, 9}, {3, 3}, {7, 2}, ""}}},
        {"````\n```\n````\n", {{{0, 14}, {4, 0}, {5, 4}, ""}}},
        {"~~~\n```\n~~~", {{{0, 11}, {3, 0}, {4, 4}, ""}}},
        {"```a`b\nx\n```", {{{9, 3}, {12, 0}, {12, 0}, ""}}},
        {"```\n\tx\n\t```\n   ```  \ny", {{{0, 21}, {3, 0}, {4, 8}, ""}}},
        {"```\r\nx\r\n```\r\n", {{{0, 13}, {3, 0}, {5, 3}, ""}}},
        {"    ```\nx", {}},
        {"```", {{{0, 3}, {3, 0}, {3, 0}, ""}}},
        {"```a\n```\n```b\ny", {{{0, 9}, {3, 1}, {5, 0}, "a"}, {{9, 6}, {12, 1}, {14, 1}, "b"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codeFences(u8(c.text)), c.expected) << c.text;
}

TEST(CodeFenceIndex, FenceLanguageSplitsAtSpacesOnlyUnlikeTheHighlighterRule)
{
    // The fence index cuts the language at spaces; a tab stays inside the word...
    const auto fences = codeFences(u8("```rust\tedition\nlet r = &x;\n```\n"));
    ASSERT_EQ(fences.size(), 1u);
    EXPECT_EQ(fences[0].language, u8("rust\tedition"));
    // ...while the language rule shared with the highlighter splits at any white space, so
    // auto-pairing still sees a Rust block and keeps the apostrophe after "&" single.
    const QString text = u8("let r = &");
    EXPECT_FALSE(AutoPair::allowsApostrophe(text, text.size(), fences[0].language));
    EXPECT_TRUE(AutoPair::allowsApostrophe(text, text.size(), u8("rustedition")));
}

TEST(CodeFenceIndex, LookupsAtPositions)
{
    const QString text = u8("a\n```\nxy\n```\nb\n~~~\nz");
    // "a\n" 0-1, "```\n" 2-5, "xy\n" 6-8, "```\n" 9-12, "b\n" 13-14, "~~~\n" 15-18, "z" 19
    const auto fences = codeFences(text);
    ASSERT_EQ(fences.size(), 2u);
    struct Case {
        qsizetype location;
        int fenceIndex; // -1: none
        bool inCode;
    };
    const Case cases[] = {
        {0, -1, false}, {2, 0, false}, {5, 0, false}, {6, 0, true},   {8, 0, true},   {9, 0, false},
        {12, 0, false}, {13, -1, false}, {15, 1, false}, {19, 1, true}, {20, 1, true}, {21, -1, false},
    };
    for (const auto& c : cases) {
        const auto fence = codeFence(text, c.location);
        EXPECT_EQ(fence, c.fenceIndex < 0 ? std::nullopt : std::optional(fences[size_t(c.fenceIndex)])) << c.location;
        EXPECT_EQ(codeFence(text, c.location, &fences), fence) << c.location;
        EXPECT_EQ(isInCodeFence(text, c.location), c.inCode) << c.location;
    }
    EXPECT_FALSE(codeFence(text, -1));
    EXPECT_FALSE(isInCodeFence(text, -1));
}

TEST(CodeFenceIndex, UpdateCarriesTheListThroughEditsAwayFromFenceLines)
{
    const QString before = u8("a\n```js\nx\n```\nb\n```\ny\n```\n");
    const auto fences = codeFences(before);
    ASSERT_EQ(fences.size(), 2u);
    const auto edited = [&](qsizetype start, qsizetype removed, const char* inserted) {
        QString after = before;
        after.replace(start, removed, u8(inserted));
        const qsizetype insertedLength = u8(inserted).size();
        return std::pair(after, updateCodeFences(fences, start, start + removed, start + insertedLength, after));
    };
    // Typing inside the first block's content lengthens it and moves the second.
    {
        const auto [after, updated] = edited(9, 0, "abc");
        ASSERT_TRUE(updated);
        EXPECT_EQ(*updated, codeFences(after));
        EXPECT_EQ((*updated)[0].contentRange.length, fences[0].contentRange.length + 3);
        EXPECT_EQ((*updated)[1].range.location, fences[1].range.location + 3);
    }
    // Typing before every block shifts them all; typing between them keeps the first.
    for (const auto& [start, removed, inserted] : {std::tuple{0, 1, "long line"}, std::tuple{14, 1, "c\nd"}}) {
        const auto [after, updated] = edited(start, removed, inserted);
        ASSERT_TRUE(updated) << start;
        EXPECT_EQ(*updated, codeFences(after)) << start;
    }
    // Editing a fence line, or typing a fence run anywhere, asks for a rescan.
    EXPECT_FALSE(edited(3, 2, "py").second);
    EXPECT_FALSE(edited(15, 0, "```").second);
    EXPECT_FALSE(edited(15, 0, "~~~").second);
    EXPECT_FALSE(edited(10, 1, "").second); // joins the content with the closing line
    // Bad arguments never give a list.
    EXPECT_FALSE(updateCodeFences(fences, -1, 0, 0, before));
    EXPECT_FALSE(updateCodeFences(fences, 5, 5, 4, before));
    EXPECT_FALSE(updateCodeFences(fences, 5, 5, before.size() + 1, before));
}

TEST(CodeFenceIndex, AnyEditInsideAFinalUnclosedBlockAsksForARescan)
{
    const QString before = u8("a\n```\nopen\nblock");
    const auto fences = codeFences(before);
    QString after = before;
    after.insert(8, u8("x"));
    EXPECT_FALSE(updateCodeFences(fences, 8, 8, 9, after));
    // An edit above it is carried.
    after = before;
    after.insert(0, u8("zz"));
    const auto updated = updateCodeFences(fences, 0, 0, 2, after);
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated, codeFences(after));
}

TEST(CodeFenceIndex, UpdatedListAlwaysEqualsAFreshScan)
{
    const QStringList lines{"```", "```js", "~~~", "````", "   ```", "    ```", "code", "", "x ``` y", "` `", "~~", "\t```", "```a`b"};
    const QStringList insertions{"a", "\n", "`", "~", "``", "\n\n", "x\ny", "```", " ", "\r\n", "z\u00e9"};
    std::mt19937 random(20261216);
    const auto pick = [&](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    int carried = 0;
    for (int round = 0; round < 400; ++round) {
        QString text;
        const qsizetype lineCount = 1 + pick(12);
        for (qsizetype i = 0; i < lineCount; ++i)
            text += lines[pick(lines.size())] + (pick(6) == 0 ? "\r\n" : "\n");
        if (pick(3) == 0)
            text.chop(1);
        auto fences = codeFences(text);
        for (int step = 0; step < 25; ++step) {
            const qsizetype start = pick(text.size() + 1);
            const qsizetype removed = std::min(pick(4), text.size() - start);
            const QString inserted = pick(3) == 0 ? QString() : insertions[pick(insertions.size())];
            QString after = text;
            after.replace(start, removed, inserted);
            const auto updated = updateCodeFences(fences, start, start + removed, start + inserted.size(), after);
            const auto fresh = codeFences(after);
            if (updated) {
                ++carried;
                ASSERT_EQ(*updated, fresh) << "text: " << text.toStdString() << " edit at " << start << " removing " << removed
                                           << " inserting " << inserted.toStdString();
            }
            text = after;
            fences = fresh;
        }
    }
    // Most random edits stay clear of fence lines; the property must have been exercised.
    EXPECT_GT(carried, 2000);
}

// The index carried through a run of random edits, never rebuilt while it can follow them,
// answers as a fresh scan of the text would: every lookup and, at the end of each run, the list.
TEST(CodeFenceIndex, CarriedIndexAnswersAsAFreshScan)
{
    const QStringList lines{"```", "```js", "~~~", "code", "", "x ``` y", "text", "\t```", "more code"};
    const QStringList insertions{"a", "\n", "`", "``", "\n\n", "x\ny", "```", " ", "\r\n", "z\u00e9"};
    std::mt19937 random(20261217);
    const auto pick = [&](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    int carried = 0;
    for (int round = 0; round < 200; ++round) {
        QString text;
        for (qsizetype i = 0, count = 4 + pick(30); i < count; ++i)
            text += lines[pick(lines.size())] + (pick(6) == 0 ? "\r\n" : "\n");
        CodeFenceIndex index(text);
        for (int step = 0; step < 40; ++step) {
            const qsizetype start = pick(text.size() + 1);
            const qsizetype removed = std::min(pick(4), text.size() - start);
            const QString inserted = pick(3) == 0 ? QString() : insertions[pick(insertions.size())];
            text.replace(start, removed, inserted);
            if (index.update(start, start + removed, start + inserted.size(), text))
                ++carried;
            else
                index = CodeFenceIndex(text);
            const auto fresh = codeFences(text);
            for (qsizetype at = 0; at <= text.size(); ++at) {
                ASSERT_EQ(index.fenceAt(at, text.size()), codeFence(text, at, &fresh)) << text.toStdString() << " at " << at;
                const auto inCode = std::find_if(fresh.begin(), fresh.end(), [&](const CodeFence& fence) {
                    return fence.contentRange.contains(at) || (at == fence.contentRange.end() && at == fence.range.end());
                });
                const auto expected = inCode == fresh.end() ? std::nullopt : std::optional(*inCode);
                ASSERT_EQ(index.fenceWithCodeAt(at), expected) << text.toStdString() << " at " << at;
            }
        }
        ASSERT_EQ(index.fences(), codeFences(text)) << text.toStdString();
    }
    EXPECT_GT(carried, 2000);
}

// Keys typed in one place move no fence behind them, however many the note holds; keys typed
// in turn above and below a few fences move just those.
TEST(CodeFenceIndex, TypingMovesOnlyTheFencesBetweenEdits)
{
    QString text = u8("Intro\n\n");
    for (int i = 0; i < 2000; ++i)
        text += u8("```js\nlet a = 1;\n```\n\nSome text.\n\n");
    CodeFenceIndex index(text);
    const auto type = [&](qsizetype at, const QString& key) {
        text.insert(at, key);
        ASSERT_TRUE(index.update(at, at, at + key.size(), text));
    };
    for (int i = 0; i < 50; ++i)
        type(2 + i, u8("x"));
    EXPECT_EQ(index.movedFences(), 0);
    // Typing inside a block halfway down lengthens it; moving there costs the fences passed.
    const qsizetype middle = text.indexOf(u8("let"), text.size() / 2);
    for (int i = 0; i < 50; ++i)
        type(middle + i, u8("y"));
    EXPECT_LE(index.movedFences(), 1000 + 2);
    const qsizetype afterMiddle = index.movedFences();
    // Back and forth between two places three fences apart.
    const qsizetype near = text.indexOf(u8("Some"), middle);
    const qsizetype far = text.indexOf(u8("Some"), text.indexOf(u8("Some"), text.indexOf(u8("Some"), near + 1) + 1) + 1);
    for (int i = 0; i < 10; ++i) {
        type(near, u8("a"));
        type(far + 2 * i + 1, u8("b"));
    }
    EXPECT_LE(index.movedFences() - afterMiddle, 20 * 3 + 3);
    EXPECT_EQ(index.fences(), codeFences(text));
}
