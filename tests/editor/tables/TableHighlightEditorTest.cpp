/*
 * Checks the editor for a table's highlight rules at two levels: the list logic alone through
 * Panel, and the widgets on top of it through Form. Both start from parsed rules and a selected
 * area, B2:B by default, and collect each rule list handed to the change callback. The recurring
 * point is that only rules overlapping the selection are shown, while indexes and reports always
 * refer to the complete list. The tests therefore compare order, edited index and number of
 * reports after each action.
 */
#include "editor/tables/TableHighlightEditor.h"
#include "editor/tables/TableHighlightEditorForm.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zav::test {
namespace {

using Rule = TableHighlight::Rule;
using DraftTest = TableHighlightDraft::Test;

// A line that does not parse marks the test as failed but lets it go on with a default rule.
Rule rule(const QString& line)
{
    const std::optional<Rule> parsed = Rule::parse(line);
    EXPECT_TRUE(parsed) << line.toStdString();
    return parsed.value_or(Rule{});
}

// Throws when the text is not an area, so it suits only texts known to parse.
TableHighlight::Area area(const QString& text)
{
    return TableHighlight::Area::parse(text).value();
}

// Six rules: 0, 3 and 5 lie in column B (the selection's), 1, 2 and 4 in column D.
std::vector<Rule> sixRules()
{
    // Each rule's number equals its starting index, so an order such as 3, 1, 2, 0, 4, 5 shows
    // directly which rules changed places.
    return {rule("highlight B2:B > 0 : red"), rule("highlight D2:D > 1 : red"), rule("highlight D2:D > 2 : red"),
        rule("highlight B2:B > 3 : red"), rule("highlight D2:D > 4 : red"), rule("highlight B2:B > 5 : red")};
}

// Holds an editor without widgets, and the lists it reported. The callback captures this, so a
// Panel must stay where it was constructed: a copy's editor would still report into the first one.
struct Panel {
    std::vector<std::vector<Rule>> reports;
    TableHighlightEditor editor;

