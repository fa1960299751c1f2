#pragma once

#include "editor/text/editing/MarkdownFormatting.h"
#include "platform/TextRange.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zav::WikiCompletion {

// The open wiki link before the caret: "[[" and what was typed after it.
struct Token {
    QString query;                 // everything after "[[" up to the caret
    TextRange range;               // from the first "[" to the caret
    std::optional<QString> target; // the note before "#"; absent without "#" or with "|"
    QString fragment;              // what to match: after "#" (one "^" dropped), else the query
    friend bool operator==(const Token&, const Token&) = default;
};

std::optional<Token> token(const QString& text, qsizetype caret);

// The candidates that match `query`, best first (ties in list order), at most `limit`; an empty
// query keeps the list's own order.
QStringList candidates(const QString& query, const QStringList& names, qsizetype limit);

// Writes a chosen entry: "[[target#entry]]" (or "[[entry]]") over the token and over the one or
// two "]" that directly follow the caret, with the caret after the link.
MarkdownFormatting::Edit completionEdit(const QString& text, const Token& token, const QString& entry);

} // namespace zav::WikiCompletion
