/*
 * Re-indents JSON text without rebuilding it from parsed values. The Qt parser serves only as a
 * gate: once it accepts the trimmed text, a character scan copies the original and changes nothing
 * but the white space outside strings, so number spellings, escapes and key order survive.
 */
#include "markdown/JSONFormatting.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace zav {

namespace {

bool isJSONWhiteSpace(QChar c)
{
    return c.isSpace();
}

} // namespace

std::optional<QString> reformatJSON(const QString& text, int indentWidth)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'{') && !trimmed.startsWith(u'['))
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    const QString result = reindentJSON(trimmed, QString(std::max(indentWidth, 1), u' '));
    // Compared with the untrimmed input, so text that differs only by blanks around it still
    // counts as changed.
    if (result == text)
        return std::nullopt;
    return result;
}

// Does not validate. With two spaces as the unit, `{"a":[1,{}]}` puts `"a": [` at depth 1, `1,`
// and `{}` at depth 2, and each closer one level back.
QString reindentJSON(const QString& text, const QString& indentUnit)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    int depth = 0;
    bool inString = false;
    const auto newline = [&] {
        out += u'\n';
        for (int i = 0; i < depth; ++i)
            out += indentUnit;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inString) {
            out += c;
            // The escaped character is copied along with its backslash, so the quote in `\"` does
            // not end the string.
            if (c == u'\\' && i + 1 < n)
                out += text[++i];
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"') {
            out += c;
            inString = true;
        } else if (c == u'{' || c == u'[') {
            const QChar closer = c == u'{' ? u'}' : u']';
            qsizetype j = i + 1;
            while (j < n && isJSONWhiteSpace(text[j]))
                ++j;
            if (j < n && text[j] == closer) {
                out += c;
                out += closer;
                i = j;
            } else {
                out += c;
                ++depth;
                newline();
            }
        } else if (c == u'}' || c == u']') {
            // Keeps the depth at zero or above when closers outnumber openers.
            depth = std::max(depth - 1, 0);
            newline();
            out += c;
        } else if (c == u',') {
            out += c;
            newline();
        } else if (c == u':') {
            out += QStringLiteral(": ");
        } else if (!isJSONWhiteSpace(c)) {
            out += c;
        }
    }
    return out;
}

} // namespace zav