    explicit Panel(std::vector<Rule> rules, const QString& selection = QStringLiteral("B2:B"))
        : editor(std::move(rules), area(selection), TableHighlightPalette::standard(),
              [this](const std::vector<Rule>& r) { reports.push_back(r); })
    {
    }
    // The rules as their test numbers ("> 3" gives 3), in list order.
    std::vector<int> order() const
    {
        std::vector<int> numbers;
        // Splitting "B2:B > 3 : red" at spaces gives "B2:B", ">" and "3", so field 2 is the
        // number. Text that is no number would read as 0.
        for (const Rule& r : editor.rules)
            numbers.push_back(TableHighlightEditor::ruleText(r).section(' ', 2, 2).toInt());
        return numbers;
    }
};

TEST(TableHighlightEditor, MovesSwapWithTheNextVisibleRuleAcrossHiddenOnes)
{
    struct Case {
        std::size_t index;
        int step;
        // Index in the complete list of the rule loaded for editing, or nothing while the draft is
        // for a new rule.
        std::optional<std::size_t> editingBefore;
        std::vector<int> order;
        std::optional<std::size_t> editingAfter;
        bool reported;
    };
    // With 0, 3 and 5 visible, moving 3 one step up swaps it with 0, and the hidden rules 1 and 2
    // between them stay put. The edited index follows its rule: if 3 is being edited it becomes 0,
    // while an edited rule 1 keeps its index.
    const std::vector<Case> cases{
        {3, -1, 3, {3, 1, 2, 0, 4, 5}, 0, true},
        {3, +1, 5, {0, 1, 2, 5, 4, 3}, 3, true},
        {3, -1, 1, {3, 1, 2, 0, 4, 5}, 1, true},
        {0, -1, 0, {0, 1, 2, 3, 4, 5}, 0, false}, // first shown
        {5, +1, {}, {0, 1, 2, 3, 4, 5}, {}, false}, // last shown
        {1, +1, {}, {0, 1, 2, 3, 4, 5}, {}, false}, // a hidden rule does not move
    };
    for (const Case& c : cases) {
        Panel p(sixRules());
        ASSERT_EQ(p.editor.visibleRuleIndices(), (std::vector<std::size_t>{0, 3, 5}));
        if (c.editingBefore)
            p.editor.editRule(*c.editingBefore);
        p.editor.moveRule(c.index, c.step);
        EXPECT_EQ(p.order(), c.order) << c.index << " by " << c.step;
        EXPECT_EQ(p.editor.editing, c.editingAfter) << c.index << " by " << c.step;
        // Loading a rule for editing reports nothing, and neither does a refused move. A move that
        // succeeds reports once, with all six rules, hidden ones included.
        ASSERT_EQ(p.reports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(p.reports[0].size(), 6u);
        }
    }
}

TEST(TableHighlightEditor, DeletingKeepsTheEditedRuleOrStartsANewOne)
{
    struct Case {
        std::size_t deleted;
        std::optional<std::size_t> editing;
        bool defaultDraft;
    };
    // Rule 4 is being edited. Deleting 1 shifts it to 3, deleting 5 leaves it at 4, and deleting 4
    // itself ends the editing and restores the default draft.
    for (const Case& c : std::vector<Case>{{1, 3, false}, {5, 4, false}, {4, {}, true}}) {
        Panel p(sixRules());
        p.editor.editRule(4);
        // A copy taken before the deletion, to show that removing another rule leaves the draft
        // untouched.
        const TableHighlightDraft loaded = p.editor.draft;
        p.editor.deleteRule(c.deleted);
        EXPECT_EQ(p.editor.editing, c.editing) << c.deleted;
        EXPECT_EQ(p.editor.draft, c.defaultDraft ? p.editor.defaultDraft() : loaded) << c.deleted;
        ASSERT_EQ(p.reports.size(), 1u);
        EXPECT_EQ(p.reports[0].size(), 5u);
    }
}

TEST(TableHighlightEditor, CommitAppendsThenUpdatesInPlace)
{
    Panel p(sixRules());
    // Only the value is set. The rest of the default draft already makes a complete rule for the
    // selection.
    p.editor.draft.first = QStringLiteral("9");
    p.editor.commitDraft();
    EXPECT_EQ(p.order(), (std::vector<int>{0, 1, 2, 3, 4, 5, 9}));
    // The appended rule becomes the edited one, at index 6. This is why the next commit turns 9
    // into 8 in place and does not add an eighth rule.
    EXPECT_EQ(p.editor.editing, 6u);
    EXPECT_EQ(p.editor.formTitle(), "Edit Rule");
    EXPECT_EQ(p.editor.commitTitle(), "Update Rule");
    EXPECT_EQ(p.editor.draft.first, "9"); // the draft keeps its contents

    p.editor.draft.first = QStringLiteral("8");
    p.editor.commitDraft();
    EXPECT_EQ(p.order(), (std::vector<int>{0, 1, 2, 3, 4, 5, 8}));
    EXPECT_EQ(p.reports.size(), 2u);

    // A draft whose area does not parse is not committed, so the number of reports stays at two.
    p.editor.draft.area = QStringLiteral("not an area");
    p.editor.commitDraft();
    EXPECT_EQ(p.reports.size(), 2u);
}

// ---- The form ---------------------------------------------------------------------------------

struct Form {
    std::vector<std::vector<Rule>> reports;
    std::unique_ptr<TableHighlightEditorForm> form;

