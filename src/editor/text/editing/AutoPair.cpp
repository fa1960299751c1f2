/*
 * Decides what a typed marker should do and then carries the decision out on a target. decide only
 * reads the text and returns an action; apply inserts text and moves the caret, so both need the
 * same range and typed string. The cases are tried in a fixed order: selection, fence, upgrade,
 * stepping over a closer, and last a new pair. A helper that returns nullopt passes the question
 * on to the next case, while an action of kind none ends it with plain typing.
 */
#include "editor/text/editing/AutoPair.h"

#include "editor/text/editing/TextLines.h"

#include <QRegularExpression>

#include <algorithm>

namespace zav::AutoPair {

const Pairs& prosePairs()
{
    static const Pairs pairs{
        {"**", "**"}, {"__", "__"}, {"==", "=="}, {"(", ")"}, {"[", "]"},  {"{", "}"},
        {"\"", "\""}, {"'", "'"},   {"`", "`"},   {"*", "*"}, {"_", "_"},
    };
    return pairs;
}

const Pairs& codePairs()
{
    // No emphasis markers here, so "*" and "_" are neither paired nor upgraded inside code.
    static const Pairs pairs{{"(", ")"}, {"[", "]"}, {"{", "}"}, {"\"", "\""}, {"'", "'"}, {"`", "`"}};
    return pairs;
}

const std::vector<QString>& rustLanguages()
{
    static const std::vector<QString> names{"rust", "rs"};
    return names;
}

bool isWordCharacter(const QString& text, qsizetype index)
{
    // Callers may pass location - 1 at the start of the text or a location at its end; both count
    // as no word character.
    if (index < 0 || index >= text.size())
        return false;
    const QChar c = text[index];
    if (c.isSurrogate())
        return false;
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

namespace {

std::optional<QString> normalisedLanguage(const std::optional<QString>& language)
{
    if (!language)
        return std::nullopt;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = language->split(whitespace, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    // Only the first word of the info string names the language: "Rust ignore" becomes "rust".
    return words.front().toLower();
}

std::optional<AutoPairAction> completeFence(const QString& text, qsizetype location, const QString& typed, bool inCode)
{
    const TextRange line = TextLines::lineRange(text, location);
    const QStringView prefix = QStringView(text).sliced(line.location, location - line.location);
    // Apart from white space, the line must hold just two markers before the caret, so that the
    // typed one makes the third. On an empty line the first backtick inserts a pair, the second
    // steps over the closer and the third arrives here.
    if (TextLines::trimWhitespace(prefix) != QString(typed + typed))
        return std::nullopt;
    // Inside a block the third marker is most likely its closing fence, so no further fence is
    // added.
    if (inCode)
        return AutoPairAction::none();
    qsizetype restEnd = line.end();
    while (restEnd > location && (text[restEnd - 1] == u'\n' || text[restEnd - 1] == u'\r'))
        --restEnd;
    if (!TextLines::trimWhitespace(QStringView(text).sliced(location, restEnd - location)).isEmpty())
        return AutoPairAction::none();
    const QString fence = typed + typed + typed;
    if (line.end() < text.size()) {
        // If the next line is already a bare fence, another one would leave a stray fence behind.
        const TextRange next = TextLines::lineRange(text, line.end());
        if (TextLines::trimWhitespaceAndNewlines(QStringView(text).sliced(next.location, next.length)) == fence)
            return AutoPairAction::none();
    }
    // The opener's indent is repeated, so the two fences line up. The typed marker is not part of
    // this tail; apply puts it in front.
    return AutoPairAction::closeFence(u'\n' + TextLines::leadingSpacesAndTabs(prefix).toString() + fence);
}

std::optional<AutoPairAction> upgradeMarker(const QString& text, qsizetype location, const QString& typed, const Pairs& pairs)
{
    const QChar unit = typed[0];
    // Finds where the run of markers before the caret begins. A word character right before it
    // means the run closes something: in "a*|*" the typed "*" is not an upgrade and goes on to
    // step over the closer.
    qsizetype runStart = location;
    while (runStart > 0 && text[runStart - 1] == unit)
        --runStart;
    if (isWordCharacter(text, runStart - 1))
        return std::nullopt;
    // Reading both sides of the caret relies on decide having checked that it lies strictly inside
    // the text.
    if (text[location - 1] != unit || text[location] != unit)
        return std::nullopt;
    const QString doubled = typed + typed;
    for (const auto& [open, close] : pairs)
        if (open == doubled && close == doubled)
            return AutoPairAction::upgrade(typed);
    return std::nullopt;
}

} // namespace

bool allowsApostrophe(const QString& text, qsizetype location, const std::optional<QString>& language)
{
    // Next to a word character the sign is taken for an apostrophe, as in "don't", and gets no
    // partner.
    if (isWordCharacter(text, location - 1) || isWordCharacter(text, location))
        return false;
    if (location == 0)
        return true;
    const auto normalised = normalisedLanguage(language);
    if (!normalised || std::find(rustLanguages().begin(), rustLanguages().end(), *normalised) == rustLanguages().end())
        return true;
    if (location - 1 >= text.size() || location - 1 < 0)
        return true;
    const QChar before = text[location - 1];
    return before != u'&' && before != u'<';
}

AutoPairAction decide(const QString& text, TextRange range, const QString& typed, bool inCode, const std::optional<QString>& language)
{
    const Pairs& pairs = inCode ? codePairs() : prosePairs();
    if (typed.isEmpty())
        return AutoPairAction::none();
    // A selection is either wrapped or replaced by plain typing; the caret cases below do not
    // apply to it.
    if (range.length > 0) {
        for (const auto& [open, close] : pairs)
            if (open == typed)
                return AutoPairAction::wrapSelection(open, close);
        return AutoPairAction::none();
    }
    const qsizetype location = range.location;
    if (location < 0 || location > text.size())
        return AutoPairAction::none();

    if ((typed == u"`" || typed == u"~") && location >= 2)
        if (auto action = completeFence(text, location, typed, inCode))
            return *action;

    if (typed.size() == 1 && location > 0 && location < text.size())
        if (auto action = upgradeMarker(text, location, typed, pairs))
            return *action;

    // This has to come before the new pair, since quotes and backticks open and close with the
    // same character and would otherwise nest instead of being stepped over.
    for (const auto& [open, close] : pairs)
        if (close == typed && location + close.size() <= text.size() && QStringView(text).sliced(location, close.size()) == close)
            return AutoPairAction::skipOver(close.size());

    if (typed == u"'" && !allowsApostrophe(text, location, inCode ? language : std::nullopt))
        return AutoPairAction::none();

    for (const auto& [open, close] : pairs)
        if (open == typed)
            return AutoPairAction::insertPair(open, close);
    return AutoPairAction::none();
}

bool apply(const AutoPairAction& action, AutoPairTarget& target, TextRange range, const QString& typed)
{
    const qsizetype location = range.location;
    const auto insert = [&](const QString& text, TextRange replaced) {
        target.insertInheritingAuthor([&] { target.insertText(text, replaced); });
    };
    switch (action.kind) {
    case AutoPairAction::Kind::none:
        return true;
    case AutoPairAction::Kind::skipOver:
        target.setSelectedRange({location + action.count, 0});
        return false;
    case AutoPairAction::Kind::upgrade:
        // One marker is replaced by three: "*|*" becomes "****", with the caret one further on, in
        // the middle.
        insert(action.marker() + action.marker() + action.marker(), {location, 1});
        target.setSelectedRange({location + action.marker().size(), 0});
        return false;
    case AutoPairAction::Kind::insertPair:
        insert(action.open + action.close, range);
        target.setSelectedRange({location + action.open.size(), 0});
        return false;
    case AutoPairAction::Kind::wrapSelection: {
        const QString string = target.string();
        const QString selected = location >= 0 && range.length >= 0 && range.end() <= string.size()
            ? string.mid(location, range.length)
            : QString();
        insert(action.open + selected + action.close, range);
        // The text stays selected without its markers, so typing "*" twice over "word" gives
        // "**word**".
        target.setSelectedRange({location + action.open.size(), selected.size()});
        return false;
    }
    case AutoPairAction::Kind::closeFence:
        insert(typed + action.tail(), range);
        target.setSelectedRange({location + typed.size(), 0});
        return false;
    }
    return true;
}

} // namespace zav::AutoPair
