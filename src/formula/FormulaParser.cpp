/*
 * Turns formula text into a FormulaExpression tree. parse first runs tokenize over the whole text,
 * then gives the tokens to a Parser that descends recursively, with one function for binary
 * operators, one for operands and others for postfix signs, words and references. The parser
 * functions share a position that only moves forward, so there is no backtracking. Syntax errors
 * at any level throw Failure, which parse catches and turns into an invalid expression, so callers
 * get a tree either way. Separate limits on recursion and on tree depth keep hostile or huge input
 * from exhausting the stack.
 */
#include "formula/FormulaParser.h"

#include "formula/FormulaNumber.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <variant>
#include <vector>

namespace zav::FormulaParser {

namespace {

// Carries no position or message: every syntax error ends up as the same parse error expression.
struct Failure {};

// kind decides which payload counts: number for number, string for text and word, op for op, error
// for error. The other fields keep their defaults and mean nothing.
struct Token {
    enum class Kind { number, text, word, op, error, open, close, comma, colon, bang, percent };
    explicit Token(Kind k) : kind(k) {}
    Kind kind;
    double number = 0;
    QString string;
    FormulaOperator op = FormulaOperator::add;
    FormulaError error = FormulaError::parse;
};

// Needs i inside the text. units tells the caller how far to advance: 2 for a surrogate pair,
// otherwise 1. An unpaired surrogate comes back as itself, and since it is no letter, tokenize
// refuses it outside a string literal.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype* units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

bool isWordStart(char32_t c)
{
    return QChar::isLetter(c) || c == U'$' || c == U'_';
}

// Digits and dots may continue a word but not start one, which is how "A1" becomes a word and
// "1.5" a number. "$" is allowed in both places for absolute references such as "$A$1".
bool isWordPart(char32_t c)
{
    return QChar::isLetter(c) || QChar::category(c) == QChar::Number_DecimalDigit || c == U'$' || c == U'_'
        || c == U'.';
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

double readNumber(QStringView run)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string bytes = run.toString().toStdString();
    char* end = nullptr;
    const double value = strtod_l(bytes.c_str(), &end, cLocale);
    // A literal must be an ordinary finite number: "1e999" has no printed form that reads back.
    if (bytes.empty() || end != bytes.c_str() + bytes.size() || !std::isfinite(value))
        throw Failure{};
    return value;
}

// Splits the text in one pass. Each branch must move i forward or throw, or the loop would never
// end. Operators are not told apart as unary or binary here; parsePrimary and parseExpression
// decide that from position.
std::vector<Token> tokenize(QStringView text)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto simple = [&](Token::Kind kind) { tokens.push_back(Token(kind)); };
    auto op = [&](FormulaOperator o) {
        Token t(Token::Kind::op);
        t.op = o;
        tokens.push_back(t);
    };
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // The continue statements inside this switch go on with the while loop. Only the default
        // case falls out, to the number and word checks below.
        switch (c.unicode()) {
        case u'(': simple(Token::Kind::open); ++i; continue;
        case u')': simple(Token::Kind::close); ++i; continue;
        case u',':
        // A semicolon separates arguments just like a comma and gives the same token.
        case u';': simple(Token::Kind::comma); ++i; continue;
        case u':': simple(Token::Kind::colon); ++i; continue;
        case u'!': simple(Token::Kind::bang); ++i; continue;
        case u'%': simple(Token::Kind::percent); ++i; continue;
        case u'+': op(FormulaOperator::add); ++i; continue;
        case u'-':
        case 0x2212: op(FormulaOperator::subtract); ++i; continue;
        case u'*':
        case 0x00D7: op(FormulaOperator::multiply); ++i; continue;
        case u'/':
        case 0x00F7: op(FormulaOperator::divide); ++i; continue;
        case u'^': op(FormulaOperator::power); ++i; continue;
        case u'&': op(FormulaOperator::concatenate); ++i; continue;
        case u'=': op(FormulaOperator::equal); ++i; continue;
        case u'<':
            // The two-character operators are tried first; otherwise "<=" would split into "<" and
            // "=".
            if (i + 1 < n && text[i + 1] == u'=') {
                op(FormulaOperator::lessOrEqual);
                i += 2;
            } else if (i + 1 < n && text[i + 1] == u'>') {
                op(FormulaOperator::notEqual);
                i += 2;
            } else {
                op(FormulaOperator::less);
                ++i;
            }
            continue;
        case u'>':
            if (i + 1 < n && text[i + 1] == u'=') {
                op(FormulaOperator::greaterOrEqual);
                i += 2;
            } else {
                op(FormulaOperator::greater);
                ++i;
            }
            continue;
        case u'#': {
            bool matched = false;
            for (const auto errorCase : FormulaError::allCases) {
                const QString errorText = FormulaError(errorCase).text();
                // Error literals are matched as prefixes with exact case, and the first match in
                // allCases wins.
                if (text.mid(i).startsWith(errorText)) {
                    Token t(Token::Kind::error);
                    t.error = errorCase;
                    tokens.push_back(t);
                    i += errorText.size();
                    matched = true;
                    break;
                }
            }
            if (!matched)
                throw Failure{};
            continue;
        }
        case u'"': {
            QString literal;
            ++i;
            for (;;) {
                if (i >= n)
                    throw Failure{};
                if (text[i] == u'"') {
                    // A doubled quote stands for one quote character, so "a""b" yields a"b. A
                    // single quote closes the literal, and running out of text before that is a
                    // failure.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        literal += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += text[i++];
            }
            Token t(Token::Kind::text);
            t.string = std::move(literal);
            tokens.push_back(std::move(t));
            continue;
        }
        default:
            break;
        }
        // A dot starts a number only with a digit right behind it, so ".5" is read but a lone "."
        // fails.
        if (isAsciiDigit(c) || (c == u'.' && i + 1 < n && isAsciiDigit(text[i + 1]))) {
            const qsizetype start = i;
            while (i < n && (isAsciiDigit(text[i]) || text[i] == u'.'))
                ++i;
            if (i < n && (text[i] == u'e' || text[i] == u'E')) {
                qsizetype j = i + 1;
                if (j < n && (text[j] == u'+' || text[j] == u'-'))
                    ++j;
                // The exponent is taken only if it has a digit. In "2e" the number ends at 2 and
                // "e" becomes a separate word, which the parser then rejects as left over.
                if (j < n && isAsciiDigit(text[j])) {
                    while (j < n && isAsciiDigit(text[j]))
                        ++j;
                    i = j;
                }
            }
            Token t(Token::Kind::number);
            t.number = readNumber(text.mid(start, i - start));
            tokens.push_back(t);
            continue;
        }
        qsizetype units = 1;
        if (isWordStart(codePointAt(text, i, &units))) {
            const qsizetype start = i;
            while (i < n) {
                if (!isWordPart(codePointAt(text, i, &units)))
                    break;
                i += units;
            }
            Token t(Token::Kind::word);
            t.string = text.mid(start, i - start).toString();
            tokens.push_back(std::move(t));
            continue;
        }
        // No token can start with this character, so the whole formula fails.
        throw Failure{};
    }
    return tokens;
}

// Upper case letter by letter, so a name keeps its length and its letters stay letters.
QString upperCased(const QString& word)
{
    QString result;
    result.reserve(word.size());
    for (qsizetype i = 0; i < word.size();) {
        qsizetype units = 1;
        const char32_t c = codePointAt(word, i, &units);
        const char32_t upper = QChar::toUpper(c);
        // If the upper form of a letter is not itself a letter, the original is kept. The mapping
        // is one code point to one, so "ß" stays as it is and does not grow to "SS".
        const char32_t chosen = QChar::isLetter(upper) || !QChar::isLetter(c) ? upper : c;
        if (QChar::requiresSurrogates(chosen)) {
            result += QChar(QChar::highSurrogate(chosen));
            result += QChar(QChar::lowSurrogate(chosen));
        } else {
            result += QChar(static_cast<char16_t>(chosen));
        }
        i += units;
    }
    return result;
}

// One end of a reference. At most one of the two is set; neither means the word is no reference.
struct Corner {
    std::optional<CellReference> cell;
    std::optional<FormulaExpression::Column> column;
};

// One leading "$" marks the column absolute and is removed before the lookup, so "$B" is column B
// with absolute set. The sheet stays empty for parseReference to fill in.
std::optional<FormulaExpression::Column> parseColumn(QStringView word)
{
    bool absolute = false;
    if (word.startsWith(u'$')) {
        absolute = true;
        word = word.mid(1);
    }
    const auto index = columnIndex(word);
    if (!index)
        return std::nullopt;
    return FormulaExpression::Column{std::nullopt, *index, absolute};
}

Corner readCorner(const QString& word)
{
    Corner corner;
    // The cell reading is tried first, and a column is considered only when it fails.
    corner.cell = parseCellReference(word);
    if (!corner.cell)
        corner.column = parseColumn(word);
    return corner;
}

// A Parser serves one token list, once: parseAll starts from the beginning and nothing resets the
// position.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    FormulaExpression parseAll()
    {
        auto e = parseExpression(0);
        // Tokens left over after a complete expression are an error, so "1 2" fails and is not
        // read as 1.
        if (index_ != tokens_.size())
            throw Failure{};
        return e;
    }

private:
    // Recursion guard: bounded so that any tree the parser builds can be printed and read again.
    static constexpr int maxNesting = 4 * FormulaExpression::maxDepth + 16;

