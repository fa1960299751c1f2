/*
 * Turns typed text into values, converts values between kinds and orders them. literal picks the
 * kind of a cell's text, and the coercions read a value as number, text or truth value, throwing a
 * stored error onwards so that it reaches the formula's result through whoever catches it. compare
 * defines an order across kinds on top of the helpers compareTexts, rank and numericKey. It is
 * looser than equality, which demands the same kind.
 */
#include "formula/FormulaValue.h"

#include "formula/FormulaNumber.h"
#include "formula/TextScan.h"

#include <cmath>

namespace zav {

// Text is compared with its case, unlike in compare: "a" and "A" are unequal here but compare as
// 0.
bool operator==(const FormulaValue& a, const FormulaValue& b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case FormulaValue::Kind::number: return a.number_ == b.number_;
    case FormulaValue::Kind::text: return a.text_ == b.text_;
    case FormulaValue::Kind::boolean: return a.flag_ == b.flag_;
    case FormulaValue::Kind::error: return a.error_ == b.error_;
    case FormulaValue::Kind::empty: return true;
    }
    return false;
}

// Number is tried before error text, and plain text is what remains. Outer blanks are dropped from
// the stored text, and no input yields the boolean kind.
FormulaValue FormulaValue::literal(QStringView text)
{
    const QStringView trimmed = TextScan::trimmedBlanks(text);
    if (trimmed.isEmpty())
        return empty();
    if (const auto n = FormulaNumber::parse(trimmed))
        return number(*n);
    if (const auto e = FormulaError::fromText(trimmed))
        return error(*e);
    return FormulaValue::text(trimmed.toString());
}

double FormulaValue::asNumber() const
{
    switch (kind()) {
    case Kind::number:
        return numberValue();
    case Kind::text:
        if (const auto n = FormulaNumber::parse(textValue()))
            return *n;
        throw FormulaError(FormulaError::value);
    case Kind::boolean:
        return boolValue() ? 1 : 0;
    case Kind::error:
        throw errorValue();
    case Kind::empty:
        return 0;
    }
    return 0;
}

QString FormulaValue::asText() const
{
    switch (kind()) {
    case Kind::number:
        return FormulaNumber::generalText(numberValue());
    case Kind::text:
        return textValue();
    case Kind::boolean:
        return boolValue() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case Kind::error:
        throw errorValue();
    case Kind::empty:
        return {};
    }
    return {};
}

bool FormulaValue::asBool() const
{
    switch (kind()) {
    case Kind::number:
        return numberValue() != 0 || std::isnan(numberValue());
    case Kind::text: {
        // Only the two words count, in any case. Numeric text such as "1" is refused here although
        // asNumber would read it.
        const QString upper = textValue().toUpper();
        if (upper == u"TRUE")
            return true;
        if (upper == u"FALSE")
            return false;
        throw FormulaError(FormulaError::value);
    }
    case Kind::boolean:
        return boolValue();
    case Kind::error:
        throw errorValue();
    case Kind::empty:
        return false;
    }
    return false;
}

namespace {

// Reduces the result to exactly -1, 0 or 1, because sorting tests for those values and not just
// for the sign.
int compareTexts(const QString& a, const QString& b)
{
    const int r = QString::compare(a, b, Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Empty shares the rank of numbers, so that against a number it goes on to be compared as 0.
int rank(FormulaValue::Kind kind)
{
    switch (kind) {
    case FormulaValue::Kind::number:
    case FormulaValue::Kind::empty:
        return 0;
    case FormulaValue::Kind::text:
        return 1;
    case FormulaValue::Kind::boolean:
        return 2;
    case FormulaValue::Kind::error:
        return 3;
    }
    return 0;
}

double numericKey(const FormulaValue& v)
{
    return v.isNumber() ? v.numberValue() : 0;
}

} // namespace

int FormulaValue::compare(const FormulaValue& a, const FormulaValue& b)
{
    using K = Kind;
    // An empty value adapts to its partner, equalling empty text, false and 0. These cases must
    // come before the ranks, which would put it below every text and truth value.
    if (a.isText() && b.isEmpty())
        return compareTexts(a.textValue(), QString());
    if (a.isEmpty() && b.isText())
        return compareTexts(QString(), b.textValue());
    if (a.isBool() && b.isEmpty())
        return a.boolValue() ? 1 : 0;
    if (a.isEmpty() && b.isBool())
        return b.boolValue() ? -1 : 0;
    const int ra = rank(a.kind());
    const int rb = rank(b.kind());
    if (ra != rb)
        return ra > rb ? 1 : -1;
    if (a.kind() == K::text)
        return compareTexts(a.textValue(), b.textValue());
    if (a.kind() == K::boolean)
        return a.boolValue() == b.boolValue() ? 0 : (a.boolValue() ? 1 : -1);
    // Two errors also arrive here, and with both keys 0 they compare as equal.
    const double x = numericKey(a);
    const double y = numericKey(b);
    const bool nanX = std::isnan(x);
    const bool nanY = std::isnan(y);
    // Without this, a not-a-number would fail both tests below and give 1 whichever side it is on.
    if (nanX || nanY)
        return nanX == nanY ? 0 : (nanX ? 1 : -1);
    return x == y ? 0 : (x < y ? -1 : 1);
}

} // namespace zav
