// Value reading: "var(" substitution, numbers, colours, quoted texts and font families.
#include "themes/ObsidianTheme.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace zav::ObsidianTheme {

namespace {

// Each variable or fallback entered adds one to the depth, so this also ends circular references:
// "--a" defined as "var(--a)" fails once the depth passes 23 instead of recursing forever.
constexpr int maximumVarDepth = 23;
// No real value comes near this; it stops references that double at every level from growing
// a value exponentially.
constexpr qsizetype maximumResolvedLength = 100000;
// Parentheses and negations nest at most this deep in a number before it counts as unreadable.
constexpr int maximumNumberNesting = 256;

// One top-level substitution. Results of a name at a depth are remembered, so references that
// repeat a variable many times are resolved once per level.
class VarResolver {
public:
    // Only a reference is kept, so the variable set must outlive the resolver.
    explicit VarResolver(const VariableSet& variables)
        : variables_(variables)
    {
    }

    // Replaces the first "var(" again and again until none is left. With "--a" set to "4px",
    // "calc(var(--a) * 2)" becomes "calc(4px * 2)". A replacement comes back already resolved, so
    // the search can start again from the front of the text.
    std::optional<QString> resolve(const std::optional<QString>& value, int depth)
    {
        if (!value || depth > maximumVarDepth)
            return std::nullopt;
        QString text = *value;
        for (;;) {
            const qsizetype start = text.indexOf(QLatin1String("var("));
            if (start < 0)
                return text.trimmed();
            // The search begins just past "var(", since closingParenthesis counts that parenthesis
            // as already open.
            const qsizetype close = closingParenthesis(text, start + 4);
            if (close < 0)
                return std::nullopt;
            const QStringList pieces = splitTopLevel(QStringView(text).mid(start + 4, close - start - 4), u',');
            const QString name = pieces.front().trimmed();
            std::optional<QString> replacement = resolveName(name, depth + 1);
            // The fallback is used both for an unknown name and for a known one whose own value
            // cannot be resolved. Everything after the first comma belongs to it, so the pieces
            // are joined again: "var(--f, Arial, serif)" falls back to the whole list "Arial,
            // serif".
            if (!replacement && pieces.size() >= 2)
                replacement = resolve(pieces.mid(1).join(u',').trimmed(), depth + 1);
            // One reference without a value or usable fallback makes the whole text unusable; no
            // half-filled value is returned.
            if (!replacement)
                return std::nullopt;
            // The new length is worked out before the text is changed. In the "calc" example above
            // it is 18 - 8 + 3 = 13 characters.
            if (text.size() - (close + 1 - start) + replacement->size() > maximumResolvedLength)
                return std::nullopt;
            text.replace(start, close + 1 - start, *replacement);
        }
    }

private:
    // Returns the index of the parenthesis that closes the one just before `from`, or -1 when the
    // text ends first. Inner pairs raise and lower the depth, so "rgb(1, 2, 3)" inside a fallback
    // does not end the reference early.
    static qsizetype closingParenthesis(const QString& text, qsizetype from)
    {
        int depth = 1;
        for (qsizetype i = from; i < text.size(); ++i) {
            if (text.at(i) == u'(')
                ++depth;
            else if (text.at(i) == u')' && --depth == 0)
                return i;
        }
        return -1;
    }

    // An unknown name gives nothing, which sends resolve to the fallback.
    std::optional<QString> resolveName(const QString& name, int depth)
    {
        const auto found = variables_.constFind(name);
        if (found == variables_.constEnd())
            return std::nullopt;
        // The depth is part of the key because the same variable can resolve near the top and fail
        // close to the depth limit. With the name alone, a failure found deep down would also be
        // handed to shallower references.
        const auto key = std::make_pair(name, depth);
        if (const auto it = memo_.find(key); it != memo_.end())
            return it->second;
        auto result = resolve(*found, depth);
        // Failures are remembered too. The entry is added only after resolving, so a cycle is not
        // caught here; each lap has a deeper key and runs on to the depth limit.
        memo_.emplace(key, result);
        return result;
    }

