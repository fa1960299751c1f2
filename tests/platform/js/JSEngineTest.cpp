#include "platform/js/JSEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zav;

TEST(JSEngine, CallsFunctionsWithArgumentsNotSplicedIntoScript)
{
    JSEngine engine;
    ASSERT_TRUE(engine.evaluateScript("var lib = { twice: function(s) { return s + s; } };", "test.js"));
    EXPECT_EQ(engine.call("lib.twice", {QStringLiteral("a'b\")\u00e9")}), QStringLiteral("a'b\")\u00e9a'b\")\u00e9"));
    EXPECT_EQ(engine.call("lib.twice", {QString(QChar(0)) + "x"})->size(), 4);
}

TEST(JSEngine, ExceptionsAndMissingFunctionsGiveNoResult)
{
    JSEngine engine;
    QString error;
    EXPECT_FALSE(engine.evaluateScript("throw new Error('boom')", "bad.js", &error));
    EXPECT_TRUE(error.contains("boom"));
    EXPECT_FALSE(engine.call("nothing.here", {}, &error).has_value());
    ASSERT_TRUE(engine.evaluateScript("function f() { throw 1; }", "f.js"));
    EXPECT_FALSE(engine.call("f", {}).has_value());
    EXPECT_FALSE(engine.loadScriptFile("/nonexistent/script.js"));
}

// The options are the process's: a fresh process (the death test's own) takes them before its
// first engine, a process with an engine refuses them. Option names the engine does not know
// would be refused too, so this also catches an engine that renamed them.
TEST(JSEngineSmallFootprint, TakenBeforeTheFirstEngineOnlyAndScriptsAnswerTheSame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool taken = JSEngine::preferSmallFootprint();
            JSEngine engine;
            // Hot enough to be compiled without the options; a regular expression, as the
            // highlighter and the math parser use.
            const bool loaded = engine.evaluateScript(
                "function sum(n) { var s = 0; for (var i = 0; i < n; ++i) s += i % 7; return s; }"
                "function words(t) { return t.replace(/(\\w+)\\s*/g, '<$1>'); }",
                "footprint.js");
            const bool same = loaded && engine.call("sum", {QStringLiteral("2000000")}) == QStringLiteral("5999995")
                && engine.call("words", {QStringLiteral("a bc  d")}) == QStringLiteral("<a><bc><d>");
            std::_Exit(taken && same && JSEngine::hasSmallFootprint() && !JSEngine::preferSmallFootprint() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    JSEngine made;
    EXPECT_FALSE(JSEngine::preferSmallFootprint());
    EXPECT_FALSE(JSEngine::hasSmallFootprint());
}