    explicit Form(std::vector<Rule> rules, const QString& selection = QStringLiteral("B2:B"))
    {
        form = std::make_unique<TableHighlightEditorForm>(TableHighlightEditor(std::move(rules), area(selection),
            TableHighlightPalette::standard(), [this](const std::vector<Rule>& r) { reports.push_back(r); }));
        form->show();
        QApplication::setActiveWindow(form.get());
    }
    // Looks the test up by its stored enum value, because separators in the menu make item
    // positions differ from enum values.
    void choose(DraftTest test) { form->test->setCurrentIndex(form->test->findData(static_cast<int>(test))); }
    void pressReturn(QWidget* in) { QTest::keyClick(in, Qt::Key_Return); }
};

TEST(TableHighlightEditorForm, ListsTheSelectionsRulesAndOffersAllOnlyWhenSomeAreHidden)
{
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        bool emptyList;
        bool switchShown;
        std::size_t rowsAfterShowAll;
    };
    // The selection is B2:B. A2:C overlaps it and is listed, while A2:A and D2:D do not and are
    // hidden. The switch appears only when something is hidden, so an empty rule list has none.
    const std::vector<Case> cases{
        {"no rules", {}, true, false, 0},
        {"none overlapping", {rule("highlight D2:D > 1 : red"), rule("highlight A2:A > 1 : red")}, true, true, 2},
        {"all overlapping", {rule("highlight B2:B > 1 : red"), rule("highlight A2:C > 1 : red")}, false, false, 2},
    };
    for (const Case& c : cases) {
        Form f(c.rules);
        auto& form = *f.form;
        // isVisible is true only if the parent is shown as well, so these checks rely on Form
        // having shown the window.
        EXPECT_EQ(form.emptyList->isVisible(), c.emptyList) << c.name;
        EXPECT_EQ(form.showAll->isVisible(), c.switchShown) << c.name;
        EXPECT_EQ(form.title->text(), "Rules for B2:B") << c.name;
        EXPECT_EQ(form.formTitle->text(), "New Rule") << c.name;
        EXPECT_EQ(form.commit->text(), "Add Rule") << c.name;
        EXPECT_FALSE(form.newRule->isVisible()) << c.name;
        EXPECT_EQ(form.area->text(), "B2:B") << c.name;
        EXPECT_EQ(form.area->placeholderText(), "B2:B") << c.name;
        if (c.switchShown) {
            QTest::mouseClick(form.showAll, Qt::LeftButton);
            EXPECT_EQ(form.title->text(), "All Rules") << c.name;
            EXPECT_EQ(form.rows.size(), c.rowsAfterShowAll) << c.name;
            EXPECT_FALSE(form.emptyList->isVisible()) << c.name;
        }
        // Showing all rules changes the view only and must not count as an edit.
        EXPECT_TRUE(f.reports.empty()) << c.name;
    }
}

TEST(TableHighlightEditorForm, RowButtonsMoveAndDeleteAndEndsAreDisabled)
{
    Form f(sixRules());
    auto& form = *f.form;
    // The three rows stand for rules 0, 3 and 5. Rows are looked up through form.rows again after
    // each action, since the list can change under it.
    ASSERT_EQ(form.rows.size(), 3u);
    EXPECT_FALSE(form.rows[0]->earlier->isEnabled());
    EXPECT_TRUE(form.rows[0]->later->isEnabled());
    EXPECT_FALSE(form.rows[2]->later->isEnabled());
    EXPECT_EQ(form.rows[2]->later->toolTip(), "Apply later");

    QTest::mouseClick(form.rows[1]->earlier, Qt::LeftButton); // rule 3 before rule 0
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(TableHighlightEditor::ruleText(f.reports[0][0]), "B2:B > 3 : red");
    // Rule 0 took the place of rule 3 at index 3 of the complete list, behind the hidden rules 1
    // and 2.
    EXPECT_EQ(TableHighlightEditor::ruleText(f.reports[0][3]), "B2:B > 0 : red");

    QTest::mouseClick(form.rows[2], Qt::LeftButton, {}, QPoint(40, 5)); // load rule 5
    EXPECT_EQ(form.formTitle->text(), "Edit Rule");
    EXPECT_EQ(form.commit->text(), "Update Rule");
    EXPECT_TRUE(form.newRule->isVisible());
    EXPECT_EQ(form.first->text(), "5");
    EXPECT_TRUE(form.rows[2]->isEdited);

    // Deletes the rule that is loaded, so the form goes back to a new rule. The row before it is
    // now last and can no longer move later.
    QTest::mouseClick(form.rows[2]->remove, Qt::LeftButton);
    EXPECT_EQ(form.formTitle->text(), "New Rule");
    EXPECT_EQ(form.rows.size(), 2u);
    EXPECT_FALSE(form.rows[1]->later->isEnabled());
    // The second report comes from the deletion. Loading rule 5 in between sent none.
    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_EQ(f.reports[1].size(), 5u);

    // The hidden D2:D rule follows in the list but is no partner for a swap, so the single visible
    // row can move neither way.
    Form one({rule("highlight B2:B > 1 : red"), rule("highlight D2:D > 1 : red")});
    ASSERT_EQ(one.form->rows.size(), 1u);
    EXPECT_FALSE(one.form->rows[0]->earlier->isEnabled());
    EXPECT_FALSE(one.form->rows[0]->later->isEnabled());
}

