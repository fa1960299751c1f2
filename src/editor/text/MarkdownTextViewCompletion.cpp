#include "editor/text/MarkdownTextView.h"

#include "authorship/AuthorshipTracker.h"
#include "editor/text/editing/EmojiCompletion.h"
#include "editor/text/editing/WikiCompletion.h"

// Completion of wiki links and emoji shortcodes through the platform text view's completion
// list. Completion reads the view's own string: the list works on what is on screen.

namespace zav {

namespace {

constexpr qsizetype wikiLimit = 20;
constexpr qsizetype emojiLimit = 12;

// The wiki-link token that ends where `range` ends and covers exactly `range`.
std::optional<WikiCompletion::Token> wikiTokenCovering(const QString& text, TextRange range)
{
    if (range.end() > text.size())
        return std::nullopt;
    std::optional<WikiCompletion::Token> token = WikiCompletion::token(text, range.end());
    if (!token || token->range != range)
        return std::nullopt;
    return token;
}

// The list's final choice counts only when the user confirmed it: with return, enter, tab or
// the right arrow, or by a click (the list's own clicks finish with return; a click in the text
// finishes without a key). Any other key, escape included, keeps the typed text.
bool isConfirmed(int movement)
{
    return movement == 0 || movement == Qt::Key_Return || movement == Qt::Key_Enter || movement == Qt::Key_Tab
        || movement == Qt::Key_Right;
}

} // namespace

TextRange MarkdownTextView::rangeForUserCompletion() const
{
    const qsizetype caret = selectedRange().location;
    if (const auto wiki = WikiCompletion::token(string(), caret))
        return wiki->range;
    if (const auto emoji = EmojiCompletion::token(string(), caret))
        return emoji->range;
    return TextView::rangeForUserCompletion();
}

QStringList MarkdownTextView::completionsForPartialWordRange(TextRange range, int* indexOfSelectedItem)
{
    const QString& text = string();
    if (const auto token = wikiTokenCovering(text, range)) {
        QStringList names;
        if (token->target) {
            if (!token->target->isEmpty() && wikiHeadings)
                names = wikiHeadings(*token->target);
        } else if (wikiCandidates) {
            names = wikiCandidates();
        }
        if (indexOfSelectedItem)
            *indexOfSelectedItem = 0;
        return WikiCompletion::candidates(token->fragment, names, wikiLimit);
    }
    if (range.length >= 1 && range.end() <= text.size() && text[range.location] == u':') {
        const QString query = text.mid(range.location + 1, range.length - 1);
        QStringList items;
        for (const EmojiCompletion::Entry& entry : EmojiCompletion::suggestions(query, emojiLimit))
            items << entry.emoji + QStringLiteral("  :") + entry.shortcode + u':';
        if (!items.isEmpty() && indexOfSelectedItem)
            *indexOfSelectedItem = 0;
        return items;
    }
    return TextView::completionsForPartialWordRange(range, indexOfSelectedItem);
}

void MarkdownTextView::insertCompletion(const QString& word, TextRange range, int movement, bool isFinal)
{
    // Browsing the list changes nothing; only a confirmed final choice is written.
    if (!isFinal || !isConfirmed(movement))
        return;
    const QString& text = string();
    if (const auto token = wikiTokenCovering(text, range)) {
        const MarkdownFormatting::Edit edit = WikiCompletion::completionEdit(text, *token, word);
        InheritingAttributionScope inherit(authorshipTracker);
        insertText(edit.replacement, edit.range);
        return;
    }
    // An emoji item is the emoji, two spaces and its shortcode; the emoji alone is written.
    const QString chosen = word.section(u' ', 0, 0);
    if (chosen.isEmpty())
        return;
    InheritingAttributionScope inherit(authorshipTracker);
    insertText(chosen, range);
}

} // namespace zav
