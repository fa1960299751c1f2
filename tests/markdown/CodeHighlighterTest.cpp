#include "markdown/BackgroundHighlighter.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/CodeHighlighterStartup.h"
#include "markdown/JSONFormatting.h"
#include "platform/highlight/SerialQueue.h"
#include "shared/PerfSignposter.h"

#include "../support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace zav {
namespace {

std::int64_t highlightRuns() { return perfSignposter().totals(QStringLiteral("highlight")).count; }

TEST(CodeHighlighter, languageOfInfoString)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {QString("JSON title=\"x\""), QString("json")},
        {QString("  swift"), QString("swift")},
        {QString("c++\tmore"), QString("c++\tmore")}, // only spaces separate
        {QString("   "), std::nullopt},
        {QString(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [info, expected] : cases)
        EXPECT_EQ(CodeHighlighter::language(info), expected) << info.value_or("<none>").toStdString();
}

TEST(CodeHighlighter, themeNameFollowsTheThemeThenTheAppearance)
{
    Theme theme;
    theme.codeTheme = QString("github");
    EXPECT_EQ(CodeHighlighter::themeName(theme), "github");
    theme.codeTheme.reset();
    const QString fallback = CodeHighlighter::themeName(theme);
    EXPECT_TRUE(fallback == "xcode" || fallback == "atom-one-dark");
}

// Code without a language is never coloured, yet asking for it started the highlighter: a script
// engine of some 30 MB and 80 ms, in every editor window showing an indented code block. Run in
// a fresh process, since other tests start the highlighter. The exit code is 0 when code without
// a language leaves the highlighter unstarted and code with one starts it.
int highlighterStartsOnlyForALanguage()
{
    const std::pair<QString, std::optional<QString>> uncoloured[] = {
        {QString("int x = 1;"), std::nullopt},    // an indented block
        {QString("int x = 1;"), QString("   ")}, // a fence without a language
        {QString(""), QString("c")},             // an empty fence
    };
    for (const auto& [code, info] : uncoloured)
        if (CodeHighlighter::highlight(code, info, "xcode") || CodeHighlighter::isStarted())
            return 1;
    (void)CodeHighlighter::highlight(QString("int x = 1;"), QString("c"), "xcode");
    return CodeHighlighter::isStarted() ? 0 : 2;
}

TEST(CodeHighlighter, codeWithoutALanguageLeavesTheHighlighterUnstarted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(highlighterStartsOnlyForALanguage()), testing::ExitedWithCode(0), "");
}

// An editor holds the highlighter's start until coloured code shows, so opening a note with code
// far below the window costs no script engine; a styling pass's request for colours must not
// start it behind the editor's back, and the code it asked for is noted for styling again. In a
// fresh process, as above: 0 when held requests leave it unstarted, answer from the cache and
// note each missed code once; an export's copy (`highlight`) starts it and gets colours.
int heldHighlighterNotesWhatWasAskedFor()
{
    const QString code("int held = 1;");
    const QString cachedCode("int cached = 2;");
    AttributedString cachedColours(cachedCode);
    CodeHighlighter::highlightCache().insert(cachedColours, CodeHighlighter::makeKey("xcode", "c", cachedCode));
    CodeHighlighter::holdStart(true);
    if (!CodeHighlighter::isStartHeld())
        return 1;
    if (CodeHighlighter::highlightInCache(code, QString("c"), "xcode")
        || CodeHighlighter::highlightInCache(code, QString("C extra"), "xcode")
        || CodeHighlighter::defaultForegroundColor(QString("c"), "xcode") || CodeHighlighter::isStarted())
        return 2;
    // Colours already in the cache are used without starting the highlighter.
    if (!CodeHighlighter::highlightInCache(cachedCode, QString("c"), "xcode") || CodeHighlighter::isStarted())
        return 3;
    const std::vector<CodeHighlighter::Miss> held = CodeHighlighter::takeHeldMisses();
    if (held.size() != 1 || held[0].code != code || held[0].language != "c" || held[0].themeName != "xcode"
        || !CodeHighlighter::takeHeldMisses().empty())
        return 4;
    // Code without a language is never coloured, held or not: nothing to note.
    (void)CodeHighlighter::highlightInCache(code, std::nullopt, "xcode");
    if (!CodeHighlighter::takeHeldMisses().empty())
        return 5;
    if (!CodeHighlighter::highlight(code, QString("c"), "xcode") || !CodeHighlighter::isStarted()
        || CodeHighlighter::isStartHeld())
        return 6;
    // Started, the hold no longer matters; the colour asked for while held was not remembered.
    if (!CodeHighlighter::highlightInCache(QString("int later = 3;"), QString("c"), "xcode")
        || !CodeHighlighter::defaultForegroundColor(QString("c"), "xcode") || !CodeHighlighter::takeHeldMisses().empty())
        return 7;
    return 0;
}

