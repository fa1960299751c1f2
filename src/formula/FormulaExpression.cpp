/*
 * Builds, compares, prints and walks the immutable formula tree. Each factory fills a fresh node
 * from makeNode() and passes it on as a pointer to const, so nodes stay fixed once an expression
 * holds them and copying an expression shares its subtree. Operators and calls take finished
 * children and derive their depth from them, so trees grow from the leaves up. Accessors read the
 * node without checking its kind, so callers look at kind() first. Equality and text() both switch
 * over the kind and recurse into the children.
 */
#include "formula/FormulaExpression.h"

#include "formula/FormulaNumber.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zav {

// One layout serves all kinds, and kind decides which fields mean something; the others keep their
// defaults. Negate and percent have one child, binary has left then right, and a call has its
// arguments in order.
struct FormulaExpression::Node {
    Kind kind = Kind::invalid;
    // A leaf is 1 and a parent is one more than its deepest child, so 1 + 2 * 3 has depth 3.
    int depth = 1;
    double number = 0;
    bool flag = false;
    QString string;
    CellReference cell;
    RangeReference range;
    Column column;
    FormulaOperator op = FormulaOperator::add;
    FormulaError error = FormulaError::parse;
    std::vector<FormulaExpression> children;
};

// Returns a mutable node so that a factory can fill it; it turns const on entering the private
// constructor.
std::shared_ptr<FormulaExpression::Node> FormulaExpression::makeNode(Kind kind)
{
    auto node = std::make_shared<Node>();
    node->kind = kind;
    return node;
}

// Even a default expression owns a node, so accessors have something to read.
FormulaExpression::FormulaExpression()
    : FormulaExpression(invalid(FormulaError::parse))
{
}

FormulaExpression::FormulaExpression(std::shared_ptr<const Node> node)
    : node_(std::move(node))
{
}

