#pragma once

#include "editor/text/editing/MarkdownFormatting.h"
#include "platform/TextRange.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zav::EmojiCompletion {

struct Entry {
    QString shortcode;
    QString emoji;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The built-in shortcodes in their fixed order.
const std::vector<Entry>& table();

struct Token {
    QString query;   // the letters, digits and "_" between the colon and the caret
    TextRange range; // from the colon to the caret
    friend bool operator==(const Token&, const Token&) = default;
};

// The ":shortcode" being typed before the caret; the colon opens the text or follows white space.
std::optional<Token> token(const QString& text, qsizetype caret);

// The emoji of a shortcode, whatever its letter case.
std::optional<QString> emoji(const QString& shortcode);

// Exact match first, then shortcodes starting with the query, then those containing it; each
// group in code-point order of the shortcode. An empty query gives nothing.
std::vector<Entry> suggestions(const QString& query, qsizetype limit);

// What typing ":" at the caret does outside code: a known shortcode before it (and no wiki link
// open) becomes its emoji and the colon is not inserted. Nothing otherwise.
std::optional<MarkdownFormatting::Edit> colonReplacement(const QString& text, qsizetype caret);

} // namespace zav::EmojiCompletion
