#pragma once

#include "editor/text/editing/AutoPairAction.h"
#include "editor/text/editing/AutoPairTarget.h"
#include "platform/TextRange.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zav::AutoPair {

using Pairs = std::vector<std::pair<QString, QString>>;

// Openers and closers in the order they are tried: two-character ones first.
const Pairs& prosePairs();
const Pairs& codePairs();
// Languages in which an apostrophe after "&" or "<" starts a lifetime, not a quote.
const std::vector<QString>& rustLanguages();

// What typing `typed` over `range` should do. `inCode` says the range lies in the content of a
// fenced code block, `language` is that block's language.
AutoPairAction decide(const QString& text, TextRange range, const QString& typed, bool inCode,
                      const std::optional<QString>& language);

// Carries the action out; true only for `none`, when the caller still inserts `typed` itself.
bool apply(const AutoPairAction& action, AutoPairTarget& target, TextRange range, const QString& typed);

bool allowsApostrophe(const QString& text, qsizetype location, const std::optional<QString>& language);
// Letters, marks, digits and "_"; never a surrogate half or a position outside the text.
bool isWordCharacter(const QString& text, qsizetype index);

} // namespace zav::AutoPair