TEST(CodeHighlighter, aHeldStartLeavesTheHighlighterUnstartedAndNotesTheCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(heldHighlighterNotesWhatWasAskedFor()), testing::ExitedWithCode(0), "");
}

TEST(CodeHighlighter, cachesByThemeLanguageAndCode)
{
    ASSERT_TRUE(CodeHighlighter::sharedHighlighter());
    const QString code = "let cached = 1 // a unique block";
    const std::int64_t before = highlightRuns();
    const auto first = CodeHighlighter::highlight(code, QString("swift"), "xcode");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->string(), code);
    EXPECT_EQ(CodeHighlighter::highlight(code, QString("Swift extra"), "xcode"), first);
    EXPECT_EQ(highlightRuns(), before + 1);

    const auto changed = CodeHighlighter::highlight(code + "2", QString("swift"), "xcode");
    EXPECT_EQ(highlightRuns(), before + 2);
    ASSERT_TRUE(changed);

    // Alternating themes re-select each time and each result has its theme's colours.
    const auto dark = CodeHighlighter::highlight(code, QString("swift"), "atom-one-dark");
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->attributes(0).color, QColor("#c678dd"));
    EXPECT_EQ(first->attributes(0).color, QColor("#aa0d91"));
    const auto darkAgain = CodeHighlighter::highlight(code + "3", QString("swift"), "atom-one-dark");
    ASSERT_TRUE(darkAgain);
    EXPECT_EQ(darkAgain->attributes(0).color, QColor("#c678dd"));

    const std::int64_t afterAll = highlightRuns();
    EXPECT_FALSE(CodeHighlighter::highlight(QString(), QString("swift"), "xcode"));
    EXPECT_FALSE(CodeHighlighter::highlight(code, std::nullopt, "xcode"));
    EXPECT_FALSE(CodeHighlighter::highlight(code, QString("no-such-language"), "xcode"));
    EXPECT_EQ(highlightRuns(), afterAll); // the unknown language is answered by the language check
}

// Blocks in languages the highlighter lacks ("{note}", "shell-session", "math" in real notes) are
// answered from the remembered language check on every later pass, whatever their code or theme;
// the known languages and aliases still highlight.
TEST(CodeHighlighter, remembersLanguagesWithoutAGrammar)
{
    ASSERT_TRUE(CodeHighlighter::sharedHighlighter());
    const std::int64_t before = highlightRuns();
    for (const char* code : {"first pass", "second pass", "first pass"})
        for (const char* theme : {"xcode", "atom-one-dark"})
            EXPECT_FALSE(CodeHighlighter::highlight(code, QString("{note}"), theme)) << code << theme;
    EXPECT_EQ(highlightRuns(), before);
    const auto known = CodeHighlighter::highlight("ls -l # a unique line", QString("sh"), "xcode");
    ASSERT_TRUE(known);
    EXPECT_EQ(highlightRuns(), before + 1);
}

