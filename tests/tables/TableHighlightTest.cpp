/*
 * Checks the text form of highlight rules: reading a line into the model, writing it back in one
 * canonical spelling, and refusing lines that break the grammar. The smaller pieces that reading
 * relies on are tested by themselves further down, namely cell areas, splitting outside quotes,
 * finding the colon before the colour, and colour names. Text uses spreadsheet references that
 * count rows from 1, while the model counts rows and columns from 0.
 */
#include "tables/TableHighlight.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zav;
using namespace zav::TableHighlight;

namespace {

// Gives nothing when the line does not read, so refused lines and rewritten ones share one table
// of cases.
std::optional<QString> roundTrip(const QString& line)
{
    const std::optional<Rule> rule = Rule::parse(line);
    if (!rule)
        return std::nullopt;
    return rule->text();
}

// The indexes are zero-based and inclusive: B2:B9 is area(1, 1, 1, 8). Without a last row the area
// runs down to the end of the table.
Area area(qint64 firstColumn, qint64 lastColumn, qint64 firstRow, std::optional<qint64> lastRow)
{
    return Area{{firstColumn, lastColumn}, firstRow, lastRow};
}

} // namespace

TEST(TableHighlightRule, ReadsAndWritesRuleLines)
{
    struct Case {
        QString line;
        std::optional<QString> written; // nothing: the line does not read
    };
    // Written lines are normalised: keywords and colours in lower case, columns in upper case, $
    // signs dropped, operands of text conditions quoted, a missing = put before a formula, and +3
    // written as 3. Refused lines include areas that touch the header row (B1:B9), run backwards
    // (C2:B9) or have no row (B:D), operators without spaces around them, and a top or bottom
    // count that is not a whole number from 1 up or does not fit in 64 bits. A scale takes two or
    // three colours and no condition.
    const std::vector<Case> cases{
        {"highlight B2:B9 > 5 : red", "highlight B2:B9 > 5 : red"},
        {"HIGHLIGHT b2:b9 TEXT CONTAINS Done : Green", "highlight B2:B9 text contains \"Done\" : green"},
        {"scale C2:C : red .. yellow .. green", "scale C2:C : red .. yellow .. green"},
        {"scale C2:C : red .. pink", std::nullopt},
        {"scale C2:C9 > 5 : red .. green", std::nullopt},
        {"scale C2:C9 : red", std::nullopt},
        {"scale C2:C9 : red .. orange .. yellow .. green", std::nullopt},
        {"highlight B1:B9 > 5 : red", std::nullopt},
        {"highlight C2:B9 > 5 : red", std::nullopt},
        {"highlight B5:B2 > 5 : red", std::nullopt},
        {"highlight B2: > 5 : red", std::nullopt},
        {"highlight B > 5 : red", std::nullopt},
        {"highlight B:D > 5 : red", std::nullopt},
        {"highlight B2:C3:D4 > 5 : red", std::nullopt},
        {"highlight B2:B9>5 : red", std::nullopt},
        {"highlight B2:B9 > 5 : pink", std::nullopt},
        {"highlight B2:B9 = \"a:b\" : blue", "highlight B2:B9 = \"a:b\" : blue"},
        {"highlight B2:B9 when =B2>AVERAGE($B$2:$B$9) : orange", "highlight B2:B9 when =B2 > AVERAGE($B$2:$B$9) : orange"},
        {"highlight B2:B9 when A1>0 : red", "highlight B2:B9 when =A1 > 0 : red"},
        {"highlight B2:B9 when : red", std::nullopt},
        {"highlight B2:B9 between 1 and 10 : red", "highlight B2:B9 between 1 and 10 : red"},
        {"highlight B2:B9 between 1 AND 10 : red", "highlight B2:B9 between 1 and 10 : red"},
        {"highlight B2:B9 between 1 and : red", std::nullopt},
        {"highlight B2:B9 between \"x and y\" and z : red", "highlight B2:B9 between \"x and y\" and z : red"},
        {"highlight B2:B9 top 0 : red", std::nullopt},
        {"highlight B2:B9 top -2 : red", std::nullopt},
        {"highlight B2:B9 top 2.5 : red", std::nullopt},
        {"highlight B2:B9 top +3 : red", "highlight B2:B9 top 3 : red"},
        {"highlight B2:B9 bottom 99999999999999999999 : red", std::nullopt},
        {"highlight B2:B9 text contains \"say \"\"hi\"\"\" : red", "highlight B2:B9 text contains \"say \"\"hi\"\"\" : red"},
        {"highlight B2:B9 contains abc : red", "highlight B2:B9 text contains \"abc\" : red"},
        {"highlight B2:B9 text contains \"\" : red", "highlight B2:B9 text contains \"\" : red"},
        {"highlight B2:B9 text > 5 : red", std::nullopt},
        {"highlight B2:B9 ends with .md : gray", "highlight B2:B9 text ends with \".md\" : gray"},
        {"highlight B2:B9 Above Average : purple", "highlight B2:B9 above average : purple"},
        {"highlight B2:B9 not empty : yellow", "highlight B2:B9 not empty : yellow"},
        {"highlight B2:D2 duplicates : red", "highlight B2:D2 duplicates : red"},
        {"highlight B2:B empty : red", "highlight B2:B empty : red"},
        {"highlight $B$2:$B$9 <> x : red", "highlight B2:B9 <> x : red"},
        {"highlight B2:B9 >= : red", std::nullopt},
        {"highlighted B2:B9 > 5 : red", std::nullopt},
        {"  highlight   B2   unique   :   red  ", "highlight B2 unique : red"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(c.line), c.written) << c.line.toStdString();
}

TEST(TableHighlightRule, ReadsIntoTheModel)
{
    const std::optional<Rule> rule = Rule::parse("highlight B2:B9 > 5 : red");
    ASSERT_TRUE(rule);
    // Column B is index 1, and rows 2 to 9 become 1 to 8.
    EXPECT_EQ(rule->area, area(1, 1, 1, 8));
    EXPECT_EQ(rule->kind, Rule::Kind(Rule::Highlight{Condition{Condition::Compare{FormulaOperator::greater, "5"}}, Color::red}));

    const std::optional<Rule> quoted = Rule::parse("highlight B2:B9 = \"a:b\" : blue");
    ASSERT_TRUE(quoted);
    const auto& highlight = std::get<Rule::Highlight>(quoted->kind);
    // The operand keeps its quotes in the model; they tell the text "5" from the number 5 when it
    // is evaluated. The colon inside them does not end the condition.
    EXPECT_EQ(std::get<Condition::Compare>(highlight.condition.value).operand, QString("\"a:b\""));

    const std::optional<Rule> scale = Rule::parse("scale C2:C : red .. yellow .. green");
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->area, area(2, 2, 1, std::nullopt));
    EXPECT_EQ(std::get<Rule::Scale>(scale->kind).colors, (std::vector<Color>{Color::red, Color::yellow, Color::green}));

    // Every rule written reads back equal.
    for (const QString& line : {QString("highlight B2:B9 when =B2>AVERAGE($B$2:$B$9) : orange"),
             QString("highlight A2:C between \"1\" and 2 : green"), QString("scale B3:D7 : blue .. gray")}) {
        const std::optional<Rule> once = Rule::parse(line);
        ASSERT_TRUE(once) << line.toStdString();
        // The rules are compared, not the lines, because writing may change the spelling, as with
        // the spaces added around > in the first line.
        EXPECT_EQ(Rule::parse(once->text()), once) << line.toStdString();
    }
}