    const VariableSet& variables_;
    std::map<std::pair<QString, int>, std::optional<QString>> memo_;
};

// Recursive descent over "calc" arithmetic; units and percent signs are read and ignored.
class NumberReader {
public:
    // The text is held by reference and must outlive the reader; numberValue keeps it in a local
    // variable for that reason.
    explicit NumberReader(const QString& text)
        : text_(text)
    {
    }

    // The whole text must be used up, so "10px 20px" is no number even though its first part can
    // be read.
    std::optional<double> read()
    {
        auto value = expression();
        skipSpace();
        if (!value || pos_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        while (pos_ < text_.size() && text_.at(pos_).isSpace())
            ++pos_;
    }

    // Consumes `c` if it comes next. White space before it is skipped even when the answer is
    // false.
    bool take(QChar c)
    {
        skipSpace();
        if (pos_ < text_.size() && text_.at(pos_) == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Sums and differences, worked from left to right: "1 - 2 - 3" gives -4. An operator without a
    // readable right side empties the value and ends the loop, so "1 +" fails. Units are not
    // converted, so "50% + 10px" reads as 60.
    std::optional<double> expression()
    {
        auto value = term();
        while (value) {
            if (take(u'+')) {
                const auto rhs = term();
                value = rhs ? std::optional(*value + *rhs) : std::nullopt;
            } else if (take(u'-')) {
                const auto rhs = term();
                value = rhs ? std::optional(*value - *rhs) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }

    // Products and quotients are gathered here before expression adds them, which gives "2 + 3 *
    // 4" the value 14.
    std::optional<double> term()
    {
        auto value = factor();
        while (value) {
            if (take(u'*')) {
                const auto rhs = factor();
                value = rhs ? std::optional(*value * *rhs) : std::nullopt;
            } else if (take(u'/')) {
                const auto rhs = factor();
                if (!rhs)
                    return std::nullopt;
                // Dividing by zero keeps the left side as it is: "6 / 0" reads as 6, not as
                // infinity.
                if (*rhs != 0)
                    value = *value / *rhs;
            } else {
                break;
            }
        }
        return value;
    }

    // Parentheses and minus signs both recurse through here, so one counter bounds the stack depth
    // for any input. The early return leaves the counter raised, which has no effect because an
    // empty factor fails the whole read.
    std::optional<double> factor()
    {
        if (++nesting_ > maximumNumberNesting)
            return std::nullopt;
        const auto value = plainFactor();
        --nesting_;
        return value;
    }

    // Reads a group in parentheses, a negated factor, or digits with an optional unit. A leading
    // plus sign is not accepted, and "1e3" fails because "e" is taken as a unit and the "3" is
    // left over.
    std::optional<double> plainFactor()
    {
        if (take(u'(')) {
            const auto value = expression();
            if (!value || !take(u')'))
                return std::nullopt;
            return value;
        }
        if (take(u'-')) {
            const auto value = factor();
            return value ? std::optional(-*value) : std::nullopt;
        }
        skipSpace();
        const qsizetype start = pos_;
        while (pos_ < text_.size() && (text_.at(pos_).isDigit() || text_.at(pos_) == u'.'))
            ++pos_;
        if (pos_ == start)
            return std::nullopt;
        // The scan above takes any run of digits and dots, so the conversion has to reject texts
        // such as "1.2.3".
        bool ok = false;
        const double number = QStringView(text_).mid(start, pos_ - start).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        // The unit must follow the digits directly. It leaves no trace in the result, so callers
        // that care about "%" look at the end of the text themselves.
        while (pos_ < text_.size() && (text_.at(pos_).isLetter() || text_.at(pos_) == u'%'))
            ++pos_;
        return number;
    }

    const QString& text_;
    qsizetype pos_ = 0;
    int nesting_ = 0;
};

// An empty view passes; hexColor then rejects it by its length.
bool isHexDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    });
}

// Takes the digits after "#" and gives "#RRGGBB", or "#RRGGBBAA" when the colour is not opaque.
// Short forms double each digit: "f80" becomes "#FF8800". Lengths other than 3, 4, 6 and 8 give
// nothing.
std::optional<QString> hexColor(QStringView digits)
{
    if (!isHexDigits(digits))
        return std::nullopt;
    QString expanded;
    if (digits.size() == 3 || digits.size() == 4) {
        for (QChar c : digits)
            expanded.append(c).append(c);
    } else if (digits.size() == 6 || digits.size() == 8) {
        expanded = digits.toString();
    } else {
        return std::nullopt;
    }
    // An opaque alpha is dropped so that equal colours get equal texts. The comparison is in lower
    // case and relies on colorValue having lowered the text.
    if (expanded.size() == 8 && expanded.endsWith(QLatin1String("ff")))
        expanded.chop(2);
    return QLatin1Char('#') + expanded.toUpper();
}

// The keys are lower case and compared exactly, so the caller must lower the name first. Names
// outside this table give nothing.
std::optional<QString> namedColor(const QString& name)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("white"), QStringLiteral("#FFFFFF")},  {QStringLiteral("black"), QStringLiteral("#000000")},
        {QStringLiteral("red"), QStringLiteral("#FF0000")},    {QStringLiteral("green"), QStringLiteral("#008000")},
        {QStringLiteral("blue"), QStringLiteral("#0000FF")},   {QStringLiteral("yellow"), QStringLiteral("#FFFF00")},
        {QStringLiteral("orange"), QStringLiteral("#FFA500")}, {QStringLiteral("purple"), QStringLiteral("#800080")},
        {QStringLiteral("gray"), QStringLiteral("#808080")},   {QStringLiteral("grey"), QStringLiteral("#808080")},
        {QStringLiteral("silver"), QStringLiteral("#C0C0C0")}, {QStringLiteral("navy"), QStringLiteral("#000080")},
        {QStringLiteral("teal"), QStringLiteral("#008080")},   {QStringLiteral("gold"), QStringLiteral("#FFD700")},
        {QStringLiteral("pink"), QStringLiteral("#FFC0CB")},
        // A transparent table header or highlight stays see-through rather than taking a default.
        {QStringLiteral("transparent"), QStringLiteral("#00000000")},
    };
    const auto it = names.constFind(name);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

// Function arguments split at commas and white space (a "/" outside parentheses, the alpha
// separator, counts as a space), with pieces rejoined while a parenthesis is open, so
// "calc(50% + 10px)" and "calc(60% / 4)" stay one argument.
QStringList functionArguments(QString text)
{
    // First pass: "255 0 0 / 50%" turns into four plain arguments, while the division in "calc(60%
    // / 4)" lies inside a parenthesis and is kept.
    int depth = 0;
    for (QChar& c : text) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            depth = std::max(0, depth - 1);
        else if (c == u'/' && depth == 0)
            c = u' ';
    }
    QStringList pieces;
    QString current;
    const auto flush = [&] {
        if (!current.isEmpty())
            pieces.append(current);
        current.clear();
    };
    for (QChar c : text) {
        if (c == u',' || c.isSpace())
            flush();
        else
            current.append(c);
    }
    flush();
    // The split above also cuts inside parentheses: "calc(50% + 10px)" arrives as "calc(50%", "+"
    // and "10px)". A piece joins the one before it as long as that one has more opening than
    // closing parentheses.
    QStringList merged;
    for (const QString& piece : pieces) {
        if (!merged.isEmpty() && merged.back().count(u'(') > merged.back().count(u')'))
            merged.back() += QLatin1Char(' ') + piece;
        else
            merged.append(piece);
    }
    return merged;
}

