#include "platform/js/JSEngine.h"

#include <gtest/gtest.h>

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