TEST(TableHighlightEditorForm, ReturnCommitsOnlyAValidDraft)
{
    Form f({});
    auto& form = *f.form;
    // Typing and clearing text changes the draft only. The check for no reports further down
    // covers these keys too.
    QTest::keyClicks(form.first, "abc1");
    form.first->clear();
    QTest::keyClicks(form.first, "30");
    // Selecting everything makes the typed text replace the prefilled B2:B. "B2:" is not a
    // complete area, so the button is disabled and Return does nothing. One more "B" makes it
    // valid again.
    form.area->selectAll();
    QTest::keyClicks(form.area, "B2:");
    EXPECT_FALSE(form.commit->isEnabled());
    f.pressReturn(form.area);
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(form.formTitle->text(), "New Rule");

    QTest::keyClicks(form.area, "B");
    EXPECT_TRUE(form.commit->isEnabled());
    f.pressReturn(form.first);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(TableHighlightEditor::ruleText(f.reports[0][0]), "B2:B > 30 : red");
    EXPECT_EQ(form.formTitle->text(), "Edit Rule");
    EXPECT_EQ(form.commit->text(), "Update Rule");
    ASSERT_EQ(form.rows.size(), 1u);

    // Leaves the rule just added and empties the value field, so the next commit would add a rule
    // and not update that one.
    QTest::mouseClick(form.newRule, Qt::LeftButton);
    EXPECT_EQ(form.formTitle->text(), "New Rule");
    EXPECT_EQ(form.first->text(), "");
}

