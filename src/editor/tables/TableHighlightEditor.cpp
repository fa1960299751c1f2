/*
 * Keeps an ordered list of highlight rules beside a draft that becomes a rule when it is
 * committed. Indexes passed in and out refer to the full list, while moves are worked out on the
 * visible subset, so the two are converted through visibleRuleIndices and position. `editing` ties
 * the draft to one list entry and is corrected when a move or deletion shifts that entry.
 * Committing, moving and deleting end in report; calls they refuse leave the list alone and report
 * nothing.
 */
#include "editor/tables/TableHighlightEditor.h"

#include <algorithm>

namespace zav {

TableHighlightEditor::TableHighlightEditor(std::vector<Rule> rules, TableHighlight::Area selection,
    TableHighlightPalette palette, std::function<void(const std::vector<Rule>&)> onChange)
    : selection(selection)
    , palette(std::move(palette))
    , onChange(std::move(onChange))
    , rules(std::move(rules))
{
    draft = defaultDraft();
}

TableHighlightDraft TableHighlightEditor::defaultDraft() const
{
    TableHighlightDraft d;
    d.area = selection.text();
    d.test = Test::greater;
    d.color = TableHighlight::Color::red;
    d.low = TableHighlight::Color::red;
    d.middle.reset();
    d.high = TableHighlight::Color::green;
    return d;
}

std::vector<std::size_t> TableHighlightEditor::visibleRuleIndices() const
{
    if (!showsAll)
        return Rule::indicesOverlapping(rules, selection);
    std::vector<std::size_t> all(rules.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return all;
}

bool TableHighlightEditor::offersShowAll() const
{
    // Compares with the full list whatever `showsAll` says, so the switch stays on offer while all
    // rules are listed. With 3 rules of which 2 overlap the selection, 2 != 3 gives true.
    return Rule::indicesOverlapping(rules, selection).size() != rules.size();
}

std::optional<std::size_t> TableHighlightEditor::position(std::size_t index) const
{
    const std::vector<std::size_t> visible = visibleRuleIndices();
    const auto at = std::find(visible.begin(), visible.end(), index);
    if (at == visible.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - visible.begin());
}

bool TableHighlightEditor::canMove(std::size_t index, int step) const
{
    const std::optional<std::size_t> p = position(index);
    if (!p)
        return false;
    // Signed arithmetic keeps a step before the first row negative: place 0 with step -1 gives -1
    // and is refused, where an unsigned place would wrap to a huge number.
    const auto target = static_cast<qint64>(*p) + step;
    return target >= 0 && target < static_cast<qint64>(visibleRuleIndices().size());
}

void TableHighlightEditor::report()
{
    if (onChange)
        onChange(rules);
}

void TableHighlightEditor::editRule(std::size_t index)
{
    if (index >= rules.size())
        return;
    editing = index;
    draft = TableHighlightDraft(rules[index]);
}

void TableHighlightEditor::startNewRule()
{
    editing.reset();
    draft = defaultDraft();
}

void TableHighlightEditor::commitDraft()
{
    const std::optional<Rule> rule = draft.rule();
    if (!rule)
        return;
    if (!editing || *editing >= rules.size()) {
        rules.push_back(*rule);
        // The form now edits the rule just added, so a second commit replaces it instead of adding
        // a duplicate.
        editing = rules.size() - 1;
    } else {
        rules[*editing] = *rule;
    }
    report();
}

void TableHighlightEditor::moveRule(std::size_t index, int step)
{
    if (!canMove(index, step))
        return;
    const std::vector<std::size_t> visible = visibleRuleIndices();
    // With visible indexes {0, 3, 4}, moving rule 3 by -1 goes from place 1 to place 0 and swaps
    // rules[3] with rules[0]; hidden rules 1 and 2 keep their indexes.
    const std::size_t other = visible[static_cast<std::size_t>(static_cast<qint64>(*position(index)) + step)];
    std::swap(rules[index], rules[other]);
    // The draft belongs to a rule, not to a slot, so `editing` follows whichever of the two it
    // pointed at.
    if (editing == index)
        editing = other;
    else if (editing == other)
        editing = index;
    report();
}

void TableHighlightEditor::deleteRule(std::size_t index)
{
    if (index >= rules.size())
        return;
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
    if (editing == index) {
        editing.reset();
        draft = defaultDraft();
    } else if (editing && *editing > index) {
        // Rules after the erased one slide down by one: with rule 4 in the form, deleting rule 2
        // makes it rule 3. The draft and its uncommitted input stay.
        --*editing;
    }
    report();
}

QString TableHighlightEditor::rulesTitle() const
{
    return showsAll ? tr("All Rules") : tr("Rules for %1").arg(selection.text());
}

QString TableHighlightEditor::formTitle() const
{
    return editing ? tr("Edit Rule") : tr("New Rule");
}

QString TableHighlightEditor::commitTitle() const
{
    return editing ? tr("Update Rule") : tr("Add Rule");
}

QString TableHighlightEditor::emptyListText()
{
    return tr("No rules yet. Later rules win where they overlap.");
}

QString TableHighlightEditor::colorName(TableHighlight::Color color)
{
    using TableHighlight::Color;
    switch (color) {
    case Color::red: return tr("Red");
    case Color::orange: return tr("Orange");
    case Color::yellow: return tr("Yellow");
    case Color::green: return tr("Green");
    case Color::blue: return tr("Blue");
    case Color::purple: return tr("Purple");
    case Color::gray: return tr("Gray");
    }
    return {};
}

QString TableHighlightEditor::valuePlaceholder(Test test)
{
    switch (test) {
    case Test::contains:
    case Test::beginsWith:
    case Test::endsWith: return tr("text");
    case Test::top:
    case Test::bottom: return QStringLiteral("3");
    case Test::formula: return QStringLiteral("=$D2 > 30");
    default: return QStringLiteral("20");
    }
}

bool TableHighlightEditor::takesValue(Test test)
{
    switch (test) {
    case Test::empty:
    case Test::notEmpty:
    case Test::duplicates:
    case Test::unique:
    case Test::aboveAverage:
    case Test::belowAverage:
    case Test::scale: return false;
    default: return true;
    }
}

QString TableHighlightEditor::valueLabel(Test test)
{
    return test == Test::formula ? tr("Formula") : tr("Value");
}

QString TableHighlightEditor::ruleText(const Rule& rule)
{
    const QString line = rule.text();
    const auto space = std::find_if(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
    // Without any whitespace, `space` is the end and the view is empty. The view points into
    // `line`, so toString copies the result out before `line` goes away.
    QStringView rest = QStringView(line).sliced(space - line.begin());
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
        rest = rest.sliced(1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
        rest.chop(1);
    return rest.toString();
}

} // namespace zav
