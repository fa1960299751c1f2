/*
 * Works out which edit, if any, should follow a keystroke, looking only at the text around the
 * caret after the character has been inserted. `afterTyping` checks the caret and sends quotes to
 * `smartQuote` and other single characters to `smartDash`; the result is only described, and
 * applying it is left to the caller.
 */
#include "platform/text/SmartPunctuation.h"

namespace zav::SmartPunctuation {

namespace {

constexpr QChar leftDouble(0x201C), rightDouble(0x201D), leftSingle(0x2018), rightSingle(0x2019);
constexpr QChar enDash(0x2013), emDash(0x2014);

bool opensQuote(QStringView text, qsizetype at)
{
    // The index before the first character is -1, which counts as an opening place.
    if (at < 0)
        return true;
    const QChar before = text[at];
    static const QString openers = QStringLiteral("([{<\u201C\u2018\u2013\u2014");
    return before.isSpace() || openers.contains(before);
}

std::optional<Substitution> smartQuote(QStringView text, qsizetype caret, QChar typed, qsizetype inserted)
{
    const qsizetype at = caret - 1;
    if (at < 0 || text[at] != typed)
        return std::nullopt;
    const bool isDouble = typed == u'"';
    const QChar opening = isDouble ? leftDouble : leftSingle;
    const QChar closing = isDouble ? rightDouble : rightSingle;
    // The typed quote may have come with an automatic straight partner.
    const bool paired = inserted == 2 && caret < text.size() && text[caret] == typed;
    if (opensQuote(text, at - 1)) {
        // Both straight quotes are replaced at once and the caret stays between them.
        if (paired)
            return Substitution{{at, 2}, QString(opening) + closing, caret};
        return Substitution{{at, 1}, QString(opening), caret};
    }
    // A closing quote needs no partner; typed at the partner made for it, it steps over that.
    qsizetype end = paired ? caret + 1 : caret;
    // With `“a"”` and the caret at 3, the range covers the typed quote and the closing one after
    // it, so a single closing quote remains.
    if (end < text.size() && text[end] == closing)
        ++end;
    return Substitution{{at, end - at}, QString(closing), at + 1};
}

std::optional<Substitution> smartDash(QStringView text, qsizetype caret, qsizetype inserted)
{
    const qsizetype typedAt = caret - inserted;
    if (typedAt < 0)
        return std::nullopt;
    const QChar next = text[typedAt];
    if (!(next.isSpace() || next.isLetterOrNumber()))
        return std::nullopt;
    qsizetype runStart = typedAt;
    while (runStart > 0 && text[runStart - 1] == u'-')
        --runStart;
    // A single hyphen or a run of four or more is left alone.
    const qsizetype run = typedAt - runStart;
    if (run != 2 && run != 3)
        return std::nullopt;
    // Between words: right after a word, or after a space that follows one.
    if (runStart == 0)
        return std::nullopt;
    const QChar before = text[runStart - 1];
    // After a space, the character before it decides: `done. --` qualifies, while two spaces or
    // `|` and a space do not.
    const bool afterWord = before.isLetterOrNumber()
        || (before == u' ' && runStart >= 2 && (text[runStart - 2].isLetterOrNumber() || text[runStart - 2].isPunct())
            && text[runStart - 2] != u'|');
    if (!afterWord)
        return std::nullopt;
    // The caret moves back by what the text loses: `a--b` with the caret at 4 becomes `a–b` with
    // it at 3.
    return Substitution{{runStart, run}, QString(run == 2 ? enDash : emDash), caret - run + 1};
}

} // namespace

std::optional<Substitution> afterTyping(QStringView text, qsizetype caret, const QString& typed, qsizetype inserted,
    bool quotes, bool dashes)
{
    // These bounds make `caret - 1` a valid index for the helpers.
    if (typed.size() != 1 || caret <= 0 || caret > text.size())
        return std::nullopt;
    const QChar c = typed.front();
    if (c == u'"' || c == u'\'')
        return quotes ? smartQuote(text, caret, c, inserted) : std::nullopt;
    return dashes && inserted == 1 ? smartDash(text, caret, inserted) : std::nullopt;
}

} // namespace zav::SmartPunctuation
