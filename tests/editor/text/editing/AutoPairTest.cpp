/*
 * Checks which markup a typed string triggers and what applying it does to a text view.
 * AutoPair::decide turns the text, the selection, the typed string and the code context into an
 * action, and AutoPair::apply carries that action out on a target, here a fake view. Texts are
 * written with caret or selection marks, which are parsed before the call and put back to compare
 * the result. Further tests cover author inheritance, positions outside the text and the pair
 * tables.
 */
#include "EditTestSupport.h"

#include "editor/text/editing/AutoPair.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zav;
using zav::test::u8;
using zav::test::parseMarked;
using zav::test::withMarks;
using Action = AutoPairAction;

namespace {

// A text view stand-in that records how markup was inserted.
class FakeView : public AutoPairTarget {
public:
    QString text;
    TextRange selection;
    // One entry for each insertText call, true if it ran inside insertInheritingAuthor; moving the
    // selection adds none.
    std::vector<bool> insertionsInheritingAuthor;

    QString string() const override { return text; }
    void insertText(const QString& inserted, TextRange range) override
    {
        text.replace(range.location, range.length, inserted);
        // The caret lands behind the inserted text, so apply has to set the selection itself to
        // end up between the halves of a pair, as in "(‸)".
        selection = {range.location + inserted.size(), 0};
        insertionsInheritingAuthor.push_back(inheriting);
    }
    void setSelectedRange(TextRange range) override { selection = range; }
    void insertInheritingAuthor(const std::function<void()>& insertion) override
    {
        // The flag is up just while the callback runs, which is how insertText can tell a wrapped
        // insertion from a direct one.
        inheriting = true;
        insertion();
        inheriting = false;
    }

private:
    bool inheriting = false;
};

struct Case {
    const char* before; // "‸" or "«»" marks the replaced range
    const char* typed;
    bool inCode;
    // Matters together with inCode: after "x = &" an apostrophe is still paired when the language
    // is "rust" but inCode is false.
    std::optional<QString> language;
    Action expected;
    // For a fence the typed character and the closing line both appear, with the caret between
    // them: "``‸" becomes "```‸" followed by a new line with "```".
    const char* after; // the text view afterwards; for `none`, the unchanged text
};

} // namespace

TEST(AutoPair, DecidesAndAppliesTypedStrings)
{
    // Neighbouring characters alone don't settle the action. Typing "*" in "*‸*" upgrades the
    // pair, but in "word*‸*" it steps over the closer. A third backtick completes a fence if
    // nothing but blanks follows on the line and no matching fence stands below; "~~~" below does
    // not count as a match for backticks. In code, the fence and asterisk cases give none, while
    // an apostrophe may still be paired.
    const Case cases[] = {
        // Pairs and stepping over closers.
        {"‸", "(", false, {}, Action::insertPair("(", ")"), "(‸)"},
        {"a (b‸)", ")", false, {}, Action::skipOver(1), "a (b)‸"},
        {"x ‸", "[", false, {}, Action::insertPair("[", "]"), "x [‸]"},
        {"‸", "=", false, {}, Action::none(), "‸"},
        {"‸", "~", false, {}, Action::none(), "‸"},
        {"‸", "", false, {}, Action::none(), "‸"},
        {"word‸", "*", false, {}, Action::insertPair("*", "*"), "word*‸*"},
        {"‸", "**", false, {}, Action::insertPair("**", "**"), "**‸**"},
        // Selections are wrapped with the same text still selected.
        {"a «text» b", "[", false, {}, Action::wrapSelection("[", "]"), "a [«text»] b"},
        {"a «text» b", "**", false, {}, Action::wrapSelection("**", "**"), "a **«text»** b"},
        {"«text»", "*", true, u8("c"), Action::none(), "«text»"},
        {"«text»", "", false, {}, Action::none(), "«text»"},
        {"«text»", "x", false, {}, Action::none(), "«text»"},
        // Upgrading single markers to double ones.
        {"*‸*", "*", false, {}, Action::upgrade("*"), "**‸**"},
        {"a _‸_", "_", false, {}, Action::upgrade("_"), "a __‸__"},
        {"=‸=", "=", false, {}, Action::upgrade("="), "==‸=="},
        {"word*‸*", "*", false, {}, Action::skipOver(1), "word**‸"},
        {"*‸*", "*", true, u8("c"), Action::none(), "*‸*"},
        // Apostrophes only between non-word characters, and not after "&" or "<" in Rust.
        {"don‸", "'", false, {}, Action::none(), "don‸"},
        {"a ‸b", "'", false, {}, Action::none(), "a ‸b"},
        {"a ‸", "'", false, {}, Action::insertPair("'", "'"), "a '‸'"},
        {"‸ x", "'", false, {}, Action::insertPair("'", "'"), "'‸' x"},
        {"fn f(x: &‸", "'", true, u8("Rust"), Action::none(), "fn f(x: &‸"},
        {"Vec<‸", "'", true, u8("rs"), Action::none(), "Vec<‸"},
        {"x = &‸", "'", true, u8("c"), Action::insertPair("'", "'"), "x = &'‸'"},
        {"x = &‸", "'", false, u8("rust"), Action::insertPair("'", "'"), "x = &'‸'"},
        {"it'‸'", "'", false, {}, Action::skipOver(1), "it''‸"},
        // Completing code fences.
        {"``‸", "`", false, {}, Action::closeFence("\n```"), "```‸\n```"},
        {"  ~~‸  \nnext", "~", false, {}, Action::closeFence("\n  ~~~"), "  ~~~‸\n  ~~~  \nnext"},
        {"\t``‸", "`", false, {}, Action::closeFence("\n\t```"), "\t```‸\n\t```"},
        {"``‸", "`", true, u8("js"), Action::none(), "``‸"},
        {"``‸x", "`", false, {}, Action::none(), "``‸x"},
        {"``‸\n ``` \n", "`", false, {}, Action::none(), "``‸\n ``` \n"},
        {"``‸\n~~~\n", "`", false, {}, Action::closeFence("\n```"), "```‸\n```\n~~~\n"},
        {"a``‸", "`", false, {}, Action::insertPair("`", "`"), "a```‸`"},
        {"`‸", "`", false, {}, Action::insertPair("`", "`"), "``‸`"},
        {"‸`", "`", false, {}, Action::skipOver(1), "`‸"},
    };
    for (const auto& c : cases) {
        const auto input = parseMarked(u8(c.before));
        const Action action = AutoPair::decide(input.text, input.selection, c.typed, c.inCode, c.language);
        EXPECT_EQ(action, c.expected) << c.before << " typing " << c.typed << " got kind " << int(action.kind) << " "
                                      << action.open.toStdString();
        FakeView view;
        view.text = input.text;
        view.selection = input.selection;
        // The result is true just for none, where apply leaves the view unchanged and the typed
        // string is still to be inserted.
        const bool insertsItself = AutoPair::apply(action, view, input.selection, c.typed);
        EXPECT_EQ(insertsItself, action.kind == Action::Kind::none) << c.before;
        EXPECT_EQ(withMarks(view.text, view.selection), u8(c.after)) << c.before << " typing " << c.typed;
    }
}