    // Holds one recursion level for the lifetime of a scope. When the constructor throws, the
    // destructor does not run and the count stays raised, which is harmless because Failure
    // abandons the whole parser. A pair of parentheses costs two levels, one in parseExpression
    // and one in parsePrimary.
    struct Nest {
        explicit Nest(int& level) : level_(level)
        {
            if (++level_ > maxNesting)
                throw Failure{};
        }
        ~Nest() { --level_; }
        int& level_;
    };

    const Token* peek() const { return index_ < tokens_.size() ? &tokens_[index_] : nullptr; }
    bool peekIs(Token::Kind kind) const { return peek() != nullptr && peek()->kind == kind; }

    // Running out of tokens is a syntax error here, while peek returns null for it. The returned
    // reference stays valid through later calls because the token list is not modified.
    const Token& next()
    {
        if (index_ >= tokens_.size())
            throw Failure{};
        return tokens_[index_++];
    }

    void expect(Token::Kind kind)
    {
        if (next().kind != kind)
            throw Failure{};
    }

    // Limits the finished tree, which Nest cannot do: "1+1+1+..." is built by a loop with little
    // recursion, yet each step makes the left side one level deeper. Wrap every node that holds
    // other expressions in this.
    static FormulaExpression checked(FormulaExpression e)
    {
        if (e.depth() > FormulaExpression::maxDepth)
            throw Failure{};
        return e;
    }

