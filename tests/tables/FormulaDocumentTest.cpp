/*
 * Holds FormulaDocument::commit to the result of a slower path that reads the tables from the text
 * again for each edit. Both start from the same text and go through the same steps, each on its
 * own copy. After every step the document's text and the old text with the returned replacements
 * applied must both equal the slow path's text.
 */
#include "formula/FormulaParser.h"
#include "tables/FormulaDocument.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zav;

namespace {

// The path that reads every table anew: the edited table against the stored sheets, then the
// tables that depend on it.
QString committedByTablePath(QString text, const FormulaTable& edited)
{
    // The sheets come from the text before the edit is written, and edited.range is a place in
    // that same text, so `edited` must have been read from `text` as passed in.
    const FormulaTable fresh = edited.recalculated(FormulaTable::sheets(text, edited.block.referencedTables()));
    text.replace(edited.range.location, edited.range.length, fresh.markdown());
    // Each replacement changes the text the next one is applied to, so the order in which they are
    // returned matters.
    for (const auto& r : FormulaTable::recalculateDependents(fresh.block.name, text, fresh.referenceEdits))
        text.replace(r.range.location, r.range.length, r.text);
    return text;
}

FormulaTable tableOf(const QString& text, const QString& needle)
{
    // The first occurrence of the needle decides, so it has to be unique to the table or come
    // first in it.
    const std::optional<FormulaTable> table = FormulaTable::read(text, {text.indexOf(needle), 0});
    EXPECT_TRUE(table) << needle.toStdString();
    return table.value_or(FormulaTable{});
}

} // namespace

TEST(FormulaDocument, CommitsGiveTheTextOfThePathThatReadsEveryTable)
{
    const QString start =
        "| id | price | qty | total |\n|---|---|---|---|\n| 1 | $2.50 | 4 | |\n| 2 | $3.00 | 1 | |\n| 3 | $1.25 | 8 | |\n"
        "<!-- zav:table\nname: Sales\nD2:D = B * C\n-->\n\n"
        "Some prose between the tables.\n\n"
        "| key | found | sum | row |\n|---|---|---|---|\n| 2 | | | |\n| 3 | | | |\n"
        "<!-- zav:table\nname: Report\nB2:B = XLOOKUP(A, Sales!A2:A4, Sales!D2:D4, \"none\")\n"
        "C2 = SUM(Sales!D2:D4)\nD2:D = Sales!C * 2\n-->\n\n"
        "| all |\n|---|\n| |\n<!-- zav:table\nname: Summary\nA2 = Report!C2 + COUNT(Report!B2:B3)\n-->\n\n"
        "| alone |\n|---|\n| |\n<!-- zav:table\nA2 = 1 + 1\n-->\n";

    struct Step {
        QString needle; // a cell text that locates the table
        std::function<FormulaTable(const FormulaTable&)> edit;
    };
    // The steps build on each other. Summary starts out reading Report and from the fifth step
    // reads Sales!D2 directly, the row that deleteRow(0) later removes.
    const std::vector<Step> steps = {
        {"| id", [](const FormulaTable& t) { return t.commit({2, 2}, "10"); }},
        {"| id", [](const FormulaTable& t) { return t.commit({1, 1}, "$9.99"); }},
        {"| key", [](const FormulaTable& t) { return t.commit({2, 0}, "1"); }},
        {"| id", [](const FormulaTable& t) { return t.commit({3, 2}, "=B4 * 100"); }},
        {"| all", [](const FormulaTable& t) { return t.commit({1, 0}, "=Sales!D2"); }},
        {"| id", [](const FormulaTable& t) { return t.insertRow(1); }},
        {"| id", [](const FormulaTable& t) { return t.commit({2, 2}, "3"); }},
        {"| id", [](const FormulaTable& t) { return t.deleteRow(0); }},
        {"| key", [](const FormulaTable& t) { return t.commit({1, 0}, "3"); }},
    };

    // One document lives through all the steps, so anything it remembers wrongly from one commit
    // shows up in a later one.
    FormulaDocument document(start);
    QString expected = start;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const FormulaTable edited = steps[i].edit(tableOf(document.text(), steps[i].needle));
        // Copied before commit(), which changes the document's own text; the replacements refer to
        // the text as it was.
        QString applied = document.text();
        const auto replacements = document.commit(edited);
        for (const auto& r : replacements)
            applied.replace(r.range.location, r.range.length, r.text);
        expected = committedByTablePath(expected, steps[i].edit(tableOf(expected, steps[i].needle)));
        // Stops at the first difference, as later steps would start from texts that no longer
        // agree.
        ASSERT_EQ(document.text(), expected) << "step " << i;
        ASSERT_EQ(applied, expected) << "step " << i;
    }
    // The last edit reached the summary through the report.
    EXPECT_TRUE(expected.contains("| 1   | none   |")) << expected.toStdString();
}