TEST(TableHighlightArea, TextForms)
{
    struct Case {
        Area area;
        QString text;
    };
    // One cell is written without a colon, and an open area ends in a bare column letter. Column
    // 26 is the first with two letters, so 26 to 27 from row index 4 is AA5:AB.
    const std::vector<Case> cases{
        {area(1, 1, 1, 1), "B2"},
        {area(1, 3, 1, 1), "B2:D2"},
        {area(1, 1, 1, std::nullopt), "B2:B"},
        {area(1, 3, 1, 8), "B2:D9"},
        {area(26, 27, 4, std::nullopt), "AA5:AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.area.text(), c.text);
        EXPECT_EQ(Area::parse(c.text), c.area) << c.text.toStdString();
    }
    // Reading accepts lower case and $ signs, which text() does not write.
    EXPECT_EQ(Area::parse(QStringView(u"b2:$d")), area(1, 3, 1, std::nullopt));
    EXPECT_EQ(Area::parse(QStringView(u"C2:B")), std::nullopt);
}

TEST(TableHighlightArea, CellsAreCutToTheTable)
{
    // cells() takes the number of rows, then of columns. In a 3 by 3 table the area is cut to rows
    // 1 to 2 and columns 1 to 2, listed row by row.
    EXPECT_EQ(area(1, 5, 1, 50).cells(3, 3), (std::vector<CellPosition>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    EXPECT_EQ(area(0, 0, 2, std::nullopt).cells(4, 1), (std::vector<CellPosition>{{2, 0}, {3, 0}}));
    // An area that starts past the last column or the last row gives no cells, even when it is
    // open at the bottom.
    EXPECT_TRUE(area(4, 5, 1, std::nullopt).cells(3, 3).empty());
    EXPECT_TRUE(area(0, 1, 9, std::nullopt).cells(3, 3).empty());
}

TEST(TableHighlightText, SplittingAndColourColon)
{
    // The separator is found without regard to case, and the pieces keep their own quotes.
    EXPECT_EQ(splitOutsideQuotes(u"1 AND 2", " and "), (std::vector<QString>{"1", "2"}));
    EXPECT_EQ(splitOutsideQuotes(u"\"a and b\" and c", " and "), (std::vector<QString>{"\"a and b\"", "c"}));
    // Empty text still gives one piece, so a caller finds a first element.
    EXPECT_EQ(splitOutsideQuotes(u"", " and "), (std::vector<QString>{""}));
    EXPECT_EQ(splitOutsideQuotes(u"x", " and "), (std::vector<QString>{"x"}));

    // The colon at 2 belongs to the area and the one at 10 is inside quotes, so the result is the
    // one at 14.
    EXPECT_EQ(colourSeparator(u"B2:D9 = \"a:b\" : red"), 14);
    EXPECT_EQ(colourSeparator(u"\"a:b\""), std::nullopt);
    EXPECT_EQ(colourSeparator(u""), std::nullopt);
}

TEST(TableHighlightColor, NamesAreExactLowerCase)
{
    for (Color color : allColors)
        EXPECT_EQ(colorNamed(colorName(color)), color);
    // The match is exact here, although a whole rule line may spell its colour "Green".
    EXPECT_EQ(colorNamed(u"Red"), std::nullopt);
    EXPECT_EQ(colorNamed(u"grey"), std::nullopt);
}