    // Precedence climbing: consumes operators of at least the given strength. In "2-3*4-5" the
    // first "-" (3) asks for a right side of at least 4, which takes 3*4 and stops at the second
    // "-". The loop then joins 5, giving (2-12)-5 = -15.
    FormulaExpression parseExpression(int minimum)
    {
        Nest nest(nesting_);
        auto left = parsePrimary();
        while (const Token* t = peek()) {
            if (t->kind != Token::Kind::op || formulaOperatorPrecedence(t->op) < minimum)
                break;
            const FormulaOperator op = t->op;
            ++index_;
            // Adding 1 makes operators of equal strength group to the left: "8-3-2" is (8-3)-2 =
            // 3, and "2^3^2" is (2^3)^2 = 64.
            auto right = parseExpression(formulaOperatorPrecedence(op) + 1);
            left = checked(FormulaExpression::binary(op, std::move(left), std::move(right)));
        }
        return left;
    }

    FormulaExpression parsePrimary()
    {
        Nest nest(nesting_);
        const Token& t = next();
        switch (t.kind) {
        case Token::Kind::number:
            return parsePostfix(FormulaExpression::number(t.number));
        case Token::Kind::text:
            return parsePostfix(FormulaExpression::text(t.string));
        case Token::Kind::word: {
            auto word = parseWord(t.string);
            // A reference that lost its cell reads like an error literal: no postfix after it.
            if (word.kind() == FormulaExpression::Kind::invalid)
                return word;
            return parsePostfix(std::move(word));
        }
        case Token::Kind::op:
            // A unary plus leaves no node in the tree.
            if (t.op == FormulaOperator::add)
                return parsePrimary();
            // The operand is a primary, so minus binds tighter than every binary operator: "-2^2"
            // is (-2)^2. A percent sign binds tighter still, because the inner parsePrimary has
            // already taken it.
            if (t.op == FormulaOperator::subtract)
                return checked(FormulaExpression::negate(parsePrimary()));
            throw Failure{};
        case Token::Kind::error:
            // An error literal takes no postfix, so a percent sign directly after it is left over
            // and fails the parse.
            return FormulaExpression::invalid(t.error);
        case Token::Kind::open: {
            auto inner = parseExpression(0);
            expect(Token::Kind::close);
            // Parentheses are not recorded; they survive only in the shape of the tree.
            return parsePostfix(std::move(inner));
        }
        default:
            throw Failure{};
        }
    }

    FormulaExpression parsePostfix(FormulaExpression e)
    {
        // Percent signs stack, so "5%%" wraps the number twice.
        while (peekIs(Token::Kind::percent)) {
            ++index_;
            e = checked(FormulaExpression::percent(std::move(e)));
        }
        return e;
    }