TEST(AutoPair, MarkupInsertionsTakeTheNeighbouringAuthor)
{
    FakeView view;
    view.text = "a ";
    // Turns "a " into "a ()" with the caret at 3, which is where the next action steps over the
    // closer.
    AutoPair::apply(Action::insertPair("(", ")"), view, {2, 0}, "(");
    AutoPair::apply(Action::skipOver(1), view, {3, 0}, ")");
    AutoPair::apply(Action::upgrade("*"), view, {0, 1}, "*");
    // Three actions but two entries: the pair and the upgrade each insert once, and stepping over
    // the closer inserts nothing.
    EXPECT_EQ(view.insertionsInheritingAuthor, (std::vector<bool>{true, true}));
}

TEST(AutoPair, PositionsOutsideTheTextDegradeToNone)
{
    // The text has length 2, so 5 lies behind its end; -1 lies before its start.
    EXPECT_EQ(AutoPair::decide("ab", {5, 0}, "(", false, {}), Action::none());
    EXPECT_EQ(AutoPair::decide("ab", {-1, 0}, "(", false, {}), Action::none());
    EXPECT_FALSE(AutoPair::isWordCharacter("ab", -1));
    EXPECT_FALSE(AutoPair::isWordCharacter("ab", 2));
    // Characters outside the Basic Multilingual Plane are never word characters.
    const QString math = QString::fromUtf8("\U0001D400");
    // This letter takes two UTF-16 units, so index 0 holds half of a surrogate pair, not a whole
    // character.
    EXPECT_FALSE(AutoPair::isWordCharacter(math, 0));
    // Index 1 is the combining accent after "e"; it counts as part of the word, so an accented
    // letter written as two characters does not end one.
    EXPECT_TRUE(AutoPair::isWordCharacter(u8("e\u0301"), 1));
    EXPECT_TRUE(AutoPair::isWordCharacter(u8("_"), 0));
    // A selection the view cannot read is wrapped as empty rather than read out of bounds.
    FakeView view;
    view.text = "ab";
    // The range would end at 10 in a text of length 2. The replacement runs from 1 to the end, so
    // "b" goes and the caret sits between the brackets.
    AutoPair::apply(Action::wrapSelection("[", "]"), view, {1, 9}, "[");
    EXPECT_EQ(withMarks(view.text, view.selection), u8("a[‸]"));
}

TEST(AutoPair, PairTables)
{
    // Asserted before front() and back() are read, which would be undefined on an empty table.
    // Adding or removing a pair means changing these counts.
    ASSERT_EQ(AutoPair::prosePairs().size(), 11u);
    ASSERT_EQ(AutoPair::codePairs().size(), 6u);
    // Order is part of what is checked: the double marker "**" comes first and the single "_"
    // last.
    EXPECT_EQ(AutoPair::prosePairs().front().first, "**");
    EXPECT_EQ(AutoPair::prosePairs().back().first, "_");
    EXPECT_EQ(AutoPair::rustLanguages(), (std::vector<QString>{"rust", "rs"}));
}