TEST(CodeHighlighter, themeColours)
{
    EXPECT_EQ(CodeHighlighter::backgroundColor("atom-one-dark"), QColor("#282c34"));
    EXPECT_EQ(CodeHighlighter::backgroundColor("xcode"), QColor("#ffffff"));
    EXPECT_EQ(CodeHighlighter::backgroundColor("no-such-theme"), std::nullopt);
    EXPECT_EQ(CodeHighlighter::defaultForegroundColor("swift", "atom-one-dark"), QColor("#abb2bf"));
    EXPECT_EQ(CodeHighlighter::defaultForegroundColor("swift", "xcode"), QColor("#000000"));
    EXPECT_EQ(CodeHighlighter::foregroundColorAtStart(AttributedString()), std::nullopt);
}

TEST(BackgroundHighlighter, deliversOnTheMainThreadInOrder)
{
    auto queue = std::make_shared<SerialQueue>("highlight test");
    BackgroundHighlighter background(queue, "xcode");
    std::vector<std::pair<int, std::optional<AttributedString>>> results;
    std::vector<bool> onMain;
    const auto record = [&](int id) {
        return [&, id](std::optional<AttributedString> r) {
            onMain.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            results.emplace_back(id, std::move(r));
        };
    };
    background.request("xcode", "let a = 1", QString("swift"), record(1));
    background.request("atom-one-dark", "let a = 1", QString("swift"), record(2));
    background.request("xcode", "x", std::nullopt, record(3));
    background.request("xcode", "x", QString("no-such-language"), record(4));
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 4; }));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(results[0].first, 1);
    ASSERT_TRUE(results[0].second);
    EXPECT_EQ(results[0].second->attributes(0).color, QColor("#aa0d91"));
    ASSERT_TRUE(results[1].second);
    EXPECT_EQ(results[1].second->attributes(0).color, QColor("#c678dd"));
    EXPECT_FALSE(results[2].second);
    EXPECT_FALSE(results[3].second);
}

// The engine goes after a long highlight (its heap would keep the size that took) and the next
// request starts another, which colours as the first one did.
TEST(BackgroundHighlighter, startsAnotherEngineAfterLongCode)
{
    const auto starts = [] { return perfSignposter().totals(QStringLiteral("start background highlighter")).count; };
    auto queue = std::make_shared<SerialQueue>("highlight test");
    BackgroundHighlighter background(queue, "xcode");
    QString longCode;
    while (longCode.size() < BackgroundHighlighter::longCodeLength)
        longCode += QStringLiteral("let a = 1\n");
    const QString shortCode = QStringLiteral("let a = 1");
    std::vector<std::optional<AttributedString>> results;
    const auto record = [&](std::optional<AttributedString> r) { results.push_back(std::move(r)); };
    const std::int64_t before = starts();
    for (const QString& code : {shortCode, shortCode, longCode, shortCode, shortCode})
        background.request("xcode", code, QString("swift"), record);
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 5; }, std::chrono::seconds(60)));
    EXPECT_EQ(starts() - before, 2);
    for (const auto& result : results) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->attributes(0).color, QColor("#aa0d91"));
    }
}

TEST(JSONFormatting, reformat)
{
    EXPECT_EQ(reformatJSON("{\"a\":[1, 2],\"b\":{}}", 2),
              QString("{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"));
    EXPECT_EQ(reformatJSON("{ }", 2), QString("{}"));
    EXPECT_EQ(reformatJSON("{\n  \"a\": 1\n}", 2), std::nullopt); // already formatted
    EXPECT_EQ(reformatJSON("[1, 2", 2), std::nullopt);
    EXPECT_EQ(reformatJSON("word", 2), std::nullopt);
    EXPECT_EQ(reformatJSON("[1]", 0), QString("[\n 1\n]"));
    EXPECT_EQ(reformatJSON("  {\"k\": \"a, b: [c] {d} \\\" e\"}  ", 4),
              QString("{\n    \"k\": \"a, b: [c] {d} \\\" e\"\n}"));
}

} // namespace
} // namespace zav