FormulaExpression FormulaExpression::number(double value)
{
    auto n = makeNode(Kind::number);
    n->number = value;
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::text(QString value)
{
    auto n = makeNode(Kind::text);
    n->string = std::move(value);
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::boolean(bool value)
{
    auto n = makeNode(Kind::boolean);
    n->flag = value;
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::cell(CellReference reference)
{
    auto n = makeNode(Kind::cell);
    n->cell = std::move(reference);
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::range(RangeReference reference)
{
    auto n = makeNode(Kind::range);
    n->range = std::move(reference);
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::column(Column reference)
{
    auto n = makeNode(Kind::column);
    n->column = std::move(reference);
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::name(QString upperCaseName)
{
    auto n = makeNode(Kind::name);
    n->string = std::move(upperCaseName);
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::negate(FormulaExpression operand)
{
    auto n = makeNode(Kind::negate);
    // Read before the move below, which leaves operand without a node; depth() would then
    // dereference null.
    n->depth = operand.depth() + 1;
    n->children.push_back(std::move(operand));
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::percent(FormulaExpression operand)
{
    auto n = makeNode(Kind::percent);
    n->depth = operand.depth() + 1;
    n->children.push_back(std::move(operand));
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::binary(FormulaOperator op, FormulaExpression left, FormulaExpression right)
{
    auto n = makeNode(Kind::binary);
    n->op = op;
    // Both depths are needed before either side is moved into children.
    n->depth = std::max(left.depth(), right.depth()) + 1;
    n->children.push_back(std::move(left));
    n->children.push_back(std::move(right));
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::call(QString upperCaseName, std::vector<FormulaExpression> arguments)
{
    auto n = makeNode(Kind::call);
    n->string = std::move(upperCaseName);
    // Stays 0 for a call without arguments, which makes its depth 1 like any leaf.
    int deepest = 0;
    for (const auto& a : arguments)
        deepest = std::max(deepest, a.depth());
    n->depth = deepest + 1;
    n->children = std::move(arguments);
    return FormulaExpression(std::move(n));
}

FormulaExpression FormulaExpression::invalid(FormulaError error)
{
    auto n = makeNode(Kind::invalid);
    n->error = error;
    return FormulaExpression(std::move(n));
}

FormulaExpression::Kind FormulaExpression::kind() const { return node_->kind; }
int FormulaExpression::depth() const { return node_->depth; }
double FormulaExpression::numberValue() const { return node_->number; }
const QString& FormulaExpression::textValue() const { return node_->string; }
bool FormulaExpression::boolValue() const { return node_->flag; }
const CellReference& FormulaExpression::cellReference() const { return node_->cell; }
const RangeReference& FormulaExpression::rangeReference() const { return node_->range; }
const FormulaExpression::Column& FormulaExpression::columnReference() const { return node_->column; }
// Needs a node with a child: front() on the empty vector of a leaf is undefined.
const FormulaExpression& FormulaExpression::operand() const { return node_->children.front(); }
FormulaOperator FormulaExpression::binaryOperator() const { return node_->op; }
const FormulaExpression& FormulaExpression::left() const { return node_->children.front(); }
// The second child of a binary node; on negate or percent it would be the same node as left().
const FormulaExpression& FormulaExpression::right() const { return node_->children.back(); }
const std::vector<FormulaExpression>& FormulaExpression::arguments() const { return node_->children; }
FormulaError FormulaExpression::error() const { return node_->error; }

bool operator==(const FormulaExpression& a, const FormulaExpression& b)
{
    // Shared subtrees are equal without a walk. This also makes a not-a-number literal equal to
    // itself, which the number comparison below would deny for two separate nodes.
    if (a.node_ == b.node_)
        return true;
    const auto& x = *a.node_;
    const auto& y = *b.node_;
    if (x.kind != y.kind)
        return false;
    using K = FormulaExpression::Kind;
    switch (x.kind) {
    case K::number: return x.number == y.number;
    case K::text:
    case K::name: return x.string == y.string;
    case K::boolean: return x.flag == y.flag;
    case K::cell: return x.cell == y.cell;
    case K::range: return x.range == y.range;
    case K::column: return x.column == y.column;
    case K::negate:
    // Comparing the vectors checks their sizes, then calls this operator for each pair of
    // children, so it recurses once per level.
    case K::percent: return x.children == y.children;
    case K::binary: return x.op == y.op && x.children == y.children;
    case K::call: return x.string == y.string && x.children == y.children;
    case K::invalid: return x.error == y.error;
    }
    return false;
}

// parentPrecedence is the lowest operator precedence that may stand here without parentheses. Only
// binary nodes compare themselves with it; leaves and calls print the same everywhere.
QString FormulaExpression::text(int parentPrecedence) const
{
    const auto& n = *node_;
    switch (n.kind) {
    case Kind::number:
        // An infinite or not-a-number literal has no text that reads back; the parser never
        // makes one, and such a value displays as this error anyway.
        if (!std::isfinite(n.number))
            return FormulaError(FormulaError::number).text();
        return FormulaNumber::shortestText(n.number);
    case Kind::text: {
        // Quotes inside the text are doubled so that they don't end the literal: a"b prints as
        // "a""b".
        QString quoted = n.string;
        quoted.replace(u'"', QStringLiteral("\"\""));
        return u'"' + quoted + u'"';
    }
    case Kind::boolean:
        return n.flag ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::cell:
        return n.cell.text();
    case Kind::range:
        return n.range.text();
    case Kind::column: {
        QString t;
        if (n.column.sheet)
            t += *n.column.sheet + u'!';
        if (n.column.absolute)
            t += u'$';
        return t + columnLetters(n.column.column);
    }
    case Kind::name:
        return n.string;
    case Kind::negate:
        // A binary operand with a precedence below 6 gets parentheses, so that the minus covers
        // its whole result and not just its left side.
        return u'-' + operand().text(6);
    case Kind::percent:
        // A minus inside a percent needs its parentheses: "-A1%" reads as -(A1%).
        if (operand().kind() == Kind::negate)
            return u'(' + operand().text(0) + QStringLiteral(")%");
        return operand().text(7) + u'%';
    case Kind::binary: {
        // The right side is printed one step stricter, so an equal precedence there keeps its
        // parentheses: A1 - (B1 - C1) stays as it is, while (A1 - B1) - C1 prints as A1 - B1 - C1.
        const int q = formulaOperatorPrecedence(n.op);
        QString t = left().text(q) + u' ' + formulaOperatorText(n.op) + u' ' + right().text(q + 1);
        return q < parentPrecedence ? u'(' + t + u')' : t;
    }
    case Kind::call: {
        QStringList parts;
        // Commas and the closing parenthesis delimit each argument, so it starts again at 0.
        for (const auto& a : n.children)
            parts << a.text(0);
        return n.string + u'(' + parts.join(QStringLiteral(", ")) + u')';
    }
    case Kind::invalid:
        return n.error.text();
    }
    return {};
}

void FormulaExpression::visit(const std::function<void(const FormulaExpression&)>& action) const
{
    action(*this);
    for (const auto& child : node_->children)
        child.visit(action);
}

// Tells whether the formula depends on `row` of its own table through a relative reference. A bare
// column counts for whatever row is asked, a cell with an absolute row doesn't count, and ranges
// are ignored even when they cover the row.
bool FormulaExpression::refersToRow(qint64 row) const
{
    bool found = false;
    // visit() can't be stopped early, so the walk runs on after a match and found must never be
    // reset.
    visit([&](const FormulaExpression& e) {
        if (e.kind() == Kind::column && !e.columnReference().sheet)
            found = true;
        else if (e.kind() == Kind::cell && !e.cellReference().sheet && e.cellReference().row == row
                 && !e.cellReference().absoluteRow)
            found = true;
    });
    return found;
}

} // namespace zav