    FormulaExpression parseWord(const QString& word)
    {
        // The call check comes before any reference check, so a function whose name looks like a
        // cell, such as "LOG10(", is read as a call.
        if (peekIs(Token::Kind::open)) {
            ++index_;
            std::vector<FormulaExpression> arguments;
            if (peekIs(Token::Kind::close)) {
                ++index_;
            } else {
                for (;;) {
                    // A missing argument becomes empty text: "F(1,,2)" has three arguments and
                    // "F(1,)" has two. "F()" has none, which is why it is handled before this
                    // loop.
                    if (peekIs(Token::Kind::comma) || peekIs(Token::Kind::close))
                        arguments.push_back(FormulaExpression::text(QString()));
                    else
                        arguments.push_back(parseExpression(0));
                    const Token& separator = next();
                    if (separator.kind == Token::Kind::close)
                        break;
                    if (separator.kind != Token::Kind::comma)
                        throw Failure{};
                }
            }
            return checked(FormulaExpression::call(upperCased(word), std::move(arguments)));
        }
        // The word before "!" is the sheet name and is kept as typed, without upper-casing. A
        // single word must follow.
        if (peekIs(Token::Kind::bang)) {
            ++index_;
            const Token& reference = next();
            if (reference.kind != Token::Kind::word)
                throw Failure{};
            return parseReference(reference.string, word);
        }
        const QString upper = upperCased(word);
        if (upper == u"TRUE")
            return FormulaExpression::boolean(true);
        if (upper == u"FALSE")
            return FormulaExpression::boolean(false);
        return parseReference(word, std::nullopt);
    }

    FormulaExpression parseReference(const QString& word, const std::optional<QString>& sheet)
    {
        const Corner first = readCorner(word);
        if (!first.cell && !first.column) {
            // A reference whose row number does not fit cannot point at any cell.
            if (isOversizedCellReference(word)) {
                if (peekIs(Token::Kind::colon)) {
                    ++index_;
                    if (!peekIs(Token::Kind::word))
                        throw Failure{};
                    ++index_;
                }
                return FormulaExpression::invalid(FormulaError::reference);
            }
            // Only cells, columns and ranges can carry a sheet; a plain name behind "!" is a
            // syntax error.
            if (sheet)
                throw Failure{};
            return FormulaExpression::name(nameText(word));
        }
        if (peekIs(Token::Kind::colon)) {
            ++index_;
            const Token& t = next();
            if (t.kind != Token::Kind::word)
                throw Failure{};
            const Corner second = readCorner(t.string);
            if (!second.cell && !second.column) {
                if (isOversizedCellReference(t.string))
                    return FormulaExpression::invalid(FormulaError::reference);
                throw Failure{};
            }
            // A cell may be followed by a column, giving an end without a row as in "A1:B", but a
            // range that starts with a column must end with one.
            if (first.column && !second.column)
                throw Failure{};
            RangeReference range;
            // The sheet is written once, before the first corner, and applies to the whole range.
            // The corners keep their typed order, so "B2:A1" starts at B2.
            range.sheet = sheet;
            if (first.cell)
                range.start = {first.cell->row, first.cell->column, first.cell->absoluteRow, first.cell->absoluteColumn};
            else
                range.start = {std::nullopt, first.column->column, false, first.column->absolute};
            if (second.cell)
                range.end = {second.cell->row, second.cell->column, second.cell->absoluteRow, second.cell->absoluteColumn};
            else
                range.end = {std::nullopt, second.column->column, false, second.column->absolute};
            return FormulaExpression::range(std::move(range));
        }
        if (first.cell) {
            auto cell = *first.cell;
            cell.sheet = sheet;
            return FormulaExpression::cell(std::move(cell));
        }
        auto column = *first.column;
        column.sheet = sheet;
        return FormulaExpression::column(std::move(column));
    }

    // A name is stored in upper case, unless upper case would make it read as something else
    // (a reference or a truth word) the next time it is parsed.
    static QString nameText(const QString& word)
    {
        const QString upper = upperCased(word);
        // Upper-casing can change what a word means: dotless "ı" (U+0131) becomes a plain "I",
        // which may complete a column or cell. Such names keep their typed spelling so that
        // printing and parsing again gives the same name.
        if (parseCellReference(upper) || parseColumn(upper) || isOversizedCellReference(upper) || upper == u"TRUE"
            || upper == u"FALSE")
            return word;
        return upper;
    }

    std::vector<Token> tokens_;
    // Next unread token; equal to the token count once everything is consumed.
    std::size_t index_ = 0;
    int nesting_ = 0;
};

} // namespace

// The leading "=" is optional, and only one is removed, so "==1" fails on the second. Text with no
// tokens, such as "=" alone, gives the parse error. Failure never leaves this function.
FormulaExpression parse(QStringView text)
{
    QStringView body = text.trimmed();
    if (body.startsWith(u'='))
        body = body.mid(1);
    try {
        auto tokens = tokenize(body);
        if (tokens.empty())
            return FormulaExpression::invalid(FormulaError::parse);
        return Parser(std::move(tokens)).parseAll();
    } catch (const Failure&) {
        return FormulaExpression::invalid(FormulaError::parse);
    }
}

} // namespace zav::FormulaParser
