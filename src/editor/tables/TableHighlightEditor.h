#pragma once

#include "tables/TableHighlight.h"
#include "tables/TableHighlightDraft.h"
#include "tables/TableHighlightPalette.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace zav {

// The working state of the panel that manages one table's highlight rules: the rule list, the
// form's draft and which rule the form edits. Every change to the list hands the whole new list
// to `onChange`; loading a rule, starting a new one, typing and listing all rules report
// nothing. The form (`TableHighlightEditorForm`) shows and drives it. Main thread only.
class TableHighlightEditor {
    Q_DECLARE_TR_FUNCTIONS(TableHighlightEditor)
public:
    using Rule = TableHighlight::Rule;
    using Test = TableHighlightDraft::Test;

    TableHighlightEditor(std::vector<Rule> rules, TableHighlight::Area selection, TableHighlightPalette palette,
        std::function<void(const std::vector<Rule>&)> onChange);

    // Inputs, fixed for the panel's life.
    const TableHighlight::Area selection;
    const TableHighlightPalette palette;
    const std::function<void(const std::vector<Rule>&)> onChange;

    // View state.
    std::vector<Rule> rules;
    TableHighlightDraft draft;
    std::optional<std::size_t> editing; // index in `rules` of the rule in the form
    bool showsAll = false;

    // A new rule over the selection: greater than, red; scales red to green without a middle.
    TableHighlightDraft defaultDraft() const;
    // Indexes of the listed rules, ascending: all of them, or those overlapping the selection.
    std::vector<std::size_t> visibleRuleIndices() const;
    // Whether listing all rules would show more than the selection's rules.
    bool offersShowAll() const;
    // The place of a rule in the visible list.
    std::optional<std::size_t> position(std::size_t index) const;
    bool canMove(std::size_t index, int step) const;
    bool canCommit() const { return draft.rule().has_value(); }

    void editRule(std::size_t index);
    void startNewRule();
    void commitDraft();
    // Exchanges the rule with its neighbour in the visible list (-1 earlier, +1 later), even
    // across hidden rules between them.
    void moveRule(std::size_t index, int step);
    void deleteRule(std::size_t index);

    // Texts of the panel.
    QString rulesTitle() const;
    QString formTitle() const;
    QString commitTitle() const;
    static QString emptyListText();
    static QString colorName(TableHighlight::Color color);
    static QString valuePlaceholder(Test test);
    // Whether the test takes a value, and the value row's label.
    static bool takesValue(Test test);
    static QString valueLabel(Test test);
    // A rule's line without its leading keyword ("highlight", "scale").
    static QString ruleText(const Rule& rule);

private:
    void report();
};

} // namespace zav
