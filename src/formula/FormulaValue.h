#pragma once

#include "formula/FormulaError.h"

#include <QString>
#include <QStringView>


namespace zav {

// One cell or expression value: a number, a text, a truth value, an error or nothing.
class FormulaValue {
public:
    enum class Kind { number, text, boolean, error, empty };

    FormulaValue() = default;
    static FormulaValue number(double v)
    {
        FormulaValue r(Kind::number);
        r.number_ = v;
        return r;
    }
    static FormulaValue text(QString v)
    {
        FormulaValue r(Kind::text);
        r.text_ = std::move(v);
        return r;
    }
    static FormulaValue boolean(bool v)
    {
        FormulaValue r(Kind::boolean);
        r.flag_ = v;
        return r;
    }
    static FormulaValue error(FormulaError v)
    {
        FormulaValue r(Kind::error);
        r.error_ = v;
        return r;
    }
    static FormulaValue empty() { return {}; }

    Kind kind() const { return kind_; }
    bool isNumber() const { return kind() == Kind::number; }
    bool isText() const { return kind() == Kind::text; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isError() const { return kind() == Kind::error; }
    bool isEmpty() const { return kind() == Kind::empty; }

    // Payloads; only valid for the matching kind.
    double numberValue() const { return number_; }
    const QString& textValue() const { return text_; }
    bool boolValue() const { return flag_; }
    FormulaError errorValue() const { return error_; }

    // The value of a cell's typed text: empty, a number, an error text, or text.
    static FormulaValue literal(QStringView text);

    // Coercions; each throws FormulaError when the value cannot be read so.
    double asNumber() const;
    QString asText() const;
    bool asBool() const;

    // The one three-way order of values (-1, 0, 1): numbers and empty, then texts
    // (case-insensitive), then truth values, then errors. Not-a-number sorts after every other
    // number and equal to itself, so the order stays consistent.
    static int compare(const FormulaValue& a, const FormulaValue& b);

    // Same kind and equal payload; a not-a-number is unequal to itself.
    friend bool operator==(const FormulaValue& a, const FormulaValue& b);

private:
    explicit FormulaValue(Kind kind) : kind_(kind) {}
    Kind kind_ = Kind::empty;
    double number_ = 0;
    bool flag_ = false;
    FormulaError error_ = FormulaError::value;
    QString text_;
};

} // namespace zav
