#pragma once

#include "formula/CellReference.h"
#include "formula/FormulaError.h"
#include "formula/FormulaOperator.h"
#include "formula/IndexMap.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zav {

// A parsed cell formula: an immutable tree whose subtrees may be shared between trees.
class FormulaExpression {
public:
    enum class Kind { number, text, boolean, cell, range, column, name, negate, percent, binary, call, invalid };

    // A bare column letter: that column in the row of the cell being evaluated.
    struct Column {
        std::optional<QString> sheet;
        qint64 column = 0;
        bool absolute = false;
        friend bool operator==(const Column&, const Column&) = default;
    };

    // Trees deeper than this are not built by the parser: evaluation, printing and rewriting
    // recurse once per level.
    static constexpr int maxDepth = 512;

    FormulaExpression(); // invalid with the parse error
    static FormulaExpression number(double value);
    static FormulaExpression text(QString value);
    static FormulaExpression boolean(bool value);
    static FormulaExpression cell(CellReference reference);
    static FormulaExpression range(RangeReference reference);
    static FormulaExpression column(Column reference);
    static FormulaExpression name(QString upperCaseName);
    static FormulaExpression negate(FormulaExpression operand);
    static FormulaExpression percent(FormulaExpression operand);
    static FormulaExpression binary(FormulaOperator op, FormulaExpression left, FormulaExpression right);
    static FormulaExpression call(QString upperCaseName, std::vector<FormulaExpression> arguments);
    static FormulaExpression invalid(FormulaError error);

    Kind kind() const;
    int depth() const;
    double numberValue() const;
    // The text of a text literal, a name, or a call's function name.
    const QString& textValue() const;
    bool boolValue() const;
    const CellReference& cellReference() const;
    const RangeReference& rangeReference() const;
    const Column& columnReference() const;
    const FormulaExpression& operand() const; // negate, percent
    FormulaOperator binaryOperator() const;
    const FormulaExpression& left() const;
    const FormulaExpression& right() const;
    const std::vector<FormulaExpression>& arguments() const; // call
    FormulaError error() const;

    // Canonical formula text without a leading "=" (print a whole formula at 0).
    QString text(int parentPrecedence = 0) const;

    // Pre-order walk over every node.
    void visit(const std::function<void(const FormulaExpression&)>& action) const;
    bool refersToRow(qint64 row) const;

    // Rewrites. The walk is bottom-up: children first, then `rule` on the rebuilt node.
    using LeafRule = std::function<FormulaExpression(const FormulaExpression&)>;
    FormulaExpression transformed(const LeafRule& rule) const;
    FormulaExpression shifted(qint64 rows, qint64 columns) const;
    FormulaExpression remapped(const std::optional<QString>& ownName, const IndexMap& rowMap,
                               const IndexMap& columnMap) const;
    FormulaExpression remappedReferences(const QString& tableName, const IndexMap& rowMap,
                                         const IndexMap& columnMap) const;
    FormulaExpression resolvingColumns(qint64 row) const;
    FormulaExpression collapsingRow(qint64 row) const;

    friend bool operator==(const FormulaExpression& a, const FormulaExpression& b);

private:
    struct Node;
    static std::shared_ptr<Node> makeNode(Kind kind);
    explicit FormulaExpression(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> node_;
};

} // namespace zav
