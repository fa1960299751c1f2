/*
 * Turns marked strings into a text with a selection and back, so that a test case can show input
 * and result as plain strings. Tests parse the input, pass text and selection to a command, and
 * compare the edit, once applied and marked again, with the expected string. Bad positions come
 * back as a message in the string, which makes the comparison fail readably.
 */
#pragma once

// Texts with their selection written in: "‸" marks a caret, "«" and "»" a selection.

#include "editor/text/editing/MarkdownFormatting.h"
#include "support/QtPrinters.h"

#include <QString>

#include <optional>
#include <ostream>

namespace zav::test {

inline QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

struct Marked {
    QString text;
    TextRange selection;
};

inline Marked parseMarked(const QString& marked)
{
    Marked result{marked, {}};
    // A caret mark wins: any selection marks would stay in the text.
    if (const qsizetype caret = marked.indexOf(QStringLiteral("‸")); caret >= 0) {
        result.text.remove(caret, 1);
        result.selection = {caret, 0};
        return result;
    }
    const qsizetype open = marked.indexOf(QStringLiteral("«"));
    const qsizetype close = marked.indexOf(QStringLiteral("»"));
    if (open >= 0 && close > open) {
        // The later mark goes first so that the index of the earlier one still holds. For "a
        // «b\nc» d" the marks are at 2 and 6, giving the selection {2, 3}.
        result.text.remove(close, 1);
        result.text.remove(open, 1);
        result.selection = {open, close - open - 1};
    }
    return result;
}

inline QString withMarks(QString text, TextRange selection)
{
    if (selection.location < 0 || selection.end() > text.size())
        return QStringLiteral("<selection %1,%2 outside the text>").arg(selection.location).arg(selection.length) + text;
    if (selection.length == 0)
        return text.insert(selection.location, QStringLiteral("‸"));
    // Inserting the end mark first keeps the start position valid.
    text.insert(selection.end(), QStringLiteral("»"));
    return text.insert(selection.location, QStringLiteral("«"));
}

// The text and selection after applying `edit`, marked; "<none>" for no edit.
inline QString applied(const QString& text, const std::optional<MarkdownFormatting::Edit>& edit)
{
    if (!edit)
        return QStringLiteral("<none>");
    if (edit->range.location < 0 || edit->range.end() > text.size())
        return QStringLiteral("<edit outside the text>");
    QString result = text;
    result.replace(edit->range.location, edit->range.length, edit->replacement);
    return withMarks(result, edit->selection);
}

} // namespace zav::test