// Writes a channel from 0 to 1 as two hex digits: 0.5 gives 127.5, rounded to 128, so "80". The
// limit is applied before the conversion, because an infinite or huge double has no defined int
// value.
QString byteText(double x)
{
    // Negative and NaN channels (from overflowing arithmetic) write 0.
    const int byte = x > 0 ? int(std::round(std::min(x, 1.0) * 255)) : 0;
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

// 1 without a fourth argument or when it is no number; none when 0 or less.
std::optional<double> alphaArgument(const QStringList& args)
{
    if (args.size() < 4)
        return 1.0;
    auto alpha = numberValue(args.at(3));
    if (!alpha)
        return 1.0;
    // numberValue drops the percent sign, so "50%" arrives as 50 and is scaled to 0.5 here.
    if (args.at(3).endsWith(u'%'))
        *alpha /= 100;
    // Written as a negation so that NaN is refused as well.
    if (!(*alpha > 0))
        return std::nullopt;
    return alpha;
}

// Channels and alpha run from 0 to 1. The alpha pair is written only below 1, in the same form
// hexColor gives.
QString colorText(double r, double g, double b, double alpha)
{
    QString text = QLatin1Char('#') + byteText(r) + byteText(g) + byteText(b);
    if (alpha < 1)
        text += byteText(alpha);
    return text;
}

// One channel of the HSL conversion, with `t` in turns and `p` and `q` as the lowest and highest
// channel values. The channel rises during the first sixth, stays at `q` up to one half, falls
// until two thirds and then rests at `p`. One added or removed turn is enough, since callers shift
// a hue by only a third.
double hueChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Channels from 0 to 1, not multiplied by alpha.
struct Rgba {
    double red, green, blue, alpha;
};

// Reads back only the two forms colorValue produces, 7 or 9 characters with the "#". Without an
// alpha pair the colour is opaque.
std::optional<Rgba> rgbaOf(const std::optional<QString>& hex)
{
    if (!hex || (hex->size() != 7 && hex->size() != 9))
        return std::nullopt;
    const auto byte = [&](int at) { return QStringView(*hex).mid(at, 2).toInt(nullptr, 16) / 255.0; };
    return Rgba{byte(1), byte(3), byte(5), hex->size() == 9 ? byte(7) : 1.0};
}

// "color-mix(in srgb, A p%, B q%)": the two colours mixed in sRGB with premultiplied alpha, as
// CSS Color 5 defines it; other colour spaces are not read.
std::optional<QString> colorMix(const QString& inner)
{
    const QStringList pieces = splitTopLevel(inner, u',');
    if (pieces.size() != 3 || pieces.at(0).simplified() != u"in srgb")
        return std::nullopt;
    Rgba colours[2];
    std::optional<double> percents[2];
    for (int i = 0; i < 2; ++i) {
        // The percentage may stand before or after its colour. The first readable one is this
        // side's share, and the remaining words are joined again as the colour.
        QStringList colourWords;
        for (const QString& word : splitTopLevel(pieces.at(i + 1).trimmed(), u' ')) {
            if (word.isEmpty())
                continue;
            if (word.endsWith(u'%') && !percents[i] && numberValue(word))
                percents[i] = numberValue(word);
            else
                colourWords.append(word);
        }
        // Going through colorValue lets a side be any readable colour, even another "color-mix".
        // An unreadable side fails the whole mix.
        const auto colour = rgbaOf(colorValue(colourWords.join(u' ')));
        if (!colour)
            return std::nullopt;
        colours[i] = *colour;
    }
    // A missing share is what the other leaves of 100, and two missing shares are 50 each: "red
    // 30%, blue" mixes 30 to 70. A lone share above 100 makes the other negative, which is refused
    // below.
    double p1 = percents[0].value_or(percents[1] ? 100 - *percents[1] : 50);
    double p2 = percents[1].value_or(100 - p1);
    if (p1 < 0 || p2 < 0 || p1 + p2 <= 0)
        return std::nullopt;
    const double sum = p1 + p2;
    // Shares that add up to less than 100 also make the result more transparent: 20% and 30% mix
    // as 0.4 and 0.6, with alpha halved. Larger sums are only scaled down.
    const double alphaScale = sum < 100 ? sum / 100 : 1.0;
    p1 /= sum;
    p2 /= sum;
    const double alpha = colours[0].alpha * p1 + colours[1].alpha * p2;
    // Besides refusing an invisible result, this keeps `channel` from dividing by zero.
    if (!(alpha * alphaScale > 0))
        return std::nullopt;
    // Weighting by alpha keeps a see-through side from tinting the result: red mixed evenly with
    // "transparent" gives "#FF000080", still full red, and not a darker one.
    const auto channel = [&](double Rgba::*field) {
        return (colours[0].*field * colours[0].alpha * p1 + colours[1].*field * colours[1].alpha * p2) / alpha;
    };
    return colorText(channel(&Rgba::red), channel(&Rgba::green), channel(&Rgba::blue), alpha * alphaScale);
}

// Turns a linear light channel into its sRGB value. Negative input takes the straight branch, so
// pow is not given a negative base; byteText clips the result later.
double gammaEncoded(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// OKLab to sRGB (Björn Ottosson's matrices, as CSS Color 4 uses them); out-of-gamut channels clip.
QString oklabColor(double lightness, double a, double b, double alpha)
{
    // Cubing undoes the cube root in OKLab, the second matrix gives linear red, green and blue,
    // and gamma encoding comes last. With lightness 1 and both axes 0, all three cubes are 1 and
    // each row adds up to 1, which is white.
    const double l = std::pow(lightness + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(lightness - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double s = std::pow(lightness - 0.0894841775 * a - 1.2914855480 * b, 3);
    const double red = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double green = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double blue = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return colorText(gammaEncoded(red), gammaEncoded(green), gammaEncoded(blue), alpha);
}

// "oklch(L C H)" and "oklab(L a b)", with an optional alpha after "/".
std::optional<QString> okColor(bool polar, const QStringList& args)
{
    if (args.size() < 3)
        return std::nullopt;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const auto n = numberValue(args.at(i));
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    // Lightness runs from 0 to 1, so "70%" becomes 0.7.
    if (args.at(0).endsWith(u'%'))
        v[0] /= 100;
    // 100% stands for a chroma of 0.4 in oklch and for 0.4 on each axis of oklab.
    for (int i = 1; i < (polar ? 2 : 3); ++i)
        if (args.at(i).endsWith(u'%'))
            v[i] = v[i] / 100 * 0.4;
    const auto alpha = alphaArgument(args);
    if (!alpha)
        return std::nullopt;
    if (!polar)
        return oklabColor(v[0], v[1], v[2], *alpha);
    // The hue is an angle in degrees. Chroma and hue become the two OKLab axes, so a hue of 90
    // puts all the chroma on `b`.
    const double hue = v[2] * std::numbers::pi / 180;
    return oklabColor(v[0], v[1] * std::cos(hue), v[1] * std::sin(hue), *alpha);
}

// Expects text already trimmed and in lower case, as colorValue passes it, of the form
// "name(...)". An unknown function name, a missing argument or an unreadable one gives nothing.
std::optional<QString> functionColor(const QString& text)
{
    const qsizetype open = text.indexOf(u'(');
    if (open < 0 || !text.endsWith(u')'))
        return std::nullopt;
    const QString function = text.left(open);
    // Handled before the arguments are split, because functionArguments would also break each side
    // at its spaces and lose which percentage belongs to which colour.
    if (function == u"color-mix")
        return colorMix(text.mid(open + 1, text.size() - open - 2));
    const QStringList args = functionArguments(text.mid(open + 1, text.size() - open - 2));
    if (function == u"oklch" || function == u"oklab")
        return okColor(function == u"oklch", args);
    const bool rgb = function == u"rgb" || function == u"rgba";
    const bool hsl = function == u"hsl" || function == u"hsla";
    if ((!rgb && !hsl) || args.size() < 3)
        return std::nullopt;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const auto n = numberValue(args.at(i));
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    const auto alpha = alphaArgument(args);
    if (!alpha)
        return std::nullopt;
    // Percentages are brought to the 0 to 255 scale one channel at a time, so 100% becomes 255 and
    // then 1.
    if (rgb) {
        for (int i = 0; i < 3; ++i)
            if (args.at(i).endsWith(u'%'))
                v[i] *= 2.55;
        return colorText(v[0] / 255, v[1] / 255, v[2] / 255, *alpha);
    }
    // fmod keeps the sign, so a turn is added and the remainder taken again: -30 becomes 330 and
    // 750 becomes 30.
    const double h = std::fmod(std::fmod(v[0], 360.0) + 360.0, 360.0);
    const double s = std::clamp(v[1] / 100, 0.0, 1.0);
    const double l = std::clamp(v[2] / 100, 0.0, 1.0);
    if (s == 0)
        return colorText(l, l, l, *alpha);
    // For "hsl(120 100% 50%)", `q` is 1, `p` is 0 and `t` is a third. Red and blue come out as 0
    // and green as 1, which gives "#00FF00".
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    const double t = h / 360;
    return colorText(hueChannel(p, q, t + 1.0 / 3), hueChannel(p, q, t), hueChannel(p, q, t - 1.0 / 3), *alpha);
}

// QChar::isSpace accepts these characters too, so trimSpacesOnly needs this test to leave them in
// place.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Unlike QString::trimmed, this stops at the first line break from either end and keeps it.
QString trimSpacesOnly(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace() && !isLineBreak(text.at(begin)))
        ++begin;
    while (end > begin && text.at(end - 1).isSpace() && !isLineBreak(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Each call has its own resolver, so remembered results cannot outlive a change to the variables.
// A higher starting depth leaves fewer levels before the limit.
std::optional<QString> resolveVar(const std::optional<QString>& value, const VariableSet& variables, int depth)
{
    return VarResolver(variables).resolve(value, depth);
}

// Removing the word "calc" leaves its parentheses as an ordinary group: "calc(60% / 4)" is read as
// "(60% / 4)" and gives 15. A percentage is returned as written, not as a fraction.
std::optional<double> numberValue(const QString& value)
{
    QString text = value.toLower();
    text.remove(QLatin1String("calc"));
    return NumberReader(text).read();
}

// Gives "#RRGGBB" or "#RRGGBBAA" in upper case, or nothing. Trimming and lowering happen once
// here, and the three readers below depend on it.
std::optional<QString> colorValue(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString text = value->trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(u'#'))
        return hexColor(QStringView(text).mid(1));
    if (auto named = namedColor(text))
        return named;
    return functionColor(text);
}

// Removes one pair of matching quotes and keeps any spaces inside them. An empty quoted text gives
// an empty string rather than nothing, while a lone quote character is returned unchanged.
std::optional<QString> unquote(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = trimSpacesOnly(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.size() >= 2 && (trimmed.front() == u'"' || trimmed.front() == u'\'') && trimmed.back() == trimmed.front())
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

// Collects the contents of each quoted part and ignores the text between them. The other kind of
// quote is ordinary inside a part, so "it's" in double quotes stays whole. A backslash has no
// special meaning, and a part that is never closed is dropped.
QStringList quotedStrings(const QString& text)
{
    QStringList strings;
    QChar quote;
    QString current;
    for (QChar c : text) {
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'') {
                quote = c;
                current.clear();
            }
        } else if (c == quote) {
            strings.append(current);
            quote = QChar();
        } else {
            current.append(c);
        }
    }
    return strings;
}

// Gives the first family in the list that is installed. A generic name reached before that ends
// the search with nothing, so later entries are not tried.
std::optional<QString> fontFamily(const std::optional<QString>& list)
{
    if (!list)
        return std::nullopt;
    static const QStringList generic = {
        QStringLiteral("serif"),        QStringLiteral("sans-serif"), QStringLiteral("monospace"),
        QStringLiteral("system-ui"),    QStringLiteral("ui-sans-serif"), QStringLiteral("ui-serif"),
        QStringLiteral("ui-monospace"), QStringLiteral("cursive"),    QStringLiteral("fantasy"),
        QStringLiteral("inherit"),      QStringLiteral("initial"),    QStringLiteral("blinkmacsystemfont"),
    };
    const QStringList installed = QFontDatabase::families();
    for (const QString& piece : splitTopLevel(*list, u',')) {
        const auto entry = unquote(piece.trimmed());
        // These entries are passed over and the search goes on, unlike the generic names below.
        // The check for an empty entry is needed because unquote returns an empty string for a
        // pair of quotes.
        if (!entry || entry->isEmpty() || entry->startsWith(u'-') || entry->startsWith(QLatin1String("??")))
            continue;
        if (generic.contains(entry->toLower()))
            return std::nullopt;
        // Matching ignores case, but the installed spelling is returned: "arial" gives "Arial"
        // where that is the family's name.
        for (const QString& family : installed)
            if (family.compare(*entry, Qt::CaseInsensitive) == 0)
                return family;
    }
    return std::nullopt;
}

} // namespace zav::ObsidianTheme
