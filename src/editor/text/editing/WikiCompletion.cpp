/*
 * Completes wiki links while they are typed. The unfinished link left of the caret is read into a
 * token, names are ranked against a query, and the chosen entry is written over the token's range.
 * The edit must get the same text the token was read from, because it looks for closing brackets
 * at the token's offsets.
 */
#include "editor/text/editing/WikiCompletion.h"

#include "workspace/FuzzyMatch.h"

namespace zav::WikiCompletion {

std::optional<Token> token(const QString& text, qsizetype caret)
{
    if (caret < 2 || caret > text.size())
        return std::nullopt;
    qsizetype open = -1;
    // Scans back from the caret and gives up at a line break, a closing bracket or a lone opening
    // one. It stops at 1 because the unit before is read as well.
    for (qsizetype i = caret - 1; i >= 1; --i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r' || c == u']')
            return std::nullopt;
        if (c == u'[') {
            if (text[i - 1] != u'[')
                return std::nullopt;
            open = i - 1;
            break;
        }
    }
    if (open < 0)
        return std::nullopt;
    Token token;
    token.query = text.mid(open + 2, caret - open - 2);
    token.range = {open, caret - open};
    const qsizetype hash = token.query.indexOf(u'#');
    // "Note#^ab" splits into target "Note" and fragment "ab"; with a `|` the whole query stays the
    // fragment and no target is set.
    if (token.query.contains(u'|') || hash < 0) {
        token.fragment = token.query;
    } else {
        token.target = token.query.left(hash);
        token.fragment = token.query.mid(hash + 1);
        if (token.fragment.startsWith(u'^'))
            token.fragment.remove(0, 1);
    }
    return token;
}

QStringList candidates(const QString& query, const QStringList& names, qsizetype limit)
{
    if (limit <= 0)
        return {};
    if (query.isEmpty())
        return names.mid(0, limit);
    QStringList result;
    for (const FuzzyMatch& match : fuzzyMatches(query, names)) {
        if (result.size() >= limit)
            break;
        result << names[match.index];
    }
    return result;
}

MarkdownFormatting::Edit completionEdit(const QString& text, const Token& token, const QString& entry)
{
    const QString inner = token.target ? *token.target + u'#' + entry : entry;
    const QString written = QStringLiteral("[[") + inner + QStringLiteral("]]");
    // Up to two closers already behind the token are replaced too, so the link does not end in
    // "]]]]".
    qsizetype closers = 0;
    while (closers < 2 && token.range.end() + closers < text.size() && text[token.range.end() + closers] == u']')
        ++closers;
    return {written, {token.range.location, token.range.length + closers}, {token.range.location + written.size(), 0}};
}

} // namespace zav::WikiCompletion