TEST(TableHighlightEditorForm, ValueRowFollowsTheTest)
{
    struct Case {
        DraftTest test;
        bool valueRow;
        QString label;
        QString placeholder;
        bool second;
        QString colorLabel;
    };
    const std::vector<Case> cases{
        {DraftTest::greater, true, "Value", "20", false, "Color"},
        {DraftTest::between, true, "Value", "20", true, "Color"},
        {DraftTest::contains, true, "Value", "text", false, "Color"},
        {DraftTest::top, true, "Value", "3", false, "Color"},
        {DraftTest::bottom, true, "Value", "3", false, "Color"},
        {DraftTest::formula, true, "Formula", "=$D2 > 30", false, "Color"},
        {DraftTest::empty, false, {}, {}, false, "Color"},
        {DraftTest::notEmpty, false, {}, {}, false, "Color"},
        {DraftTest::duplicates, false, {}, {}, false, "Color"},
        {DraftTest::unique, false, {}, {}, false, "Color"},
        {DraftTest::aboveAverage, false, {}, {}, false, "Color"},
        {DraftTest::belowAverage, false, {}, {}, false, "Color"},
        {DraftTest::scale, false, {}, {}, false, "Colors"},
    };
    // All cases run on one form, so each also checks that the fields of the case before are put
    // away. The second value shown for between, for instance, must be gone for contains.
    Form f({});
    auto& form = *f.form;
    for (const Case& c : cases) {
        const std::string name = TableHighlightDraft::rawValue(c.test).toStdString();
        f.choose(c.test);
        // The draft follows the menu at once, without a commit.
        EXPECT_EQ(form.editor().draft.test, c.test) << name;
        EXPECT_EQ(form.first->isVisible(), c.valueRow) << name;
        EXPECT_EQ(form.valueLabel->isVisible(), c.valueRow) << name;
        if (c.valueRow) {
            EXPECT_EQ(form.valueLabel->text(), c.label) << name;
            EXPECT_EQ(form.first->placeholderText(), c.placeholder) << name;
        }
        EXPECT_EQ(form.second->isVisible(), c.second) << name;
        EXPECT_EQ(form.andLabel->isVisible(), c.second) << name;
        EXPECT_EQ(form.colorLabel->text(), c.colorLabel) << name;
        EXPECT_EQ(form.color->isVisible(), c.test != DraftTest::scale) << name;
        EXPECT_EQ(form.middle->isVisible(), c.test == DraftTest::scale) << name;
    }
    // The menu groups its twenty tests with six separators.
    EXPECT_EQ(form.test->count(), 26);
    // QComboBox marks its separators with this text under the accessible description role.
    const auto isSeparator = [&](int i) {
        return form.test->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
    };
    // These tests each open a group, so the item just before them is a separator. The first group
    // has none above it, and between lies inside that group.
    for (const DraftTest t : {DraftTest::contains, DraftTest::empty, DraftTest::duplicates, DraftTest::top,
             DraftTest::formula, DraftTest::scale})
        EXPECT_TRUE(isSeparator(form.test->findData(static_cast<int>(t)) - 1));
    EXPECT_FALSE(isSeparator(form.test->findData(static_cast<int>(DraftTest::between)) - 1));
}

TEST(TableHighlightEditorForm, NoMiddleGivesATwoColourScale)
{
    Form f({});
    auto& form = *f.form;
    f.choose(DraftTest::scale);
    EXPECT_EQ(form.middle->itemText(0), "No Middle");
    // Index 1 is the separator below No Middle, so the colours are found by their data and not by
    // position.
    EXPECT_EQ(form.middle->itemData(1, Qt::AccessibleDescriptionRole).toString(), "separator");
    form.middle->setCurrentIndex(form.middle->findData(static_cast<int>(TableHighlight::Color::yellow)));
    form.high->setCurrentIndex(form.high->findData(static_cast<int>(TableHighlight::Color::blue)));
    QTest::mouseClick(form.commit, Qt::LeftButton);
    // The first commit left its rule loaded, so this one rewrites the same rule, now without a
    // middle. The low colour was never touched and stays red in both reports.
    form.middle->setCurrentIndex(0);
    QTest::mouseClick(form.commit, Qt::LeftButton);
    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_EQ(TableHighlightEditor::ruleText(f.reports[0][0]), "B2:B : red .. yellow .. blue");
    const Rule twoColours = f.reports[1][0];
    EXPECT_EQ(TableHighlightEditor::ruleText(twoColours), "B2:B : red .. blue");

    // Its swatch runs from the low colour at the left to the high colour at the right.
    const QImage swatch
        = TableHighlightEditorForm::ruleSwatch(twoColours, TableHighlightPalette::standard(), form.palette()).toImage();
    const QColor left = swatch.pixelColor(2, 7);
    const QColor right = swatch.pixelColor(19, 7);
    // Compares channels near the two ends of the swatch, so the exact shades of the palette do not
    // matter.
    EXPECT_GT(left.red(), left.blue());
    EXPECT_GT(right.blue(), right.red());
}

} // namespace
} // namespace zav::test
